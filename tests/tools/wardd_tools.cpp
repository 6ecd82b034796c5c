// The daemon with the real companion programs: a simple-signalling UPS on a
// pseudo-terminal watched by haldend, and the turn-off command file that the
// daemon writes at its final shutdown carried out by unitoff against the UPS
// simulator. Each run is a throw-away installation with recorder scripts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/shellword.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"
#include "tests/tools/ptyharness.h"
#include "tests/tools/toolrun.h"
#include "ups/simpleshm.h"

using gktest::Sandbox;

namespace {

// The id of each line of the event log, in order.
std::vector<std::string> EventIds(const Sandbox& box) {
  std::vector<std::string> ids;
  for (const std::string& line : box.EventLines()) ids.push_back(line.substr(0, line.find(' ')));
  return ids;
}

bool HasCall(const Sandbox& box, const std::string& part) {
  for (const std::string& call : box.Calls())
    if (call.find(part) != std::string::npos) return true;
  return false;
}

// The link's key, as both programs derive it from the installation.
key_t BlockKey(const Sandbox& box) { return ::ftok((box.InstallDir() + "/gridkeeper.ini").c_str(), 7); }

// The haldend of a sandbox: its pid from the pid file in the working
// directory, when that process is a haldend running there.
pid_t RunningHaldend(const Sandbox& box) {
  pid_t pid = std::atoi(gktest::ReadFile(box.WorkDir() + "/haldend.pid").c_str());
  if (pid <= 0 || ::kill(pid, 0) != 0) return 0;
  std::string proc = "/proc/" + std::to_string(pid);
  char cwd[4096] = {};
  if (::readlink((proc + "/cwd").c_str(), cwd, sizeof cwd - 1) <= 0) return 0;
  std::string stat = gktest::ReadFile(proc + "/stat");
  bool zombie = stat.find(") Z") != std::string::npos;
  return !zombie && gktest::ReadFile(proc + "/comm") == "haldend\n" && cwd == box.WorkDir() ? pid : 0;
}

// Whatever a failed run leaves behind: the sandbox ends only the daemon.
class CompanionReaper {
 public:
  explicit CompanionReaper(const Sandbox& box) : box_(box) {}
  ~CompanionReaper() {
    if (pid_t pid = RunningHaldend(box_)) {
      ::kill(pid, SIGKILL);
      Sandbox::WaitFor([&] { return RunningHaldend(box_) == 0; }, 5000);
    }
    int id = ::shmget(BlockKey(box_), sizeof(SimpleUpsShm), 0);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  }

 private:
  const Sandbox& box_;
};

// ---------------------------------------------------------------------------
// A simple-signalling UPS

class WarddWithHaldend : public ::testing::Test {
 protected:
  void SetUp() override {
    line_.Serve([this](char c) { return cable_.Answer(c); });
    InstallHaldend(true);
    // The installation's own scripts, not recorders.
    for (const char* name : {"killhd.sh", "killgk.sh"})
      box_.WriteScript(box_.Inst().InWork(name),
                       gktest::ReadFile(std::string(GK_SOURCE_PATH) + "/install/scripts/" + name));
  }

  // The installation's haldend: the real program, with the modem-line shim
  // for the test's pseudo-terminal when `modem_lines`. The daemon gives the
  // programs it starts an environment of its own, so the shim's settings
  // live here; the arguments it was started with are kept for the test.
  void InstallHaldend(bool modem_lines) {
    std::string script = "#!/bin/sh\necho \"$@\" > " + QuoteShellWord(box_.Root() + "/haldend.args") + "\n";
    for (const std::string& setting : modem_lines ? lines_.Env() : std::vector<std::string>{}) {
      size_t eq = setting.find('=');
      script += "export " + setting.substr(0, eq) + "=" + QuoteShellWord(setting.substr(eq + 1)) + "\n";
    }
    script += "exec " + QuoteShellWord(gktest::ToolPath("haldend")) + " \"$@\"\n";
    box_.WriteScript(box_.Inst().InInstall("haldend"), script);
  }

  static std::string Ini(const std::string& port) {
    // Only logged: no shutdown, no notice.
    std::string ini = Sandbox::DaemonIni(
        port, "[LineFail]\n Actions = L\n\n[LowBattery]\n Actions = L\n\n[LineGood]\n Actions = L\n");
    const std::string smart = "SignallingType = Smart";
    ini.replace(ini.find(smart), smart.size(), "SignallingType = Simple");
    return ini;
  }

  bool BlockExists() { return ::shmget(BlockKey(box_), sizeof(SimpleUpsShm), 0) >= 0; }

