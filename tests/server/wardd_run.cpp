// Black-box runs of the daemon program _wardd in a throw-away installation
// with recorder scripts: the start-up checks, the single-instance guard, the
// ways it ends, the background start, and UPS events from the simulator in
// the event log and the system log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"
#include "tests/support/mountns.h"

using gktest::Sandbox;
using gktest::Matching;
using gktest::Contains;

namespace {

const char* const kPlainIni =
    "[Network]\n UseTCP = NO\n\n[Ups]\n PortName = @ROOT@/no-such-port\n AllowedPortNames = @ROOT@/no-such-port\n"
    "\n[EVENTTEXT]\n 100000 = Gridkeeper started\n 100100 = Gridkeeper stopped\n";

// A daemon started in the foreground that has logged its start.
pid_t StartForeground(Sandbox& box, std::vector<std::string> args = {"-n", "-u"}) {
  pid_t pid = box.Start({args});
  EXPECT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100000 "); })) << box.Stderr(pid);
  return pid;
}

// Start-up refusals --------------------------------------------------------------------

TEST(WarddStart, RefusesWithoutItsEnvironmentOrConfiguration) {
  struct {
    const char* what;
    bool with_ini;
    Sandbox::Env env;
    const char* message;
  } cases[] = {
      {"GRDKEEPR unset", true, Sandbox::Env::kUnset,
       "\nThe GRDKEEPR environment variable must be set for wardd to run correctly. \n\"_wardd\" should only be "
       "invoked from the wrapper script \"wardd\".\nQuitting.\n\n"},
      {"no ini file", false, Sandbox::Env::kSet,
       "\nThere must be a gridkeeper.ini initialization file in the gridkeeper \ninstallation directory!\n"
       "Quitting.\n\n"},
      {"GRDKEEPR empty: the default directory", true, Sandbox::Env::kEmpty,
       "\nThere must be a gridkeeper.ini initialization file in the gridkeeper \ninstallation directory!\n"
       "Quitting.\n\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.env == Sandbox::Env::kEmpty && gktest::FileExists("/usr/lib/gridkeeper/gridkeeper.ini")) {
      // An installed daemon's configuration would be found and used.
      continue;
    }
    Sandbox box(c.with_ini ? kPlainIni : nullptr);
    for (auto args : {std::vector<std::string>{"-n", "-u"}, std::vector<std::string>{"-u"}}) {
      Sandbox::Run run;
      run.args = args;
      run.grdkeepr = c.env;
      pid_t pid = box.Start(run);
      EXPECT_EQ(box.Wait(pid), 255);
      EXPECT_EQ(box.Stderr(pid), c.message);
      EXPECT_FALSE(gktest::FileExists(box.Inst().InWork("wardd.pid")));
      EXPECT_TRUE(box.Calls().empty());
    }
  }
}

TEST(WarddStart, OnlyRootUnlessToldOtherwise) {
  Sandbox box(kPlainIni);
  box.OpenToEveryone();
  bool switch_users = gktest::CanSwitchUsers();
  if (!switch_users && geteuid() == 0) GTEST_SKIP() << "needs setpriv to run as another user";
  Sandbox::Run refused;
  refused.args = {"-n"};
  refused.as_nobody = switch_users;
  pid_t pid = box.Start(refused);
  EXPECT_EQ(box.Wait(pid), 255);
  EXPECT_EQ(box.Stderr(pid), "You must be root to run this application\n");
  EXPECT_FALSE(gktest::FileExists(box.Inst().InWork("wardd.pid")));

  Sandbox::Run allowed = refused;
  allowed.args = {"-n", "-u"};
  pid = box.Start(allowed);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100000 "); })) << box.Stderr(pid);
  kill(pid, SIGTERM);
  EXPECT_EQ(box.Wait(pid), 255);
  auto calls = Matching(box.Calls(), "killhd.sh");
  ASSERT_EQ(calls.size(), 1u);
  if (switch_users) {
    EXPECT_TRUE(Contains(calls[0], "uid=65534 gid=65534")) << calls[0];
  }
}

// One instance per working directory ---------------------------------------------------

TEST(WarddInstance, ASecondInstanceLeavesItsMarkerAndGoes) {
  Sandbox box(kPlainIni);
  pid_t first = StartForeground(box);
  ASSERT_EQ(box.PidFilePid(), first);
  std::string pid_file = gktest::ReadFile(box.Inst().InWork("wardd.pid"));
  EXPECT_EQ(pid_file, std::to_string(first) + "\n");

  const std::string message =
      "Instance of wardd detected already running with pid " + std::to_string(first) + ". Quitting.";
  // In the foreground, and in the background, where the waiting parent
  // reports it.
  pid_t second = box.Start({{"-n", "-u"}});
  EXPECT_EQ(box.Wait(second), 255);
  EXPECT_TRUE(gktest::FileExists(box.Inst().InWork("wardd.2")));
  pid_t third = box.Start({{"-u"}});
  EXPECT_EQ(box.Wait(third), 255);
  EXPECT_TRUE(Contains(box.Stderr(third), message)) << box.Stderr(third);

  std::regex line("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                  std::regex_replace(message, std::regex("\\."), "\\."));
  int found = 0;
  std::istringstream err(box.ErrorLog());
  for (std::string l; std::getline(err, l);) found += std::regex_match(l, line) ? 1 : 0;
  EXPECT_EQ(found, 2) << box.ErrorLog();
  // The first daemon is untouched: its pid file, its run, its exit script
  // not started by the others.
  EXPECT_EQ(gktest::ReadFile(box.Inst().InWork("wardd.pid")), pid_file);
  EXPECT_EQ(kill(first, 0), 0);
  EXPECT_TRUE(box.Calls().empty());
  kill(first, SIGTERM);
  EXPECT_EQ(box.Wait(first), 255);
}

// How it ends ------------------------------------------------------------------------------

TEST(WarddEnd, SigtermAndSigintRunTheExitScriptAndLogTheStop) {
  struct {
    int signal;
    int status;
    const char* log_when_exit_script_ran;  // the last event line at that moment
  } cases[] = {
      {SIGTERM, 255, "Gridkeeper started"},  // the exit script first, then the stopped event
      {SIGINT, 0, "Gridkeeper stopped"},     // the stopped event first, then the exit script
  };
  for (auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Sandbox box(kPlainIni);
    box.WriteScript(box.Inst().InWork("killhd.sh"),
                    "#!/bin/sh\necho \"killhd.sh after: $(tail -n 1 \"$GRDKEEPR/gridkeeper.log\")\" >> ../calls.log\n" +
                        gktest::ReadFile(GK_RECORDER_PATH).substr(10));
    pid_t pid = StartForeground(box);
    kill(pid, c.signal);
    EXPECT_EQ(box.Wait(pid), c.status);
    auto calls = box.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(Contains(calls[0], c.log_when_exit_script_ran)) << calls[0];
    EXPECT_TRUE(Contains(calls[1], "./killhd.sh | uid=0") || geteuid() != 0) << calls[1];
    EXPECT_TRUE(Contains(calls[1], " fds=0,1,2")) << calls[1];
    auto lines = box.EventLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("100000 \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Gridkeeper started")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("100100 \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Gridkeeper stopped")));
  }
}

