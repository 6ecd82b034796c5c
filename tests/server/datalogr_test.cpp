// The data logger on the injected clock: its lines (lowest and highest line
// voltage since the line before, the measurements, blanks for what the UPS
// does not answer), the interval and its clamps, the roll at the size
// limit, logging switched off after a failed write, no line while the UPS is
// out of reach, the clients' settings and their paging through the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "server/datalogr.h"
#include "tests/support/fakeclock.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"

namespace {

// The server application as the data logger sees it: it answers the UPS
// items from a table and hands its events to its observers.
class StubApp : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    auto it = answers.find(code);
    if (it == answers.end()) return ST_NO_NODE;
    value = it->second;
    return ST_OK;
  }
  void Send(int code, const char* value) {
    Event e(code, value);
    Update(&e);
  }
  std::map<int, std::string> answers = {{17, "230.1"}, {11, "27.30"}, {13, "60.00"}, {18, "045.0"}, {12, "031.5"}};
};

class DataLoggerTest : public ::testing::Test {
 protected:
  explicit DataLoggerTest(const char* extra = "")
      : inst_((std::string(gktest::TempInstall::kMinimalIni) + extra).c_str()),
        config_(inst_.IniPath().c_str()),
        logger_(std::make_unique<DataLogger>(&app_)) {
    config_.ReleaseComponents();
  }
  std::string Path() const { return inst_.InInstall("gridkeeper.dat"); }
  std::vector<std::string> Logged() const {
    return gktest::FileExists(Path()) ? gktest::SplitLines(gktest::ReadFile(Path())) : std::vector<std::string>{};
  }
  void Voltages(const char* low, const char* high) {
    if (low) app_.Send(IC_MIN_LINE_VOLTAGE, low);
    if (high) app_.Send(IC_MAX_LINE_VOLTAGE, high);
  }
  std::string Item(int code) {
    std::string v;
    ConfigGet(Cfg(code), v);
    return v;
  }

  gktest::FakeClock clock_;
  gktest::TestRuntime rt_{clock_};
  gktest::TempInstall inst_;
  IniConfigManager config_;
  StubApp app_;
  std::unique_ptr<DataLogger> logger_;
};

TEST_F(DataLoggerTest, LinesCarryTheExtremesSinceTheLastLineAtTheInterval) {
  Voltages("118.0", nullptr);
  Voltages("121.5", "122.0");
  Voltages("119.2", "120.4");
  EXPECT_FALSE(logger_->IsRunning());
  app_.Send(IC_COMM_STATE, "302");
  ASSERT_TRUE(logger_->IsRunning());
  EXPECT_EQ(logger_->GetInterval(), 600);
  // The first line is written at once.
  rt_.pm.RunDueTimed();
  EXPECT_EQ(Logged(), std::vector<std::string>{"01/01/27,00:00:00,118.0,122.0,230.1,27.30,60.00,045.0,031.5,     ,     "});

  // Only a lowest voltage since: no line at the next run.
  Voltages("117.0", nullptr);
  rt_.Tick(600);
  EXPECT_EQ(Logged().size(), 1u);
  // Both again, the UPS now with the accessory: the next run writes them.
  Voltages("9.5", "130.25");
  app_.answers[1001] = "24.0";
  app_.answers[1002] = "40.0";
  rt_.Tick(599);
  EXPECT_EQ(Logged().size(), 1u);
  rt_.Tick(1);
  ASSERT_EQ(Logged().size(), 2u);
  EXPECT_EQ(Logged()[1], "01/01/27,00:20:00,009.5,130.2,230.1,27.30,60.00,045.0,031.5,24.0,40.0");
  EXPECT_FALSE(logger_->HasMinLineVoltage());
  EXPECT_FALSE(logger_->HasMaxLineVoltage());
}

