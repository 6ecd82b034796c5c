// The device controller on a scripted communication controller: building the
// model on the first established communication, the identity check, the
// routing of item codes, the rewrite of a loss while on battery; and the host
// object's items.
#include "ups/devctrl.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "common/event.h"
#include "common/mainapp.h"
#include "common/utils.h"
#include "tests/ups/modelrig.h"
#include "ups/device.h"
#include "ups/host.h"

using gktest::Recorded;
using upstest::UpsRig;

namespace {

// A communication link whose controller is a scripted one.
class FakeLink : public UpsLink {
 public:
  // Binds comm to the caller's controller, or to the link's own if none is given. Both operands
  // are objects of the same type, so the reference is to the object itself and not to a copy. An
  // external controller outlives the link and can still be questioned after the device controller
  // is gone.
  explicit FakeLink(gktest::FakeComm* external = nullptr) : comm(external ? *external : own) {}
  UpdateObj* Controller() override { return &comm; }
  int Status() override { return 0; }
  int Open() override {
    ++opens;
    return 0;
  }
  void StartPolling() override { ++polls; }
  bool IsClosed() override { return closed; }

  gktest::FakeComm own;
  gktest::FakeComm& comm;
  // Set by a test to play a closed device; nothing else in the link changes it.
  bool closed = false;
  int opens = 0;
  int polls = 0;
};

class DevCtrlTest : public ::testing::Test {
 protected:
  // Starts a new controller on a new rig, with the settings appended to the minimal configuration.
  // No model exists yet when it returns; that takes a call of Established.
  void Build(const std::string& settings = "", const char* firmware = "6QD") {
    // The controller goes before the rig it worked with. Its link goes with it, so the link
    // pointer is of no use until the factory below has set it again.
    ctrl.reset();
    rig.reset();
    std::string ini = std::string(gktest::TempInstall::kMinimalIni) + settings;
    rig = std::make_unique<UpsRig>(ini.c_str());
    // The factory runs inside the constructor, which the check of link right after it relies on.
    // The lambda keeps the firmware pointer itself, not a copy of the text.
    ctrl = std::make_unique<DeviceController>(&app, [this, firmware](UpdateObj*) {
      auto l = std::make_unique<FakeLink>();
      // Taken before the unique_ptr is handed over; from then on the controller owns the link and
      // this is just a view of it.
      link = l.get();
      upstest::ScriptSmartUps(l->comm, firmware);
      return l;
    });
    ASSERT_NE(link, nullptr);
    upstest::WatchAll(ctrl.get(), &rig->out);
  }
  void TearDown() override { ctrl.reset(); }
  // Publishes the 302 on item 207 that makes the controller build its model.
  void Established() { link->comm.Publish(207, "302"); }
  std::vector<std::string> Lines(int code) const { return upstest::LinesOf(rig->out, code); }

  // Declared first and so destroyed last, because the controller holds a pointer to it.
  UpdateObj app;
  std::unique_ptr<UpsRig> rig;
  std::unique_ptr<DeviceController> ctrl;
  FakeLink* link = nullptr;
};

}  // namespace

