// Directories, pid files, text helpers, host name and account lookups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/rlock.h"
#include "common/utils.h"
#include "tests/support/child.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/mountns.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

struct DirCase {
  const char* grdkeepr;  // nullptr: unset
  const char* tmpdir;
  const char* install;
  const char* tmp;
};

TEST(Directories, InstallationAndTemporaryDirectoryFromTheEnvironment) {
  // An empty variable counts as unset. TMPDIR is taken as it stands, while the fallback is the
  // installation directory plus "/.tmp", so "/opt/gk" with an empty TMPDIR gives "/opt/gk/.tmp".
  const DirCase cases[] = {
      {nullptr, nullptr, "/usr/lib/gridkeeper", "/usr/lib/gridkeeper/.tmp"},
      {"", nullptr, "/usr/lib/gridkeeper", "/usr/lib/gridkeeper/.tmp"},
      {"/opt/gk", nullptr, "/opt/gk", "/opt/gk/.tmp"},
      {"/opt/gk", "", "/opt/gk", "/opt/gk/.tmp"},
      {"/opt/gk", "/var/tmp", "/opt/gk", "/var/tmp"},
      {nullptr, "/scratch", "/usr/lib/gridkeeper", "/scratch"},
  };
  for (const DirCase& c : cases) {
    gktest::ScopedEnv g("GRDKEEPR", c.grdkeepr);
    gktest::ScopedEnv t("TMPDIR", c.tmpdir);
    SCOPED_TRACE(std::string("GRDKEEPR=") + (c.grdkeepr ? c.grdkeepr : "(unset)") +
                 " TMPDIR=" + (c.tmpdir ? c.tmpdir : "(unset)"));
    // The expected result changes from row to row within one process, so both functions must read
    // the environment on each call and not keep an earlier answer.
    EXPECT_STREQ(getGrdkeeprDirectory(), c.install);
    EXPECT_EQ(GetGrdkeeprTmpDirectory(), c.tmp);
  }
}

TEST(Directories, MakeCheckAndRemove) {
  gktest::TempInstall inst;
  std::string d = inst.InWork("sub");
  EXPECT_EQ(DirectoryExists(d.c_str()), 0);
  EXPECT_EQ(MakeDirectory(d.c_str(), 0700), 0);
  EXPECT_EQ(DirectoryExists(d.c_str()), 1);
  EXPECT_NE(MakeDirectory(d.c_str(), 0700), 0);  // already there
  gktest::WriteFile(d + "/f", "x");
  // The name exists, but a plain file does not count as a directory.
  EXPECT_EQ(DirectoryExists((d + "/f").c_str()), 0);
  EXPECT_EQ(Remove((d + "/f").c_str()), 0);
  EXPECT_NE(Remove((d + "/f").c_str()), 0);
}

TEST(PidFile, WritesThePidOverALongerOldContent) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("wardd.pid");
  gktest::WriteFile(path, "123456789\nold junk\n", 0600);
  int fd = OpenPidFile(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WritePidFile(fd, 4711), 0);
  EXPECT_EQ(gktest::ReadFile(path), "4711\n");
  // The second write goes through the same descriptor, so it must start again at offset 0 and cut
  // the file. Without the cut, "99\n" over "4711\n" would leave "99\n1\n".
  EXPECT_EQ(WritePidFile(fd, 99), 0);
  EXPECT_EQ(gktest::ReadFile(path), "99\n");
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
}

TEST(PidFile, IsCreatedWithMode0644AndNeverThroughALink) {
  gktest::TempInstall inst;
  // The mode of a new file depends on the umask, so it is fixed for the one call that creates the
  // file and then put back.
  mode_t old = umask(022);
  std::string path = inst.InWork("new.pid");
  int fd = OpenPidFile(path.c_str());
  umask(old);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  std::string victim = inst.InWork("victim");
  gktest::WriteFile(victim, "keep me\n");
  std::string link = inst.InWork("planted.pid");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // Opening must fail on the symbolic link and not follow it, so the file behind it keeps its
  // text.
  EXPECT_LT(OpenPidFile(link.c_str()), 0);
  EXPECT_EQ(gktest::ReadFile(victim), "keep me\n");
}

