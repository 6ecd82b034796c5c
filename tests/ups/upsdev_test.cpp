// The UPS communication device end to end: the configured tty is the
// simulator's pseudo-terminal; time for the task runtime and the reconnect
// timer is the injected clock, while the line itself runs in real time.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "common/config.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"
#include "tests/ups/haldendstub.h"
#include "ups/identity.h"
#include "ups/upscodes.h"
#include "ups/unixport.h"
#include "ups/upsdev.h"

namespace {

using gktest::Recorder;
using upssim::SimOptions;
using upssim::SimProcess;

// The poll interval of 4 sets the tick counts used below: with one tick a second, Tick(4) or
// Tick(5) reaches the next cycle. One test replaces the text "UpsPollInterval = 4" by its exact
// wording and length, so a change here must be made there too.
std::string SmartIni(const std::string& port, const char* factor = "2.0") {
  return "[Ups]\n SignallingType = Smart\n PortName = " + port +
         "\n PortType = Serial\n Protocol = Tellwire\n CableType = Normal\n TimeoutFactor = " + factor +
         "\n UpsPollInterval = 4\n";
}

// Joins a real device to a simulated UPS: ctl opens the simulator's tty, runtime runs its polls
// and timers on each tick, and rec collects what observers are told. Time on the injected clock
// moves with the ticks, so a test decides when a poll or a reconnect is due, while replies still
// take real time.
class DeviceTest : public ::testing::Test {
 protected:
  // The options go to the simulator as it is constructed, so a derived fixture can have it paced
  // or mute before SetUp runs.
  explicit DeviceTest(const SimOptions& o = SimOptions()) : sim(o) {}
  void SetUp() override {
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    clock.SetRealWaits(true);  // the simulator answers in real time
    inst = std::make_unique<gktest::TempInstall>(SmartIni(sim.Link()).c_str());
    config = std::make_unique<IniConfigManager>(inst->IniPath().c_str());
    runtime = std::make_unique<gktest::TestRuntime>(clock);
    // The controller is handed neither the configuration nor the runtime, so both are set up
    // before it.
    ctl = std::make_unique<DevComContrl>(&owner);
    // Registered before any Open, so that the first connection state is recorded as well.
    ctl->Register(IC_COMM_STATE, &rec);
  }
  void TearDown() override {
    // The device has a watched descriptor and a retry timer in the runtime, so it must go while
    // the runtime still exists.
    ctl.reset();
    runtime.reset();
  }
  UpsCommDevice* dev() { return ctl->GetUpsDevice(); }
  // The connection states in order of arrival, with /79 added where the event carries attribute
  // 79. A connection lost while polling shows as "301/79", a failed start or a failed forced
  // reconnect as plain "301".
  std::vector<std::string> CommStates() {
    std::vector<std::string> out;
    for (const auto& e : rec.OfCode(IC_COMM_STATE)) out.push_back(e.value + (e.HasAttr(79) ? "/79" : ""));
    return out;
  }
  // Ticks until `done` or `limit` seconds have passed; the seconds taken.
  int TickUntil(const std::function<bool()>& done, int limit) {
    // The condition is tested before each tick, so 0 means it held already and no time passed.
    for (int s = 0; s < limit; ++s) {
      if (done()) return s;
      runtime->Tick();
    }
    // One more look after the last tick; -1 tells a condition that never came true from one that
    // took the whole limit.
    return done() ? limit : -1;
  }
  size_t Count(int code, const char* value) {
    size_t n = 0;
    for (const auto& e : rec.OfCode(code)) n += e.value == value;
    return n;
  }

