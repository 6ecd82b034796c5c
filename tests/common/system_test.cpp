// Starting programs without a shell, with and without the product account.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "common/utils.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/launchrecorder.h"
#include "tests/support/mountns.h"
#include "tests/support/tempinstall.h"

namespace {

// A stand-in program that writes what it runs as: uid, gid, groups, then its
// open descriptors, one text a line.
const char kWhoAmI[] =
    "#!/bin/sh\n"
    "out=\"$1\"\n"
    "{ id -u; id -g; id -G; ls /proc/self/fd | tr '\\n' ' '; echo; } > \"$out\"\n";

// The first three fields stay text so that they compare directly with expected strings, such as
// "4242 4300 4301" for a whole group list. The descriptors are parsed to numbers because the test
// checks them against an upper bound.
struct Seen {
  std::string uid, gid, groups;
  std::vector<int> fds;
};

// Depends on the line order that kWhoAmI writes: three getline calls take uid, gid and groups, and
// whatever numbers follow up to the end of the text are descriptors. A change to the script's
// order must be made here too.
Seen ReadSeen(const std::string& path) {
  std::istringstream in(gktest::ReadFile(path));
  Seen s;
  std::getline(in, s.uid);
  std::getline(in, s.gid);
  std::getline(in, s.groups);
  int fd;
  while (in >> fd) s.fds.push_back(fd);
  return s;
}

// Answers the exit status for a normal exit, and -1 both when the wait itself fails and when the
// child died by a signal, so comparing with 0 accepts a clean exit alone.
int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An installation whose tree the product account can reach, with the
// stand-in program and an output directory it may write.
class SystemRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child may run as another user, who needs search permission on the directories above the
    // script before it can be opened.
    ASSERT_EQ(chmod(inst.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(inst.WorkDir().c_str(), 0755), 0);
    script = inst.InWork("whoami.sh");
    gktest::WriteFile(script, kWhoAmI, 0755);
    outdir = inst.InWork("out");
    ASSERT_EQ(mkdir(outdir.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir (0777 under umask 022 becomes 0755), so the mode is
    // set again to let the product account create its output.
    ASSERT_EQ(chmod(outdir.c_str(), 0777), 0);
  }

  gktest::TempInstall inst;
  std::string script, outdir;
};

TEST_F(SystemRun, ChildKeepsNoDescriptorOfTheParent) {
  int leaked = open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 0);
  // The number 50 makes a leak unmistakable. The first open may well give 3, which the limit below
  // would accept, while dup2 gives a copy without the close-on-exec flag at a number the child has
  // no other reason to hold.
  ASSERT_EQ(dup2(leaked, 50), 50);
  std::string out = outdir + "/self";
  pid_t pid = System(RUN_AS_SELF, script.c_str(), out.c_str(), nullptr);
  ASSERT_GT(pid, 0);
  // The output is complete only once the child has ended, so the wait must come before ReadSeen.
  EXPECT_EQ(WaitFor(pid), 0);
  close(50);
  close(leaked);
  Seen s = ReadSeen(out);
  EXPECT_EQ(s.uid, std::to_string(getuid()));
  // 0-2, and the directory that ls itself reads.
  ASSERT_FALSE(s.fds.empty());
  for (int fd : s.fds) EXPECT_LE(fd, 3) << "inherited descriptor " << fd;
}

TEST_F(SystemRun, ProductAccountDropsGroupsGroupAndUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change identity";
  gktest::FakeAccountDb db;
  db.AddProductAccount(4242);
  // Two groups beyond the primary one show that the account's supplementary list is installed.
  // With root's groups left in place, id -G would print something else than the three numbers
  // expected below.
  db.accounts["grdkeepr"].identity.groups = {4242, 4300, 4301};
  std::string out = outdir + "/product";
  pid_t pid = System(RUN_AS_PRODUCT, script.c_str(), out.c_str(), nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitFor(pid), 0);
  Seen s = ReadSeen(out);
  EXPECT_EQ(s.uid, "4242");
  EXPECT_EQ(s.gid, "4242");
  EXPECT_EQ(s.groups, "4242 4300 4301");
}

TEST_F(SystemRun, WithoutTheProductAccountNothingRuns) {
  gktest::FakeAccountDb db;  // empty
  std::string out = outdir + "/none";
  // The failed lookup must end the call with a negative result, not fall back to the identity of
  // the caller, which may be root.
  EXPECT_LT(System(RUN_AS_PRODUCT, script.c_str(), out.c_str(), nullptr), 0);
  // Nothing was started, so nothing can write the file later either.
  EXPECT_FALSE(gktest::FileExists(out));
}

TEST_F(SystemRun, RealAccountDatabaseInAPrivateMountNamespace) {
  // The fixtures are bound over /etc/passwd and /etc/group. Outside a private mount namespace that
  // would change account lookups for the whole machine.
  GK_REQUIRE_MOUNT_NAMESPACE();
  std::string passwd = inst.InWork("passwd"), group = inst.InWork("group"), shadow = inst.InWork("shadow");
  gktest::WriteFile(passwd,
                    "root:x:0:0:root:/root:/bin/sh\n"
                    "grdkeepr:x:4343:4343:Gridkeeper:/nonexistent:/usr/sbin/nologin\n");
  // gkops names the account as a member and must appear in the child's groups; other names
  // somebody else, so 4500 must be missing from "4343 4400".
  gktest::WriteFile(group,
                    "root:x:0:\n"
                    "grdkeepr:x:4343:\n"
                    "gkops:x:4400:grdkeepr\n"
                    "other:x:4500:nobodyelse\n");
  gktest::WriteFile(shadow, "root:*:19000:0:99999:7:::\ngrdkeepr:$6$NaCl$fixturehash:19000:0:99999:7:::\n", 0600);
  gktest::ScopedMount p = gktest::ScopedMount::Bind(passwd, "/etc/passwd");
  gktest::ScopedMount g = gktest::ScopedMount::Bind(group, "/etc/group");
  if (!p.Ok() || !g.Ok()) GTEST_SKIP() << "cannot bind the fixture account files";
  // The shadow bind may fail without ending the test: only the password checks depend on it. The
  // mount objects live to the end of the test because System looks up the account while they are
  // in force.
  gktest::ScopedMount s = gktest::ScopedMount::Bind(shadow, "/etc/shadow");

  EXPECT_EQ(GetGrdkeeprUid(), 4343);
  if (s.Ok()) {
    SecretText hash;
    EXPECT_EQ(getShadowPassword("grdkeepr", &hash), 1);
    EXPECT_STREQ(hash.Get(), "$6$NaCl$fixturehash");
    // An unknown user answers -1, distinct from the 1 of a found entry.
    EXPECT_EQ(getShadowPassword("nosuchuser", &hash), -1);
  }
  std::string out = outdir + "/real";
  pid_t pid = System(RUN_AS_PRODUCT, script.c_str(), out.c_str(), nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitFor(pid), 0);
  Seen seen = ReadSeen(out);
  EXPECT_EQ(seen.uid, "4343");
  EXPECT_EQ(seen.gid, "4343");
  EXPECT_EQ(seen.groups, "4343 4400");
}

TEST(Launcher, ExitStatusOfWaitedPrograms) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  // Death by a signal is reported as 128 plus its number, so kill -9 gives 137. A program that
  // cannot be started gives the same launch failure status whether it was named by path or
  // searched for on PATH.
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"/bin/sh", "-c", "kill -9 $$"}, 128 + 9},
      {{"/nonexistent/program"}, kLaunchFailedStatus},
      {{"no-such-program-on-path"}, kLaunchFailedStatus},
      {{"true"}, 0},  // found on PATH
  };
  SystemLauncher launcher;
  for (const Case& c : cases) {
    LaunchRequest r;
    r.argv = c.argv;
    r.quiet = true;
    EXPECT_EQ(launcher.Run(r), c.status) << c.argv[0];
  }
  // An empty argument vector names no program, so Run answers -1 and not an exit status.
  EXPECT_EQ(launcher.Run(LaunchRequest{}), -1);
}

