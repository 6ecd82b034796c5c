// The application base and the error logger.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "common/errlog.h"
#include "common/mainapp.h"
#include "common/timer.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

// Answers 0 from each operation it overrides, so the tests below exercise what the base class does
// when it is constructed, logged through and destroyed.
class TestApplication : public MainApplication {
 public:
  int Set(int, const char*) override { return 0; }
  int Get(int, std::string&) override { return 0; }
  int Start() override { return 0; }
  int Idle() override { return 0; }
  int Shutdown() override { return 0; }
  int GetEventConfig(TransactionItem*) override { return 0; }
  int SetEventConfig(TransactionItem*) override { return 0; }
};

// Makes deletion visible by adding one to the caller's counter in its destructor. It keeps a
// pointer to that counter, which must therefore outlive the object.
class Counted : public Obj {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }

 private:
  int* deleted_;
};

// The text a new error log starts with: two lines of 24 characters and an empty one, 49 in all.
// The tests use sizeof kHeader - 1 for that length because sizeof also counts the closing NUL.
const char kHeader[] = "Date     Time     Error\n=======================\n\n";

TEST(MainApplicationStart, InstallationDirectoryAndConfiguration) {
  struct Case {
    const char* grdkeepr;  // "<inst>" for the test's installation; nullptr unset
    bool ini;
    const char* dir;  // expected; "<inst>" as above
    int status;
  };
  // A configuration file in the host's own default directory would change the status in the last
  // two rows, so the status check is left out for them when one exists.
  const bool host_has_default = access("/usr/lib/gridkeeper/gridkeeper.ini", F_OK) == 0;
  const Case cases[] = {
      {"<inst>", true, "<inst>", ST_OK},
      {"<inst>", false, "<inst>", ST_CONFIG_MISSING},
      {"", true, "/usr/lib/gridkeeper", ST_CONFIG_MISSING},
      {nullptr, true, "/usr/lib/gridkeeper", ST_CONFIG_MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grdkeepr ? c.grdkeepr : "(unset)") + (c.ini ? " with ini" : " without ini"));
    // The clock is replaced before the application is built, because the constructor may already
    // write a log line and its time is compared as text below.
    gktest::FakeClock clock;
    gktest::TempInstall inst(c.ini ? gktest::TempInstall::kMinimalIni : nullptr);
    auto expand = [&](const char* s) { return std::string(s) == "<inst>" ? inst.InstallDir() : std::string(s); };
    std::unique_ptr<gktest::ScopedEnv> env;
    // Rows marked <inst> keep the environment as TempInstall prepared it. The others override
    // GRDKEEPR, with nullptr for unset, and env sits outside the block so the override lasts until
    // app has been destroyed.
    if (!c.grdkeepr || std::string(c.grdkeepr) != "<inst>") {
      env = std::make_unique<gktest::ScopedEnv>("GRDKEEPR", c.grdkeepr);
    }
    TestApplication app;
    EXPECT_EQ(app.GetInstallDirectory(), expand(c.dir));
    EXPECT_EQ(app.GetConfigPath(), expand(c.dir) + "/gridkeeper.ini");
    if (expand(c.dir) == inst.InstallDir() || !host_has_default) {
      EXPECT_EQ(app.GetStatus(), c.status);
    }
    EXPECT_EQ(GkConfig(), app.GetConfig());
    EXPECT_EQ(GkErrorLogger(), app.GetErrorLogger());
    // The log is read only when it lies in the temporary installation. For the default directory
    // it would be a file of the host.
    if (expand(c.dir) == inst.InstallDir()) {
      std::string err = gktest::ReadFile(inst.InInstall("gridkeeper.err"));
      if (c.status == ST_CONFIG_MISSING) {
        EXPECT_EQ(err, std::string(kHeader) + "01/01/27 00:00:00 Gridkeeper exiting.  Cannot find configuration file: " +
                           inst.IniPath() + "\n");
      } else {
        EXPECT_EQ(err, "");
      }
    }
  }
}

// Ownership shows in the counter. The second SetExtra deletes the first object, giving 1 while the
// application still lives, and the destructor at the end of the inner block deletes the second,
// giving 2.
TEST(MainApplicationStop, DeletesWhatItOwnsAndClearsTheProcessWidePointers) {
  gktest::TempInstall inst;
  int deleted = 0;
  int dummy = 0;
  {
    TestApplication app;
    app.SetExtra(new Counted(&deleted));
    app.SetExtra(new Counted(&deleted));
    EXPECT_EQ(deleted, 1);
    // The pointer leads to an int, not to a timer manager, so this holds only while the destructor
    // neither deletes nor uses what it points to.
    gTimerManager = reinterpret_cast<TimerManager*>(&dummy);  // only the pointer is cleared
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GkConfig(), nullptr);
  EXPECT_EQ(GkErrorLogger(), nullptr);
  EXPECT_EQ(gTimerManager, nullptr);
}

