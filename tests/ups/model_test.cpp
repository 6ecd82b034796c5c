// The UPS models on a scripted communication controller and the injected
// clock: the raw events a poll or an alert character produces go in; the
// events forwarded (with their attributes) and the state flags come out.
#include "ups/device.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/ups/modelrig.h"
#include "ups/managers.h"

using gktest::Recorded;
using upstest::UpsRig;

namespace {

// Plays short scripts of raw UPS events, prepared replies, waits and commands against three UPS
// models, and checks which events they forward and which state flags remain. Build creates a model
// of the chosen kind on a fresh rig and attaches the recorder; Run then carries out the steps in
// order. A reply is only stored until the model asks for that code, so it has to come before the
// published event that makes the model ask. One large table covers the common paths, and separate
// tests look at event attributes, refused commands, start-up failures and the Tessel's own
// behaviour.
enum class Kind { kHalden, kCorvo, kTessel };

// One step of a scenario.
struct Step {
  // kPublish delivers a raw event at once, while kReply and kFail only prepare the answer to a
  // later read. kSet is a client's command.
  enum What { kPublish, kReply, kTick, kSet, kFail } what;
  int code = 0;
  std::string value;
  int n = 0;  // seconds for kTick, expected status for kSet
};
// These helpers fill Step by position, in the order what, code, value, n, so reordering its
// members would break them. Members left out keep their defaults.
Step Pub(int code, const char* v) { return {Step::kPublish, code, v}; }
Step Rep(int code, const char* v) { return {Step::kReply, code, v}; }
Step FailGet(int code) { return {Step::kFail, code, ""}; }
Step Wait(int s) { return {Step::kTick, 0, "", s}; }
// Without a status the command is expected to succeed; a scenario that wants a refusal passes the
// status here.
Step Put(int code, const char* v, int status = 0) { return {Step::kSet, code, v, status}; }

// Scenarios pairs this simple signalling with kHalden and gives the other two models the minimal
// configuration.
const char* kSimpleIni =
    "[Network]\n UseTCP = NO\n\n[Ups]\n PortName = /dev/null\n SignallingType = Simple\n";

class ModelTest : public ::testing::Test {
 protected:
  // The firmware argument has no effect for kTessel, which is scripted as 0QM. The recorder is
  // attached after construction and registration, so start-up events stay out of a test's results.
  // A failed ASSERT_EQ returns from Build alone, not from the test.
  void Build(Kind kind, const char* firmware = "6QD", const char* ini = gktest::TempInstall::kMinimalIni) {
    ups.reset();  // before the communication controller it is registered with
    rig.reset();  // the old process state goes before the new one is set up
    rig = std::make_unique<UpsRig>(ini);
    upstest::ScriptSmartUps(rig->comm, kind == Kind::kTessel ? "0QM" : firmware);
    switch (kind) {
      case Kind::kHalden: ups = std::make_unique<HaldenUps>(&owner, &rig->comm); break;
      case Kind::kCorvo: ups = std::make_unique<CorvoUps>(&owner, &rig->comm); break;
      case Kind::kTessel: ups = std::make_unique<Tessel>(&owner, &rig->comm); break;
    }
    ASSERT_EQ(ups->GetStatus(), ST_OK);
    ups->RegisterWithSensors();
    upstest::WatchAll(ups.get(), &rig->out);
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      switch (s.what) {
        case Step::kPublish: rig->comm.Publish(s.code, s.value); break;
        case Step::kReply: rig->comm.Reply(s.code, s.value); break;
        case Step::kFail: rig->comm.Fail(s.code); break;
        case Step::kTick: rig->Tick(s.n); break;
        // The status is checked while the script runs and with EXPECT, so the steps after an
        // unexpected status are still carried out.
        case Step::kSet: EXPECT_EQ(ups->Set(s.code, s.value.c_str()), s.n) << "Set " << s.code; break;
      }
    }
  }
  // The forwarded events, without the measurements every poll forwards.
  std::vector<std::string> Forwarded() const {
    std::vector<std::string> out;
    for (const Recorded& e : rig->out.Events()) {
      // Code 18 without attributes is an ordinary measurement and is dropped. With attributes it
      // reports a change of the overload state and has to stay: the overload scenario expects
      // 18=105.0 and then 18=090.0.
      if (e.code == 15 || e.code == 16 || e.code == 9 || (e.code == 18 && e.attributes.empty())) continue;
      out.push_back(std::to_string(e.code) + "=" + e.value);
    }
    return out;
  }
  const Recorded* Last(int code, const char* value) const { return upstest::LastOf(rig->out, code, value); }
  unsigned Flags() const { return ups->Flags(); }

