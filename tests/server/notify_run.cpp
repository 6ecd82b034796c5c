// The daemon program on the UPS simulator, in a throw-away installation of
// recorder scripts: a line failure sends its notice through "wall.sh" after
// the notify delay, its mail through "mailer.sh", its page through the
// modem scripts and runs the event type's command file; the UPS is polled
// all the while the page is being prepared, and the files handed to the
// scripts are gone afterwards.
#include <gtest/gtest.h>

#include <dirent.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

using gktest::Sandbox;
using gktest::Matching;
using gktest::Contains;

namespace {

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The copy the recorder kept of the file an argument named.
std::string CopyOf(const Sandbox& box, const std::string& call, size_t argument) {
  std::vector<std::string> words;
  size_t start = 0;
  std::string args = call.substr(0, call.find(" |"));
  while (start < args.size()) {
    size_t sp = args.find(' ', start);
    words.push_back(args.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  if (argument >= words.size()) return "(no argument)";
  std::string name = words[argument].substr(words[argument].rfind('/') + 1);
  std::string path = box.Root() + "/copies/" + name;
  return gktest::FileExists(path) ? gktest::ReadFile(path) : "(no copy of " + name + ")";
}

bool SpoolEmpty(const Sandbox& box) {
  DIR* d = opendir((box.TmpDir() + "/gkspool").c_str());
  if (!d) return true;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n == 0;
}

TEST(WarddNotify, ALineFailureNotifiesMailsPagesAndRunsItsCommandFile) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::string ini = Sandbox::DaemonIni(
      sim.Link(),
      "[LineFail]\n Actions = LUCPM\n NotifyDelay = 2\n CommandFile = @ROOT@/linefail.cmd\n"
      " PageUsers = ann\n PageDelay = 1\n EMailUsers = ann\n EMailDelay = 2\n\n"
      "[Security]\n RunCommandFilesAsRoot = YES\n SendEmailAsRoot = YES\n\n"
      "[ann]\n PagingEnabled = Yes\n PagerNumber = 5551234\n PagerService = farbeep\n"
      " EMailAddress = ann@example.com\n\n"
      "[farbeep]\n ExitCode = #9\n");
  Sandbox box(ini.c_str());
  std::string root = box.Root();
  // The command file: root's alone, so it may run as root.
  box.WriteScript(root + "/linefail.cmd", "#!/bin/sh\necho \"command file uid=$(id -u)\" >> '" + root + "/cmd.log'\n");
  // A slow line script: the daemon must not wait for it.
  box.WriteScript(box.Inst().InWork("addpage.sh"), "#!/bin/sh\nprintf '%s' \"$2\" >> \"$1\"\nsleep 1\n"
                                                   "echo \"addpage $3\" >> '" + root + "/pages.log'\n");

  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("line fail"));
  // From the moment the daemon logs the failure (both seen by polling).
  double failed_at = 0, wall_at = 0;
  ASSERT_TRUE(Sandbox::WaitFor([&] {
    if (!failed_at && box.HasEvent("2000")) failed_at = NowSeconds();
    if (failed_at && !wall_at && !Matching(box.Calls(), "wall.sh").empty()) wall_at = NowSeconds();
    return wall_at != 0;
  })) << box.ErrorLog();
  // The notice after its two seconds (the timer ticks once a second). The
  // exact delay is pinned by the notifier's tests on the injected clock;
  // here, on a loaded machine and under the sanitizers, it only has to come
  // after the delay and not very long after it.
  EXPECT_GE(wall_at - failed_at, 0.9);
  EXPECT_LE(wall_at - failed_at, 10.0);

  // The page: mark the simulator's log when the first line is in and when
  // the dial script starts; the UPS must have been polled in between.
  ASSERT_TRUE(Sandbox::WaitFor([&] { return gktest::FileExists(root + "/pages.log"); })) << box.ErrorLog();
  sim.Control("slave");
  ASSERT_TRUE(Sandbox::WaitFor([&] { return !Matching(box.Calls(), "dialpager.sh").empty(); })) << box.ErrorLog();
  sim.Control("slave");
  ASSERT_TRUE(Sandbox::WaitFor([&] {
    return !Matching(box.Calls(), "mailer.sh").empty() && gktest::FileExists(root + "/cmd.log");
  })) << box.ErrorLog();

  std::vector<std::string> calls = box.Calls();
  std::vector<std::string> wall = Matching(calls, "wall.sh");
  ASSERT_EQ(wall.size(), 1u) << testing::PrintToString(calls);
  EXPECT_EQ(wall[0].rfind(box.InstallDir() + "/wall.sh " + box.TmpDir() + "/gkspool/qsx", 0), 0u) << wall[0];
  EXPECT_TRUE(Contains(wall[0], "uid=0 ")) << wall[0];
  EXPECT_EQ(wall[0].substr(wall[0].rfind(' ') + 1), "fds=0,1,2") << wall[0];
  EXPECT_EQ(CopyOf(box, wall[0], 1).substr(0, 17), "\nPower failed at ") << CopyOf(box, wall[0], 1);

  std::vector<std::string> mail = Matching(calls, "mailer.sh");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].rfind("./mailer.sh ", 0), 0u) << mail[0];
  EXPECT_EQ(CopyOf(box, mail[0], 1), "ann@example.com\n");
  std::string body = CopyOf(box, mail[0], 2);
  EXPECT_EQ(body.rfind("GRIDKEEPER MAIL MESSAGE\n\nMessage from Gridkeeper@", 0), 0u) << body;
  EXPECT_TRUE(Contains(body, ":\n\nPower failed at ")) << body;

  std::vector<std::string> dial = Matching(calls, "dialpager.sh");
  ASSERT_EQ(dial.size(), 1u);
  EXPECT_TRUE(Contains(dial[0], " /dev/modem 2400 |")) << dial[0];
  std::string script = CopyOf(box, dial[0], 1);
  EXPECT_EQ(script.rfind("ATS8=2\rATDT5551234;\rATDT2000", 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - 10), ",#9;\rATH0\r") << script;
  EXPECT_EQ(gktest::ReadFile(root + "/pages.log"), "addpage 7\naddpage 13\naddpage 15\naddpage 5\n");

  EXPECT_EQ(gktest::ReadFile(root + "/cmd.log"), "command file uid=0\n");

  // Polled while the page was being prepared.
  double mark_a = -1, mark_b = -1;
  int polls = 0;
  for (const upssim::LogEntry& e : sim.Log()) {
    if (e.dir == "CTL" && e.bytes == "slave") (mark_a < 0 ? mark_a : mark_b) = e.ms;
    if (e.dir == "RX" && mark_a >= 0 && mark_b < 0) ++polls;
  }
  ASSERT_GT(mark_b, mark_a);
  EXPECT_GE(mark_b - mark_a, 2000.0);
  EXPECT_GT(polls, 0) << "the UPS was not polled while the page was prepared";

  // Nothing is left for the scripts once they have ended.
  EXPECT_TRUE(Sandbox::WaitFor([&] { return SpoolEmpty(box); }, 10000));
  EXPECT_TRUE(box.HasEvent("2000")) << testing::PrintToString(box.EventLines());
  kill(pid, SIGINT);
  EXPECT_EQ(box.Wait(pid), 0) << box.Stderr(pid);
}

}  // namespace
