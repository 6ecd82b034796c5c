// The private directory and its files, the temporary directory it lives
// in, and the watch that tells when a started program has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/fifolistener.h"
#include "common/launcher.h"
#include "server/childwatch.h"
#include "server/spool.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/fakeclock.h"
#include "tests/support/runtime.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

// Tests, with real files and real child processes, that spool files get names nobody holds yet, in
// a directory with tight permissions, and go once their reader has ended. Stat shows what is on
// disk. The child tests mix real processes with a fake clock: StartShell starts one, AwaitExit
// blocks until it has ended, and rt.Tick() then lets the watch notice. That order matters, since a
// tick does not itself wait for the child.
struct stat Stat(const std::string& path) {
  struct stat st;
  // A failed lstat is ignored and leaves the zeroes, so a missing path has mode 0 and fails
  // S_ISREG, S_ISDIR, S_ISLNK and S_ISFIFO alike.
  memset(&st, 0, sizeof st);
  // Not stat, which would report a link's target instead of the link.
  lstat(path.c_str(), &st);
  return st;
}

class SpoolTest : public ::testing::Test {
 protected:
  // The name source outlives a test. One test installs a lambda that refers to its own locals, so
  // it must be cleared before a later test creates a file.
  void TearDown() override { SetSpoolNameSource(nullptr); }
  gktest::TempInstall inst;
};

TEST_F(SpoolTest, FilesAreMadeExclusivelyWithModeSixHundredInAPrivateDirectory) {
  gktest::FakeAccountDb db;
  db.AddProductAccount(4242);
  SpoolFile f;
  ASSERT_EQ(f.Create(), ST_OK);
  ASSERT_EQ(f.Write("hello\n"), ST_OK);
  ASSERT_EQ(f.Close(), ST_OK);
  std::string dir = inst.TmpDir() + "/" + kSpoolDirName;
  // Comparing one character past the directory name takes in the slash, so a sibling whose name
  // merely starts the same would not match.
  EXPECT_EQ(f.Path().substr(0, dir.size() + 1), dir + "/");
  EXPECT_EQ(f.Path().substr(dir.size() + 1, 3), "qsx");
  struct stat st = Stat(f.Path());
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(gktest::ReadFile(f.Path()), "hello\n");
  struct stat d = Stat(dir);
  EXPECT_TRUE(S_ISDIR(d.st_mode));
  // An ordinary user cannot hand a directory to a group it is not in, so mode and group are
  // checked for root alone.
  if (geteuid() == 0) {
    // The account's group may pass through, nobody else may.
    EXPECT_EQ(d.st_mode & 07777, 0710u);
    EXPECT_EQ(d.st_gid, 4242u);
  }
  // The file of f still exists, so g must come out under another name.
  SpoolFile g;
  ASSERT_EQ(g.Create(), ST_OK);
  EXPECT_NE(g.Path(), f.Path());
  g.Remove();
  EXPECT_FALSE(gktest::FileExists(g.Path().empty() ? "/nonexistent" : g.Path()));
}

TEST_F(SpoolTest, WithoutTheAccountTheDirectoryIsTheDaemonsAlone) {
  gktest::FakeAccountDb db;  // no account
  SpoolFile f;
  ASSERT_EQ(f.Create(), ST_OK);
  EXPECT_EQ(Stat(inst.TmpDir() + "/" + kSpoolDirName).st_mode & 07777, 0700u);
}