  void TearDown() override { ups.reset(); }

  UpdateObj owner;
  std::unique_ptr<UpsRig> rig;
  // Declared after owner and rig, whose addresses it is given, so it is also destroyed before
  // them. It is held as the base type; tests that need calls of CorvoUps or Tessel use
  // dynamic_cast.
  std::unique_ptr<Ups> ups;
};

}  // namespace

TEST_F(ModelTest, Scenarios) {
  struct Scenario {
    const char* name;
    Kind kind;
    std::vector<Step> steps;
    std::vector<std::string> forwarded;
    // The state bits after the last step, combined: 0x1 on battery, 0x2 low battery, 0x4 boost,
    // 0x10 replace battery, 0x20 self-test, 0x40 failure held, 0x80 lights test. So 0x3 is low
    // battery while on battery, and 0x42 is low battery during a hold.
    unsigned flags;
  };
  // The rated output voltage is 115 V. 080.0 lies under the near-normal limit of 0.7 * 115 = 80.5
  // V, so that failure goes out at once, while 115.0 is held for six seconds. On a CorvoUps low
  // battery is forwarded as 309 on battery and as 310 on line; when a failure follows, 309 is sent
  // ahead of 202=311. During a hold the model does not yet count as on battery, hence 310 there.
  const Scenario scenarios[] = {
      {"L1 low voltage: forwarded at once", Kind::kCorvo,
       {Rep(14, "080.0"), Rep(3, "356"), Pub(202, "311")}, {"202=311"}, 0x1},
      {"L2 near-normal voltage: held", Kind::kCorvo, {Rep(14, "115.0"), Pub(202, "311")}, {}, 0x40},
      // The voltage polled before the failure says nothing: the UPS is asked
      // when the failure arrives.
      {"L2 normal at the last poll, 0 V at the failure: forwarded at once", Kind::kCorvo,
       {Pub(14, "115.0"), Rep(14, "000.0"), Pub(202, "311")}, {"202=311"}, 0x1},
      {"L2 a voltage that cannot be read holds nothing", Kind::kCorvo,
       {Pub(14, "115.0"), FailGet(14), Pub(202, "311")}, {"202=311"}, 0x1},
      {"L2 held failure forwarded after the hold", Kind::kCorvo,
       {Rep(14, "115.0"), Pub(202, "311"), Wait(5)}, {}, 0x40},
      {"L2 ... and at six seconds", Kind::kCorvo,
       {Rep(14, "115.0"), Pub(202, "311"), Wait(6)}, {"202=311"}, 0x1},
      {"L3 short failure: held one, then the return", Kind::kCorvo,
       {Rep(14, "115.0"), Pub(202, "311"), Wait(2), Pub(202, "312"), Wait(10)}, {"202=311", "202=312"}, 0},
      {"L3 return after a handled failure", Kind::kCorvo,
       {Rep(14, "080.0"), Pub(202, "311"), Wait(10), Pub(202, "312")}, {"202=311", "202=312"}, 0},
      {"L3 return while boosting", Kind::kCorvo,
       {Rep(14, "080.0"), Pub(202, "311"), Rep(203, "305"), Pub(202, "312")}, {"202=311", "203=305"}, 0x4},
      {"L3 return refused on a poor line", Kind::kCorvo,
       {Rep(14, "080.0"), Pub(202, "311"), Rep(211, "316"), Pub(202, "312")}, {"202=311"}, 0x1},
      {"B1 low battery on battery", Kind::kCorvo,
       {Rep(14, "080.0"), Pub(202, "311"), Pub(201, "307")}, {"202=311", "201=309"}, 0x3},
      {"B2 low battery on line, then the failure", Kind::kCorvo,
       {Pub(201, "307"), Rep(14, "080.0"), Pub(202, "311")}, {"201=310", "201=309", "202=311"}, 0x3},
      {"B2 low battery during the hold", Kind::kCorvo,
       {Rep(14, "115.0"), Pub(202, "311"), Pub(201, "307")}, {"201=310"}, 0x42},
      {"B3 low battery cleared", Kind::kCorvo,
       {Pub(201, "307"), Pub(201, "308")}, {"201=310", "201=308"}, 0},
      // The status byte tells the battery's state at every poll: a stray
      // alert it never confirms is undone before the next outage.
      {"B4 a stray low-battery alert, the next poll, then an outage", Kind::kCorvo,
       {Pub(201, "307"), Pub(201, "308"), Pub(201, "308"), Rep(14, "000.0"), Pub(202, "311"), Pub(201, "308")},
       {"201=310", "201=308", "202=311"}, 0x1},
      {"V boost starts", Kind::kCorvo, {Pub(203, "305")}, {"203=305"}, 0x4},
      {"V boost ends: flag cleared, nothing forwarded", Kind::kCorvo,
       {Pub(203, "305"), Pub(203, "306")}, {"203=305"}, 0},
      {"V a short failure right after a boost's end is reported", Kind::kCorvo,
       {Rep(14, "118.0"), Pub(203, "305"), Pub(203, "306"), Pub(202, "311"), Wait(3), Pub(202, "312")},
       {"203=305", "202=311", "202=312"}, 0},
      {"V a later short failure is reported", Kind::kCorvo,
       {Rep(14, "118.0"), Pub(203, "305"), Pub(203, "306"), Wait(30), Pub(202, "311"), Wait(2), Pub(202, "312")},
       {"203=305", "202=311", "202=312"}, 0},
      {"V a boost during a lights test is held", Kind::kCorvo,
       {Put(402, "402"), Pub(203, "305")}, {"402=333"}, 0x80},
      {"O overload and back", Kind::kCorvo, {Pub(18, "105.0"), Pub(18, "090.0")}, {"18=105.0", "18=090.0"}, 0},
      {"O status-byte overload bit", Kind::kCorvo, {Pub(205, "303")}, {"205=303"}, 0x100},
      {"R replace battery", Kind::kCorvo, {Pub(206, "318")}, {"206=318"}, 0x10},
      {"R battery good", Kind::kCorvo, {Pub(206, "318"), Pub(206, "319")}, {"206=318", "206=319"}, 0},
      {"R ignored during a lights test, heard again after it", Kind::kCorvo,
       {Put(402, "402"), Pub(206, "318"), Wait(5), Pub(206, "318")},
       {"402=333", "402=334", "206=318"}, 0x10},
      {"CAL calibration from the status byte", Kind::kCorvo,
       {Pub(209, "322"), Pub(209, "322"), Pub(209, "351")}, {"209=322", "209=351"}, 0},
      {"ST self-test results, once per change", Kind::kCorvo,
       {Pub(41, "314"), Pub(41, "314"), Pub(41, "313")}, {"41=314", "41=313"}, 0},
      {"ST line events are held while a self-test runs", Kind::kCorvo,
       {Put(409, ""), Rep(14, "080.0"), Pub(202, "311")}, {"208=335"}, 0x20},
      {"ST the self-test ends after 8 s", Kind::kCorvo, {Put(409, ""), Wait(8)}, {"208=335", "208=336"}, 0},
      {"X simulated power failure", Kind::kCorvo, {Put(405, "")}, {"405=405"}, 0x4000},
      {"X simulated power failure ends", Kind::kCorvo, {Put(405, ""), Wait(6)}, {"405=405", "405=412"}, 0},
      {"Tessel: a failure is never held", Kind::kTessel,
       {Rep(14, "115.0"), Pub(202, "311")}, {"202=311"}, 0x1},
      {"Tessel: ignored on bypass", Kind::kTessel,
       {Rep(101, "8"), Pub(202, "311")}, {}, 0},
      {"Tessel: a return while on line is ignored", Kind::kTessel, {Pub(202, "312")}, {}, 0},
      {"Tessel: no packs, no low battery", Kind::kTessel,
       {Rep(1, "000"), Pub(201, "307")}, {"221=384"}, 0},
      {"Tessel: an unknown pack count does not silence low battery", Kind::kTessel,
       {FailGet(1), Pub(201, "307")}, {"201=310"}, 0x2},
      {"Tessel: bypass supply fault", Kind::kTessel, {Pub(217, "367")}, {"217=367"}, 0x2000},
      {"Tessel: fan failure", Kind::kTessel, {Pub(214, "361")}, {"214=361"}, 0},
      {"S1 simple: on battery", Kind::kHalden, {Pub(202, "311")}, {"202=311"}, 0x1},
      {"S2 simple: low battery", Kind::kHalden,
       {Pub(202, "311"), Pub(201, "307"), Pub(202, "307")}, {"202=311", "201=309"}, 0x3},
      {"S2 simple: low battery comes first", Kind::kHalden, {Pub(201, "307")}, {"201=309"}, 0x3},
      {"S3 simple: line back ends low battery", Kind::kHalden,
       {Pub(202, "311"), Pub(201, "307"), Pub(202, "312"), Pub(202, "311")},
       {"202=311", "201=309", "202=312", "202=311"}, 0x1},
      {"S1 simple: the raw battery line values pass", Kind::kHalden, {Pub(201, "311")}, {"201=311"}, 0},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    Build(sc.kind, "6QD", sc.kind == Kind::kHalden ? kSimpleIni : gktest::TempInstall::kMinimalIni);
    Run(sc.steps);
    EXPECT_EQ(Forwarded(), sc.forwarded);
    // The whole word is compared, so a bit left over from a state that has ended fails the row
    // too.
    EXPECT_EQ(Flags(), sc.flags);
    ups.reset();
    rig.reset();
  }
}