TEST(PidFile, ItsLockHoldsAcrossProcesses) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("wardd.pid");
  int fd = OpenPidFile(path.c_str());
  ASSERT_GE(fd, 0);
  RecordLock mine(fd);
  // The answer is 0 when no other process holds a conflicting lock, otherwise the holder's pid. A
  // length of 0 covers the file to its end, however long it grows.
  ASSERT_EQ(mine.IsWriteLock(0, SEEK_SET, 0), 0);
  ASSERT_EQ(WritePidFile(fd, getpid()), 0);
  ASSERT_EQ(mine.Write_Lock(0, SEEK_SET, 0), 0);

  // A second instance sees the first one's pid, in the lock and in the file.
  gktest::ForkedChild second([&](gktest::ForkedChild&) {
    // This has to be another process: record locks belong to a process and are not inherited over
    // fork, so a second attempt by the parent would meet no conflict with its own lock.
    int fd2 = OpenPidFile(path.c_str());
    RecordLock other(fd2);
    pid_t holder = other.IsWriteLock(0, SEEK_SET, 0);
    if (holder != getppid()) return 1;
    if (other.Write_Lock(0, SEEK_SET, 0) == 0) return 2;
    if (atoi(gktest::ReadFile(path).c_str()) != holder) return 3;
    return 0;
  });
  EXPECT_EQ(second.Wait(), 0);
  close(fd);
}

// Who holds what on an existing pid file, and what the guard makes of it.
TEST(PidFile, OnlyAnInstanceThatMayWriteItKeepsASecondOneOut) {
  struct Case {
    const char* holder;
    mode_t mode;      // of the existing file
    int open_flags;   // the holder's descriptor
    short lock_type;  // the holder's POSIX lock; kNone: none
    bool flocks;      // it also takes flock(LOCK_EX)
    bool ofd_read;    // and an open-file read lock
    bool refused;     // the guard answers the holder's pid
    bool replaced;    // the guard holds a new file in its place
  };
  // Zero could not mean "none", because F_RDLCK is 0 on Linux.
  constexpr short kNone = -1;
  // The holder's write lock is what gets the guard refused. A read lock only makes it put a new
  // file in place, as does a file that anyone may write, even unlocked; a flock alone changes
  // nothing.
  const Case cases[] = {
      {"nobody", 0644, O_RDONLY, kNone, false, false, false, false},
      {"an instance", 0644, O_RDWR, F_WRLCK, false, false, true, false},
      {"a reader's flock", 0644, O_RDONLY, kNone, true, false, false, false},
      {"a reader's read lock", 0644, O_RDONLY, F_RDLCK, false, false, false, true},
      {"a reader's every lock", 0644, O_RDONLY, F_RDLCK, true, true, false, true},
      {"nobody, but anyone may write it", 0666, O_RDONLY, kNone, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    gktest::TempInstall inst;
    std::string path = inst.InWork("wardd.pid");
    gktest::WriteFile(path, "4711\n", c.mode);
    // Creation is subject to the umask, which at 022 would turn 0666 into 0644, so the exact mode
    // is set afterwards.
    chmod(path.c_str(), c.mode);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    gktest::ForkedChild holder([&](gktest::ForkedChild& me) {
      int fd = open(path.c_str(), c.open_flags);
      // Zeroing matters beyond the fields set below: F_OFD_SETLK requires l_pid to be 0.
      struct flock fl = {};
      fl.l_type = c.lock_type == kNone ? F_RDLCK : c.lock_type;
      fl.l_whence = SEEK_SET;
      if (c.lock_type != kNone && fcntl(fd, F_SETLK, &fl) != 0) return 1;
      if (c.flocks && flock(fd, LOCK_EX) != 0) return 2;
      // This extra descriptor stays open on purpose. Closing any descriptor of the file would drop
      // the POSIX lock this process has just taken on it.
      if (c.ofd_read && fcntl(open(path.c_str(), O_RDONLY), F_OFD_SETLK, &fl) != 0) return 3;
      // The parent waits for this byte before it tries the guard, and the child then waits for
      // 'Q', so the locks are held throughout the check.
      me.Say('L');
      return me.Listen() == 'Q' ? 0 : 4;
    });
    char said = 0;
    ASSERT_TRUE(holder.Hear(&said));
    // Neither a pid nor 0, so the checks below show that the guard sets it in both outcomes.
    pid_t instance = -42;
    int fd = LockPidFile(OpenPidFile(path.c_str()), path.c_str(), &instance);
    if (c.refused) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(instance, holder.Pid());
      EXPECT_EQ(gktest::ReadFile(path), "4711\n");
    } else {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(instance, 0);
      // While this process holds the guard, the checks use stat and do not read the file: opening
      // and closing it here would release the POSIX lock that the second instance must find.
      struct stat mine, now;
      ASSERT_EQ(fstat(fd, &mine), 0);
      ASSERT_EQ(stat(path.c_str(), &now), 0);
      EXPECT_EQ(mine.st_ino, now.st_ino);  // the lock is on the file of that name
      // The holder still has the old file open, so its inode number cannot be reused and a
      // different number reliably means a new file.
      EXPECT_EQ(now.st_ino != before.st_ino, c.replaced);
      EXPECT_EQ(now.st_mode & 07777, 0644u);
      // A second instance now finds this one.
      gktest::ForkedChild second([&](gktest::ForkedChild&) {
        pid_t h = 0;
        return LockPidFile(OpenPidFile(path.c_str()), path.c_str(), &h) == -1 && h == getppid() ? 0 : 1;
      });
      EXPECT_EQ(second.Wait(), 0);
      close(fd);
    }
    holder.Tell('Q');
    EXPECT_EQ(holder.Wait(), 0);
  }
}