  SimProcess sim;
  gktest::FakeClock clock;
  std::unique_ptr<gktest::TempInstall> inst;
  std::unique_ptr<IniConfigManager> config;
  std::unique_ptr<gktest::TestRuntime> runtime;
  Recorder owner, rec;
  std::unique_ptr<DevComContrl> ctl;
};

TEST_F(DeviceTest, ConnectsAndPollsACycleInBurstsOfFour) {
  // The registrations of a plain smart UPS, the status byte first.
  const int codes[] = {202, 201, 8, 41, 6, 11, 13, 14, 15, 16, 17, 9, 18, 12};
  // 14 codes make 13 polls, because 202 and 201 are both read from the one status byte.
  for (int code : codes) ctl->Register(code, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  EXPECT_EQ(CommStates(), std::vector<std::string>{"302"});
  std::string state;
  EXPECT_EQ(ctl->Get(IC_COMM_STATE, state), 0);
  EXPECT_EQ(state, "302");
  std::string probe = sim.Received();
  EXPECT_EQ(probe, "Y");
  // 13 groups (201 shares the status byte): bursts of 4, 4, 4 and 1, one
  // tick of the injected clock apart.
  std::vector<size_t> sent;
  // The sizes are running totals without the probe, so 4, 8, 12, 13 means bursts of 4, 4, 4 and 1.
  for (int i = 0; i < 4; ++i) {
    runtime->Tick();
    sent.push_back(sim.Received().size() - probe.size());
  }
  EXPECT_EQ(sent, (std::vector<size_t>{4, 8, 12, 13}));
  EXPECT_EQ(sim.Received().substr(1), "Q7XfBFLMNOjPC");
  // Each value reached its observers, decoded.
  EXPECT_EQ(Count(202, "312"), 1u);
  ASSERT_EQ(rec.OfCode(9).size(), 1u);
  // The run time is passed on in seconds: 45 minutes become 2700.
  EXPECT_EQ(rec.OfCode(9)[0].value, std::to_string(45 * 60));
  EXPECT_EQ(rec.OfCode(41)[0].value, "380");
  EXPECT_EQ(rec.OfCode(8)[0].value, "0");
  EXPECT_EQ(rec.OfCode(6)[0].value, "100.0");
  // The next cycle starts one poll interval after this one started (at
  // the first tick): at the fifth.
  EXPECT_EQ(sim.Received().size(), 14u);
  runtime->Tick();
  EXPECT_GT(sim.Received().size(), 14u);
  // Going on with polling must not report the connection a second time.
  EXPECT_EQ(CommStates(), std::vector<std::string>{"302"});
}

TEST_F(DeviceTest, AlertCharacterBecomesItsEvent) {
  ctl->Register(6, &rec);
  ctl->Register(202, &rec);
  ctl->Register(201, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  // Drops the values of the first cycle, so that the counts below speak of what follows the alert.
  rec.Clear();
  ASSERT_TRUE(sim.ControlOk("alert %"));
  runtime->Tick(4);
  EXPECT_GE(Count(201, "307"), 1u) << "the alert, in front of the next reply";
  ASSERT_TRUE(sim.ControlOk("line fail"));
  // Clearing after the change loses nothing, because the device reads the line and tells its
  // observers during a tick.
  rec.Clear();
  runtime->Tick(4);
  EXPECT_GE(Count(202, "311"), 2u) << "the alert and the status byte";
}

// The simulator at 2400 baud, sending each alert at the next character time.
class RealisticLine : public DeviceTest {
 protected:
  // Static because it is called for the base constructor's argument, before this object's own part
  // exists.
  static SimOptions Paced() {
    SimOptions o;
    o.pace = true;
    return o;
  }
  RealisticLine() : DeviceTest(Paced()) {}
  // One pass of the task loop as the daemon's does it: up to `ms` for the
  // watched descriptors, their handler, then the due tasks; no time passes
  // on the injected clock, so no poll is due.
  void LoopPass(int ms) {
    // The descriptor is asked for on each pass, since a reconnect may change it. With 200 ms the
    // wait is 0 s and 200000 us. On a timeout the handler is left out, but the due tasks run all
    // the same.
    fd_set ready;
    FD_ZERO(&ready);
    int fd = dev()->WatchedFd();
    ASSERT_GE(fd, 0) << "the line is watched";
    FD_SET(fd, &ready);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (::select(fd + 1, &ready, nullptr, nullptr, &tv) > 0) runtime->pm.Dispatch(&ready, 1);
    runtime->pm.RunDueTimed();
  }
  // Counts over the whole run, so callers compare it with a count taken earlier.
  size_t Sent(char command) {
    std::string all = sim.Received();
    return static_cast<size_t>(std::count(all.begin(), all.end(), command));
  }
};

// Each case turns the line state over: fail, back, fail, back. The expected value therefore
// differs from the one before, 311, 312, 311, 312, and cannot be left over from the previous case.
TEST_F(RealisticLine, AlertsAreTakenWheneverTheyCome) {
  struct Case {
    const char* when;  // "" while nobody asks anything, else around a status poll
  } cases[] = {{""}, {"before"}, {"inside"}, {"after"}};
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  bool on_battery = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("alert ") + (*c.when ? c.when : "while idle"));
    rec.Clear();
    const char* change = on_battery ? "line back" : "line fail";
    const char* value = on_battery ? "312" : "311";
    on_battery = !on_battery;
    size_t polls = Sent('Q');
    if (*c.when) {
      // This arms the change for the next status poll; it happens when the Q arrives during the
      // ticks below, not now.
      ASSERT_TRUE(sim.ControlOk(std::string("when Q ") + c.when + " " + change));
      runtime->Tick(4);  // the next cycle polls the status byte
      ASSERT_EQ(Sent('Q'), polls + 1);
      // Counted anew, so that the last check allows no poll beyond the one that set off the
      // change.
      polls = Sent('Q');
    } else {
      ASSERT_TRUE(sim.ControlOk(change));
    }
    // Up to ten passes of 200 ms, about two seconds of real time. If the alert was already taken
    // in during the ticks, no pass is made.
    for (int i = 0; i < 10 && Count(202, value) == 0; ++i) LoopPass(200);
    EXPECT_EQ(Count(202, value), 1u);
    EXPECT_EQ(Sent('Q'), polls) << "heard before the next status poll";
  }
}

TEST_F(DeviceTest, ARegisterFamilyIsPolledAgainWhenItsObserversComeBack) {
  // A model that goes and is built again: its status-byte sensors register
  // anew and must be polled.
  ctl->Register(202, &rec);
  ctl->Register(201, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  // Both observers have to leave, since either one keeps the shared status byte in the poll.
  ctl->Unregister(202, &rec);
  ctl->Unregister(201, &rec);
  size_t before = sim.Received().size();
  // Five ticks are more than one poll interval, so a status poll still in place would have shown
  // up.
  runtime->Tick(5);
  EXPECT_EQ(sim.Received().substr(before).find('Q'), std::string::npos) << "nobody listens: not polled";
  rec.Clear();
  // 201 was the second of the pair the first time and added no poll of its own. Now it comes back
  // alone and has to claim the status byte itself.
  ctl->Register(201, &rec);
  runtime->Tick(5);
  EXPECT_NE(sim.Received().substr(before).find('Q'), std::string::npos) << sim.Received().substr(before);
  EXPECT_GE(Count(201, "308"), 1u);
}

TEST_F(DeviceTest, MuteThenUnmuteLosesAndFindsTheUps) {
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  ASSERT_TRUE(sim.ControlOk("mute"));
  size_t before = sim.Received().size();
  // The next poll is due within four ticks, and its silence leads to the probes, so ten ticks
  // leave room for both.
  int lost = TickUntil([&] { return CommStates().size() >= 2; }, 10);
  ASSERT_GE(lost, 0);
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "301/79"}));
  // The failing poll, then four probes.
  EXPECT_EQ(sim.Received().substr(before), "QYYYY");
  std::string state;
  ctl->Get(IC_COMM_STATE, state);
  EXPECT_EQ(state, "301");
  // A retry timer other than 0 means that a reconnect is still to come.
  EXPECT_NE(dev()->GetRetryTimer(), 0);
  ASSERT_TRUE(sim.ControlOk("unmute"));
  int found = TickUntil([&] { return CommStates().size() >= 3; }, 12);
  EXPECT_GE(found, 0);
  EXPECT_LE(found, 6) << "the reconnect comes 5 seconds after the loss";
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "301/79", "302"}));
  // Polling goes on.
  rec.Clear();
  runtime->Tick(5);
  EXPECT_GE(Count(202, "312"), 1u);
}

