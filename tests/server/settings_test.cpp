// The responders' delay settings as the configuration holds them: a value
// that is no delay is reported once and the next setting in line used.
#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "common/logfile.h"
#include "server/settings.h"
#include "tests/support/tempinstall.h"

namespace {

// Feeds good, empty and malformed numbers through a temporary configuration and checks both the
// value that comes back and what lands on stderr. A delay is looked up by section and key first,
// then by configuration item 17, then by the caller's default of 5. Repeated reads of the same bad
// text must stay silent after the first report.
TEST(DelaySettings, ABadValueIsReportedOnceAndTheNextInLineUsed) {
  struct Case {
    const char* ini;
    long seconds;
    int status;            // of the key: ST_OK, ST_INVALID, or anything else (-1)
    const char* reported;  // "" for nothing
  } cases[] = {
      {"[LineFail]\n NotifyDelay = 20\n", 20, ST_OK, ""},
      {"[LineFail]\n NotifyDelay = 007 \n", 7, ST_OK, ""},
      {"[LineFail]\n NotifyDelay =\n", 5, -1, ""},  // empty: the item
      {"[Messaging]\n MessageDelay = 12\n", 12, -1, ""},
      {"[LineFail]\n NotifyDelay = ten\n", 5, ST_INVALID, "[LineFail] NotifyDelay \"ten\" is not a delay"},
      {"[LineFail]\n NotifyDelay = -3\n[Messaging]\n MessageDelay = 40\n", 40, ST_INVALID, "\"-3\""},
      {"[Messaging]\n MessageDelay = 5 minutes\n", 5, -1,
       "Configuration item 17 \"5 minutes\" is not a delay in seconds; 5 seconds are used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    gktest::TempInstall inst(c.ini);
    IniConfigManager config(inst.IniPath().c_str());
    for (int round = 0; round < 3; ++round) {
      testing::internal::CaptureStderr();
      // No case expects -1, so a call that leaves the result unwritten fails.
      long seconds = -1;
      std::string text;
      // The status describes the key alone: with NotifyDelay -3 and MessageDelay 40 it is
      // ST_INVALID, yet seconds becomes 40.
      int status = ReadDelaySetting("LineFail", "NotifyDelay", Cfg(17), 5, &seconds, &text);
      if (c.status == -1) {
        EXPECT_TRUE(status != ST_OK && status != ST_INVALID) << status;
      } else {
        EXPECT_EQ(status, c.status);
      }
      std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_EQ(seconds, c.seconds);
      // Cases with an empty report must be silent in the first round too.
      if (round == 0 && *c.reported) {
        EXPECT_EQ(gktest::SplitLines(errors).size(), 1u) << errors;
        EXPECT_TRUE(gktest::Contains(errors, c.reported)) << errors;
      } else {
        EXPECT_EQ(errors, "") << "round " << round;
      }
    }
  }
}

TEST(DelaySettings, ClientsStoreDelaysAsTheyReadBack) {
  std::string stored;
  EXPECT_TRUE(StoredDelay(" 0030\t", &stored));
  EXPECT_EQ(stored, "30");
  for (const char* bad : {"", "ten minutes", "1.5", "-1", "100000000"}) {
    // Refilled on each pass to show that a refused value leaves the output alone.
    stored = "kept";
    EXPECT_FALSE(StoredDelay(bad, &stored)) << bad;
    EXPECT_EQ(stored, "kept");
  }
}

// The log sizes read at start and on every read of the event log's size.
TEST(NumberSettings, ABadLogSizeGivesTheDefaultAndOneLine) {
  gktest::TempInstall inst("[EventLogging]\n EventLogMaxSize = abc\n EventLogRollPercentage = 130\n");
  IniConfigManager config(inst.IniPath().c_str());
  // Capturing starts before the log is built, so that lines written during its construction count
  // too.
  testing::internal::CaptureStderr();
  LocalEventLog log;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log.GetMaxSize(), 50000);
  EXPECT_EQ(log.File().GetRollPercent(), 30);
  std::string errors = testing::internal::GetCapturedStderr();
  // One line per bad setting, although the maximum size is read five times.
  EXPECT_EQ(gktest::SplitLines(errors).size(), 2u) << errors;
  EXPECT_TRUE(gktest::Contains(errors, "Configuration item 10 \"abc\" is not a number")) << errors;
  EXPECT_TRUE(gktest::Contains(errors, "Configuration item 11 \"130\"")) << errors;
}

}  // namespace