TEST_F(DevCtrlTest, TheModelFollowsTheFirmwareAndTheConfiguration) {
  struct Row {
    const char* settings;
    const char* firmware;
    int class_id;
    bool accessory;
  };
  // Class 93 comes from firmware 6QD with smart signalling, 158 from 0QM and 5QI. Simple
  // signalling gives class 4 for the same 6QD, so the setting outweighs the firmware. The
  // accessory appears only in the row that asks for it.
  const Row rows[] = {
      {"", "6QD", 93, false},
      {"", "0QM", 158, false},
      {"", "5QI", 158, false},
      {" SignallingType = SIMPLE\n", "6QD", 4, false},
      {"\n[Devices]\n SondarUps = yes\n", "6QD", 93, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.firmware) + row.settings);
    Build(row.settings, row.firmware);
    std::string v;
    EXPECT_EQ(ctrl->Get(6, v), ST_INVALID);  // no model yet
    Established();
    ASSERT_NE(ctrl->GetUps(), nullptr);
    EXPECT_EQ(ctrl->GetUps()->ClassId(), row.class_id);
    EXPECT_EQ(ctrl->GetAccessory() != nullptr, row.accessory);
    EXPECT_EQ(ctrl->AccessoryActive(), row.accessory);
    ctrl->Get(1101, v);
    EXPECT_EQ(v, row.accessory ? "Yes" : "No");
    // Polling has been started once, by the establishment that built the model.
    EXPECT_EQ(link->polls, 1);
    EXPECT_EQ(Lines(207), (std::vector<std::string>{"207=302"}));
    // A later establishment keeps the model.
    Ups* first = ctrl->GetUps();
    Established();
    EXPECT_EQ(ctrl->GetUps(), first);
  }
}

TEST_F(DevCtrlTest, ModelEventsReachTheApplicationOnce) {
  Build();
  Established();
  // A second observer that joins when the model already exists. Both it and rig->out must see 202
  // a single time, so a further registration may not double what the first one receives.
  gktest::Recorder late;
  ctrl->Register(202, &late);
  ctrl->Register(203, &late);
  link->comm.Reply(14, "070.0");
  link->comm.Publish(202, "311");
  link->comm.Publish(203, "305");
  EXPECT_EQ(Lines(202), (std::vector<std::string>{"202=311"}));
  EXPECT_EQ(late.Lines(), (std::vector<std::string>{"202=311", "203=305"}));
}

// The same 301 is published twice. Before 202 reports 311 it is passed on as it is; after that it
// goes out as 337. Attribute 79 keeps its 301 in the rewritten event.
TEST_F(DevCtrlTest, CommunicationLostWhileOnBattery) {
  Build();
  Established();
  link->comm.Publish(207, "301", {{79, "301"}});
  link->comm.Reply(14, "070.0");
  link->comm.Publish(202, "311");
  link->comm.Publish(207, "301", {{79, "301"}});
  EXPECT_EQ(Lines(207), (std::vector<std::string>{"207=302", "207=301", "207=337"}));
  EXPECT_EQ(rig->out.Events().back().Attr(79), "301");
}

TEST_F(DevCtrlTest, RequestsThatCannotBeCarriedOutSaySo) {
  Build();
  std::string v;
  EXPECT_EQ(ctrl->Set(409, ""), ST_INVALID);  // no model
  Established();
  EXPECT_EQ(ctrl->Set(409, ""), ST_OK);
  link->closed = true;
  EXPECT_EQ(ctrl->Set(409, ""), ST_DEVICE_CLOSED);
  EXPECT_EQ(ctrl->Get(6, v), ST_INVALID);
  EXPECT_EQ(ctrl->Get(145, v), ST_OK);  // still answered while closed
  // No accessory is configured here, and its items say so even now that the link is closed,
  // instead of answering ST_DEVICE_CLOSED.
  EXPECT_EQ(ctrl->Get(1001, v), UPS_ACCESSORY_SILENT);
  EXPECT_EQ(ctrl->Set(1003, "20"), UPS_ACCESSORY_SILENT);
  ctrl->Get(207, v);
  EXPECT_EQ(v, "");  // the link's own answer
  // A 302 while the device is closed is not passed on.
  rig->out.Clear();
  Established();
  EXPECT_TRUE(Lines(207).empty());
  // Codes of other thousands are not the controller's.
  v = "as it was";
  // The status is ST_OK although nothing was read, so the untouched text is the only sign that
  // nobody answered.
  EXPECT_EQ(ctrl->Get(5001, v), ST_OK);
  EXPECT_EQ(v, "as it was");
  EXPECT_EQ(ctrl->Set(5001, "x"), ST_OK);
}