// 70 V is below 0.69 * 115 = 79.35 V, so the UPS's own cause 356 is replaced by 342, both in the
// forwarded event and in what Get returns for kTransferCause. The highest and lowest voltages come
// from published events, the other values from replies.
TEST_F(ModelTest, LineFailureCarriesItsAttributes) {
  Build(Kind::kCorvo);
  Run({Rep(3, "356"), Rep(9, "1500"), Pub(15, "122.0"), Pub(16, "070.0"), Rep(14, "070.0"), Pub(202, "311")});
  const Recorded* e = Last(202, "311");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Attr(15), "122.0");  // the highest line voltage
  EXPECT_EQ(e->Attr(16), "070.0");  // the lowest
  EXPECT_EQ(e->Attr(9), "1500");
  EXPECT_EQ(e->Attr(14), "070.0");
  EXPECT_EQ(e->Attr(3), "342");     // classified: low voltage
  std::string cause;
  ups->Get(uic::kTransferCause, cause);
  EXPECT_EQ(cause, "342");
}

// The line drops to 60 V during the hold, yet the event still says 110.0: what goes out after six
// seconds is the event as it stood when the hold began, not a new reading.
TEST_F(ModelTest, TheHeldFailureKeepsTheAttributesOfItsStart) {
  Build(Kind::kCorvo);
  Run({Rep(14, "110.0"), Rep(14, "110.0"), Pub(202, "311"), Rep(14, "060.0"), Rep(14, "060.0"), Wait(6)});
  const Recorded* e = Last(202, "311");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Attr(14), "110.0");
  EXPECT_EQ(e->Attr(3), "359");  // the UPS said "no transfer": another cause
  // The timer id must not leave the model with the event, and once the event is forwarded neither
  // a held event nor a hold timer remains.
  EXPECT_FALSE(e->HasAttr(IC_TIMER_ID));
  EXPECT_FALSE(dynamic_cast<CorvoUps*>(ups.get())->HasHeldEvent());
  EXPECT_EQ(dynamic_cast<CorvoUps*>(ups.get())->HoldTimer(), 0);
}