TEST_F(DataLoggerTest, NoLineWhileTheUpsIsOutOfReach) {
  app_.Send(IC_COMM_STATE, "302");
  Voltages("118.0", "122.0");
  rt_.Tick(600);
  ASSERT_EQ(Logged().size(), 1u);
  app_.Send(IC_COMM_STATE, "301");
  EXPECT_FALSE(logger_->IsRunning());
  Voltages("110.0", "125.0");
  rt_.Tick(1800);
  EXPECT_EQ(Logged().size(), 1u);
  // Back: a line at once.
  app_.Send(IC_COMM_STATE, "302");
  rt_.pm.RunDueTimed();
  ASSERT_EQ(Logged().size(), 2u);
  EXPECT_EQ(Logged()[1].substr(18, 11), "110.0,125.0");
  // The owner going away ends the task as well.
  app_.Send(IC_OWNER_GONE, "");
  EXPECT_FALSE(logger_->IsRunning());
}

TEST_F(DataLoggerTest, IntervalsAndSizesAreClamped) {
  struct Case {
    const char* set;
    long interval;
  };
  const Case cases[] = {
      {"0", 1}, {"-5", 2147483647L}, {"2147483647", 2147483647L}, {"2147483646", 2147483646L},
      {"4294967295", 2147483647L}, {" 600 ", 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logger_->Set(IC_DATA_LOG_INTERVAL, c.set), ST_OK);
    EXPECT_EQ(logger_->GetInterval(), c.interval) << c.set;
    EXPECT_EQ(Item(15), std::to_string(c.interval)) << c.set;
  }
  // What is no number changes nothing.
  for (const char* bad : {"junk", "", "10 minutes", "1e3", "5.5"}) {
    EXPECT_EQ(logger_->Set(IC_DATA_LOG_INTERVAL, bad), ST_INVALID) << bad;
    EXPECT_EQ(logger_->Set(IC_DATA_LOG_MAX_SIZE, bad), ST_INVALID) << bad;
  }
  EXPECT_EQ(logger_->GetInterval(), 600);
  EXPECT_EQ(Item(15), "600");
  // Read back from a hand-edited file, the same rules apply and are written.
  config_.Set(Cfg(15), "0");
  std::string v;
  logger_->Get(IC_DATA_LOG_INTERVAL, v);
  EXPECT_EQ(v, "1");
  EXPECT_EQ(Item(15), "1");
  config_.Set(Cfg(15), "-5");
  logger_->Get(IC_DATA_LOG_INTERVAL, v);
  EXPECT_EQ(v, "2147483647");

  EXPECT_EQ(logger_->Set(IC_DATA_LOG_MAX_SIZE, "900000"), ST_OK);
  EXPECT_EQ(Item(14), "750000");
  EXPECT_EQ(logger_->GetLog().GetMaxSize(), 750000);
  EXPECT_EQ(logger_->Set(IC_DATA_LOG_MAX_SIZE, "-1"), ST_INVALID);
  config_.Set(Cfg(14), "800000");
  logger_->Get(IC_DATA_LOG_MAX_SIZE, v);
  EXPECT_EQ(v, "750000");
  EXPECT_EQ(Item(14), "750000");
}

TEST_F(DataLoggerTest, TheLongestIntervalNeverWrapsIntoThePast) {
  app_.Send(IC_COMM_STATE, "302");
  Voltages("118.0", "122.0");
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_INTERVAL, "-5"), ST_OK);
  // The new interval applies from now: one run, then the next lies ahead.
  rt_.pm.RunDueTimed();
  EXPECT_EQ(Logged().size(), 1u);
  EXPECT_GT(logger_->GetLoop()->GetNextRun(), SteadyNow());
  Voltages("118.0", "122.0");
  rt_.Tick(100);
  EXPECT_EQ(Logged().size(), 1u);
}

TEST_F(DataLoggerTest, TheLogRollsAtItsLimitKeepingTheNewestLines) {
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_MAX_SIZE, "400"), ST_OK);
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_INTERVAL, "1"), ST_OK);
  app_.Send(IC_COMM_STATE, "302");
  for (int i = 0; i < 20; ++i) {
    Voltages(("1" + std::to_string(10 + i) + ".0").c_str(), "125.0");
    rt_.Tick();
  }
  std::vector<std::string> lines = Logged();
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_LE(st.st_size, 400);
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 20u);
  EXPECT_EQ(lines.back().substr(18, 5), "129.0");
  // Whole lines only.
  for (const std::string& l : lines) EXPECT_EQ(l.substr(0, 3), "01/") << l;
}