TEST_F(DevCtrlTest, WithoutACommunicationControllerTheLinkReadsLost) {
  rig = std::make_unique<UpsRig>();
  // A factory may return no link at all. The controller must still be usable: item 207 reads 301,
  // Open succeeds, and a Set fails with ST_INVALID because there is no model.
  DeviceController bare(&app, [](UpdateObj*) { return std::unique_ptr<UpsLink>(); });
  std::string v;
  EXPECT_EQ(bare.Get(207, v), ST_OK);
  EXPECT_EQ(v, "301");
  EXPECT_EQ(bare.Open(), ST_OK);
  EXPECT_EQ(bare.Set(409, ""), ST_INVALID);
}

TEST_F(DevCtrlTest, SmartModeRefusedTriesAgainNextTime) {
  Build();
  // A refusal of item 401 makes the building of the model fail. No clock tick is used in this
  // test, so the second attempt comes from the second 302 alone.
  link->comm.SetStatusFor(401, UPS_NOT_SMART);
  Established();
  EXPECT_EQ(ctrl->GetUps(), nullptr);
  link->comm.SetStatusFor(401, 0);
  Established();
  ASSERT_NE(ctrl->GetUps(), nullptr);
}

// Nothing about a UPS that misbehaves at start ends the protection: the
// model is tried again every 5 seconds until it can be built, with one line
// in the error log for the whole while.
TEST_F(DevCtrlTest, AModelThatCannotBeBuiltIsTriedAgain) {
  // Each case can switch its misbehaviour on and off again, so one controller goes through both
  // the failure and the recovery.
  struct Case {
    const char* what;
    std::function<void(gktest::FakeComm&, bool)> ups;  // misbehaves (true) or not
    const char* logged;
  } cases[] = {
      {"the firmware revision unreadable",
       [](gktest::FakeComm& c, bool bad) { bad ? c.Fail(uic::kFirmware) : c.Reply(uic::kFirmware, "6QD"); },
       "did not tell its firmware revision"},
      {"smart mode refused", [](gktest::FakeComm& c, bool bad) { c.SetStatusFor(401, bad ? UPS_NOT_SMART : 0); },
       "did not enter smart mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    c.ups(link->comm, true);
    // Capturing has to begin before the 302, since the first attempt, and with it the log line,
    // happens inside that call.
    testing::internal::CaptureStderr();
    Established();
    // With a tick as one second, this takes in the repeated attempts at 5 and 10 seconds, so the
    // single log line below covers three failures and not just the first.
    rig->Tick(12);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctrl->GetUps(), nullptr);
    size_t first = err.find(c.logged);
    EXPECT_NE(first, std::string::npos) << err;
    // Searches on from just behind the first match. If there was no match, first + 1 wraps round
    // to 0 and this finds nothing either, so only the check above fails.
    EXPECT_EQ(err.find(c.logged, first + 1), std::string::npos) << "one line: " << err;
    c.ups(link->comm, false);
    testing::internal::CaptureStderr();
    // No new 302 is published: the model has to come from the timed attempt, due at 15 seconds and
    // so inside the ticks 13 to 17.
    rig->Tick(5);
    err = testing::internal::GetCapturedStderr();
    ASSERT_NE(ctrl->GetUps(), nullptr) << "built at a later attempt";
    EXPECT_NE(err.find("The UPS model is built"), std::string::npos) << err;
  }
}

TEST_F(DevCtrlTest, ConditionsPresentAtStartAreReported) {
  Build();
  link->comm.Reply(18, "112.0");  // overloaded when the model reads it
  Established();
  ASSERT_NE(ctrl->GetUps(), nullptr);
  // Nothing is published for item 18 in this test, so the event can only come from the model's own
  // first reading. At 112.0 it is above the default limit of 100 and carries the high mark,
  // attribute 330.
  const Recorded* e = upstest::LastOf(rig->out, 18);
  ASSERT_NE(e, nullptr) << "the overload known at start reaches the application";
  EXPECT_TRUE(e->HasAttr(330));
}

