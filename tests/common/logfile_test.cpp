// Rolling logs: headers, rolls, the three logs' settings, and rolls that
// fail or race.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "common/config.h"
#include "common/logfile.h"
#include "tests/support/child.h"
#include "tests/support/dirlist.h"
#include "tests/support/fakeclock.h"
#include "tests/support/mountns.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

// "r<n>" padded with dots to 9 characters: with its newline, 10 bytes.
std::string Rec(int n) {
  std::string r = "r" + std::to_string(n);
  // Cuts as well as pads, so the length holds for any number; up to eight digits the number stays
  // whole.
  r.resize(9, '.');
  return r;
}

// The text of the given records as the log holds them, for building expected files: 10 bytes for
// each number.
std::string Lines(std::initializer_list<int> ns) {
  std::string s;
  for (int n : ns) s += Rec(n) + "\n";
  return s;
}

// One row of the roll table. In the first row the file is 5 bytes of header and empty line plus 4
// records, 45 bytes, which stays under 50.
struct RollCase {
  const char* name;
  int64_t max;
  // The share of the maximum that a roll drops. With 50 and 40 it keeps 50 x 60 / 100 = 30 bytes:
  // the fifth record makes 55 bytes, offset 25 is the start of record 3, and records 3 to 5
  // remain. That file has 34 bytes, so the seventh record brings it to 54 and causes the second
  // roll.
  int percent;
  int appends;           // records 1..appends, one after the other
  // When the offset falls inside a line, that line is dropped whole. With 50 percent, 25 bytes are
  // kept from 55; offset 30 lies in record 3, so the file goes on with record 4.
  std::string expected;  // the file afterwards
};

TEST(LogFileRoll, KeepsTheHeaderAndTheNewestCompleteLines) {
  // The header is followed by an empty line until the first roll.
  const RollCase cases[] = {
      {"under the limit", 50, 40, 4, "HDR\n\n" + Lines({1, 2, 3, 4})},
      {"first roll", 50, 40, 5, "HDR\n" + Lines({3, 4, 5})},
      {"second roll", 50, 40, 7, "HDR\n" + Lines({5, 6, 7})},
      {"offset inside a line", 50, 50, 5, "HDR\n" + Lines({4, 5})},
      {"percentage 100 keeps the line just appended", 50, 100, 5, "HDR\n" + Lines({5})},
      {"maximum 0 keeps the line just appended", 0, 30, 3, "HDR\n" + Lines({3})},
      // Never less than a tenth, so that a roll is not due on every append.
      {"percentage 0 drops a tenth", 50, 0, 6, "HDR\n" + Lines({3, 4, 5, 6})},
      {"percentage 5 drops a tenth", 50, 5, 6, "HDR\n" + Lines({3, 4, 5, 6})},
  };
  for (const RollCase& c : cases) {
    SCOPED_TRACE(c.name);
    gktest::TempInstall inst;
    std::string path = inst.InWork("log");
    LogFile log(path.c_str(), "a", '\n', "HDR\n", c.max, c.percent);
    // Stops at the first failed append, since the expected text assumes that every record was
    // written.
    for (int i = 1; i <= c.appends; ++i) ASSERT_EQ(log.Append(Rec(i).c_str()), ST_OK);
    EXPECT_EQ(gktest::ReadFile(path), c.expected);
    // The work directory must hold the log alone, so a roll leaves no temporary version beside it.
    EXPECT_EQ(gktest::DirEntries(inst.WorkDir()), std::vector<std::string>{"log"});
  }
}

TEST(LogFileRoll, LimitsAndPercentagesOutsideTheirRangeAreRefused) {
  // The path need not exist, because only the settings are looked at. The constructor cannot
  // return a status, so it replaces bad values: -5 becomes 0 and 130 becomes 30.
  LogFile log("/nonexistent/log", "a", '\n', nullptr, -5, 130);
  EXPECT_EQ(log.GetMaxSize(), 0);
  EXPECT_EQ(log.GetRollPercent(), 30);
  EXPECT_EQ(log.SetRollPercent(101), ST_INVALID);
  EXPECT_EQ(log.SetRollPercent(-1), ST_INVALID);
  // A refused percentage leaves the earlier one in force.
  EXPECT_EQ(log.GetRollPercent(), 30);
  // The upper end of the range, 100, is itself allowed.
  EXPECT_EQ(log.SetRollPercent(100), ST_OK);
  EXPECT_EQ(log.SetMaxSize(-1), ST_INVALID);
  // Larger than 2 147 483 647, so the limit must be held in 64 bits.
  EXPECT_EQ(log.SetMaxSize(3000000000LL), ST_OK);
  EXPECT_EQ(log.GetMaxSize(), 3000000000LL);
}