// A result of -1 alone does not mean that another instance runs. The pid tells the cases apart:
// the holder's when refused, 0 when, as with this directory in the way, there is no file to lock.
TEST(PidFile, AGuardThatCannotBeHadIsNoInstance) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("wardd.pid");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  pid_t holder = -42;
  EXPECT_EQ(LockPidFile(OpenPidFile(path.c_str()), path.c_str(), &holder), -1);
  EXPECT_EQ(holder, 0);
}

TEST(Texts, CaseInsensitiveComparison) {
  EXPECT_EQ(strcmpi("YES", "yes"), 0);
  EXPECT_EQ(strcmpi("Network", "NetWork"), 0);
  // Case is folded before ordering: 'c' sorts before 'd', although plain 'a' (97) is greater than
  // 'A' (65).
  EXPECT_LT(strcmpi("abc", "ABD"), 0);
  EXPECT_GT(strcmpi("b", "A"), 0);
  EXPECT_NE(strcmpi("YES", nullptr), 0);
  EXPECT_EQ(strcmpi(nullptr, nullptr), 0);
  EXPECT_EQ(strnicmp("EMailX", "emaily", 5), 0);
  EXPECT_NE(strnicmp("EMailX", "emaily", 6), 0);
}

TEST(Texts, UpperCaseStopsAt255Characters) {
  char t[] = "mixed Case 1";
  EXPECT_EQ(strupr(t), t);
  EXPECT_STREQ(t, "MIXED CASE 1");
  std::string longer(300, 'a');
  // The text is changed in place and not shortened: of 300 characters the first 255 change and the
  // other 45 stay lower case.
  strupr(longer.data());
  EXPECT_EQ(longer, std::string(255, 'A') + std::string(45, 'a'));
}

TEST(Texts, NumbersAndHexDigits) {
  char buf[32];
  EXPECT_STREQ(itoa(-42, buf, 10), "-42");
  EXPECT_STREQ(ltoa(2147483648L, buf, 10), "2147483648");
  EXPECT_EQ(UtilHexStringToInt("1aF"), 0x1afu);
  // Invalid input gives 0, which a caller cannot tell from a real zero.
  EXPECT_EQ(UtilHexStringToInt("zz"), 0u);
  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 0}, {' ', 0}};
  for (auto [c, v] : digits) EXPECT_EQ(UtilHexCharToInt(c), v) << c;
}