// Every number and choice a client writes to the UPS side is checked before
// it reaches the configuration or a sensor: refused with 35, nothing changes.
TEST_F(DevCtrlTest, NumbersAndChoicesAreCheckedBeforeTheyAreStored) {
  // The cases run in order on one controller, so a value taken by one row is what the next refusal
  // must leave alone. For item 31 the value has to be one whole entry of its list: a plain
  // substring search would also accept "," and "0,T".
  struct Case {
    int code;
    const char* value;
    int status;
    const char* section;  // where a taken value is stored, nullptr: not looked at
    const char* key;
  } cases[] = {
      {63, "abc", 35, "UpsLoadSensor", "HighThresholdValue"},  // as 0, an overload at once
      {63, "250", 35, "UpsLoadSensor", "HighThresholdValue"},
      {63, "1e2", 35, "UpsLoadSensor", "HighThresholdValue"},
      {62, "-5", 35, "UpsLoadSensor", "LowThresholdValue"},
      {63, " 95.5 ", 0, "UpsLoadSensor", "HighThresholdValue"},
      {31, ",", 35, nullptr, nullptr},  // parts of "0,T,L,N"
      {31, "T,", 35, nullptr, nullptr},
      {31, "0,T", 35, nullptr, nullptr},
      {31, "T", 0, nullptr, nullptr},
      {66, "abc", 35, "Ups", "BatteryAgeLimit"},
      {66, "0", 35, "Ups", "BatteryAgeLimit"},
      {66, "24", 0, "Ups", "BatteryAgeLimit"},
      {91, "ten", 35, "Ups", "MaxBatteryRunTime"},
      {91, "240", 0, "Ups", "MaxBatteryRunTime"},
      {102, "perhaps", 35, "BatteryCalibration", "Enabled"},
      {102, "No", 0, "BatteryCalibration", "Enabled"},
      {105, "1", 35, "Ups", "AutoUpsRebootEnabled"},
      {105, "No", 0, "Ups", "AutoUpsRebootEnabled"},
      {38, "Hourly", 35, "SelfTests", "SelfTestSchedule"},
      {38, "Weekly", 0, "SelfTests", "SelfTestSchedule"},
      {1004, "abc", 35, "AmbientTemperatureSensor", "HighThresholdValue"},
      {1004, "31.5", 0, "AmbientTemperatureSensor", "HighThresholdValue"},
      {1011, "maybe", 35, "AmbientTemperatureSensor", "EnableHighThreshold"},
      {1022, "sure", 35, "ContactSensor1", "Enabled"},
      {1022, "Yes", 0, "ContactSensor1", "Enabled"},
      {1014, "Ajar", 35, "ContactSensor1", "DefaultState"},
  };
  Build("\n[Devices]\n SondarUps = yes\n");
  Established();
  ASSERT_TRUE(ctrl->AccessoryActive());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "=" + c.value);
    std::string before = c.section ? rig->Cfg(c.section, c.key) : "";
    // Earlier rows may have sent the same item, so the number of sets is compared with this count
    // and not with zero.
    size_t sets = link->comm.SetsOf(c.code).size();
    EXPECT_EQ(ctrl->Set(c.code, c.value), c.status);
    if (c.status != 0) {
      if (c.section) {
        EXPECT_EQ(rig->Cfg(c.section, c.key), before) << "nothing stored";
      }
      EXPECT_EQ(link->comm.SetsOf(c.code).size(), sets) << "nothing sent";
    } else if (c.section) {
      // An accepted value is stored without its outer blanks: " 95.5 " ends up as "95.5".
      EXPECT_EQ(rig->Cfg(c.section, c.key), TrimBlanks(c.value));
    }
  }
  // The refused limits changed nothing: no overload at a load of 35 %.
  for (const Recorded& e : rig->out.Events()) EXPECT_FALSE(e.code == 18 && e.HasAttr(330));
}