// The simulator is mute from its construction, so that even the first probes of Open get no
// answer.
class SilentAtStart : public DeviceTest {
 protected:
  static SimOptions Muted() {
    SimOptions o;
    o.mute = true;
    return o;
  }
  SilentAtStart() : DeviceTest(Muted()) {}
};

TEST_F(SilentAtStart, AUpsThatAnswersTwentySecondsLaterIsFound) {
  ctl->Register(202, &rec);
  std::string state;
  ctl->Get(IC_COMM_STATE, state);
  EXPECT_EQ(state, "302") << "nothing has been tried yet";
  // Open gives 0 although the UPS is silent, since the tty itself could be opened. The failure
  // shows in the state, and without attribute 79, as no connection was lost.
  EXPECT_EQ(ctl->Open(), 0);
  EXPECT_EQ(CommStates(), std::vector<std::string>{"301"});
  ctl->Get(IC_COMM_STATE, state);
  EXPECT_EQ(state, "301");
  int64_t start = clock.MonotonicMs();
  // Also serves as the mark that the unmute was done: by then probes have been sent, so the count
  // is no longer 0 and the branch runs once.
  int tries_before = 0;
  int found = TickUntil(
      [&] {
        if (clock.MonotonicMs() - start >= 20000 && tries_before == 0) {
          std::string sent = sim.Received();
          tries_before = static_cast<int>(std::count(sent.begin(), sent.end(), 'Y'));
          EXPECT_TRUE(sim.ControlOk("unmute"));
        }
        return CommStates().size() >= 2;
      },
      40);
  // The UPS can answer from second 20 on, and the next reconnect is at most 5 seconds away; 26
  // leaves one tick to spare.
  ASSERT_GE(found, 20);
  EXPECT_LE(found, 26);
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"301", "302"}));
  // Four probes at start and at every reconnect, 5 seconds apart.
  EXPECT_EQ(tries_before % 4, 0) << sim.Received();
  // Four probes at the start and four each at 5, 10 and 15 seconds make 16. The round at 20
  // seconds may or may not be counted.
  EXPECT_GE(tries_before, 16);
  rec.Clear();
  runtime->Tick(3);
  EXPECT_GE(Count(202, "312"), 1u) << "polling started with the connection";
}

