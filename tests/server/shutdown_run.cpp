// A whole shutdown of the daemon program _wardd on the UPS simulator, in a
// throw-away installation with short delays: the line fails, then the
// battery runs low; the daemon prepares, announces the final shutdown,
// writes the turn-off command file, runs the shutdown script (a recorder)
// and ends with status 1. Nothing runs the turn-off command file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

using gktest::Sandbox;
using gktest::Matching;
using gktest::Contains;

namespace {

// The time of an event-log line ("id mm/dd/yy hh:mm:ss text"), in seconds.
time_t LineTime(const std::string& line) {
  struct tm tm = {};
  size_t at = line.find(' ');
  if (at == std::string::npos || !strptime(line.c_str() + at + 1, "%m/%d/%y %H:%M:%S", &tm)) return 0;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST(WarddShutdown, LineFailThenLowBattery) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::string ini = Sandbox::DaemonIni(sim.Link(),
                                       "[LineFail]\n ShutdownDelay = 60\n\n"
                                       "[LowBattery]\n ShutdownDelay = 2\n\n"
                                       "[PrepareForShutdown]\n ShutdownDelay = 2\n");
  ini.replace(ini.find("[Shutdown]\n"), 11, "[Shutdown]\n LowBatteryShutdownType = QUICK\n");
  Sandbox box(ini.c_str());
  // Would the turn-off command file ever run, this recorder would say so.
  box.WriteScript(box.Inst().InInstall("unitoff"), gktest::ReadFile(GK_RECORDER_PATH));
  std::string marker = box.Inst().InWork(".wardd.nexit");
  ASSERT_FALSE(gktest::FileExists(marker));

  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("line fail"));
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("2000"); })) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("lowbatt on"));
  // The line failure's own delay would take a minute; the low battery's
  // two seconds and the second delay's two end the daemon well before.
  EXPECT_EQ(box.Wait(pid, 30000), 1) << box.Stderr(pid) << box.ErrorLog();

  std::vector<std::string> lines = box.EventLines();
  std::vector<std::string> ids;
  for (const std::string& l : lines) ids.push_back(l.substr(0, l.find(' ')));
  ASSERT_EQ(ids.size(), 7u) << testing::PrintToString(lines) << box.ErrorLog();
  EXPECT_EQ(ids[0], "100000");
  EXPECT_EQ(ids[1], "100200");
  EXPECT_EQ(ids[2].substr(0, 4), "2000");
  EXPECT_EQ(ids[3].substr(0, 4), "2003");
  EXPECT_EQ(ids[4], "101600");
  EXPECT_EQ(ids[5], "200100");
  EXPECT_EQ(ids[6], "100100");
  // Each delay within a second or two of its setting (the timer task runs
  // once a second).
  long prepare = static_cast<long>(LineTime(lines[4]) - LineTime(lines[3]));
  long final_step = static_cast<long>(LineTime(lines[5]) - LineTime(lines[4]));
  EXPECT_GE(prepare, 1);
  EXPECT_LE(prepare, 4);
  EXPECT_GE(final_step, 1);
  EXPECT_LE(final_step, 4);

  // The turn-off command file: the turn-off program on the configured port,
  // every word quoted; written, never run.
  std::string script = gktest::ReadFile(box.Root() + "/unitoff.cmd");
  std::string head = "#!/bin/sh\n'" + box.InstallDir() + "/unitoff' '" + sim.Link() + "' 'Normal' '";
  EXPECT_EQ(script.substr(0, head.size()), head) << script;
  EXPECT_EQ(script.substr(script.size() - 2), "'\n") << script;
  struct stat st;
  ASSERT_EQ(stat((box.Root() + "/unitoff.cmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);

  // The users' notices: the final one has reached them (its script has
  // ended) before the shutdown script starts; the low battery's may come
  // before or after, depending on how its delay falls.
  std::vector<std::string> all = box.Calls(), calls;
  size_t final_at = all.size(), shut_at = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& l = all[i];
    if (Contains(l, "gkshut.sh") && shut_at == all.size()) shut_at = i;
    if (!Contains(l, "/wall.sh ")) {
      calls.push_back(l);
      continue;
    }
    std::string file = l.substr(0, l.find(" |"));
    file = box.Root() + "/copies/" + file.substr(file.rfind('/') + 1);
    if (gktest::FileExists(file) && Contains(gktest::ReadFile(file), "Final shutdown of")) final_at = i;
  }
  EXPECT_LT(final_at, shut_at) << testing::PrintToString(all);
  EXPECT_TRUE(Matching(calls, "unitoff").empty()) << testing::PrintToString(calls);
  std::vector<std::string> shut = Matching(calls, "gkshut.sh");
  ASSERT_EQ(shut.size(), 1u) << testing::PrintToString(calls);
  EXPECT_EQ(shut[0].substr(0, shut[0].find(" |")), "./gkshut.sh QUICK");
  // The exit handler ran after the script.
  ASSERT_EQ(calls.size(), 2u) << testing::PrintToString(calls);
  EXPECT_TRUE(Contains(calls[1], "killhd.sh")) << calls[1];
  EXPECT_TRUE(gktest::FileExists(marker));
}

}  // namespace