// The same values read from the configuration: a broken one is logged and
// the default used.
TEST_F(DevCtrlTest, BrokenSettingsAreLoggedAndTheirDefaultsUsed) {
  // Starts before Build, so a complaint is caught whether it is logged while the controller is
  // made or while the model is.
  testing::internal::CaptureStderr();
  Build(" BatteryAgeLimit = old\n"  // in [Ups]
        "\n[UpsLoadSensor]\n HighThresholdValue = abc\n EnableHighThreshold = perhaps\n"
        "[ContactSensor1]\n DefaultState = Ajar\n"
        "[Devices]\n SondarUps = yes\n");
  Established();
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* bad : {"\"abc\" for [UpsLoadSensor] HighThresholdValue; the default \"100\" is used",
                          "\"perhaps\" for [UpsLoadSensor] EnableHighThreshold",
                          "\"old\" for [Ups] BatteryAgeLimit", "\"Ajar\" for [ContactSensor1] DefaultState"})
    EXPECT_NE(err.find(bad), std::string::npos) << bad << "\n" << err;
  std::string v;
  ctrl->Get(63, v);
  // The default "100" read back in the two-decimal form of a threshold.
  EXPECT_EQ(v, "100.00");
  ctrl->Get(66, v);
  EXPECT_EQ(v, "1");
  for (const Recorded& e : rig->out.Events()) EXPECT_FALSE(e.code == 18 && e.HasAttr(330)) << "no overload";
}

TEST_F(DevCtrlTest, AFailedIdentityCheckEndsTheDaemon) {
  Build();
  link->comm.Reply(10, "", UPS_IDENTITY_MISMATCH);
  int calls = 0;
  // Takes the place of the process exit, so the test can go on and count the call. It has to be
  // set before the 302, because the identity is checked while that event is handled.
  ctrl->SetFatalHandler([&] { ++calls; });
  testing::internal::CaptureStderr();
  Established();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ctrl->GetUps(), nullptr);
  EXPECT_NE(err.find("Failed to authenticate UPS.  Invalid Qsx UPS."), std::string::npos) << err;
}

// The mismatch is scripted here too, but firmware 6GD must lead to a model without item 10 being
// read even once; with 6QD the same reply is fatal.
TEST_F(DevCtrlTest, OlderFirmwareIsNotAskedForItsIdentity) {
  Build("", "6GD");
  link->comm.Reply(10, "", UPS_IDENTITY_MISMATCH);
  Established();
  EXPECT_NE(ctrl->GetUps(), nullptr);
  EXPECT_EQ(link->comm.GetCount(10), 0);
}

namespace {
// A link to a smart UPS of another maker (its identity text is not ours).
UpsLinkFactory ImpostorLink(FakeLink** made) {
  // The lambda writes through made when the controller calls it, so the caller's pointer variable
  // has to be still alive then.
  return [made](UpdateObj*) {
    auto l = std::make_unique<FakeLink>();
    *made = l.get();
    upstest::ScriptSmartUps(l->comm);
    l->comm.Reply(10, "XX-UPS99", UPS_IDENTITY_MISMATCH);
    return l;
  };
}
}  // namespace

TEST(DevCtrlDeathTest, AFailedIdentityCheckExitsWithStatusOne) {
  // In this style the test program is started anew for the death test, and the statement runs in
  // that child process. Everything the statement needs is therefore created inside it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No fatal handler is set, so the failed check ends the child with status 1 after writing its
  // message.
  EXPECT_EXIT(
      {
        UpsRig rig;
        UpdateObj app;
        FakeLink* link = nullptr;
        DeviceController ctrl(&app, ImpostorLink(&link));
        link->comm.Publish(207, "302");
      },
      testing::ExitedWithCode(1), "Failed to authenticate UPS");
}