// In the background ----------------------------------------------------------------------

TEST(WarddBackground, TheParentExitsZeroOnlyOnceTheDaemonRuns) {
  Sandbox box(kPlainIni);
  pid_t parent = box.Start({{"-u"}});
  EXPECT_EQ(box.Wait(parent), 0) << box.Stderr(parent);
  pid_t daemon = box.PidFilePid();
  ASSERT_GT(daemon, 0);
  EXPECT_NE(daemon, parent);
  // Its own session, and nothing of the starting terminal.
  std::string stat = gktest::ReadFile("/proc/" + std::to_string(daemon) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, std::to_string(daemon));
  for (int fd = 0; fd <= 2; ++fd) {
    char buf[256] = {};
    std::string path = "/proc/" + std::to_string(daemon) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(path.c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "/dev/null") << fd;
  }
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100000 "); }));
  kill(daemon, SIGTERM);
  EXPECT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100100 "); }));
  EXPECT_TRUE(Sandbox::WaitFor([&] { return kill(daemon, 0) != 0; }));
}

TEST(WarddBackground, TheParentReportsAFailedStart) {
  Sandbox box(kPlainIni);
  ASSERT_EQ(mkdir(box.Inst().InWork("wardd.pid").c_str(), 0755), 0);  // the pid file cannot be opened
  pid_t parent = box.Start({{"-u"}});
  EXPECT_EQ(box.Wait(parent), 255);
  EXPECT_TRUE(Contains(box.Stderr(parent), "Error opening pid file. Quitting")) << box.Stderr(parent);
  EXPECT_TRUE(Contains(box.ErrorLog(), "Error opening pid file. Quitting"));
  EXPECT_FALSE(box.HasEvent("100000 "));
}

// UPS events from the simulator ---------------------------------------------------------------

