// The one rule for the temporary directory, and whoever makes it first
// makes it by that rule.
#include "common/tmpdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/cdefine.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/tempinstall.h"

namespace {

// Uses lstat so that a link shows up as a link and not as its target. If the call fails, the
// zeroed mode makes the S_ISDIR check fail.
struct stat Lstat(const std::string& path) {
  struct stat st{};
  lstat(path.c_str(), &st);
  return st;
}

}  // namespace

TEST(TmpDirectory, AMissingDirectoryIsMadeByTheRule) {
  const struct {
    const char* what;
    bool account;
    mode_t mode;
  } cases[] = {
      {"with the product account its group may enter", true, 0770},
      {"without it the daemon's user alone", false, 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new installation and account database, so the directory is missing again and
    // no account is left from the row before.
    gktest::TempInstall inst;
    gktest::FakeAccountDb db;
    if (c.account) db.AddProductAccount(4242);
    TmpAccess access = TmpDirectoryAccess();
    EXPECT_EQ(access.dir_mode, c.mode);
    // The pipe mode is the directory mode without the execute bits: 0660 beside 0770, 0600 beside
    // 0700.
    EXPECT_EQ(access.pipe_mode, c.account ? 0660u : 0600u);
    std::string dir = inst.TmpDir() + "/made";
    ASSERT_EQ(PrepareTmpDirectory(dir, "test"), ST_OK);
    struct stat st = Lstat(dir);
    ASSERT_TRUE(S_ISDIR(st.st_mode));
    if (geteuid() != 0 && c.account) continue;  // giving a group away needs root
    // The mask includes the setuid, setgid and sticky bits, so the mode must match exactly and
    // must not depend on the umask.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.account) {
      EXPECT_EQ(st.st_gid, 4242u);
    }
  }
}

TEST(TmpDirectory, TheDefaultIsTmpdirAndAnExistingDirectoryStaysAsItIs) {
  gktest::TempInstall inst;
  // 01777 differs from both modes of the rule, so any adjustment of an existing directory would
  // show.
  ASSERT_EQ(chmod(inst.TmpDir().c_str(), 01777), 0);
  ASSERT_EQ(PrepareTmpDirectory("", "test"), ST_OK);
  EXPECT_EQ(Lstat(inst.TmpDir()).st_mode & 07777, 01777u);
}

TEST(TmpDirectory, WhatIsNoDirectoryIsRefused) {
  gktest::TempInstall inst;
  std::string link = inst.TmpDir() + "/link", file = inst.TmpDir() + "/file";
  // The link leads to a real directory, so its refusal shows that links are not followed.
  ASSERT_EQ(symlink(inst.WorkDir().c_str(), link.c_str()), 0);
  gktest::WriteFile(file, "x");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PrepareTmpDirectory(link, "test"), ST_INVALID);
  EXPECT_EQ(PrepareTmpDirectory(file, "test"), ST_INVALID);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a directory"), std::string::npos);
  // Only the last path component is created; a missing parent is an open failure, not an invalid
  // kind of file.
  EXPECT_EQ(PrepareTmpDirectory(inst.TmpDir() + "/no/such/parent", "test"), ST_OPEN_FAILED);
}