namespace {
// An application whose shutdown deletes its device controller, as the
// daemon's does.
class TestApp : public MainApplication {
 public:
  int Set(int, const char*) override { return 0; }
  int Get(int, std::string&) override { return 0; }
  int Start() override { return 0; }
  int Idle() override { return 0; }
  // The line is written after the delete, so finding it in the output also shows that the
  // controller's destructor has returned.
  int Shutdown() override {
    delete ctrl;
    ctrl = nullptr;
    std::fprintf(stderr, "application shut down\n");
    return 0;
  }
  int GetEventConfig(TransactionItem*) override { return 0; }
  int SetEventConfig(TransactionItem*) override { return 0; }
  // Owned through a plain pointer and released in Shutdown, which the controller itself sets off
  // when the identity check fails.
  DeviceController* ctrl = nullptr;
};
}  // namespace

TEST(DevCtrlDeathTest, TheApplicationShutsDownBeforeTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Matches the text printed by TestApp::Shutdown and not the authentication message, so an exit
  // that skips the shutdown fails here.
  EXPECT_EXIT(
      {
        gktest::TempInstall inst;
        TestApp app;
        FakeLink* link = nullptr;
        app.ctrl = new DeviceController(&app, ImpostorLink(&link));
        link->comm.Publish(207, "302");
      },
      testing::ExitedWithCode(1), "application shut down");
}

TEST_F(DevCtrlTest, ShutdownCodesDoNotGoRoundForEver) {
  Build();
  Established();
  // The shutdown sequence reaches the controller (and the model), nothing loops.
  link->comm.Publish(8401, "1");
  // One line is the point: the code reaches the observer a single time and is not passed back and
  // forth between controller and model.
  EXPECT_EQ(Lines(8401), (std::vector<std::string>{"8401=1"}));
  // An announced administrative shutdown reaches the model through the application.
  gktest::Recorder r;
  ctrl->Register(8402, &r);
  Event admin(8402, "1");
  // Enters at the application, not at the link, and has to travel down through the controller to
  // set the model's flag.
  app.Update(&admin);
  // Only the one bit is looked at, so other flags of the model may be set as well.
  EXPECT_EQ(ctrl->GetUps()->Flags() & ufl::kAdminShutdown, ufl::kAdminShutdown);
}

TEST(DevCtrlLifetimeTest, DeletingTheControllerLeavesNoObserverBehind) {
  UpsRig rig((std::string(gktest::TempInstall::kMinimalIni) + "\n[Devices]\n SondarUps = yes\n").c_str());
  UpdateObj app;
  // Lives outside the inner block and is lent to the link, so it can still be asked for leftover
  // observers when the controller is gone.
  gktest::FakeComm comm;
  upstest::ScriptSmartUps(comm);
  {
    DeviceController ctrl(&app, [&](UpdateObj*) { return std::make_unique<FakeLink>(&comm); });
    comm.Publish(207, "302");
    ASSERT_NE(ctrl.GetUps(), nullptr);
    ASSERT_NE(ctrl.GetAccessory(), nullptr);
    // Shows that these codes are watched while the controller lives; without this the search after
    // the block could pass on a controller that never registered.
    for (int code : {202, 201, 1007, 207, 223}) EXPECT_TRUE(comm.IsWatched(code)) << code;
    gktest::Recorder r;
    ctrl.Register(8402, &r);
    // Registering 8402 with the controller leaves exactly one observer at the application, and
    // that one has to be gone after the block.
    EXPECT_EQ(app.GetDispatcher()->ObserverCount(8402), 1);
  }
  EXPECT_EQ(app.GetDispatcher()->ObserverCount(8402), 0);
  // Goes through the whole range of codes, not just the five above, and stops at the first
  // observer left behind.
  for (int code = 0; code < 10000; ++code) ASSERT_FALSE(comm.IsWatched(code)) << code;
  EXPECT_FALSE(app.GetDispatcher() && app.GetDispatcher()->ObserverCount(IC_OWNER_GONE));
}