// An unsupported base ends the process and returns no error, so each call runs in a death test's
// child. GoogleTest runs suites whose names end in DeathTest first.
TEST(TextsDeathTest, OtherBasesEndTheProcess) {
  char buf[32];
  EXPECT_EXIT(itoa(10, buf, 16), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(ltoa(10, buf, 8), ::testing::ExitedWithCode(255), "");
}

TEST(Texts, StoreStringReusesALongEnoughBuffer) {
  char* slot = nullptr;
  UtilStoreString(&slot, "longer text");
  ASSERT_NE(slot, nullptr);
  char* first = slot;
  UtilStoreString(&slot, "short");
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(slot, "short");
  // This text does not fit the 11 characters first stored, so the slot may point elsewhere
  // afterwards and the saved pointer must not be used again.
  UtilStoreString(&slot, "a text longer than the first one");
  EXPECT_STREQ(slot, "a text longer than the first one");
  UtilStoreString(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
}

TEST(Texts, ClipStringKeepsTheWholeRemainder) {
  struct Case {
    const char* buffer;  // fills the buffer exactly, no NUL
    size_t n;
    const char* front;   // nullptr: refused
    const char* rest;
  };
  const Case cases[] = {
      {"AAAABBBBCCCC", 4, "AAAA", "BBBBCCCC"},
      {"AAAABBBBCCCC", 11, "AAAABBBBCCC", "C"},
      {"AAAABBBBCCCC", 12, "AAAABBBBCCCC", ""},
      {"AAAABBBBCCCC", 0, nullptr, "AAAABBBBCCCC"},
      {"AAAABBBBCCCC", 13, nullptr, "AAAABBBBCCCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const size_t length = 12;
    // The extra byte lies outside the length passed on and stays NUL, so the buffer can be
    // compared as text even when a refused call leaves all 12 characters in place.
    char buf[length + 1] = {};
    memcpy(buf, c.buffer, length);
    // Valid counts run from 1 to the full length. For 4, the call returns "AAAA" in memory the
    // caller must free, and the buffer becomes "BBBBCCCC" followed by four NULs.
    char* front = clip_string(c.n, buf, length);
    if (!c.front) {
      EXPECT_EQ(front, nullptr);
    } else {
      ASSERT_NE(front, nullptr);
      EXPECT_EQ(std::string(front, c.n), c.front);
      free(front);
    }
    // What moved is a NUL-terminated text, zero-filled to the end.
    EXPECT_STREQ(buf, c.rest);
    for (size_t i = strlen(c.rest); i < length; ++i) EXPECT_EQ(buf[i], '\0') << i;
  }
}

TEST(HostName, IsCutAtTheFirstDot) {
  // sethostname below would otherwise rename the whole machine.
  if (!gktest::EnterPrivateUtsNamespace()) GTEST_SKIP() << "needs root and a private host-name namespace";
  struct Case {
    const char* name;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {"alpha.example.test", 64, "alpha"},
      {"beta", 64, "beta"},
      {"gamma.", 64, "gamma"},
      {"longhostname.test", 5, "long"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sethostname(c.name, strlen(c.name)), 0);
    char buf[64] = "junk";
    // The size includes the NUL: with 5, "longhostname.test" becomes "long", and the status is
    // still ST_OK.
    EXPECT_EQ(GetHostName(buf, c.size), ST_OK);
    EXPECT_STREQ(buf, c.expected);
  }
}

TEST(Accounts, LookupsGoThroughTheAccountDatabase) {
  gktest::FakeAccountDb db;
  SecretText hash;
  EXPECT_EQ(GetGrdkeeprUid(), -1);
  EXPECT_EQ(getShadowPassword("grdkeepr", &hash), -1);
  EXPECT_EQ(getPassword("grdkeepr", &hash), -1);
  db.AddProductAccount(4242, "$1$ab$secret");
  EXPECT_EQ(GetGrdkeeprUid(), 4242);
  EXPECT_EQ(getShadowPassword("grdkeepr", &hash), 1);
  EXPECT_STREQ(hash.Get(), "$1$ab$secret");
  EXPECT_EQ(getPassword("grdkeepr", &hash), 1);
  // The passwd entry holds only the customary "x", as the hash itself is in the shadow entry.
  EXPECT_STREQ(hash.Get(), "x");
  // The account still exists, but without a shadow entry the lookup fails and does not fall back
  // to the passwd field.
  db.accounts["grdkeepr"].has_shadow = false;
  EXPECT_EQ(getShadowPassword("grdkeepr", &hash), -1);
  hash.Wipe();
  EXPECT_TRUE(hash.Empty());
}

}  // namespace