TEST_F(SpoolTest, PlantedLinksAndForeignFilesAreNeitherFollowedNorTruncated) {
  std::string dir = inst.TmpDir() + "/" + kSpoolDirName;
  // The directory has to exist before anything can be planted in it.
  ASSERT_EQ(PrepareSpool(nullptr), ST_OK);
  std::string victim = inst.InWork("victim");
  gktest::WriteFile(victim, "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/qsxLINK").c_str()), 0);
  gktest::WriteFile(dir + "/qsxFOREIGN", "someone else's\n", 0666);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir + "/qsxFOREIGN").c_str(), 1234, 1234), 0);
  }
  std::vector<std::string> names = {"qsxLINK", "qsxFOREIGN", "qsxFRESH"};
  size_t next = 0;
  // Create() is fed qsxLINK, then qsxFOREIGN, both taken, then qsxFRESH, which is free. It must
  // therefore retry on a taken name; further calls would get qsxLAST.
  SetSpoolNameSource([&] { return next < names.size() ? names[next++] : std::string("qsxLAST"); });

  SpoolFile f;
  ASSERT_EQ(f.Create(), ST_OK);
  ASSERT_EQ(f.Write("message\n"), ST_OK);
  f.Close();
  EXPECT_EQ(f.Path(), dir + "/qsxFRESH");
  EXPECT_EQ(gktest::ReadFile(victim), "precious\n");
  EXPECT_TRUE(S_ISLNK(Stat(dir + "/qsxLINK").st_mode));
  EXPECT_EQ(gktest::ReadFile(dir + "/qsxFOREIGN"), "someone else's\n");
  if (geteuid() == 0) {
    // Still owned by 1234, so the file was not taken over on the way past.
    EXPECT_EQ(Stat(dir + "/qsxFOREIGN").st_uid, 1234u);
  }
}

TEST_F(SpoolTest, AnUnsafeDirectoryIsRefused) {
  std::string dir = inst.TmpDir() + "/" + kSpoolDirName;
  std::string elsewhere = inst.InWork("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to another directory", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0); }},
      {"a directory others can write",
       [&] {
         ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
         // The umask can strip bits from the mode given to mkdir, so the write bits are set by
         // chmod.
         ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
       }},
      {"a plain file", [&] { gktest::WriteFile(dir, "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    SpoolFile f;
    EXPECT_NE(f.Create(), ST_OK);
    EXPECT_TRUE(f.Path().empty());
    // Clears the path for the next case. Without a trailing slash, rm removes the link itself; the
    // second argument empties its target but keeps that directory.
    EXPECT_EQ(std::system(("rm -rf '" + dir + "' '" + elsewhere + "'/*").c_str()), 0);
  }
}

TEST_F(SpoolTest, TheTemporaryDirectoryIsTheSameWhicheverPartMakesItFirst) {
  gktest::FakeAccountDb db;
  db.AddProductAccount(4242);
  struct stat made[2];
  // Round 0 creates the spool file first under /s, round 1 the pipes first under /p. Separate
  // paths let both rounds start without a directory.
  for (int pipes_first = 0; pipes_first < 2; ++pipes_first) {
    std::string tmp = inst.TmpDir() + (pipes_first ? "/p" : "/s");
    gktest::ScopedEnv env("TMPDIR", tmp.c_str());
    FifoListener pipes(nullptr, "");
    SpoolFile f;
    if (pipes_first) {
      ASSERT_EQ(pipes.Init(), ST_OK);
    }
    ASSERT_EQ(f.Create(), ST_OK);
    if (!pipes_first) {
      ASSERT_EQ(pipes.Init(), ST_OK);
    }
    // Taken after both parts have run, so a later part that changed mode or group would show up
    // too.
    made[pipes_first] = Stat(tmp);
    // Both live in it: the local clients' pipes and the scripts' files.
    EXPECT_TRUE(S_ISFIFO(Stat(tmp + "/pub_dlisten").st_mode));
    EXPECT_EQ(f.Path().substr(0, tmp.size() + 1), tmp + "/");
  }
  EXPECT_EQ(made[0].st_mode & 07777, made[1].st_mode & 07777);
  EXPECT_EQ(made[0].st_gid, made[1].st_gid);
  EXPECT_EQ(made[0].st_mode & 0007, 0u);
}

TEST_F(SpoolTest, GivenFilesTakeOwnerAndModeOnTheDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  SpoolFile f;
  ASSERT_EQ(f.Create(), ST_OK);
  ASSERT_EQ(f.GiveTo(4242, 4243, 0400), ST_OK);
  struct stat st = Stat(f.Path());
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4243u);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
}

