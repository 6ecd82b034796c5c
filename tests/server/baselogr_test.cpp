// The event logger: the line in the file, the system log at the priority of
// the severity digit, the window of the last two lines, logging switched
// off after a failed write, the clients' settings and paging, and the names
// a client may give the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "server/baselogr.h"
#include "server/flexevent.h"
#include "tests/server/fakesyslog.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/tempinstall.h"

namespace {

// Each test builds one EventLogger over a temporary installation and calls its Respond, Get and
// Set directly. Log makes an event type and an event and hands both to Respond. What comes of it
// is read in three places: the log file, the recorded system log messages and the windows that the
// owner passes to the recorder. The fixtures derived from EventLoggerTest differ in configuration
// or in what lies on disk, and both must be in place before SetUp creates the logger. The clock is
// injected, so the tests can compare whole lines with their time stamps.
const char* const kTexts =
    "[EVENTTEXT]\n"
    "100000=Gridkeeper started\n"
    "200000=Power failed at #HOSTNAME#\n"
    "300000=Lost contact with the UPS\n"
    "400000=Odd event\n"
    "100400=Self-test passed: #USER_COMMENT#\n";

class EventLoggerTest : public ::testing::Test {
 protected:
  // The extra text lands behind the [EVENTTEXT] entries, so it has to open with a section header
  // of its own or its settings would count as event texts.
  explicit EventLoggerTest(const std::string& extra = "")
      : inst_((std::string(gktest::TempInstall::kMinimalIni) + kTexts + extra).c_str()) {}
  // This runs after the constructors of derived fixtures, so their settings and directories
  // already exist here. The configuration has to come before the logger, and the recorder is
  // registered before the first event so that no window is missed.
  void SetUp() override {
    config_ = std::make_unique<IniConfigManager>(inst_.IniPath().c_str());
    config_->ReleaseComponents();
    logger_ = std::make_unique<EventLogger>(&owner_);
    owner_.Register(IC_LAST_EVENT_LINES, &lines_);
  }
  // An event of a type with the given identifier and actions.
  int Log(long id, const char* actions = "L", std::vector<std::pair<int, const char*>> attrs = {}) {
    // Type and event share the code 4242, but Respond is called without the dispatcher. The text
    // and the priority follow from the id alone.
    FlexEvent type("Test", 63, 4242, IC_ANY, IC_ANY, IC_ANY, id, actions, nullptr);
    type.GetActions();
    Event e(4242, "1");
    for (auto& [code, value] : attrs) e.AddAttribute(code, value);
    return logger_->Respond(&type, &e);
  }
  std::string LogFile() { return gktest::ReadFile(inst_.InInstall("gridkeeper.log")); }

