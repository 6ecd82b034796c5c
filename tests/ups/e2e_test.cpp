// The device controller end to end: the real communication device on the
// simulator's pseudo-terminal (or the stand-in companion daemon for simple
// signalling). The line runs in real time; the task runtime, the polling
// schedule and every timer run on the injected clock, one second per tick.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <memory>
#include <string>

#include "common/config.h"
#include "common/event.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"
#include "tests/ups/haldendstub.h"
#include "tests/ups/modelrig.h"
#include "ups/devctrl.h"
#include "ups/device.h"
#include "ups/sensorenv.h"

using gktest::Recorded;
using upssim::SimOptions;
using upssim::SimProcess;

namespace {

std::string SmartIni(const std::string& port, const std::string& extra) {
  return "[Network]\n UseTCP = NO\n\n[Ups]\n SignallingType = Smart\n PortName = " + port +
         "\n AllowedPortNames = " + port + "\n PortType = Serial\n Protocol = Tellwire\n CableType = Normal\n"
         " TimeoutFactor = 4.0\n UpsPollInterval = 2\n" + extra;
}

// The daemon's UPS side: the device controller with the application's
// subscriptions recorded.
class E2E {
 public:
  E2E(const SimOptions& options, const std::string& extra_ini = "") : sim(options) {
    if (!sim.Ok()) return;
    clock.SetRealWaits(true);  // the simulator answers in real time
    inst = std::make_unique<gktest::TempInstall>(SmartIni(sim.Link(), extra_ini).c_str());
    config = std::make_unique<IniConfigManager>(inst->IniPath().c_str());
    runtime = std::make_unique<gktest::TestRuntime>(clock);
    upsenv::SetPauseHook([this](int s) { pauses.push_back(s); });
    ctrl = std::make_unique<DeviceController>(&app);
    upstest::WatchAll(ctrl.get(), &out);
  }
  ~E2E() {
    ctrl.reset();
    runtime.reset();
    upsenv::SetPauseHook(nullptr);
    FirmwareRevSensor::ResetSignallingCache();
  }
  bool Ok() const { return sim.Ok(); }
  // Ticks until `done`, at most `limit` seconds; whether it came true.
  bool TickUntil(const std::function<bool()>& done, int limit = 40) {
    for (int s = 0; s < limit; ++s) {
      if (done()) return true;
      runtime->Tick();
    }
    return done();
  }
  void Tick(int n) { runtime->Tick(n); }
  bool Has(int code, const char* value) const { return upstest::LastOf(out, code, value) != nullptr; }
  const Recorded* Last(int code, const char* value = nullptr) const { return upstest::LastOf(out, code, value); }
  std::vector<std::string> Lines(int code) const { return upstest::LinesOf(out, code); }
  unsigned Flags() const { return ctrl->GetUps() ? ctrl->GetUps()->Flags() : 0; }
  bool Control(const std::string& command) { return sim.ControlOk(command); }
  // Opens the line and waits for the model.
  bool Up() {
    ctrl->Open();
    return TickUntil([this] { return ctrl->GetUps() != nullptr; }, 10);
  }
  std::string Get(int code) {
    std::string v;
    ctrl->Get(code, v);
    return v;
  }

  SimProcess sim;
  gktest::FakeClock clock;
  std::unique_ptr<gktest::TempInstall> inst;
  std::unique_ptr<IniConfigManager> config;
  std::unique_ptr<gktest::TestRuntime> runtime;
  UpdateObj app;
  gktest::Recorder out;
  std::unique_ptr<DeviceController> ctrl;
  std::vector<int> pauses;
};

SimOptions Profile(const char* name, bool accessory = false) {
  SimOptions o;
  o.profile = name;
  o.accessory = accessory;
  return o;
}

}  // namespace

TEST(UpsEndToEnd, StartUpProbeAndModelChoice) {
  struct Row {
    const char* profile;
    int class_id;
    const char* model_name;
    const char* firmware;
  };
  const Row rows[] = {
      {"basic", 93, "Corvo 1250", "6QD"},
      {"older", 93, "Corvo 600", "3BD"},
      {"bypass", 158, "Tessel 250", "0QM"},
      {"newer", 93, "GK SIM 1400", "8WD"},  // late firmware tells its own name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    E2E e(Profile(row.profile));
    ASSERT_TRUE(e.Ok()) << e.sim.Error();
    ASSERT_TRUE(e.Up());
    EXPECT_EQ(e.ctrl->GetUps()->ClassId(), row.class_id);
    EXPECT_EQ(e.Get(78), row.model_name);
    EXPECT_EQ(e.Get(4), row.firmware);
    EXPECT_EQ(e.Lines(207), (std::vector<std::string>{"207=302"}));
    // The probe sent the smart-mode command before anything else.
    EXPECT_EQ(e.sim.Received().substr(0, 1), "Y");
    // A full poll cycle: nothing to report on a quiet line.
    e.Tick(8);
    EXPECT_TRUE(e.Lines(202).empty());
    EXPECT_EQ(e.Flags(), 0u);
  }
}