// UPS causes 354 and 357 are kept as given. For 356, and for 355 on a poor line (316), the line
// voltage decides: from 80.5 to 115 V gives 341, below 79.35 V gives 342, and a value between the
// two limits or above the rating gives 359. Cause 353 and an empty cause also end as 359.
TEST_F(ModelTest, LineFailureCauses) {
  struct Row {
    const char* ups_cause;
    const char* line;
    const char* max;
    const char* min;
    const char* quality;
    // For 355 and 358 on a good line (317) the mean of max and min is set against the rating: (116
    // + 114) / 2 = 115 reaches it and gives 352 or 344, (115 + 113) / 2 = 114 does not and gives
    // 345 or 343.
    int cause;
  };
  // The rated output voltage is 115: 0.7 of it is 80.5, 0.69 of it 79.35.
  const Row rows[] = {
      {"354", "084.0", "116.0", "114.0", "316", 354},  // taken over from the UPS
      {"357", "084.0", "116.0", "114.0", "317", 357},
      {"356", "080.5", "116.0", "114.0", "317", 341},  // by voltage: within
      {"356", "115.0", "116.0", "114.0", "317", 341},
      {"356", "080.0", "116.0", "114.0", "317", 359},  // between 0.69 and 0.7
      {"356", "079.0", "116.0", "114.0", "317", 342},  // low
      {"356", "115.5", "116.0", "114.0", "317", 359},  // above the rating
      {"355", "100.0", "116.0", "114.0", "317", 352},  // range: mean at least rated
      {"355", "100.0", "115.0", "113.0", "317", 345},
      {"358", "100.0", "116.0", "114.0", "317", 344},
      {"358", "100.0", "115.0", "113.0", "317", 343},
      {"355", "100.0", "116.0", "114.0", "316", 341},  // poor line: by voltage
      {"353", "100.0", "116.0", "114.0", "317", 359},
      {"", "100.0", "116.0", "114.0", "317", 359},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.ups_cause) + " " + row.line);
    Build(Kind::kCorvo);
    auto* corvo = dynamic_cast<CorvoUps*>(ups.get());
    rig->comm.Reply(uic::kLineQuality, row.quality, UPS_EVENTS_POSTED);
    // The event is built by hand and goes straight to the classifier, so the hold plays no part.
    // Voltages and the UPS's cause travel as attributes; the line quality comes from the reply
    // scripted above.
    Event e(202, "311");
    e.AddAttribute(15, row.max);
    e.AddAttribute(16, row.min);
    e.AddAttribute(3, row.ups_cause);
    e.AddAttribute(14, row.line);
    EXPECT_EQ(corvo->ClassifyLineFail(&e), row.cause);
  }
}