  gktest::TempInstall inst_;
  std::unique_ptr<IniConfigManager> config_;
  gktest::FakeClock clock_{1798761600 + 3 * 86400 + 9 * 3600 + 5 * 60 + 7};  // 01/04/27 09:05:07 UTC
  gktest::FakeSyslog syslog_;
  UpdateObj owner_;  // the dispatcher: passes 5007 on to its observers
  gktest::Recorder lines_;
  // Declared last and so destroyed first, while the owner, the clock and the configuration still
  // exist.
  std::unique_ptr<EventLogger> logger_;
};

TEST_F(EventLoggerTest, TheLineTheSystemLogAndTheLastLines) {
  EXPECT_EQ(Log(200000, "L", {{2311, "alpha"}}), ST_OK);
  // The header line is followed by an empty line until the log first rolls.
  EXPECT_EQ(LogFile(), "Id     Date     Time     Event\n\n200000 01/04/27 09:05:07 Power failed at alpha\n");
  ASSERT_EQ(syslog_.messages.size(), 1u);
  EXPECT_EQ(syslog_.messages[0], std::make_pair(LOG_WARNING, std::string("Power failed at alpha")));
  ASSERT_EQ(lines_.Count(), 1u);
  EXPECT_EQ(lines_.Last().value, "200000 01/04/27 09:05:07 Power failed at alpha\n");
}

// The first of the six digits picks the priority: 1 notice, 2 warning, 3 alert. With 4 the system
// log gets a warning with a fixed text, while the file keeps the configured "Odd event". The
// 200000 case carries no attribute 2311, so #HOSTNAME# comes out as its bare name.
TEST_F(EventLoggerTest, PriorityBySeverityDigit) {
  struct {
    long id;
    int priority;
    const char* syslog_text;
    const char* file_text;
  } cases[] = {
      {100000, LOG_NOTICE, "Gridkeeper started", "Gridkeeper started"},
      {200000, LOG_WARNING, "Power failed at HOSTNAME", "Power failed at HOSTNAME"},
      {300000, LOG_ALERT, "Lost contact with the UPS", "Lost contact with the UPS"},
      {400000, LOG_WARNING, "Unrecognized Gridkeeper event code", "Odd event"},
  };
  for (auto& c : cases) {
    syslog_.messages.clear();
    Log(c.id);
    ASSERT_EQ(syslog_.messages.size(), 1u) << c.id;
    EXPECT_EQ(syslog_.messages[0].first, c.priority) << c.id;
    EXPECT_EQ(syslog_.messages[0].second, c.syslog_text) << c.id;
    // The file grows from case to case, unlike the cleared message list, so only its last line
    // belongs to this one.
    EXPECT_EQ(gktest::SplitLines(LogFile()).back(), std::to_string(c.id) + " 01/04/27 09:05:07 " + c.file_text);
  }
  bool known;
  EXPECT_EQ(EventLogger::PriorityOf(999, &known), LOG_WARNING);
  EXPECT_FALSE(known);
}

// Every event publishes the whole window, not just its own line. The third event pushes out the
// first, and Get answers the same text that was published last.
TEST_F(EventLoggerTest, TheWindowHoldsTheLastTwoLines) {
  Log(100000);
  clock_.Advance(1);
  Log(300000);
  clock_.Advance(1);
  Log(200000);
  std::vector<std::string> windows;
  for (auto& r : lines_.Events()) windows.push_back(r.value);
  EXPECT_EQ(windows, (std::vector<std::string>{
                         "100000 01/04/27 09:05:07 Gridkeeper started\n",
                         "100000 01/04/27 09:05:07 Gridkeeper started\n300000 01/04/27 09:05:08 Lost contact with the UPS\n",
                         "300000 01/04/27 09:05:08 Lost contact with the UPS\n200000 01/04/27 09:05:09 Power failed at "
                         "HOSTNAME\n",
                     }));
  std::string v;
  EXPECT_EQ(logger_->Get(IC_LAST_EVENT_LINES, v), ST_OK);
  EXPECT_EQ(v, windows.back());
}

// An event type without the letter L is skipped with ST_OK, whereas a missing text is reported by
// another status. Neither may leave a trace in the file, the system log or the window.
TEST_F(EventLoggerTest, NothingWithoutTheLetterOrWithoutAText) {
  EXPECT_EQ(Log(200000, "US"), ST_OK);
  EXPECT_NE(Log(100100), ST_OK);  // no [EVENTTEXT] entry for it
  EXPECT_FALSE(gktest::FileExists(inst_.InInstall("gridkeeper.log")) && !LogFile().empty());
  EXPECT_TRUE(syslog_.messages.empty());
  EXPECT_EQ(lines_.Count(), 0u);
}

// The line feed and the carriage return in the comment each become a blank, which is why the
// expected line ends in one. Otherwise the text after the line feed would read as an event of its
// own. The three lines are the header, the empty line and the event.
TEST_F(EventLoggerTest, OutsideTextCannotBreakTheLine) {
  Log(100400, "L", {{1009, "ok\n100000 01/01/27 00:00:00 forged\r"}});
  auto lines = gktest::SplitLines(LogFile());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "100400 01/04/27 09:05:07 Self-test passed: ok 100000 01/01/27 00:00:00 forged ");
  EXPECT_EQ(syslog_.messages[0].second.find('\n'), std::string::npos);
  EXPECT_EQ(gktest::SplitLines(lines_.Last().value).size(), 1u);
}

class LoggingOff : public EventLoggerTest {
 protected:
  LoggingOff() : EventLoggerTest("[EventLogging]\nEventLogEnabled = No\n") {}
};

TEST_F(LoggingOff, TheSystemLogAndTheClientsStillHearOfIt) {
  Log(200000);
  EXPECT_FALSE(gktest::FileExists(inst_.InInstall("gridkeeper.log")));
  EXPECT_EQ(syslog_.messages.size(), 1u);
  EXPECT_EQ(lines_.Count(), 1u);
}