// The system log of this process and its children: /dev is replaced by a
// small file system holding the devices a run needs and a listening socket
// at /dev/log. Only in a mount namespace of the test's own.
class DevLogListener {
 public:
  bool Start(const std::string& dir) {
    if (!gktest::EnterPrivateMountNamespace()) return false;
    mkdir((dir + "/pts").c_str(), 0755);
    mkdir((dir + "/nodes").c_str(), 0755);
    Keep(gktest::ScopedMount::Bind("/dev/pts", dir + "/pts"));
    for (const char* n : kNodes) {
      gktest::WriteFile(dir + "/nodes/" + n, "");
      Keep(gktest::ScopedMount::Bind(std::string("/dev/") + n, dir + "/nodes/" + n));
    }
    if (!Keep(gktest::ScopedMount::Tmpfs("/dev", 1 << 20))) return false;
    for (const char* n : kNodes) {
      gktest::WriteFile(std::string("/dev/") + n, "");
      Keep(gktest::ScopedMount::Bind(dir + "/nodes/" + n, std::string("/dev/") + n));
    }
    mkdir("/dev/pts", 0755);
    Keep(gktest::ScopedMount::Bind(dir + "/pts", "/dev/pts"));
    // New pseudo-terminals come from the multiplexer of the file system
    // mounted beside it.
    if (symlink("pts/ptmx", "/dev/ptmx") != 0 || symlink("/proc/self/fd", "/dev/fd") != 0) return false;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, "/dev/log");
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    chmod("/dev/log", 0666);
    return ok_;
  }
  ~DevLogListener() {
    if (fd_ >= 0) close(fd_);
    while (!mounts_.empty()) mounts_.pop_back();
  }
  // Every message so far.
  const std::vector<std::string>& Messages() {
    char buf[2048];
    ssize_t n;
    while (fd_ >= 0 && (n = recv(fd_, buf, sizeof buf, 0)) > 0) messages_.emplace_back(buf, static_cast<size_t>(n));
    return messages_;
  }

 private:
  static constexpr const char* kNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};
  bool Keep(gktest::ScopedMount m) {
    bool ok = m.Ok();
    ok_ = ok_ && ok;
    mounts_.push_back(std::make_unique<gktest::ScopedMount>(std::move(m)));
    return ok;
  }
  std::vector<std::unique_ptr<gktest::ScopedMount>> mounts_;
  int fd_ = -1;
  bool ok_ = true;
  std::vector<std::string> messages_;
};

// The daemon on the simulator's line, through a failure of the line and its
// return; with `syslog`, the system log is watched as well.
void LineFailureAndReturn(bool syslog) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::unique_ptr<gktest::TempInstall> scratch;
  std::unique_ptr<DevLogListener> listener;
  if (syslog) {
    scratch = std::make_unique<gktest::TempInstall>(nullptr);
    listener = std::make_unique<DevLogListener>();
    if (!listener->Start(scratch->Root())) {
      listener.reset();
      GTEST_SKIP() << "needs root and a mount namespace of its own for a private /dev/log";
    }
  }
  Sandbox box(Sandbox::DaemonIni(sim.Link()).c_str());
  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("line fail"));
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("2000"); })) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("line back"));
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100300 "); })) << box.ErrorLog();
  kill(pid, SIGTERM);
  EXPECT_EQ(box.Wait(pid), 255);

  auto lines = box.EventLines();
  std::vector<std::string> ids;
  for (auto& l : lines) ids.push_back(l.substr(0, l.find(' ')));
  ASSERT_EQ(ids.size(), 5u) << testing::PrintToString(lines);
  EXPECT_EQ(ids[0], "100000");
  EXPECT_EQ(ids[1], "100200");
  EXPECT_EQ(ids[2].substr(0, 4), "2000");
  EXPECT_EQ(ids[3], "100300");
  EXPECT_EQ(ids[4], "100100");
  EXPECT_TRUE(Contains(lines[2], " Power failed at ")) << lines[2];

  if (!syslog) return;
  // "<PRI>... wardd[pid]: text", PRI = facility user (8) + the priority
  // of the severity digit: notice 5, warning 4.
  std::regex form("<(\\d+)>.*wardd\\[(\\d+)\\]: (.*)");
  std::vector<std::string> seen;
  for (const std::string& m : listener->Messages()) {
    std::smatch sm;
    ASSERT_TRUE(std::regex_match(m, sm, form)) << m;
    EXPECT_EQ(sm[2], std::to_string(pid)) << m;
    seen.push_back(sm[1].str() + " " + sm[3].str());
  }
  ASSERT_EQ(seen.size(), 5u) << testing::PrintToString(seen);
  EXPECT_EQ(seen[0], "13 Gridkeeper started");
  EXPECT_EQ(seen[1], "13 Communication with the UPS established");
  EXPECT_EQ(seen[2].rfind("12 Power failed at ", 0), 0u) << seen[2];
  EXPECT_EQ(seen[3].rfind("13 Power returned at ", 0), 0u) << seen[3];
  EXPECT_EQ(seen[4], "13 Gridkeeper stopped");
}

TEST(WarddOnTheLine, ALineFailureAndItsReturnReachTheEventLog) { LineFailureAndReturn(false); }

TEST(WarddOnTheLine, AndTheSystemLog) { LineFailureAndReturn(true); }

}  // namespace