TEST(Launcher, RunWaitsEvenWhenChildSignalsAreIgnored) {
  struct sigaction ign, old;
  memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  // While SIGCHLD is ignored, the kernel discards the status of ended children and waitpid fails,
  // so the 7 can come back only if Run changes the disposition while it waits. It must also put it
  // back, as checked below. The test then restores the old handler for the tests that follow.
  sigaction(SIGCHLD, &ign, &old);
  SystemLauncher launcher;
  LaunchRequest r;
  r.argv = {"/bin/sh", "-c", "exit 7"};
  EXPECT_EQ(launcher.Run(r), 7);
  struct sigaction now;
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGCHLD, &old, nullptr);
}

TEST(Launcher, SystemHandsTheArgumentVectorToTheSeam) {
  gktest::LaunchRecorder rec;
  // The recorder takes the place of the real launcher and answers 40000, then 40001, so no program
  // runs. The text with the semicolon must arrive as one argument, as no shell splits it.
  EXPECT_EQ(System(RUN_AS_PRODUCT, "./mailer.sh", "addr file", "msg;rm -rf /", nullptr), 40000);
  EXPECT_EQ(System(RUN_AS_SELF, "gkshut.sh", nullptr), 40001);
  ASSERT_EQ(rec.Calls().size(), 2u);
  EXPECT_EQ(rec.Calls()[0].permission, RUN_AS_PRODUCT);
  EXPECT_EQ(rec.Calls()[0].argv, (std::vector<std::string>{"./mailer.sh", "addr file", "msg;rm -rf /"}));
  EXPECT_EQ(rec.Calls()[1].permission, RUN_AS_SELF);
  EXPECT_EQ(rec.CommandLines()[1], "gkshut.sh");
}

TEST(Launcher, SystemTakesAtMostFiftyArguments) {
  gktest::LaunchRecorder rec;
  const char* a = "x";
  System(RUN_AS_SELF, "p", a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
         a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, nullptr);
  ASSERT_EQ(rec.Calls().size(), 1u);
  // The 51 entries are the program name plus fifty arguments. The surplus ones are cut off, and
  // the call still reaches the launcher.
  EXPECT_EQ(rec.Calls()[0].argv.size(), 51u);
}

}  // namespace