TEST_F(DeviceTest, HangUpIsALossAndTheReconnectReopensTheLine) {
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  std::string answer = sim.Control("hangup");
  // Where the simulator cannot hang up the line, the test is skipped and gives its answer as the
  // reason.
  if (answer != "ok") GTEST_SKIP() << answer;
  int lost = TickUntil([&] { return CommStates().size() >= 2; }, 10);
  ASSERT_GE(lost, 0);
  EXPECT_EQ(CommStates()[1], "301/79");
  int found = TickUntil([&] { return CommStates().size() >= 3; }, 12);
  EXPECT_GE(found, 0);
  EXPECT_EQ(CommStates().back(), "302");
}

TEST_F(DeviceTest, AnUnpluggedLineIsRetriedUntilItIsBack) {
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  ASSERT_TRUE(sim.ControlOk("unplug"));
  ASSERT_GE(TickUntil([&] { return CommStates().size() >= 2; }, 10), 0);
  // Three reconnects find no tty; the daemon goes on.
  runtime->Tick(16);
  // Reconnects made by the timer report no further failure, so the list ends with the one loss. A
  // forced reconnect does report each failure.
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "301/79"}));
  EXPECT_NE(dev()->GetRetryTimer(), 0) << "still retrying";
  ASSERT_TRUE(sim.ControlOk("plug"));
  ASSERT_GE(TickUntil([&] { return CommStates().size() >= 3; }, 12), 0);
  EXPECT_EQ(CommStates().back(), "302");
}

TEST_F(DeviceTest, ALineNotPluggedInAtStartIsRetriedWithoutEndingTheDaemon) {
  ctl->Register(202, &rec);
  ASSERT_TRUE(sim.ControlOk("unplug"));
  // A missing tty gives an error and a retry, whereas a path that opens but is no terminal ends
  // the process at the first start.
  EXPECT_NE(ctl->Open(), 0);  // returns: the process goes on
  EXPECT_EQ(CommStates(), std::vector<std::string>{"301"});
  runtime->Tick(11);
  EXPECT_NE(dev()->GetRetryTimer(), 0) << "still retrying";
  ASSERT_TRUE(sim.ControlOk("plug"));
  ASSERT_GE(TickUntil([&] { return CommStates().size() >= 2; }, 12), 0);
  EXPECT_EQ(CommStates().back(), "302");
  runtime->Tick(5);  // one poll interval
  EXPECT_GE(Count(202, "312"), 1u) << "polling started with the late connection";
}