// A real child through the system launcher.
pid_t StartShell(const char* script) {
  SystemLauncher launcher;
  LaunchRequest r;
  r.argv = {"/bin/sh", "-c", script};
  return launcher.Start(r);
}

// Waits, without reaping, until the child has ended.
void AwaitExit(pid_t pid) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  // WNOWAIT leaves the ended child waitable. Reaping it here would take away the exit that the
  // watch is meant to collect.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST(ChildWatchTest, EndedChildrenAreReportedAndReapedGivenUpAfterTheLimit) {
  gktest::FakeClock clock;
  gktest::TestRuntime rt(clock);
  SystemChildWatch watch;
  std::vector<std::string> seen;
  pid_t quick = StartShell("exit 0");
  // With exec the shell becomes sleep, so this pid is the sleep itself and the SIGKILL below
  // reaches it.
  pid_t slow = StartShell("exec sleep 600");
  ASSERT_GT(quick, 0);
  ASSERT_GT(slow, 0);
  watch.Watch(quick, [&](bool ended) { seen.push_back(std::string("quick ") + (ended ? "ended" : "given up")); });
  // A second watch on the same pid. Forgetting it by its number must leave the first one in place.
  int forgotten = watch.Watch(quick, [&](bool) { seen.push_back("forgotten"); });
  watch.Watch(slow, [&](bool ended) { seen.push_back(std::string("slow ") + (ended ? "ended" : "given up")); });
  watch.Forget(forgotten);
  // No process to wait for: the callback runs inside Watch() with true, before any tick.
  watch.Watch(-1, [&](bool ended) { seen.push_back(std::string("nothing ") + (ended ? "ended" : "given up")); });
  EXPECT_EQ(seen, std::vector<std::string>{"nothing ended"});

  AwaitExit(quick);
  rt.Tick();
  EXPECT_EQ(seen, (std::vector<std::string>{"nothing ended", "quick ended"}));
  // Reaped: no zombie is left behind.
  EXPECT_EQ(waitpid(quick, nullptr, WNOHANG), -1);
  // Just the slow child is left; the ended and the forgotten watches no longer count.
  EXPECT_EQ(watch.Count(), 1u);

  // Stops short of the limit, so nothing new may be reported; the further 2 bring the total to at
  // least kGiveUpSeconds.
  rt.Tick(ChildWatch::kGiveUpSeconds - 2);
  EXPECT_EQ(seen.size(), 2u);
  rt.Tick(2);
  EXPECT_EQ(seen.back(), "slow given up");
  EXPECT_EQ(watch.Count(), 0u);
  // The child is still running after being given up, so the test ends and reaps it itself.
  kill(slow, SIGKILL);
  waitpid(slow, nullptr, 0);
}

TEST_F(SpoolTest, FilesGoOnceTheirReaderHasEnded) {
  gktest::FakeClock clock;
  gktest::TestRuntime rt(clock);
  SpoolFile a, b;
  ASSERT_EQ(a.Create(), ST_OK);
  ASSERT_EQ(b.Create(), ST_OK);
  a.Close();
  b.Close();
  pid_t child = StartShell("exit 0");
  ASSERT_GT(child, 0);
  RemoveWhenEnded(child, {a.Path(), b.Path()});
  // Holds even if the child has already ended, because removal waits for a tick.
  EXPECT_TRUE(gktest::FileExists(a.Path()));
  AwaitExit(child);
  rt.Tick();
  EXPECT_FALSE(gktest::FileExists(a.Path()));
  EXPECT_FALSE(gktest::FileExists(b.Path()));

  // Nothing started: the files go at once.
  SpoolFile c;
  ASSERT_EQ(c.Create(), ST_OK);
  // The file goes before the call returns, with no tick, although c was not closed.
  RemoveWhenEnded(-1, {c.Path()});
  EXPECT_FALSE(gktest::FileExists(c.Path()));
}

}  // namespace