TEST(ErrorLoggerLines, TimeMessageAndSystemError) {
  gktest::FakeClock clock(1798761600 + 86400 * 45 + 3600 * 13 + 60 * 7 + 9);  // 02/15/27 13:07:09 UTC
  gktest::TempInstall inst;
  TestApplication app;
  // Starting from 0 proves that the ENOENT checked below came from the failed open and survived
  // the logging call.
  errno = 0;
  ASSERT_LT(open("/nonexistent/file", O_RDONLY), 0);
  LogError("open failure: ", "test", __LINE__, true);
  EXPECT_EQ(errno, ENOENT);  // left as it was
  LogError("plain message", nullptr, 0, false);
  LogError("a message\nwith a second line", "test", 1, false);
  // 600 characters exceed the line limit. The stored line is cut so that time and message together
  // come to kErrorLineMax, the newline not counted.
  LogError(std::string(600, 'x').c_str(), "test", 1, false);
  std::string err = gktest::ReadFile(inst.InInstall("gridkeeper.err"));
  ASSERT_EQ(err.substr(0, sizeof kHeader - 1), kHeader);
  std::string body = err.substr(sizeof kHeader - 1);
  std::vector<std::string> lines;
  size_t start = 0, nl;
  // Collects lines that end in a newline. The message with an embedded newline must come out as
  // one line with a space in its place, which is why four calls give exactly four lines.
  while ((nl = body.find('\n', start)) != std::string::npos) {
    lines.push_back(body.substr(start, nl - start));
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  // The two spaces are intended: one ends the message itself, the other separates it from the
  // system's error text.
  EXPECT_EQ(lines[0], "02/15/27 13:07:09 open failure:  No such file or directory");
  EXPECT_EQ(lines[1], "02/15/27 13:07:09 plain message");
  EXPECT_EQ(lines[2], "02/15/27 13:07:09 a message with a second line");
  EXPECT_EQ(lines[3].size(), kErrorLineMax);
  const std::regex shape(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d x+)");
  EXPECT_TRUE(std::regex_match(lines[3], shape));
}

TEST(ErrorLoggerLines, WithoutALoggerLinesGoToStandardError) {
  // Relies on earlier applications having cleared the process-wide pointer when destroyed. With a
  // logger still set, nothing would reach standard error.
  ASSERT_EQ(GkErrorLogger(), nullptr);
  testing::internal::CaptureStderr();
  errno = EACCES;
  LogError("chmod failure: ", "test", 1, true);
  LogError("plain", "test", 1, false);
  // Without a logger the lines carry no date or time.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chmod failure:  Permission denied\nplain\n");
  EXPECT_EQ(errno, EACCES);
}

TEST(ErrorLoggerLines, TheLogRollsAtItsLimit) {
  gktest::FakeClock clock;
  gktest::TempInstall inst("[ErrorLogging]\n ErrorLogMaxSize = 400\n ErrorLogRollPercentage = 50\n");
  TestApplication app;
  // Forty lines of 33 or 34 characters make 1350, far beyond the limit of 400, so the log has to
  // drop old lines while keeping its header and the newest entry.
  for (int i = 0; i < 40; ++i) LogError(("error number " + std::to_string(i)).c_str(), "test", 1, false);
  std::string err = gktest::ReadFile(inst.InInstall("gridkeeper.err"));
  EXPECT_LE(err.size(), 400u);
  EXPECT_EQ(err.substr(0, 48), "Date     Time     Error\n=======================\n");
  // 34 is the length of the last line: 17 for date and time, a space, 15 for the message and the
  // newline.
  EXPECT_EQ(err.substr(err.size() - 34), "01/01/27 00:00:00 error number 39\n");
}

TEST(ErrorLoggerAttributes, PathSizeAndTruncation) {
  gktest::TempInstall inst;
  TestApplication app;
  ErrorLogger& logger = *app.GetErrorLogger();
  std::string v = "unchanged";
  EXPECT_EQ(logger.Get(IC_ERROR_LOG_PATH, v), 1);
  EXPECT_EQ(v, inst.InInstall("gridkeeper.err"));
  EXPECT_EQ(logger.Get(IC_ERROR_LOG_MAX_SIZE, v), 1);
  EXPECT_EQ(v, "50000");
  v = "unchanged";
  // An unknown code answers 0 and must leave the caller's string alone, hence the reset of v just
  // before.
  EXPECT_EQ(logger.Get(2017, v), 0);
  EXPECT_EQ(v, "unchanged");
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_MAX_SIZE, "1000"), 1);
  EXPECT_EQ(logger.GetLog().GetMaxSize(), 1000);
  // Refused sizes, whether no number or negative, leave the earlier 1000 in force.
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_MAX_SIZE, "lots"), 0);
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_MAX_SIZE, "-4"), 0);
  EXPECT_EQ(logger.GetLog().GetMaxSize(), 1000);
  LogError("something", "test", 1, false);
  EXPECT_NE(gktest::ReadFile(inst.InInstall("gridkeeper.err")), "");
  // Truncation needs no value and leaves the file fully empty, without even the header.
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_TRUNCATE, nullptr), 1);
  EXPECT_EQ(gktest::ReadFile(inst.InInstall("gridkeeper.err")), "");
  std::string other = inst.InInstall("other.err");
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_PATH, other.c_str()), 1);
  // A null path is refused and the previous one stays, so the next message still lands in
  // other.err.
  EXPECT_EQ(logger.Set(IC_ERROR_LOG_PATH, nullptr), 0);
  LogError("elsewhere", "test", 1, false);
  EXPECT_NE(gktest::ReadFile(other).find("elsewhere"), std::string::npos);
  EXPECT_EQ(logger.Set(2999, "x"), 0);
}

}  // namespace