TEST_F(DeviceTest, AccessorySilenceIsNotALoss) {
  ctl->Register(1001, &rec);
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  // Nine ticks at an interval of four see cycles start at the first, fifth and ninth, so the
  // silent accessory is asked more than once without the connection being given up.
  runtime->Tick(9);
  EXPECT_EQ(CommStates(), std::vector<std::string>{"302"});
  EXPECT_TRUE(rec.OfCode(1001).empty());
  EXPECT_GE(Count(202, "312"), 2u);
  std::string value;
  // A direct Get does tell the caller about the silence, with 68, while observers of 1001 hear
  // nothing.
  EXPECT_EQ(ctl->Get(1001, value), 68);
}

TEST_F(DeviceTest, ForcedReconnectReportsAFailureEvenWhenAlreadyClosed) {
  ASSERT_EQ(ctl->Open(), 0);
  ASSERT_TRUE(sim.ControlOk("mute"));
  // Set gives 0 even though the reconnect fails; the outcome is told through the state event. It
  // is there without a tick, so the attempt is made inside the call.
  EXPECT_EQ(ctl->Set(IC_RECONNECT, ""), 0);
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "301"}));
  EXPECT_EQ(ctl->Set(IC_RECONNECT, ""), 0);
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "301", "301"}));
  ASSERT_TRUE(sim.ControlOk("unmute"));
  EXPECT_EQ(ctl->Set(IC_RECONNECT, ""), 0);
  EXPECT_EQ(CommStates().back(), "302");
}

// The line is built on the settings of the start: a client's change of the
// signalling type or the port waits for the next start, and a reconnect
// rebuilds the line as it was, never half on the new settings.
TEST_F(DeviceTest, ChangedLinkSettingsWaitForTheNextStart) {
  ctl->Register(202, &rec);
  ASSERT_EQ(ctl->Open(), 0);
  runtime->Tick();
  std::string unitoff = inst->InWork("unitoff.cmd");
  // This setting is not part of the link and takes effect at once: the script written further down
  // lands in the test's own directory.
  ASSERT_EQ(config->SetValue("Shutdown", "UnitOffFile", unitoff.c_str()), 0);
  ASSERT_EQ(config->SetValue("Ups", "SignallingType", "Simple"), 0);
  ASSERT_EQ(config->SetValue("Ups", "PortName", "/dev/ttyGK9"), 0);
  EXPECT_EQ(ctl->Set(IC_RECONNECT, ""), 0);
  // A forced reconnect reports 302 again even though the connection was never lost.
  EXPECT_EQ(CommStates(), (std::vector<std::string>{"302", "302"}));
  EXPECT_NE(dynamic_cast<SmartSerialPort*>(dev()->GetPort()), nullptr);
  rec.Clear();
  runtime->Tick(5);
  EXPECT_GE(Count(202, "312"), 1u) << "the same UPS, polled as before";
  // The turn-off goes to the UPS the daemon talks to.
  EXPECT_EQ(ctl->Set(404, ""), 0);
  std::string script = gktest::ReadFile(unitoff);
  // The script names the simulator's tty in quotes, not the /dev/ttyGK9 now in the configuration.
  EXPECT_NE(script.find("'" + sim.Link() + "'"), std::string::npos) << script;
}

TEST_F(DeviceTest, SetsAndGetsGoThroughTheLine) {
  ASSERT_EQ(ctl->Open(), 0);
  EXPECT_EQ(ctl->Set(25, "129"), 0);
  // Asks the simulator itself, so the new value is known to have reached the UPS and not just the
  // device.
  EXPECT_EQ(sim.Control("get u"), "ok 129");
  EXPECT_EQ(ctl->Set(21, "BAD!"), 35);
  std::string value;
  EXPECT_EQ(ctl->Get(10, value), 0);
  EXPECT_EQ(value, kUpsIdentityText);
  EXPECT_EQ(ctl->Get(4, value), 0);
  EXPECT_EQ(value, "6QD");
}