TEST_F(DataLoggerTest, AFailedAppendSwitchesLoggingOffOnce) {
  std::string dir = inst_.InInstall("not-a-file");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(logger_->GetLog().SetPath(dir.c_str()), ST_OK);
  app_.Send(IC_COMM_STATE, "302");
  testing::internal::CaptureStderr();
  Voltages("118.0", "122.0");
  rt_.pm.RunDueTimed();
  Voltages("118.0", "122.0");
  rt_.Tick(1200);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gktest::SplitLines(errors).size(), 1u) << errors;
  EXPECT_NE(errors.find("Could not write to the Data Log. Logging has been disabled."), std::string::npos) << errors;
  EXPECT_EQ(Item(12), "No");
  EXPECT_FALSE(logger_->IsEnabled());
  // Still running, waking every second.
  EXPECT_TRUE(logger_->IsRunning());
  EXPECT_EQ(logger_->GetLoop()->GetInterval(), 1);
}

class DisabledDataLoggerTest : public DataLoggerTest {
 protected:
  DisabledDataLoggerTest() : DataLoggerTest("[DataLogging]\n DataLogEnabled = NO\n") {}
};

TEST_F(DisabledDataLoggerTest, DisabledLoggingWakesEverySecondAndWritesNothing) {
  app_.Send(IC_COMM_STATE, "302");
  ASSERT_TRUE(logger_->IsRunning());
  Voltages("118.0", "122.0");
  rt_.Tick(5);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(logger_->GetLoop()->GetInterval(), 1);
  // Switched on by a client: a line at once, then the interval.
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_ENABLED, "yes"), ST_OK);
  EXPECT_EQ(Item(12), "yes");
  rt_.pm.RunDueTimed();
  EXPECT_EQ(Logged().size(), 1u);
  EXPECT_EQ(logger_->GetLoop()->GetInterval(), 600);
}

TEST_F(DataLoggerTest, ClientNamesStayInsideTheInstallation) {
  std::string outside = inst_.InWork("outside.dat");
  gktest::WriteFile(outside, "keep\n");
  ASSERT_EQ(symlink(outside.c_str(), inst_.InInstall("link.dat").c_str()), 0);
  for (const char* name : {"/etc/passwd", "../outside.dat", "sub/../../x.dat", "link.dat", "a\nb.dat", ""}) {
    EXPECT_EQ(logger_->Set(IC_DATA_LOG_NAME, name), ST_INVALID) << name;
  }
  EXPECT_EQ(gktest::ReadFile(outside), "keep\n");
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_NAME, "ups.dat"), ST_OK);
  std::string v;
  logger_->Get(IC_DATA_LOG_NAME, v);
  EXPECT_EQ(v, inst_.InInstall("ups.dat"));
  EXPECT_EQ(Item(13), inst_.InInstall("ups.dat"));
}

TEST_F(DataLoggerTest, ClientsPageThroughTheLogAndEraseIt) {
  ASSERT_EQ(logger_->Set(IC_DATA_LOG_INTERVAL, "1"), ST_OK);
  app_.Send(IC_COMM_STATE, "302");
  for (int i = 0; i < 7; ++i) {
    Voltages("118.0", "122.0");
    rt_.Tick();
  }
  ASSERT_EQ(Logged().size(), 7u);
  std::string page = "0";
  logger_->Get(IC_DATA_LOG_PAGE, page);
  EXPECT_EQ(gktest::SplitLines(page).size(), 5u);
  EXPECT_EQ(gktest::SplitLines(page)[0], Logged()[0]);
  page = "5";
  logger_->Get(IC_DATA_LOG_PAGE, page);
  EXPECT_EQ(gktest::SplitLines(page), (std::vector<std::string>{Logged()[5], Logged()[6]}));
  EXPECT_EQ(logger_->Set(IC_DATA_LOG_END_PAGING, ""), ST_OK);
  EXPECT_EQ(logger_->Set(IC_DATA_LOG_ERASE, ""), ST_OK);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(logger_->Get(IC_DATA_LOG_ERASE, page), ST_NO_NODE);
  EXPECT_EQ(logger_->Set(IC_DATA_LOG_PAGE, ""), ST_NO_NODE);
}

}  // namespace