class UnwritableLog : public EventLoggerTest {
 protected:
  // A directory has taken the log's place: no line can be appended to it.
  UnwritableLog() : EventLoggerTest("") { mkdir(inst_.InInstall("gridkeeper.log").c_str(), 0755); }
};

// The first event fails to reach the file, reports it and sets the enabling item to No. The second
// then skips the file, hence a single error line, but both still reach the system log and the
// clients.
TEST_F(UnwritableLog, AFailedWriteSwitchesLoggingOffOnce) {
  testing::internal::CaptureStderr();
  Log(200000);
  Log(300000);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gktest::SplitLines(errors).size(), 1u) << errors;
  EXPECT_NE(errors.find("Could not write to the Event Log. Logging has been disabled."), std::string::npos) << errors;
  std::string v;
  config_->Get(Cfg(8), v);
  EXPECT_EQ(v, "No");
  EXPECT_EQ(syslog_.messages.size(), 2u);
  EXPECT_EQ(lines_.Count(), 2u);
}

class SmallLog : public EventLoggerTest {
 protected:
  SmallLog() : EventLoggerTest("[EventLogging]\nEventLogMaxSize = 400\nEventLogRollPercentage = 50\n") {}
};

// One line takes 44 bytes, so 40 of them make 1760 and the log has to roll repeatedly. The 60
// bytes of slack leave room for one line beyond the limit. The clock moves before each event, so
// the last stamp is 09:05:07 plus 40 seconds.
TEST_F(SmallLog, RollsAtItsSizeKeepingTheHeaderAndTheNewestLines) {
  for (int i = 0; i < 40; ++i) {
    clock_.Advance(1);
    Log(100000);
  }
  std::string text = LogFile();
  EXPECT_LE(text.size(), 400u + 60u);
  auto lines = gktest::SplitLines(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Id     Date     Time     Event");
  EXPECT_EQ(lines.back(), "100000 01/04/27 09:05:47 Gridkeeper started");
  // Matching whole lines from index 1 shows that the roll cuts between lines and that the empty
  // line after the header is gone.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], std::regex("100000 .* Gridkeeper started")));
}

// The string passed to Get carries the index of the first line in and up to five lines out. Index
// 0 is the header, 1 the empty line, and 2 to 15 the fourteen events stamped 09:05:08 to 09:05:21,
// so index 10 is the one of 09:05:16.
TEST_F(EventLoggerTest, PagingReadsACopyUntilTheReadingEnds) {
  for (int i = 0; i < 14; ++i) {
    clock_.Advance(1);
    Log(300000);
  }
  std::string page = "0";
  EXPECT_EQ(logger_->Get(IC_EVENT_LOG_PAGE, page), ST_OK);
  auto lines = gktest::SplitLines(page);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Id     Date     Time     Event");
  EXPECT_EQ(lines[2], "300000 01/04/27 09:05:08 Lost contact with the UPS");
  Log(100000);  // written meanwhile: the loaded copy takes appended lines too
  page = "10";
  logger_->Get(IC_EVENT_LOG_PAGE, page);
  lines = gktest::SplitLines(page);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "300000 01/04/27 09:05:16 Lost contact with the UPS");
  EXPECT_EQ(lines[4], "300000 01/04/27 09:05:20 Lost contact with the UPS");
  // The event appended during the reading has index 16, which makes 17 the first index past the
  // end. Had the copy missed that event, 17 would already be beyond the end and answer "0".
  page = "17";
  logger_->Get(IC_EVENT_LOG_PAGE, page);
  EXPECT_EQ(page, "");  // just past the last line
  page = "18";
  logger_->Get(IC_EVENT_LOG_PAGE, page);
  EXPECT_EQ(page, "0");  // beyond it
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_END_PAGING, ""), ST_OK);
  gktest::WriteFile(inst_.InInstall("gridkeeper.log"), "Id     Date     Time     Event\n\n");
  page = "1";
  logger_->Get(IC_EVENT_LOG_PAGE, page);
  EXPECT_EQ(page, "\n");  // a new reading loads the file as it is now
  logger_->Set(IC_EVENT_LOG_END_PAGING, "");
  Log(100000);
  page = "2";
  logger_->Get(IC_EVENT_LOG_PAGE, page);
  EXPECT_EQ(gktest::SplitLines(page), std::vector<std::string>{"100000 01/04/27 09:05:21 Gridkeeper started"});
  EXPECT_EQ(logger_->Get(IC_EVENT_LOG_END_PAGING, page), ST_NO_NODE);
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_PAGE, "0"), ST_NO_NODE);
}