  gktest::PtyLine line_;
  Sandbox box_{Ini(line_.Path()).c_str()};
  gktest::ModemLines lines_{box_.Root(), line_.Path()};
  gktest::EchoCable cable_;
  CompanionReaper reaper_{box_};
};

TEST_F(WarddWithHaldend, PowerFailsTheBatteryRunsLowAndThePowerReturns) {
  pid_t pid = box_.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box_.HasEvent("100200 "); })) << box_.Stderr(pid) << box_.ErrorLog();
  // Started from the installation on the configured tty with the link's key.
  EXPECT_EQ(gktest::ReadFile(box_.Root() + "/haldend.args"), line_.Path() + " " + std::to_string(BlockKey(box_)) + "\n");
  pid_t haldend = RunningHaldend(box_);
  ASSERT_GT(haldend, 0);
  EXPECT_TRUE(BlockExists());
  EXPECT_TRUE(gktest::FileExists(box_.Inst().InWork("haldend.lock")));

  // No carrier: the line is good and nothing is probed.
  ::usleep(500000);
  EXPECT_EQ(cable_.Probes(), 0);
  // Power fails: carrier up, the probes come back.
  lines_.Raise(TIOCM_CAR);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box_.HasEvent("200000 "); })) << box_.ErrorLog();
  // The battery runs low: no more echoes.
  cable_.SetEchoes(false);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box_.HasEvent("200300 "); })) << box_.ErrorLog();

  if (::geteuid() != 0) GTEST_SKIP() << "hanging up a pseudo-terminal needs root";
  // Power returns: carrier drops and the line hangs up.
  lines_.Drop(TIOCM_CAR);
  ASSERT_EQ(::ioctl(line_.Slave(), TIOCVHANGUP), 0);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box_.HasEvent("100300 "); })) << box_.ErrorLog();

  // Stopping the daemon stops its companion (through the installation's
  // script), and the block and the lock file go.
  ::kill(pid, SIGTERM);
  EXPECT_EQ(box_.Wait(pid), 255);
  EXPECT_TRUE(Sandbox::WaitFor([&] { return RunningHaldend(box_) == 0; }, 5000));
  EXPECT_FALSE(BlockExists());
  EXPECT_FALSE(gktest::FileExists(box_.Inst().InWork("haldend.lock")));

  std::vector<std::string> ids = EventIds(box_);
  ASSERT_EQ(ids.size(), 6u) << testing::PrintToString(box_.EventLines());
  EXPECT_EQ(ids[0], "100000");
  EXPECT_EQ(ids[1], "100200");
  EXPECT_EQ(ids[2], "200000");  // the signal lines tell no cause
  EXPECT_EQ(ids[3], "200300");
  EXPECT_EQ(ids[4], "100300");
  EXPECT_EQ(ids[5], "100100");
  // Neither program had anything to complain about.
  EXPECT_EQ(box_.Stderr(pid), "");
}

TEST_F(WarddWithHaldend, APortWithoutModemControlStopsTheDaemon) {
  // A pseudo-terminal as it is: no modem-control lines.
  InstallHaldend(false);
  pid_t pid = box_.Start({{"-n", "-u"}});
  // haldend refuses the port and stops the daemon through the installation's
  // script; the daemon ends as on any stop, and so does the link.
  EXPECT_EQ(box_.Wait(pid), 255) << box_.ErrorLog();
  EXPECT_NE(box_.Stderr(pid).find(line_.Path() + " does not seem to be a modem control port."), std::string::npos)
      << box_.Stderr(pid);
  EXPECT_NE(box_.ErrorLog().find("haldend ended without reporting on " + line_.Path() + "\n"), std::string::npos)
      << box_.ErrorLog();
  EXPECT_EQ(RunningHaldend(box_), 0);
  EXPECT_FALSE(BlockExists());
  EXPECT_FALSE(box_.HasEvent("100200 ")) << testing::PrintToString(box_.EventLines());
  EXPECT_TRUE(box_.HasEvent("100100 ")) << testing::PrintToString(box_.EventLines());
}

// ---------------------------------------------------------------------------
// The turn-off command file

TEST(WarddWithUnitoff, TheTurnOffFileItWroteTurnsTheUpsOff) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  // A line failure shuts down after a second and a second.
  Sandbox box(Sandbox::DaemonIni(sim.Link(), "[LineFail]\n Actions = LS\n ShutdownDelay = 1\n\n"
                                             "[PrepareForShutdown]\n ShutdownDelay = 1\n")
                  .c_str());
  ASSERT_EQ(::symlink(gktest::ToolPath("unitoff").c_str(), box.Inst().InInstall("unitoff").c_str()), 0);
  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
  ASSERT_TRUE(sim.ControlOk("line fail"));
  // The final shutdown: the file is written, the system shutdown script
  // (a recorder) runs, and the daemon ends, letting go of the line.
  EXPECT_EQ(box.Wait(pid), 1) << box.ErrorLog();
  EXPECT_TRUE(HasCall(box, "gkshut.sh")) << testing::PrintToString(box.Calls());
  std::string file = box.Root() + "/unitoff.cmd";
  ASSERT_TRUE(gktest::FileExists(file)) << box.ErrorLog();
  size_t before = sim.ReceivedBytes().size();

  // As the shutdown script runs it.
  gktest::RunResult r = gktest::RunProgram({file}, gktest::InDir(box.WorkDir()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string commands = sim.Control("get commands");
  EXPECT_EQ(commands.substr(commands.rfind(' ') + 1), "UUS") << commands;
  // The UPS took it: its shutdown bit is on.
  std::string status = sim.Control("get status");
  EXPECT_TRUE(std::strtol(status.substr(3).c_str(), nullptr, 16) & 0x02) << status;
  // One character a second.
  std::vector<std::pair<double, char>> got = sim.ReceivedBytes();
  ASSERT_EQ(got.size(), before + 3);
  EXPECT_EQ(std::string() + got[before].second + got[before + 1].second + got[before + 2].second, "UUS");
  EXPECT_GE(got[before + 2].first - got[before].first, 1800.0);
}

}  // namespace