TEST(UpsEndToEndDeathTest, AnotherMakersUpsEndsTheDaemon) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the simulator stays with the parent
  SimProcess sim(Profile("basic"));
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  ASSERT_TRUE(sim.ControlOk("identity XX-UPS99"));
  EXPECT_EXIT(
      {
        gktest::FakeClock clock;
        clock.SetRealWaits(true);
        gktest::TempInstall inst(SmartIni(sim.Link(), "").c_str());
        IniConfigManager config(inst.IniPath().c_str());
        gktest::TestRuntime runtime(clock);
        UpdateObj app;
        DeviceController ctrl(&app);
        ctrl.Open();
        runtime.Tick(5);
      },
      testing::ExitedWithCode(1), "Failed to authenticate UPS.  Invalid Qsx UPS.");
}

TEST(UpsEndToEnd, LineFailShortAndHeldLowBatteryAndLinkLostOnBattery) {
  E2E e(Profile("basic"));
  ASSERT_TRUE(e.Ok()) << e.sim.Error();
  ASSERT_TRUE(e.Control("set L 110.0"));  // the line voltage the UPS last measured
  ASSERT_TRUE(e.Up());
  e.Tick(8);
  // A short failure: held, and reported just before the return.
  ASSERT_TRUE(e.Control("line fail L"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Flags() & ufl::kLineFailHeld; }, 10));
  EXPECT_TRUE(e.Lines(202).empty());
  ASSERT_TRUE(e.Control("line back"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(202, "312"); }, 10));
  EXPECT_EQ(e.Lines(202), (std::vector<std::string>{"202=311", "202=312"}));
  EXPECT_EQ(e.Flags(), 0u);

  // A failure that lasts: forwarded after the hold, with its attributes.
  e.out.Clear();
  ASSERT_TRUE(e.Control("line fail L"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(202, "311"); }, 20));
  EXPECT_EQ(e.Flags(), ufl::kOnBattery);
  const Recorded* fail = e.Last(202, "311");
  for (int attr : {15, 16, 3, 14}) EXPECT_TRUE(fail->HasAttr(attr)) << attr;
  EXPECT_EQ(fail->Attr(3), "341");  // the line was within its rating when it went

  // Low battery while on battery.
  ASSERT_TRUE(e.Control("lowbatt on"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(201, "309"); }, 10));
  EXPECT_TRUE(e.Last(201, "309")->HasAttr(6));
  EXPECT_EQ(e.Flags(), ufl::kOnBattery | ufl::kLowBattery);

  // The UPS stops answering while on battery.
  ASSERT_TRUE(e.Control("mute"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(207, "337"); }, 20));
  EXPECT_EQ(e.Last(207, "337")->Attr(79), "301");
  std::string v;
  EXPECT_EQ(e.ctrl->Set(409, ""), ST_DEVICE_CLOSED);

  // It answers again: the link comes back, the model stays.
  Ups* model = e.ctrl->GetUps();
  ASSERT_TRUE(e.Control("unmute"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(207, "302"); }, 20));
  EXPECT_EQ(e.Lines(207), (std::vector<std::string>{"207=337", "207=302"}));
  EXPECT_EQ(e.ctrl->GetUps(), model);
  ASSERT_TRUE(e.Control("lowbatt off"));
  ASSERT_TRUE(e.Control("line back"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(202, "312"); }, 20));
  ASSERT_TRUE(e.TickUntil([&] { return e.Flags() == 0; }, 20));
}

TEST(UpsEndToEnd, CalibrationAndSelfTest) {
  E2E e(Profile("basic"));
  ASSERT_TRUE(e.Ok()) << e.sim.Error();
  ASSERT_TRUE(e.Up());
  e.Tick(8);
  ASSERT_TRUE(e.Control("testtime 200"));
  ASSERT_TRUE(e.Control("selftest BT"));
  EXPECT_EQ(e.ctrl->Set(409, ""), ST_OK);
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(41, "314"); }, 20));
  EXPECT_EQ(e.Last(41, "314")->Attr(uic::kAttrInitiator), "347");
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(208, "336"); }, 10));
  EXPECT_EQ(e.Lines(208), (std::vector<std::string>{"208=335", "208=336"}));
  EXPECT_EQ(e.Get(41), "314");

  // A run-time calibration started by the daemon, finished by the UPS.
  EXPECT_EQ(e.ctrl->Set(408, "410"), ST_OK);
  EXPECT_EQ(e.Lines(209), (std::vector<std::string>{"209=322"}));
  EXPECT_TRUE(e.Flags() & ufl::kCalibrating);
  e.Tick(6);
  EXPECT_EQ(e.Lines(209).size(), 1u);  // the status byte agrees: nothing new
  ASSERT_TRUE(e.Control("calibration off"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(209, "351"); }, 20));
  EXPECT_FALSE(e.Flags() & ufl::kCalibrating);
  std::string date;
  e.config->Get(Cfg(92), date);
  EXPECT_NE(date, "Unknown");
}