TEST_F(DevCtrlTest, UpsReadsAndWritesRoute) {
  Build("\n[Devices]\n SondarUps = yes\n");
  Established();
  std::string v;
  EXPECT_EQ(ctrl->Get(4, v), ST_OK);
  EXPECT_EQ(v, "6QD");
  // The accessory exists but has had no reading, which is a different answer from
  // UPS_ACCESSORY_SILENT, given when there is no accessory.
  EXPECT_EQ(ctrl->Get(1001, v), ST_NO_VALUE);  // no reading yet
  link->comm.Publish(1001, "22.00");
  EXPECT_EQ(ctrl->Get(1001, v), ST_OK);
  EXPECT_EQ(v, "22.00");
  EXPECT_EQ(ctrl->Set(1010, "YES"), ST_OK);
  EXPECT_EQ(ctrl->Set(31, "T"), ST_OK);
  // The value reaches the link unchanged and once, so the routing neither rewrites nor repeats it.
  EXPECT_EQ(link->comm.SetsOf(31), (std::vector<std::string>{"T"}));
  EXPECT_EQ(ctrl->Set(7006, ""), ST_OK);
  EXPECT_EQ(link->comm.SetsOf(7006).size(), 1u);
}

// ---- the host object

namespace {
// Builds a configuration whose allowed ports are the given comma-separated text, with /dev/null as
// the port in use and smart signalling unless told otherwise.
std::string HostIni(const std::string& allowed, const char* signalling = "Smart") {
  return std::string("[Network]\n UseTCP = NO\n\n[Ups]\n PortName = /dev/null\n SignallingType = ") + signalling +
         "\n AllowedPortNames = " + allowed + "\n";
}
}  // namespace