// The failure arrives within the six seconds a simulated power failure lasts, and cause 405 then
// takes the place of a cause found from the voltage.
TEST_F(ModelTest, ASimulatedFailureIsItsOwnCause) {
  Build(Kind::kCorvo);
  Run({Put(405, ""), Rep(14, "080.0"), Pub(202, "311")});
  ASSERT_NE(Last(202, "311"), nullptr);
  EXPECT_EQ(Last(202, "311")->Attr(3), "405");
}

// The reply is scripted after Build, so the attribute shows that the model read code 6 when the
// alert came in and did not use an older value.
TEST_F(ModelTest, LowBatteryCarriesTheCapacity) {
  Build(Kind::kCorvo);
  Run({Rep(6, "012.0"), Pub(201, "307")});
  ASSERT_NE(Last(201, "310"), nullptr);
  EXPECT_EQ(Last(201, "310")->Attr(6), "012.0");
}

// Update hands the event straight to the model, past the controller. No low battery was reported
// before, so there is nothing to clear and nothing to forward.
TEST_F(ModelTest, ASecondClearedLowBatteryIsNotForwarded) {
  Build(Kind::kCorvo);
  Event cleared(201, "308");
  ups->Update(&cleared);
  EXPECT_TRUE(Forwarded().empty());
}

// 115 V puts the failure into the hold; six seconds later it is forwarded and the UPS is on
// battery. Each command has its own refusal status, and the empty command lists show that the
// model refuses by itself, without sending anything to the UPS.
TEST_F(ModelTest, CommandsRefusedOnBatteryAndDuringAHold) {
  Build(Kind::kCorvo);
  Run({Rep(14, "115.0"), Pub(202, "311")});
  EXPECT_EQ(ups->Set(409, ""), UPS_SELFTEST_REFUSED);  // the hold would be hidden
  Run({Wait(6)});
  ASSERT_TRUE(ups->IsOnBattery());
  EXPECT_EQ(ups->Set(409, ""), UPS_SELFTEST_REFUSED);
  EXPECT_EQ(ups->Set(405, ""), UPS_SIMFAIL_REFUSED);
  EXPECT_EQ(ups->Set(402, "402"), UPS_LIGHTS_ON_BATTERY);
  EXPECT_TRUE(rig->comm.SetsOf(409).empty());
  EXPECT_TRUE(rig->comm.SetsOf(405).empty());
  EXPECT_TRUE(rig->comm.SetsOf(402).empty());
}