TEST(DeviceStart, APortThatIsNoTerminalEndsTheDaemonAtTheFirstStart) {
  // The block runs in a child process, so everything it needs is built inside it. Should Open
  // return, the child prints another text and exits with 0, and both the exit code and the message
  // fail to match.
  EXPECT_EXIT(
      {
        gktest::TempInstall inst;
        gktest::WriteFile(inst.InWork("plain"), "x");
        inst.WriteIni(SmartIni(inst.InWork("plain")));
        IniConfigManager config(inst.IniPath().c_str());
        Recorder owner;
        DevComContrl ctl(&owner);
        ctl.Open();
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "not a valid tty");
}

TEST(DeviceStart, ABrokenPollIntervalIsLoggedAndTheDefaultUsed) {
  for (const char* interval : {"soon", "0", "4x"}) {
    gktest::FakeClock clock;
    gktest::TempInstall inst;
    std::string ini = SmartIni(inst.InWork("no-such-port"));
    // 19 is the length of "UpsPollInterval = 4". The value 4x shows that a number with something
    // behind it is refused as a whole and not read as 4.
    ini.replace(ini.find("UpsPollInterval = 4"), 19, std::string("UpsPollInterval = ") + interval);
    inst.WriteIni(ini);
    IniConfigManager config(inst.IniPath().c_str());
    gktest::TestRuntime runtime(clock);
    Recorder owner;
    DevComContrl ctl(&owner);
    // The default equals the interval in the usual test settings, so the number alone would prove
    // little; the logged line shows that the value was refused. The port does not exist, which
    // does not matter here.
    testing::internal::CaptureStderr();
    ctl.Open();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Ups] UpsPollInterval; the default \"4\" is used"), std::string::npos) << err;
    EXPECT_EQ(ctl.GetUpsDevice()->GetPollInterval(), 4) << interval;
  }
}

TEST(DeviceStart, UnknownSignallingTypeGivesNoPortAndNoTimer) {
  gktest::FakeClock clock;
  gktest::TempInstall inst("[Ups]\n SignallingType = Clever\n PortType = Serial\n");
  IniConfigManager config(inst.IniPath().c_str());
  gktest::TestRuntime runtime(clock);
  Recorder owner;
  DevComContrl ctl(&owner);
  EXPECT_EQ(ctl.Open(), 5);
  EXPECT_EQ(ctl.GetUpsDevice()->GetPort(), nullptr);
  // Without a port there is nothing a reconnect could open, so no timer is left running.
  EXPECT_EQ(ctl.GetUpsDevice()->GetRetryTimer(), 0);
}

// Simple signalling: the stand-in companion writes the words.
TEST(SimpleDevice, ReportsWhatTheCompanionSeesAndLosesItWhenItDies) {
  upstest::HaldendStub stub("[Ups]\n SignallingType = Simple\n PortName = /dev/ttyGK0\n PortType = Serial\n");
  ASSERT_TRUE(stub.Ok());
  gktest::FakeClock clock;
  clock.SetRealWaits(true);
  IniConfigManager config(stub.Install().IniPath().c_str());
  gktest::TestRuntime runtime(clock);
  Recorder owner, rec;
  {
    DevComContrl ctl(&owner);
    for (int code : {IC_COMM_STATE, 202, 201}) ctl.Register(code, &rec);
    ASSERT_EQ(ctl.Open(), 0);
    // Open reports the connection and no status; 202 and 201 follow with the first poll.
    ASSERT_EQ(rec.Lines(), std::vector<std::string>{"207=302"});
    // The low battery event belongs to the word 1 alone: 3 has the same lowest bit set and still
    // gives 308.
    struct Step {
      const char* word;
      std::vector<std::string> events;
    } steps[] = {
        {"3", {"202=312", "201=308"}},
        {"0", {"202=311", "201=308"}},  // on battery
        {"1", {"202=311", "201=307"}},  // low battery
        {"3", {"202=312", "201=308"}},  // line back
    };
    for (const auto& s : steps) {
      ASSERT_TRUE(stub.Send(std::string("status ") + s.word));
      rec.Clear();
      runtime.Tick(4);  // one poll cycle
      EXPECT_EQ(rec.Lines(), s.events) << "status " << s.word;
    }
    ASSERT_TRUE(stub.Send("die"));
    // Waits in real time, at most 500 times 10 ms, until the process is really gone; otherwise the
    // next poll could still find it running.
    for (int i = 0; i < 500 && stub.StandInRunning(); ++i) poll(nullptr, 0, 10);
    rec.Clear();
    runtime.Tick(4);
    ASSERT_FALSE(rec.OfCode(IC_COMM_STATE).empty());
    EXPECT_EQ(rec.OfCode(IC_COMM_STATE)[0].value, "301");
    EXPECT_TRUE(rec.OfCode(202).empty()) << "no state is made up";
    EXPECT_TRUE(rec.OfCode(201).empty());
  }
}