TEST(HostTest, Items) {
  UpsRig rig(HostIni("/dev/null,/dev/zero").c_str());
  Host host(nullptr);
  struct Row {
    int code;
    const char* value;
  };
  const Row rows[] = {{2001, "System"},       {2311, "System"}, {2020, "/dev/null"}, {2021, "/dev/null,/dev/zero"},
                      {2022, "Smart"},        {2023, "Simple,Smart"}, {2024, "Serial"}, {2025, "Serial"},
                      {2027, "No"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    std::string v;
    EXPECT_EQ(host.Get(row.code, v), ST_OK);
    EXPECT_EQ(v, row.value);
  }
  std::string v = "as it was";
  // An unknown item is an error here and leaves the text alone, unlike the device controller,
  // which answers ST_OK for codes outside its range.
  EXPECT_EQ(host.Get(2999, v), ST_NO_NODE);  // nothing answers it
  EXPECT_EQ(v, "as it was");
  rig.clock.SetWall(1104743100);  // 3 January 2005, 9:05 UTC
  host.Get(2026, v);
  // The month comes first: 3 January reads as 01/03.
  EXPECT_EQ(v, "01/03/05  09:05");
  // Items 2001 and 2311 show the same name, so a change through one is read back through the
  // other.
  EXPECT_EQ(host.Set(2001, "upshost"), ST_OK);
  host.Get(2311, v);
  EXPECT_EQ(v, "upshost");
  EXPECT_EQ(host.Set(2999, "x"), ST_NO_NODE);
}

TEST(HostTest, ClientsChooseOnlyAmongTheAllowedPorts) {
  gktest::TempInstall probe;
  std::string file = probe.InWork("notatty");
  gktest::WriteFile(file, "x");
  UpsRig rig(HostIni("/dev/null, /dev/zero," + file).c_str());
  Host host(nullptr);
  struct Row {
    const char* path;
    int status;
  };
  // A port has to pass two tests, being on the list and being a character device. These rows try
  // the list; the plain file further down is listed and fails the second test.
  const Row rows[] = {
      {"/dev/zero", ST_OK},          // listed (after a blank) and a character device
      {"/dev/tty0", ST_INVALID},     // not listed
      {"/etc/passwd", ST_INVALID},
      {"", ST_INVALID},
      {"/dev/null\n", ST_INVALID},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(host.Set(2020, row.path), row.status);
  }
  EXPECT_EQ(host.Set(2020, file.c_str()), ST_INVALID);  // listed, but a plain file
  std::string v;
  host.Get(2020, v);
  // The refused paths have left the one accepted port in place.
  EXPECT_EQ(v, "/dev/zero");
  EXPECT_EQ(host.Set(2022, "simple"), ST_OK);
  host.Get(2022, v);
  // A known choice is accepted in any case of letters but read back in its standard spelling, so
  // "simple" becomes "Simple".
  EXPECT_EQ(v, "Simple");
  EXPECT_EQ(host.Set(2022, "Clever"), ST_INVALID);
  EXPECT_EQ(host.Set(2024, "Parallel"), ST_INVALID);
  EXPECT_EQ(host.Set(2024, "serial"), ST_OK);
  host.Get(2024, v);
  EXPECT_EQ(v, "Serial");
}

TEST(HostTest, TheDaemonsHostWantsATerminal) {
  int master = -1, slave = -1;
  char name[256];
  // The slave side of a pseudo-terminal serves as a port that is a real terminal, without any
  // hardware.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  UpsRig rig(HostIni(std::string("/dev/null,") + name).c_str());
  UnixHost host(nullptr);
  EXPECT_EQ(host.Set(2020, name), ST_OK);
  EXPECT_EQ(host.Set(2020, "/dev/null"), 9);  // a character device, but no terminal
  // Not on the list, so it gets ST_INVALID and not the 9 that a listed non-terminal gets.
  EXPECT_EQ(host.Set(2020, "/dev/zero"), ST_INVALID);
  std::string v;
  host.Get(2020, v);
  EXPECT_EQ(v, name);
  // The terminal is demanded under smart signalling; with Simple the same /dev/null that just gave
  // 9 is taken.
  rig.config->Set(Cfg(1), "Simple");
  EXPECT_EQ(host.Set(2020, "/dev/null"), ST_OK);
  char system_name[256] = {0};
  // One byte less than the zeroed buffer, so the name stays terminated even if it is cut short.
  gethostname(system_name, sizeof system_name - 1);
  std::string expected = system_name;
  // Keeps the part before the first dot. Without a dot find gives npos, and substr returns the
  // whole name.
  expected = expected.substr(0, expected.find('.'));
  host.Get(2001, v);
  EXPECT_EQ(v, expected);
  close(master);
  close(slave);
}

TEST_F(DevCtrlTest, TheTurnOffReachesTheLinkWhenTheLineIsLostOrTheUpsNeverAnswered) {
  // Whether a model exists, whether the line is up, the reboot setting, the
  // item asked for -> the item the link is told to set.
  struct Row {
    bool model;
    bool closed;
    const char* reboot;
    int asked;
    // Item 404 becomes 403 when the link is closed and the reboot setting is No. With Yes it stays
    // 404, and 403 and 407 go out as they were asked.
    int sent;
  } rows[] = {
      {true, false, "Yes", 404, 404}, {true, true, "Yes", 404, 404}, {true, true, "No", 404, 403},
      {false, true, "Yes", 404, 404}, {false, true, "No", 404, 403}, {false, false, "Yes", 403, 403},
      {false, true, "Yes", 407, 407},
  };
  for (const Row& r : rows) {
    Build(std::string(" AutoUpsRebootEnabled = ") + r.reboot + "\n");  // goes on with [Ups]
    if (r.model) Established();
    // Closed only after the model is built, since a 302 that arrives while the link is closed is
    // held back.
    link->closed = r.closed;
    // Removes what the building of the model has sent, so the single entry checked below is the
    // turn-off itself.
    link->comm.ClearSets();
    EXPECT_EQ(ctrl->Set(r.asked, r.asked == 407 ? "3600" : ""), 0) << r.model << r.closed << r.reboot << r.asked;
    // Has to stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(link->comm.Sets().size(), 1u) << r.model << r.closed << r.reboot << r.asked;
    EXPECT_EQ(link->comm.Sets()[0].code, r.sent) << r.model << r.closed << r.reboot << r.asked;
  }
}