// The first test starts at 0 s and would end at 8 s; the second starts at 4 s and moves the end to
// 12 s. At 9 s the flag must still be set, and at 12 s it is gone. Two starts but one end are
// forwarded, although the UPS got the command both times.
TEST_F(ModelTest, ANewSelfTestReplacesThePendingEnd) {
  Build(Kind::kCorvo);
  Run({Put(409, ""), Wait(4), Put(409, ""), Wait(5)});
  // The first test's end would have come now; it was replaced.
  EXPECT_EQ(Flags() & ufl::kSelfTest, ufl::kSelfTest);
  Run({Wait(3)});
  EXPECT_EQ(Flags() & ufl::kSelfTest, 0u);
  EXPECT_EQ(Forwarded(), (std::vector<std::string>{"208=335", "208=335", "208=336"}));
  const Recorded* end = Last(208, "336");
  EXPECT_EQ(end->Attr(uic::kAttrInitiator), "347");
  EXPECT_EQ(end->Attr(41), "313");
  EXPECT_EQ(rig->comm.SetsOf(409), (std::vector<std::string>{"", ""}));
}

// Two lights tests account for four commands, two for each test. The value reads 334 once a test
// has ended, and the command takes "402" as its value while "1" is invalid.
TEST_F(ModelTest, LightsTestSendsItsCommandEveryTime) {
  Build(Kind::kCorvo);
  Run({Put(402, "402"), Wait(5), Put(402, "402"), Wait(5)});
  EXPECT_EQ(rig->comm.SetsOf(402).size(), 4u);
  EXPECT_EQ(Flags(), 0u);
  std::string v;
  ups->Get(402, v);
  EXPECT_EQ(v, "334");
  EXPECT_EQ(ups->Set(402, "1"), ST_INVALID);
}

// The status the controller returns for the command reaches the caller unchanged.
TEST_F(ModelTest, ARefusedLightsTestIsReported) {
  Build(Kind::kCorvo);
  rig->comm.SetStatusFor(402, UPS_LIGHTS_REFUSED);
  EXPECT_EQ(ups->Set(402, "402"), UPS_LIGHTS_REFUSED);
}

// 8401 and 8402 leave the same single flag set, and one 8403 clears it. Neither these codes nor
// 207 may reach the recorder.
TEST_F(ModelTest, InternalCodesAreConsumed) {
  Build(Kind::kCorvo);
  for (int code : {8401, 8402}) {
    Event e(code, "1");
    ups->Update(&e);
  }
  EXPECT_EQ(Flags(), ufl::kAdminShutdown);
  Event cancel(8403, "1");
  ups->Update(&cancel);
  EXPECT_EQ(Flags(), 0u);
  Event comm(207, "302");
  ups->Update(&comm);
  EXPECT_TRUE(rig->out.Events().empty());
}

// The switch state is followed while the daemon runs: the same kind of write succeeds, is refused
// once the switch reads 4, and succeeds again at 0. What kEepromWritable tells clients changes
// along with it.
TEST_F(ModelTest, DipSwitchDecidesWhetherEepromSettingsMayBeWritten) {
  Build(Kind::kCorvo);
  std::string v;
  ups->Get(uic::kEepromWritable, v);
  EXPECT_EQ(v, "Yes");
  EXPECT_EQ(ups->Set(31, "T"), ST_OK);
  rig->comm.Publish(uic::kDipSwitch, "4");
  EXPECT_EQ(ups->Set(31, "L"), UPS_NOT_SETTABLE);
  ups->Get(uic::kEepromWritable, v);
  EXPECT_EQ(v, "No");
  rig->comm.Publish(uic::kDipSwitch, "0");
  EXPECT_EQ(ups->Set(31, "L"), ST_OK);
}

// The model is built by hand here, since Build insists on ST_OK. The refusal has to be scripted
// before the constructor runs, because that is where smart mode is requested; the zero read count
// for the firmware shows that the constructor goes no further.
TEST_F(ModelTest, SmartModeRefusedLeavesAnEmptyModel) {
  rig = std::make_unique<UpsRig>();
  upstest::ScriptSmartUps(rig->comm);
  rig->comm.SetStatusFor(uic::kSmartMode, UPS_NOT_SMART);
  CorvoUps corvo(&owner, &rig->comm);
  EXPECT_EQ(corvo.GetStatus(), UPS_NOT_SMART);
  EXPECT_EQ(corvo.RegisterWithSensors(), ST_OK);
  EXPECT_EQ(rig->comm.GetCount(uic::kFirmware), 0);
  Event e(202, "311");
  // No check follows: the test passes if a model left empty takes an event and returns normally.
  corvo.Update(&e);
}