class OversizedLog : public EventLoggerTest {
 protected:
  OversizedLog() : EventLoggerTest("[EventLogging]\nEventLogMaxSize = 900000\n") {}
};

// The configured 900000 exceeds the cap of 750000, and the lowered value also replaces the one in
// the configuration. A value below the cap, such as 60000, is stored as given.
TEST_F(OversizedLog, TheMaximumIsHeldAtTheCapAndWrittenBack) {
  std::string v;
  EXPECT_EQ(logger_->Get(IC_EVENT_LOG_MAX_SIZE, v), ST_OK);
  EXPECT_EQ(v, "750000");
  config_->Get(Cfg(10), v);
  EXPECT_EQ(v, "750000");
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_MAX_SIZE, "60000"), ST_OK);
  config_->Get(Cfg(10), v);
  EXPECT_EQ(v, "60000");
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_ENABLED, "No"), ST_OK);
  logger_->Get(IC_EVENT_LOG_ENABLED, v);
  EXPECT_EQ(v, "No");
}

TEST_F(EventLoggerTest, AClientMayNameTheLogOnlyInsideTheInstallation) {
  const std::string dir = inst_.InstallDir();
  ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/etc/passwd", (dir + "/link.log").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (dir + "/etc").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
  // A bare name is placed in the installation directory. A full path needs an existing parent
  // directory inside it, reached neither through ".." nor through a link.
  struct {
    std::string name;
    std::string path;  // "": refused with 35
  } cases[] = {
      {"events.log", dir + "/events.log"},
      {dir + "/logs/events.log", dir + "/logs/events.log"},
      {dir + "/events2.log", dir + "/events2.log"},
      {"/etc/shadow", ""},
      {"../events.log", ""},
      {dir + "/../events.log", ""},
      {dir + "/logs/../../x.log", ""},
      {"logs/events.log", ""},  // relative paths would depend on the working directory
      {dir + "/missing/events.log", ""},
      {"link.log", ""},
      {dir + "/etc/shadow", ""},
      {"adir", ""},
      {"ev\nents.log", ""},
      {"", ""},
      {dir, ""},
  };
  // Accepted names stay in force for the following cases, so a refusal is checked against the name
  // held just before it, not against the default.
  for (auto& c : cases) {
    std::string before;
    logger_->Get(IC_EVENT_LOG_NAME, before);
    int st = logger_->Set(IC_EVENT_LOG_NAME, c.name.c_str());
    std::string now;
    logger_->Get(IC_EVENT_LOG_NAME, now);
    if (c.path.empty()) {
      EXPECT_EQ(st, ST_INVALID) << c.name;
      EXPECT_EQ(now, before) << c.name;
    } else {
      EXPECT_EQ(st, ST_OK) << c.name;
      EXPECT_EQ(now, c.path);
      std::string item;
      config_->Get(Cfg(9), item);
      EXPECT_EQ(item, c.path);
    }
  }
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_NAME, nullptr), ST_INVALID);
  // The link was neither followed nor changed.
  struct stat st;
  // lstat looks at the link itself. stat would describe its target, and the check for a link could
  // not succeed.
  ASSERT_EQ(lstat((dir + "/link.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The path handed to the erase code is ignored: the other log keeps its content although it is the
// one named.
TEST_F(EventLoggerTest, EraseEmptiesTheConfiguredLogOnly) {
  Log(100000);
  gktest::WriteFile(inst_.InInstall("other.log"), "keep\n");
  EXPECT_EQ(logger_->Set(IC_EVENT_LOG_ERASE, inst_.InInstall("other.log").c_str()), ST_OK);
  EXPECT_EQ(LogFile(), "");
  EXPECT_EQ(gktest::ReadFile(inst_.InInstall("other.log")), "keep\n");
  Log(100000);
  EXPECT_EQ(gktest::SplitLines(LogFile()).size(), 3u);  // the header comes back with the next line
  std::string v;
  EXPECT_EQ(logger_->Get(IC_EVENT_LOG_ERASE, v), ST_NO_NODE);
}

}  // namespace