TEST(UpsEndToEnd, AccessoryContactAndTemperature) {
  E2E e(Profile("basic", true),
        "\n[Devices]\n SondarUps = yes\n\n[ContactSensor2]\n Enabled = Yes\n\n"
        "[AmbientTemperatureSensor]\n EnableHighThreshold = YES\n HighThresholdValue = 20\n");
  ASSERT_TRUE(e.Ok()) << e.sim.Error();
  ASSERT_TRUE(e.Up());
  ASSERT_NE(e.ctrl->GetAccessory(), nullptr);
  EXPECT_EQ(e.Get(1101), "Yes");
  ASSERT_TRUE(e.TickUntil([&] { return e.Last(1001) != nullptr; }, 20));
  const Recorded* hot = nullptr;
  for (const Recorded& r : e.out.Events())
    if (r.code == 1001 && r.HasAttr(330)) hot = &r;
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(hot->Attr(330), "20.00");
  ASSERT_TRUE(e.Control("reg i 20"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(1102, "1201"); }, 20));
  EXPECT_EQ(e.Last(1102, "1201")->Attr(1008), "2");
  EXPECT_EQ(e.Last(1102, "1201")->Attr(1007), "Closed");
  EXPECT_EQ(e.Get(1030), "Fault");
  ASSERT_TRUE(e.Control("reg i 00"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(1102, "1202"); }, 20));
}

TEST(UpsEndToEnd, AUpsThatFirstAnswersAfterStartUp) {
  E2E e(Profile("basic"));
  ASSERT_TRUE(e.Ok()) << e.sim.Error();
  ASSERT_TRUE(e.Control("power off"));
  e.ctrl->Open();
  EXPECT_EQ(e.ctrl->GetUps(), nullptr);
  EXPECT_EQ(e.Get(207), "301");
  // The running daemon no longer holds the configuration in memory.
  e.config->ReleaseComponents();
  ASSERT_TRUE(e.Control("power on"));
  ASSERT_TRUE(e.TickUntil([&] { return e.ctrl->GetUps() != nullptr; }, 20));
  EXPECT_EQ(e.Lines(207).back(), "207=302");
  // The choice lists came from the item table, not "NoDefault".
  EXPECT_EQ(e.Get(88), "0,T,L,N");
  EXPECT_EQ(e.Get(87), "02,05,07,10");
  EXPECT_EQ(e.ctrl->Set(31, "T"), ST_OK);
  EXPECT_EQ(e.sim.Control("get k"), "ok T");
}

TEST(UpsEndToEnd, TheBypassModel) {
  E2E e(Profile("bypass"));
  ASSERT_TRUE(e.Ok()) << e.sim.Error();
  ASSERT_TRUE(e.Up());
  e.Tick(10);
  ASSERT_TRUE(e.Control("bypass on"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(220, "369"); }, 20));
  EXPECT_EQ(e.Last(220, "369")->Attr(108), "109");
  EXPECT_EQ(e.pauses, std::vector<int>{3});
  EXPECT_TRUE(e.Flags() & ufl::kBypassMaintenance);
  // On bypass a line failure is not the load's.
  ASSERT_TRUE(e.Control("line fail L"));
  e.Tick(10);
  EXPECT_FALSE(e.Has(202, "311"));
  ASSERT_TRUE(e.Control("line back"));
  ASSERT_TRUE(e.Control("bypass off"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(220, "368"); }, 20));
  EXPECT_EQ(e.Flags(), 0u);
  // Without bypass, a failure is reported at once.
  ASSERT_TRUE(e.Control("line fail L"));
  ASSERT_TRUE(e.TickUntil([&] { return e.Has(202, "311"); }, 10));
}

TEST(UpsEndToEnd, SimpleSignalling) {
  upstest::HaldendStub stub(
      "[Network]\n UseTCP = NO\n\n[Ups]\n SignallingType = Simple\n PortName = /dev/ttyGK0\n PortType = Serial\n");
  ASSERT_TRUE(stub.Ok());
  gktest::FakeClock clock;
  clock.SetRealWaits(true);
  IniConfigManager config(stub.Install().IniPath().c_str());
  gktest::TestRuntime runtime(clock);
  UpdateObj app;
  gktest::Recorder out;
  {
    DeviceController ctrl(&app);
    upstest::WatchAll(&ctrl, &out);
    ctrl.Open();
    runtime.Tick(2);
    ASSERT_NE(ctrl.GetUps(), nullptr);
    EXPECT_EQ(ctrl.GetUps()->ClassId(), 4);
    struct Step {
      const char* word;
      const char* event;
      unsigned flags;
    } steps[] = {
        {"0", "202=311", ufl::kOnBattery},
        {"1", "201=309", ufl::kOnBattery | ufl::kLowBattery},
        {"3", "202=312", 0},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.word);
      ASSERT_TRUE(stub.Send(std::string("status ") + s.word));
      out.Clear();
      runtime.Tick(6);
      std::vector<std::string> lines = out.Lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), s.event), lines.end());
      EXPECT_EQ(ctrl.GetUps()->Flags(), s.flags);
    }
    std::string v;
    ctrl.Get(78, v);
    EXPECT_EQ(v, "Halden-UPS");
  }
  FirmwareRevSensor::ResetSignallingCache();
}