// The mismatch comes back as the model's own status, which its creator has to ask for, as the
// constructor returns nothing.
TEST_F(ModelTest, AFailedIdentityCheckMarksTheModel) {
  rig = std::make_unique<UpsRig>();
  upstest::ScriptSmartUps(rig->comm);
  rig->comm.Reply(uic::kCopyright, "", UPS_IDENTITY_MISMATCH);
  CorvoUps corvo(&owner, &rig->comm);
  EXPECT_EQ(corvo.GetStatus(), UPS_IDENTITY_MISMATCH);
}

TEST_F(ModelTest, AnIdentityReadThatFailsIsAskedAgainAndNeverEndsTheDaemon) {
  // Failing reads before the answer, and the model's resulting status.
  struct Row { int failures; int last_status; bool mismatch; } rows[] = {
      {0, 0, false},                       // answered at once
      {2, 0, false},                       // two time-outs, then our identity
      {2, UPS_IDENTITY_MISMATCH, true},    // two time-outs, then a stranger
      {3, 12, false},                      // never answers: not a stranger
  };
  for (const Row& r : rows) {
    rig = std::make_unique<UpsRig>();
    upstest::ScriptSmartUps(rig->comm);
    // Each ReplyOnce answers one read with error 12; the lasting answer takes over when they are
    // used up. After two failures it is therefore the third read that decides.
    for (int i = 0; i < r.failures; ++i) rig->comm.ReplyOnce(uic::kCopyright, "", 12);
    // A last_status of 0 needs no branch, because ScriptSmartUps has already prepared the matching
    // answer.
    if (r.last_status == 12) rig->comm.Fail(uic::kCopyright);
    else if (r.last_status != 0) rig->comm.Reply(uic::kCopyright, "", r.last_status);
    CorvoUps corvo(&owner, &rig->comm);
    // Both sides are reduced to yes or no: a UPS that never answers may leave the model with
    // another status, but it must not be taken for a stranger.
    EXPECT_EQ(corvo.GetStatus() == UPS_IDENTITY_MISMATCH, r.mismatch) << r.failures << "/" << r.last_status;
    // The bound keeps a silent UPS from being asked without end while the model is constructed.
    EXPECT_LE(rig->comm.GetCount(uic::kCopyright), CopyrightSensor::kIdentityAttempts);
  }
}

