// The shared test fixtures behave as the other tests rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "common/event.h"
#include "common/transact.h"
#include "tests/support/fakeclock.h"
#include "tests/support/reset.h"
#include "tests/support/tempinstall.h"

TEST(TestSupport, TempInstallSetsAndRestoresTheEnvironment) {
  std::string root;
  const char* before = std::getenv("GRDKEEPR");
  // Copied because the pointer from getenv() may not survive a change of the environment. An unset
  // variable counts as empty, here and in the comparison at the end.
  std::string old = before ? before : "";
  {
    gktest::TempInstall inst;
    root = inst.Root();
    EXPECT_EQ(std::getenv("GRDKEEPR"), inst.InstallDir());
    EXPECT_EQ(std::getenv("TMPDIR"), inst.TmpDir());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), inst.WorkDir());
    EXPECT_NE(inst.ReadIni().find("[Network]"), std::string::npos);
  }
  EXPECT_FALSE(gktest::FileExists(root));
  const char* after = std::getenv("GRDKEEPR");
  EXPECT_EQ(after ? after : "", old);
}

TEST(TestSupport, ResetPutsCountersBack) {
  { Event e(1, "a"); TransactionItem i(0, 1, nullptr); TransactionGroup g(0); }
  // The objects made and destroyed above have already used up numbers, so the first values checked
  // below can only come from the reset.
  gktest::ResetProcessCounters();
  Event e(1, "a");
  TransactionItem i(0, 1, nullptr);
  TransactionGroup g(0);
  EXPECT_EQ(e.GetSerial(), 1);
  EXPECT_EQ(i.GetId(), 0);
  EXPECT_EQ(g.GetId(), 0);
}

TEST(TestSupport, FakeClockMovesWallAndMonotonicApart) {
  gktest::FakeClock c(1000);
  // Constructing the fake clock is enough to make GkClock() answer from it.
  EXPECT_EQ(GkClock().WallNow(), 1000);
  int64_t m = GkClock().MonotonicMs();
  c.StepWall(-3600);
  EXPECT_EQ(GkClock().WallNow(), 1000 - 3600);
  // Stepping the wall clock back an hour must leave monotonic time alone, as intervals are
  // measured on it.
  EXPECT_EQ(GkClock().MonotonicMs(), m);
  c.AdvanceMs(1500);
  EXPECT_EQ(GkClock().MonotonicMs(), m + 1500);
}