TEST(LogFileRoll, SizesBeyond32BitArithmetic) {
  // keep = 40 000 000 x 70 / 100 = 28 000 000, a product beyond 32 bits.
  gktest::TempInstall inst;
  std::string path = inst.InWork("big");
  const int64_t size = 40000000;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: zero bytes
  // A line end before the offset 12 000 005. A roll that worked out the offset wrongly could start
  // after this one instead of after "B\n".
  ASSERT_EQ(pwrite(fd, "A\n", 2, 11000000), 2);
  ASSERT_EQ(pwrite(fd, "B\n", 2, 13000000), 2);
  // Ends the old content with a complete line at exactly 40 000 000 bytes, so the 5 bytes of
  // "last\n" are what takes the file over its maximum.
  ASSERT_EQ(pwrite(fd, "end\n", 4, size - 4), 4);
  close(fd);
  LogFile log(path.c_str(), "a", '\n', "H\n", 40000000, 30);
  ASSERT_EQ(log.Append("last"), ST_OK);
  // The roll starts after "B\n", the first line end after the offset
  // 40 000 005 - 28 000 000.
  EXPECT_EQ(log.GetSize(), 2 + (size + 5 - 13000002));
  std::string text = gktest::ReadFile(path);
  // The length is given because the third byte is zero, the first byte kept from the sparse part.
  // Without it the literal would end after "H\n".
  EXPECT_EQ(text.substr(0, 3), std::string("H\n\0", 3));
  EXPECT_EQ(text.substr(text.size() - 9), "end\nlast\n");
}

TEST(LogHeaders, EachLogBeginsAsItsReadersExpect) {
  gktest::TempInstall inst("[EventLogging]\n[ErrorLogging]\n[DataLogging]\n");
  // Constructed before the logs, which take their names and limits from the configuration.
  IniConfigManager config(inst.IniPath().c_str());
  LocalEventLog event;
  LocalErrorLog error;
  LocalDataLog data;
  EXPECT_EQ(event.Append("100100 01/01/27 00:00:00 Started"), ST_OK);
  EXPECT_EQ(error.Append("01/01/27 00:00:00 Something failed"), ST_OK);
  EXPECT_EQ(data.Append("1,2,3"), ST_OK);
  EXPECT_EQ(gktest::ReadFile(event.GetPath()), "Id     Date     Time     Event\n\n100100 01/01/27 00:00:00 Started\n");
  EXPECT_EQ(gktest::ReadFile(error.GetPath()),
            "Date     Time     Error\n=======================\n\n01/01/27 00:00:00 Something failed\n");
  // The data log has no header: its first record is the first line of the file.
  EXPECT_EQ(gktest::ReadFile(data.GetPath()), "1,2,3\n");
}

TEST(LogHeaders, ALogRemovedWhileInUseComesBackWithItsHeader) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("events");
  LocalEventLog log(path.c_str(), 50000);
  ASSERT_EQ(log.Append("one"), ST_OK);
  // Loads the lines into memory, which the pages further down are served from.
  ASSERT_EQ(log.ReadAll(), ST_OK);
  ASSERT_EQ(unlink(path.c_str()), 0);
  // The append has to notice that the path is gone and start a new file, rather than go on writing
  // to the unlinked one.
  ASSERT_EQ(log.Append("two"), ST_OK);
  EXPECT_EQ(gktest::ReadFile(path), "Id     Date     Time     Event\n\ntwo\n");
  std::string page;
  // The argument is the number of the first line, not of a page. The copy has six lines: header,
  // empty line, "one", the new header, its empty line and "two". The first call gives five of
  // them, and the call with 5 gives the last.
  log.GetRecords(0, page);  // the loaded copy goes on as the file did
  EXPECT_EQ(page, "Id     Date     Time     Event\n\none\nId     Date     Time     Event\n\n");
  log.GetRecords(5, page);
  EXPECT_EQ(page, "two\n");
  EXPECT_EQ(log.Truncate(), ST_OK);
  // Truncating leaves nothing, not even the header.
  EXPECT_EQ(log.File().GetSize(), 0);
}