// Codes with a node return their text in its own format, such as 035.0 for 18 but 100.00 for 63.
// The same unknown code 999 fails in two ways: Get returns ST_NO_NODE, while Set returns
// UPS_NOT_SUPPORTED.
TEST_F(ModelTest, ModelReadsAndRoutes) {
  Build(Kind::kCorvo);
  struct Row {
    int code;
    int status;
    const char* value;
  };
  const Row rows[] = {
      {4, 0, "6QD"},       {78, 0, "Corvo 1250"}, {6, 0, "100.0"},   {14, 0, "120.0"},
      {28, 0, "115"},      {82, 0, "115"},         {18, 0, "035.0"},  {63, 0, "100.00"},
      {62, 0, "20.00"},    {46, 0, "20.00"},       {24, 0, "01/01/26"}, {210, 0, "0"},
      {127, 0, "0"},       {80, 4, ""},            {120, 0, "No"},    {38, 0, "At turn on"},
      {91, 0, "300"},      {999, ST_NO_NODE, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    std::string v;
    EXPECT_EQ(ups->Get(row.code, v), row.status);
    // The value is compared on success alone; for a failed read only the status counts.
    if (row.status == 0) {
      EXPECT_EQ(v, row.value);
    }
  }
  EXPECT_EQ(ups->Set(999, "1"), UPS_NOT_SUPPORTED);
}

// At 80 V the failure is not held, so the time on battery starts with the event itself and 42
// seconds of the injected clock read as "42". On line the same code reads 0, as the table above
// shows.
TEST_F(ModelTest, TimeOnBattery) {
  Build(Kind::kCorvo);
  Run({Rep(14, "080.0"), Pub(202, "311"), Wait(42)});
  std::string v;
  ups->Get(127, v);
  EXPECT_EQ(v, "42");
}

// Cause 109 is the one that needs a second look: the model pauses once, for 3, and with 1 in the
// trip register the cause becomes 113 and the flag 0x1000 instead of 0x800. The other causes pass
// unchanged and without a pause. In each row 368 clears the flag again, whichever of the two was
// set.
TEST_F(ModelTest, TesselBypassCauses) {
  struct Row {
    const char* cause;
    const char* trip1;
    const char* forwarded_cause;
    unsigned flags;
    std::vector<int> pauses;
  };
  const Row rows[] = {
      {"109", "0", "109", 0x800, {3}},
      {"109", "1", "113", 0x1000, {3}},
      {"110", "0", "110", 0x800, {}},
      {"114", "0", "114", 0x1000, {}},
      {"111", "0", "111", 0x1000, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cause);
    Build(Kind::kTessel);
    rig->comm.Reply(uic::kTrip1Register, row.trip1, UPS_EVENTS_POSTED);
    rig->comm.Publish(220, "369", {{108, row.cause}});
    ASSERT_NE(Last(220, "369"), nullptr);
    EXPECT_EQ(Last(220, "369")->Attr(108), row.forwarded_cause);
    EXPECT_EQ(Flags(), row.flags);
    EXPECT_EQ(rig->pauses, row.pauses);
    rig->comm.Publish(220, "368", {{108, row.cause}});
    EXPECT_EQ(Flags(), 0u);
  }
}

// The pack count is both scripted and published, so a read by the model agrees with the event.
// Going from two packs to none forwards 384, and low battery is then ignored; going back to two
// forwards 386 and starts a settling time.
TEST_F(ModelTest, TesselBatteryPacks) {
  Build(Kind::kTessel);
  auto* tessel = dynamic_cast<Tessel*>(ups.get());
  Run({Rep(1, "002"), Pub(1, "002"), Rep(1, "000"), Pub(1, "000")});
  ASSERT_NE(Last(221, "384"), nullptr);
  EXPECT_EQ(Last(221, "384")->Attr(202), "312.00");
  Run({Pub(201, "307")});  // no packs: ignored
  EXPECT_EQ(Last(201, "310"), nullptr);
  Run({Rep(1, "002"), Pub(1, "002")});
  ASSERT_NE(Last(221, "386"), nullptr);
  EXPECT_TRUE(tessel->PackChangePending());
  // While the packs settle, a low battery is still reported but its clearing is not. The state
  // therefore stays low, which is why the 308 sent after the wait is forwarded and not dropped as
  // a repeated clearing.
  Run({Pub(201, "308"), Pub(201, "307"), Pub(201, "308")});
  EXPECT_NE(Last(201, "310"), nullptr);
  EXPECT_EQ(Last(201, "308"), nullptr);  // ignored while the packs settle
  // Waiting by the model's own constant keeps the test right if the settling time changes.
  Run({Wait(Tessel::kPackSettleSeconds)});
  EXPECT_FALSE(tessel->PackChangePending());
  EXPECT_EQ(Last(221, "387"), nullptr);
  Event cleared(201, "308");
  ups->Update(&cleared);
  EXPECT_NE(Last(201, "308"), nullptr);
}

// The password has a node but cannot be read: ST_INVALID with the text left empty, where 27 and 26
// have no node at all and return ST_NO_NODE.
TEST_F(ModelTest, TesselKeepsItsFrontPanelSecret) {
  Build(Kind::kTessel);
  std::string v;
  EXPECT_EQ(ups->Get(uic::kFrontPanelPassword, v), ST_INVALID);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(ups->Get(27, v), ST_NO_NODE);
  EXPECT_EQ(ups->Set(26, "156"), ST_NO_NODE);
  EXPECT_EQ(ups->Get(130, v), ST_OK);
  EXPECT_EQ(v, "NO,02,05,08");
  EXPECT_EQ(ups->Get(29 + 57, v), ST_OK);  // 86: the sensitivity list of this model
  EXPECT_EQ(v, "A,H,M,L");
}

// The leading zero is part of the value: "05" goes to the UPS as text and is not shortened to 5.
// "09" is written the same way but is not an accepted value.
TEST_F(ModelTest, TesselRunTimeAfterLowBatteryTakesValuesAsTheUpsShowsThem) {
  Build(Kind::kTessel);
  EXPECT_EQ(ups->Set(128, "05"), ST_OK);
  EXPECT_EQ(rig->comm.SetsOf(128), (std::vector<std::string>{"05"}));
  EXPECT_EQ(ups->Set(128, "09"), ST_INVALID);
}