TEST(SimpleDevice, NoStatusYetIsNotOnBattery) {
  upstest::HaldendStub stub("[Ups]\n SignallingType = Simple\n PortName = /dev/ttyGK0\n PortType = Serial\n");
  gktest::WriteFile(stub.Install().InWork("haldend.silent"), "");
  gktest::FakeClock clock;
  clock.SetRealWaits(true);
  IniConfigManager config(stub.Install().IniPath().c_str());
  gktest::TestRuntime runtime(clock);
  Recorder owner, rec;
  DevComContrl ctl(&owner);
  for (int code : {IC_COMM_STATE, 202, 201}) ctl.Register(code, &rec);
  ctl.Open();
  EXPECT_EQ(rec.Lines(), std::vector<std::string>{"207=301"});
  std::string state;
  ctl.Get(IC_COMM_STATE, state);
  EXPECT_EQ(state, "301");
  // Slower than its start allows, it reports later: the reconnect keeps it
  // instead of stopping it and starting the wait again.
  ASSERT_TRUE(stub.Send("status 3"));
  // Six ticks go past the reconnect that comes 5 seconds after the failed start.
  runtime.Tick(6);
  EXPECT_EQ(rec.OfCode(IC_COMM_STATE).back().value, "302");
  EXPECT_EQ(stub.starts.size(), 1u) << "started once, never stopped";
}

TEST(SimpleDevice, ABlockLeftByAKilledCompanionIsTakenBack) {
  upstest::HaldendStub stub("[Ups]\n SignallingType = Simple\n PortName = /dev/ttyGK0\n PortType = Serial\n");
  gktest::FakeClock clock;
  clock.SetRealWaits(true);
  IniConfigManager config(stub.Install().IniPath().c_str());
  gktest::TestRuntime runtime(clock);
  // An earlier run's block, nobody attached to it.
  int left = shmget(SimpleSerialPort::BlockKey(), sizeof(SimpleUpsShm), IPC_CREAT | IPC_EXCL | 0600);
  // IPC_EXCL makes shmget fail if the key is already in use, so from here on the block is known to
  // be the one made by this test.
  ASSERT_GE(left, 0);
  Recorder owner, rec;
  DevComContrl ctl(&owner);
  ctl.Register(IC_COMM_STATE, &rec);
  ctl.Open();  // does not end the process
  ASSERT_EQ(stub.starts.size(), 1u);
  ASSERT_TRUE(stub.Send("status 3"));
  runtime.Tick(6);
  EXPECT_EQ(rec.OfCode(IC_COMM_STATE).back().value, "302");
  shmid_ds ds;
  // IPC_STAT fails on an identifier that was removed, so a new block under the same key does not
  // pass for the old one.
  EXPECT_EQ(shmctl(left, IPC_STAT, &ds), -1) << "the old block is gone";
}

}  // namespace

#include "ups/devctrl.h"

namespace {

// The link brings its own device. The fixture's ctl is never opened here, so the two do not
// compete for the simulator's tty. IsClosed has to follow the connection to the UPS: after the
// failed reconnect it is true although nobody closed the link.
TEST_F(DeviceTest, TheDeviceControllersLinkIsThisDevice) {
  auto link = MakeDevComLink(&owner);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Open(), 0);
  EXPECT_FALSE(link->IsClosed());
  std::string value;
  EXPECT_EQ(link->Controller()->Get(401, value), 0);
  EXPECT_EQ(value, "SM");
  ASSERT_TRUE(sim.ControlOk("mute"));
  link->Controller()->Set(IC_RECONNECT, "");
  EXPECT_TRUE(link->IsClosed());
}

}  // namespace