TEST(LogSettingsFromConfiguration, NamesSizesAndPercentages) {
  gktest::TempInstall inst(
      "[EventLogging]\n EventLogMaxSize = 900000\n EventLogRollPercentage = 20\n"
      "[ErrorLogging]\n ErrorLogName = errors.txt\n ErrorLogMaxSize = 900000\n"
      "[DataLogging]\n DataLogName = /var/tmp/ups.dat\n DataLogMaxSize = 1200000\n DataLogRollPercentage = 250\n");
  IniConfigManager config(inst.IniPath().c_str());
  LocalEventLog event;
  LocalErrorLog error;
  LocalDataLog data;
  // A default name lies in the installation directory; configured names
  // are taken as written.
  EXPECT_EQ(std::string(event.GetPath()), inst.InInstall("gridkeeper.log"));
  EXPECT_STREQ(error.GetPath(), "errors.txt");
  EXPECT_STREQ(data.GetPath(), "/var/tmp/ups.dat");
  // The event and data logs are capped at 750000 bytes. The error log has no cap at this size and
  // keeps its 900000.
  EXPECT_EQ(event.GetMaxSize(), 750000);
  // The limit is held by the log and by the file object under it, and both must have the capped
  // figure.
  EXPECT_EQ(event.File().GetMaxSize(), 750000);
  EXPECT_EQ(event.File().GetRollPercent(), 20);
  EXPECT_EQ(error.GetMaxSize(), 900000);
  EXPECT_EQ(data.GetMaxSize(), 750000);
  EXPECT_EQ(data.File().GetRollPercent(), 30);  // 250 is refused
  std::string v;
  config.ReleaseComponents();
  // The cap is visible in the configuration too: the file says 900000 for the event log and
  // 1200000 for the data log, but both are answered with 750000.
  EXPECT_EQ(config.Get(CFG_EVENT_LOG_MAX_SIZE, v), ST_OK);
  EXPECT_EQ(v, "750000");
  EXPECT_EQ(config.Get(CFG_ERROR_LOG_MAX_SIZE, v), ST_OK);
  EXPECT_EQ(v, "900000");
  EXPECT_EQ(config.Get(CFG_DATA_LOG_MAX_SIZE, v), ST_OK);
  EXPECT_EQ(v, "750000");
}

TEST(LogSettingsFromConfiguration, EmptyGrdkeeprPlacesDefaultNamesInTheDefaultDirectory) {
  gktest::TempInstall inst;
  // Set before the configuration and the log are built. An empty value must not be joined with the
  // name, which would place the log in the root directory.
  gktest::ScopedEnv env("GRDKEEPR", "");
  IniConfigManager config(inst.IniPath().c_str());
  LocalErrorLog error;
  EXPECT_STREQ(error.GetPath(), "/usr/lib/gridkeeper/gridkeeper.err");
}

// The names a client may give the event and the data log: only log files,
// never a file the system uses.
TEST(LogNames, AClientMayNameOnlyLogFilesOfItsOwn) {
  gktest::TempInstall inst;
  const std::string dir = inst.InstallDir();
  // Names two files ending in .log in the configuration itself, turnoff.log and errors.log. Their
  // endings would pass, so they must be refused because of the use they already have.
  inst.WriteIni(std::string(gktest::TempInstall::kMinimalIni) + "[Shutdown]\n UnitOffFile = " + dir +
                "/turnoff.log\n[ErrorLogging]\n ErrorLogName = " + dir + "/errors.log\n");
  IniConfigManager config(inst.IniPath().c_str());
  // What an installation holds, with the working directory as its own.
  for (const char* script : {"wall.sh", "notifier.sh", "gkshut.sh", "killhd.sh", "killgk.sh", "mailer.sh",
                             "addpage.sh", "dialpager.sh"}) {
    gktest::WriteFile(inst.InInstall(script), "#!/bin/sh\n", 0755);
  }
  for (const char* program : {"_wardd", "haldend", "unitoff", "unit_tune", "ttyprobe", "hostkind", "webhalt",
                              "xgridkeeper", "webhaltutscript"}) {
    // The literal is split because a hexadecimal escape takes every hexadecimal digit that
    // follows, and the E of ELF is one.
    gktest::WriteFile(inst.InInstall(program), "\x7f" "ELF", 0755);
  }
  for (const char* data : {"wardd.pid", "haldend.pid", "haldend.lock", "machine_def", "language.txt", "LINUX"}) {
    gktest::WriteFile(inst.InInstall(data), "1\n");
  }
  gktest::WriteFile(inst.InInstall("gridkeeper.log"), "");
  gktest::WriteFile(inst.InInstall("gridkeeper.dat"), "");
  gktest::WriteFile(inst.InInstall("turnoff.log"), "#!/bin/sh\n", 0555);
  // An executable script under a log file's name.
  gktest::WriteFile(inst.InInstall("run.log"), "#!/bin/sh\n", 0755);
  // A second name for the ini file itself. Writing a log there would change the configuration
  // though no symbolic link is involved, so following links is not enough to detect it.
  ASSERT_EQ(link(inst.IniPath().c_str(), inst.InInstall("hard.log").c_str()), 0);
  ASSERT_EQ(symlink(inst.IniPath().c_str(), inst.InInstall("soft.log").c_str()), 0);
  // A plain subdirectory, refused as a log itself but accepted further down as the place of one.
  ASSERT_EQ(mkdir(inst.InInstall("logs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(inst.InInstall(".tmp").c_str(), 0755), 0);
  // Leads out of the installation through a link, so that etc/x.log looks local but lies in /etc.
  ASSERT_EQ(symlink("/etc", inst.InInstall("etc").c_str()), 0);

  // Each name is tried as it stands and again behind the installation directory. Some of them,
  // such as wardd, do not exist here and must be refused by name alone.
  const char* const refused_by_both[] = {
      "gridkeeper.ini", "gridkeeper.ini.default", "wall.sh", "notifier.sh", "gkshut.sh", "killhd.sh",
      "killgk.sh", "mailer.sh", "addpage.sh", "dialpager.sh", "_wardd", "haldend", "unitoff", "unit_tune",
      "ttyprobe", "hostkind", "webhalt", "xgridkeeper", "webhaltutscript", "wardd", "wardd.pid", "haldend.pid",
      "haldend.lock", "wardd.2", "machine_def", "language.txt", "LINUX", "gridkeeper.err", "errors.log",
      "turnoff.log", "unitoff.cmd", "run.log", "hard.log", "soft.log", ".hidden.log", ".tmp/x.log", "logs",
      "etc/x.log", "missing/x.log", "/etc/passwd", "/tmp/x.log", "../x.log", "logs/../../x.log",
      "x.log\n", "",
  };
  // Pairs each log with the default name of the other one. Neither may take the other's file,
  // while its own default is accepted.
  struct Log {
    const LogSettings& settings;
    const char* other_default;
  } logs[] = {{LocalEventLog::kSettings, "gridkeeper.dat"}, {LocalDataLog::kSettings, "gridkeeper.log"}};
  for (const Log& log : logs) {
    SCOPED_TRACE(CfgNumber(log.settings.name));
    for (const char* name : refused_by_both) {
      // An empty result means refused; an accepted name comes back as a full path.
      EXPECT_EQ(ClientLogPath(log.settings, name), "") << name;
      EXPECT_EQ(ClientLogPath(log.settings, (dir + "/" + name).c_str()), "") << name;
    }
    EXPECT_EQ(ClientLogPath(log.settings, log.other_default), "");
    // A relative path would depend on the working directory.
    EXPECT_EQ(ClientLogPath(log.settings, "logs/x.log"), "");
    // A bare name is placed in the installation directory, and a full path into its subdirectory
    // is returned unchanged.
    struct {
      std::string name, path;
    } accepted[] = {
        {std::string(log.other_default) == "gridkeeper.dat" ? "gridkeeper.log" : "gridkeeper.dat", ""},
        {"events.log", dir + "/events.log"},
        {"ups.dat", dir + "/ups.dat"},
        {dir + "/logs/week.log", dir + "/logs/week.log"},
    };
    // Filled in afterwards because the path depends on the name chosen in the same initializer.
    accepted[0].path = dir + "/" + accepted[0].name;
    for (auto& a : accepted) EXPECT_EQ(ClientLogPath(log.settings, a.name.c_str()), a.path) << a.name;
  }
  // Nothing refused was made or changed.
  EXPECT_FALSE(gktest::FileExists(inst.InInstall("wardd")));
  EXPECT_FALSE(gktest::FileExists("/tmp/x.log"));
  EXPECT_EQ(gktest::ReadFile(inst.InInstall("wall.sh")), "#!/bin/sh\n");
}

// A name the configuration gives a log is used as written, unless it names
// a file the system uses: then it is reported and the default used.
TEST(LogNames, AConfiguredNameThatIsNoLogFileGivesTheDefault) {
  gktest::TempInstall inst;
  const std::string dir = inst.InstallDir();
  gktest::WriteFile(inst.InInstall("gkshut.sh"), "#!/bin/sh\n", 0755);
  // Each row gives the two configured names, the paths that must come out and the number of
  // reports. Two logs given the same file both fall back, with two reports. An event log given the
  // data log's default falls back alone, with one.
  struct {
    std::string event_name, data_name;
    std::string event_path, data_path;
    // One line on standard error for each name that was replaced by a default.
    int error_lines;
  } cases[] = {
      {"/var/tmp/gk-events", "/var/tmp/gk-data", "/var/tmp/gk-events", "/var/tmp/gk-data", 0},
      {inst.IniPath(), "ups.dat", dir + "/gridkeeper.log", "ups.dat", 1},
      {dir + "/gkshut.sh", dir + "/../install/wardd.pid", dir + "/gridkeeper.log", dir + "/gridkeeper.dat", 2},
      {"/var/tmp/same.log", "/var/tmp/same.log", dir + "/gridkeeper.log", dir + "/gridkeeper.dat", 2},
      {dir + "/gridkeeper.dat", "", dir + "/gridkeeper.log", dir + "/gridkeeper.dat", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.event_name + " / " + c.data_name);
    std::string ini = std::string(gktest::TempInstall::kMinimalIni) + "[EventLogging]\n EventLogName = " +
                      c.event_name + "\n";
    // An empty name leaves the section out, so the data log takes its default without a report.
    if (!c.data_name.empty()) ini += "[DataLogging]\n DataLogName = " + c.data_name + "\n";
    inst.WriteIni(ini);
    IniConfigManager config(inst.IniPath().c_str());
    // Has to start before the logs are constructed, since that is when names are checked and
    // reported.
    testing::internal::CaptureStderr();
    LocalEventLog event;
    LocalDataLog data;
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(event.GetPath(), c.event_path);
    EXPECT_EQ(data.GetPath(), c.data_path);
    EXPECT_EQ(gktest::SplitLines(errors).size(), static_cast<size_t>(c.error_lines)) << errors;
  }
}

TEST(LogSettingsFromConfiguration, SettersWriteTheirItems) {
  gktest::TempInstall inst("[EventLogging]\n[DataLogging]\n[ErrorLogging]\n");
  IniConfigManager config(inst.IniPath().c_str());
  LocalEventLog event;
  LocalDataLog data;
  LocalErrorLog error;
  std::string v;
  EXPECT_EQ(event.SetMaxSize(20000), ST_OK);
  EXPECT_EQ(event.File().GetMaxSize(), 20000);
  EXPECT_EQ(config.Get(CFG_EVENT_LOG_MAX_SIZE, v), ST_OK);
  EXPECT_EQ(v, "20000");
  // A size above the cap is not an error: it is lowered to 750000 and answered with ST_OK.
  EXPECT_EQ(event.SetMaxSize(800000), ST_OK);
  EXPECT_EQ(event.GetMaxSize(), 750000);
  std::string ev = inst.InInstall("events.log"), dv = inst.InInstall("ups.dat"), er = inst.InInstall("e.err");
  EXPECT_EQ(event.SetPath(ev.c_str()), ST_OK);
  EXPECT_EQ(data.SetPath(dv.c_str()), ST_OK);
  EXPECT_EQ(error.SetPath(er.c_str()), ST_OK);
  // A null path is refused, and the name set before it stays, as the next lookup shows.
  EXPECT_EQ(event.SetPath(nullptr), ST_INVALID);
  EXPECT_EQ(config.Get(CFG_EVENT_LOG_NAME, v), ST_OK);
  EXPECT_EQ(v, ev);
  EXPECT_EQ(config.Get(CFG_DATA_LOG_NAME, v), ST_OK);
  EXPECT_EQ(v, dv);
  EXPECT_EQ(config.Get(CFG_ERROR_LOG_NAME, v), ST_DEFAULT_USED);  // the error log's is not written
  // Accepted by the data log, but not written to the configuration, which goes on answering with
  // its default.
  EXPECT_EQ(data.SetMaxSize(1000), ST_OK);
  EXPECT_EQ(config.Get(CFG_DATA_LOG_MAX_SIZE, v), ST_DEFAULT_USED);
}

TEST(LogRollFailures, FullAndReadOnlyFileSystemsLeaveTheLogWhole) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  gktest::TempInstall inst;
  std::string dir = inst.InWork("logs");
  mkdir(dir.c_str(), 0755);
  gktest::ScopedMount m = gktest::ScopedMount::Tmpfs(dir, 16384);
  if (!m.Ok()) GTEST_SKIP() << "tmpfs refused";
  // The temporary directory does not matter: the new version is made beside the log.
  std::string full_tmp = inst.InWork("fulltmp");
  mkdir(full_tmp.c_str(), 0755);
  gktest::ScopedMount t = gktest::ScopedMount::Tmpfs(full_tmp, 4096);
  gktest::ScopedEnv env("TMPDIR", full_tmp.c_str());

  std::string path = dir + "/gridkeeper.log";
  // The limit is far above what is written, so that the 700 records build up without a roll.
  LogFile log(path.c_str(), "a", '\n', "HDR\n", 100000, 30);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(log.Append(Rec(i).c_str()), ST_OK);
  std::string before = gktest::ReadFile(path);  // 7005 bytes
  gktest::FillFileSystem(dir);
  // Makes a roll worthwhile: at 30 percent it would keep 700 of the 7005 bytes. Even that little
  // needs space the full file system does not have.
  log.SetMaxSize(1000);
  EXPECT_EQ(log.Roll(), ST_WRITE_FAILED);
  EXPECT_EQ(gktest::ReadFile(path), before);
  // The failed roll must also remove the new version it had begun.
  EXPECT_EQ(gktest::DirEntries(dir), (std::vector<std::string>{"filler", "gridkeeper.log"}));
  // Gives the space back, so that the failures below come from the read-only mount alone.
  unlink((dir + "/filler").c_str());

  ASSERT_TRUE(m.MakeReadOnly());
  // A different status from the full file system: there the new version fails when written, here
  // no file can be opened for writing at all.
  EXPECT_EQ(log.Roll(), ST_OPEN_FAILED);
  EXPECT_EQ(log.Append("more"), ST_OPEN_FAILED);
  EXPECT_EQ(gktest::ReadFile(path), before);
}

TEST(LogRollConcurrency, TwoWritersLoseNoRecentLine) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("shared.err");
  const int kRecords = 1000;
  auto writer = [&](char who) {
    // The identifying letter is captured by value because the parameter ends with the outer
    // lambda's call, before the child is made from the inner one.
    return [&, who](gktest::ForkedChild& me) {
      // The maximum is small against what two writers append, so rolls happen often and at times
      // when the other writer is about to append. Each roll keeps up to 2000 bytes.
      LogFile log(path.c_str(), "a", '\n', "HDR\n", 4000, 50);
      if (me.Listen() != 'G') return 10;
      for (int i = 0; i < kRecords; ++i) {
        std::string r = std::string(1, who) + " " + std::to_string(i) + " ..................";
        if (log.Append(r.c_str()) != ST_OK) return 1;
      }
      return 0;
    };
  };
  gktest::ForkedChild a(writer('a'));
  gktest::ForkedChild b(writer('b'));
  a.Tell('G');
  b.Tell('G');
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  // Rolls drop the oldest lines only: what remains of a writer is an
  // unbroken run ending with its last record.
  std::istringstream in(gktest::ReadFile(path));
  std::string line;
  std::getline(in, line);
  // Exactly one header must come first, however many rolls either process made.
  EXPECT_EQ(line, "HDR");
  std::map<char, std::vector<int>> seen;
  while (std::getline(in, line)) {
    // Passes over the empty line that follows a header until the first roll.
    if (line.empty()) continue;
    // The shortest record has a letter, a blank and a digit; anything shorter is a torn line and
    // could not be parsed below.
    ASSERT_GE(line.size(), 3u) << line;
    seen[line[0]].push_back(std::stoi(line.substr(2)));
  }
  // Only writers that still have lines are checked. One that finished early may have had all of
  // its lines rolled away by the other.
  EXPECT_FALSE(seen.empty());
  for (auto& [who, s] : seen) {
    EXPECT_EQ(s.back(), kRecords - 1) << who;
    // A gap would mean that a record went to a file already replaced by a roll, or that a roll
    // copied the log without it.
    for (size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i], s[i - 1] + 1) << who << " lost a line after " << s[i - 1];
  }
}

}  // namespace

namespace {

TEST(LogRollConcurrency, AnAppendWaitingOnARolledFileGoesToTheNewOne) {
  gktest::TempInstall inst;
  gktest::FakeClock clock;
  std::string path = inst.InWork("shared.log");
  gktest::WriteFile(path, "old\n");
  // Act as a roller in another process: hold the writers' lock on the file.
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zero initialization makes the lock cover the whole file, as start and length are 0, and sets
  // l_pid to 0, which open file description locks require.
  struct flock held = {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  // Such a lock belongs to the open file, not to the process. It therefore holds up the appender
  // even though both run in this one process, where an ordinary fcntl lock would not conflict.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &held), 0);
  // While the appender waits, the roll puts a new version in place, then
  // lets go.
  clock.on_wait = [&](int) {
    // A later wait must not roll again: the descriptor is closed and set to -1 the first time.
    if (fd < 0) return;
    std::string fresh = inst.InWork("fresh");
    gktest::WriteFile(fresh, "rolled\n");
    // The rename comes before the close that releases the lock, so the appender gets its lock on a
    // file that no longer has the name.
    ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
    close(fd);
    fd = -1;
  };
  LogFile log(path.c_str(), "a", '\n', nullptr, 100000, 30);
  EXPECT_EQ(log.Append("appended"), ST_OK);
  // Shows that the appender did wait; without a wait the hook would not have run and the next
  // check would prove nothing.
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(gktest::ReadFile(path), "rolled\nappended\n");
}

// A process that may only read the log takes every lock it can: appends and
// rolls go on at once.
TEST(LogRollConcurrency, AReaderHoldingEveryLockHoldsNothingUp) {
  gktest::TempInstall inst;
  gktest::FakeClock clock;
  std::string path = inst.InWork("shared.log");
  LogFile log(path.c_str(), "a", '\n', "HDR\n", 40, 50);
  // Creates the log first, so that the reader has a file to open.
  ASSERT_EQ(log.Append(Rec(0).c_str()), ST_OK);
  gktest::ForkedChild reader([&](gktest::ForkedChild& me) {
    int r = open(path.c_str(), O_RDONLY);
    struct flock posix = {};
    posix.l_type = F_RDLCK;
    posix.l_whence = SEEK_SET;
    // An exclusive flock is possible on a descriptor opened for reading only. An fcntl write lock
    // is not, so the reader can take no more than a read lock there.
    if (flock(r, LOCK_EX) != 0 || fcntl(r, F_SETLK, &posix) != 0) return 1;
    // A second open gives the open file description lock an owner of its own. Both descriptors
    // stay open, because closing either would drop the process's ordinary fcntl lock.
    int r2 = open(path.c_str(), O_RDONLY);
    if (fcntl(r2, F_OFD_SETLK, &posix) != 0) return 2;
    // Sent only when all three locks are held; the parent does not append before it hears this.
    me.Say('L');
    return me.Listen() == 'Q' ? 0 : 3;
  });
  char c = 0;
  ASSERT_TRUE(reader.Hear(&c));
  ASSERT_EQ(c, 'L');
  // The fourth record in the file, Rec(3), brings it to 45 bytes and past the maximum of 40. The
  // roll keeps 20 bytes, Rec(2) and Rec(3), and Rec(4) is then added without another roll.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(log.Append(Rec(i).c_str()), ST_OK);
  // No wait was asked of the clock, so neither the appends nor the roll were held up by the
  // reader's locks.
  EXPECT_TRUE(clock.Waits().empty());
  // Rolled once, at the fourth record, to the header and the lines of its
  // last 20 bytes.
  EXPECT_EQ(gktest::ReadFile(path), "HDR\n" + Lines({2, 3, 4}));
  // The reader keeps its locks until told to end, so they were in force during every append and
  // the roll.
  reader.Tell('Q');
  EXPECT_EQ(reader.Wait(), 0);
}

}  // namespace
