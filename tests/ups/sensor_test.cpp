// The sensor framework: state changes, thresholds, enables, EEPROM settings
// and their allowed lists, the null sensor and the section table.
#include "ups/sensor.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/ups/modelrig.h"
#include "ups/device.h"
#include "ups/sensors.h"

using gktest::Recorded;
using upstest::UpsRig;

namespace {

// A device whose UPS reports `list` as the allowed values of every setting.
class ListOwner : public Device {
 public:
  // Each row of the allowed-values test builds its own owner, so the list handed over here is the
  // whole of what "the UPS" has to say in that row.
  explicit ListOwner(std::string list) : Device(nullptr, nullptr), list_(std::move(list)) {}
  // The setting's code is ignored, and an empty list is still answered with ST_OK. A caller has to
  // look at the text itself to learn that there is no list, which the "neither" row below depends
  // on.
  int FindAllowedValues(int, std::string& out) override {
    out = list_;
    return ST_OK;
  }

 private:
  std::string list_;
};

// Reduces the recorded events to "mark@value" texts. An event without a threshold attribute adds
// nothing, so the plain value events that travel along do not disturb the expected sequences; an
// event carrying several marks would give one entry for each, in the order high, low, normal.
std::vector<std::string> ThresholdMarks(const gktest::Recorder& r) {
  std::vector<std::string> out;
  for (const Recorded& e : r.Events()) {
    if (e.HasAttr(uic::kAttrHigh)) out.push_back("high@" + e.value);
    if (e.HasAttr(uic::kAttrLow)) out.push_back("low@" + e.value);
    if (e.HasAttr(uic::kAttrNormal)) out.push_back("normal@" + e.value);
  }
  return out;
}

}  // namespace

// The comparison is with the previous value, not with the values seen so far: 307 307 308 308 307
// gives three events, because the last 307 differs from the 308 before it. The first 307 counts as
// a change too.
TEST(SensorTest, StateSensorForwardsChangesOnly) {
  UpsRig rig;
  BatteryConditionSensor s(nullptr, &rig.comm);
  s.Register(uic::kBatteryCondition, &rig.out);
  for (const char* v : {"307", "307", "308", "308", "307"}) rig.comm.Publish(uic::kBatteryCondition, v);
  EXPECT_EQ(rig.out.Lines(), (std::vector<std::string>{"201=307", "201=308", "201=307"}));
}

// Limits belong to the outside and are compared as numbers: with limits 20 and 100, "100" and
// "100.0" both mark high, 99.9 marks normal, and 20 marks low. Jumping from 100.0 straight to 20
// gives the low mark alone, with no normal in between. With the limits reversed (low 80, high 60),
// 70 is past both and is told as high, while 59 is past the low one only.
TEST(SensorTest, ThresholdSequences) {
  struct Row {
    const char* name;
    const char* low;
    const char* high;
    std::vector<const char*> values;
    std::vector<std::string> marks;
  };
  const Row rows[] = {
      {"a value on a limit crosses it", "20", "100", {"50", "100", "99.9", "100.0", "20", "21"},
       {"high@100", "normal@99.9", "high@100.0", "low@20", "normal@21"}},
      {"a first value inside raises nothing", "20", "100", {"50", "60"}, {}},
      {"both limits crossed at once: only high", "80", "60", {"70", "59", "81"},
       {"high@70", "low@59", "high@81"}},
      {"staying out raises once", "20", "100", {"120", "130", "10", "5"}, {"high@120", "low@10"}},
  };
  // The sensor remembers on which side of the limits it last was, so each row needs a rig and a
  // sensor of its own.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpsRig rig;
    // Scripted before the sensor is built, so that a read during construction finds a load below
    // the default high limit of 100.
    rig.comm.Reply(uic::kLoad, "050.0");
    UpsLoadSensor s(nullptr, &rig.comm);
    ASSERT_EQ(s.Set(uic::kLowEnabled, "YES"), ST_OK);
    ASSERT_EQ(s.Set(uic::kHighEnabled, "YES"), ST_OK);
    ASSERT_EQ(s.Set(uic::kLowThreshold, row.low), ST_OK);
    ASSERT_EQ(s.Set(uic::kHighThreshold, row.high), ST_OK);
    // Registering after the four writes keeps anything they might send out of the marks; the
    // recorder sees what the published values cause.
    s.Register(uic::kLoad, &rig.out);
    for (const char* v : row.values) rig.comm.Publish(uic::kLoad, v);
    EXPECT_EQ(ThresholdMarks(rig.out), row.marks);
  }
}

// One published value gives two events, and their order matters to observers: first the threshold
// event, whose attribute holds the limit as "100.00" and not the load, then the received event
// with its text "105.0" unchanged and no high mark.
TEST(SensorTest, ThresholdEventCarriesTheLimitAndTheReceivedEventFollows) {
  UpsRig rig;
  rig.comm.Reply(uic::kLoad, "050.0");
  UpsLoadSensor s(nullptr, &rig.comm);  // high limit enabled at 100 by default
  s.Register(uic::kLoad, &rig.out);
  rig.comm.Publish(uic::kLoad, "105.0");
  ASSERT_EQ(rig.out.Count(), 2u);
  EXPECT_EQ(rig.out.Events()[0].Attr(uic::kAttrHigh), "100.00");
  EXPECT_FALSE(rig.out.Events()[1].HasAttr(uic::kAttrHigh));
  EXPECT_EQ(rig.out.Events()[1].value, "105.0");
}

// Switching a limit off sends nothing by itself. The sensor stays in its high state until the next
// value arrives, and then tells normal even though that value is the same 105.0 as before.
TEST(SensorTest, DisablingALimitWaitsForTheNextValue) {
  UpsRig rig;
  rig.comm.Reply(uic::kLoad, "050.0");
  UpsLoadSensor s(nullptr, &rig.comm);
  s.Register(uic::kLoad, &rig.out);
  rig.comm.Publish(uic::kLoad, "105.0");
  // Drops the high mark caused by the first 105.0, so that the count after the Set speaks for the
  // Set alone.
  rig.out.Clear();
  EXPECT_EQ(s.Set(uic::kHighEnabled, "NO"), ST_OK);
  EXPECT_EQ(rig.out.Count(), 0u);
  rig.comm.Publish(uic::kLoad, "105.0");
  EXPECT_EQ(ThresholdMarks(rig.out), (std::vector<std::string>{"normal@105.0"}));
}

// YES and NO are taken in either case, 1 and 0 as well, and blanks around the text are ignored.
// Whatever the spelling, the key is written as "Yes" or "No" while Get answers "1" or "0".
TEST(SensorTest, EnableTexts) {
  struct Row {
    const char* text;
    int status;
    const char* enabled;  // Get 7039 afterwards
    const char* key;      // [UpsLoadSensor] EnableLowThreshold afterwards
  };
  const Row rows[] = {
      {"YES", ST_OK, "1", "Yes"}, {"no", ST_OK, "0", "No"},  {"1", ST_OK, "1", "Yes"},
      {"0", ST_OK, "0", "No"},    {"x", ST_INVALID, "1", "Yes"}, {"2", ST_INVALID, "1", "Yes"},
      {" 0 ", ST_OK, "0", "No"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    UpsRig rig;
    rig.comm.Reply(uic::kLoad, "050.0");
    UpsLoadSensor s(nullptr, &rig.comm);
    // Starting from enabled shows that a refused text such as "2" leaves both the state and the
    // key as they were; from a disabled start, a refusal that cleared the flag would go unnoticed.
    ASSERT_EQ(s.Set(uic::kLowEnabled, "Yes"), ST_OK);
    EXPECT_EQ(s.Set(uic::kLowEnabled, row.text), row.status);
    std::string v;
    s.Get(uic::kLowEnabled, v);
    EXPECT_EQ(v, row.enabled);
    EXPECT_EQ(rig.Cfg("UpsLoadSensor", "EnableLowThreshold"), row.key);
  }
}

TEST(SensorTest, LimitsAreWrittenToTheSectionAndALineBreakIsRefused) {
  UpsRig rig;
  rig.comm.Reply(uic::kLoad, "050.0");
  UpsLoadSensor s(nullptr, &rig.comm);
  EXPECT_EQ(s.Set(uic::kHighThreshold, "90"), ST_OK);
  EXPECT_EQ(rig.Cfg("UpsLoadSensor", "HighThresholdValue"), "90");
  // Written as it stands, this value would add a section and a key of its own to the ini file. The
  // refusal has to come before both the limit and the file are changed, so the 90 set earlier must
  // survive and the file must not contain the extra key.
  EXPECT_EQ(s.Set(uic::kHighThreshold, "80\n[Security]\nRunCommandFilesAsRoot = YES"), ST_INVALID);
  std::string v;
  s.Get(uic::kHighThreshold, v);
  // Get formats the limit with two decimals, whereas the key above keeps the text "90" as it was
  // given.
  EXPECT_EQ(v, "90.00");
  EXPECT_EQ(rig.install.ReadIni().find("RunCommandFilesAsRoot"), std::string::npos);
}

// An entry has to match as a whole text. "2" is not taken for "02", and "02,05" is refused
// although it occurs inside the list; the empty text and a lone comma are refused as well. A
// refused value must not reach the UPS, which the count of sets checks for each row.
TEST(SensorTest, ChoiceValidationAndWriting) {
  UpsRig rig;
  rig.comm.Reply(uic::kLowBatteryDuration, "02");
  LowBatteryDurationSensor s(nullptr, &rig.comm);  // "02,05,07,10" from the table
  struct Row {
    const char* value;
    int status;
    bool sent;
  };
  // Whole entries of the list only.
  const Row rows[] = {{"05", ST_OK, true},           {"2", ST_INVALID, false}, {"03", ST_INVALID, false},
                      {"", ST_INVALID, false},        {",", ST_INVALID, false}, {"02,05", ST_INVALID, false},
                      {"10", ST_OK, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // Without this, the write of the "05" row would still be counted in the rows after it.
    rig.comm.ClearSets();
    EXPECT_EQ(s.Set(uic::kLowBatteryDuration, row.value), row.status);
    EXPECT_EQ(rig.comm.SetsOf(uic::kLowBatteryDuration).size(), row.sent ? 1u : 0u);
  }
  rig.comm.ClearSets();
  // Once the setting is marked as not settable, even the listed "05" is turned down before
  // anything is sent. The list itself can still be read.
  s.SetSettable(0);
  EXPECT_EQ(s.Set(uic::kLowBatteryDuration, "05"), UPS_NOT_SETTABLE);
  EXPECT_TRUE(rig.comm.Sets().empty());
  std::string list;
  EXPECT_EQ(s.Get(uic::kAllowedValues, list), ST_OK);
  EXPECT_EQ(list, "02,05,07,10");
}

TEST(SensorTest, AllowedValuesComeFromTheIniThenTheUpsThenTheTableInBothModes) {
  struct Row {
    const char* name;
    const char* ini;       // [AlarmDelaySensor] AllowedValues, or none
    const char* ups_list;  // what the UPS reports
    const char* expected;
    int status;
  };
  const Row rows[] = {
      {"ini", "0,T", "L,N", "0,T", ST_OK},
      {"ups", nullptr, "L,N", "L,N", ST_OK},
      {"neither", nullptr, "", "0,T,L,N", ST_DEFAULT_USED},
  };
  // The same rows run with the configuration held in memory and with that copy released, because
  // the section is looked up in a different state of the manager each time and the answer must not
  // depend on it.
  for (bool file_mode : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (file_mode ? " file" : " memory"));
      std::string ini = gktest::TempInstall::kMinimalIni;
      // A row without an ini list adds no section at all, so the lookup finds no key and moves on
      // to the owner's list.
      if (row.ini) ini += std::string("\n[AlarmDelaySensor]\n AllowedValues = ") + row.ini + "\n";
      UpsRig rig(ini.c_str());
      if (file_mode) rig.FileMode();
      ListOwner owner(row.ups_list);
      rig.comm.Reply(uic::kAlarmDelay, "T");
      // A bare choice sensor with the identifier of the alarm-delay setting.
      struct Probe : EepromChoiceSensor {
        using EepromChoiceSensor::EepromChoiceSensor;
        // The class identifier is what ties a sensor to its ini section, so this override leads
        // the bare probe to [AlarmDelaySensor].
        int ClassId() const override { return SC_ALARM_DELAY; }
      } probe(&owner, &rig.comm, uic::kAlarmDelay);
      // The status tells where the list came from: ST_OK for the ini file or the UPS,
      // ST_DEFAULT_USED when both had nothing and the table's "0,T,L,N" was taken.
      EXPECT_EQ(probe.LoadAllowedValues(), row.status);
      ASSERT_NE(probe.AllowedValues(), nullptr);
      EXPECT_STREQ(probe.AllowedValues(), row.expected);
    }
  }
}

TEST(SensorTest, InitialValueIsWrittenAtStartAndFollowsLaterWrites) {
  std::string ini = std::string(gktest::TempInstall::kMinimalIni) + "\n[AlarmDelaySensor]\n InitialValue = L\n";
  UpsRig rig(ini.c_str());
  rig.comm.Reply(uic::kAlarmDelay, "0");
  AlarmDelaySensor s(nullptr, &rig.comm);
  // The constructor alone has sent this: the UPS reported "0", the key says L, and no Set has been
  // called yet.
  EXPECT_EQ(rig.comm.SetsOf(uic::kAlarmDelay), (std::vector<std::string>{"L"}));
  // A later write also replaces the key, so the next start would write N and not bring back L.
  EXPECT_EQ(s.Set(uic::kAlarmDelay, "N"), ST_OK);
  EXPECT_EQ(rig.Cfg("AlarmDelaySensor", "InitialValue"), "N");

  // Without the key, a write creates none.
  rig.comm.Reply(uic::kShutdownDelay, "020");
  ShutdownDelaySensor d(nullptr, &rig.comm);
  EXPECT_EQ(d.Set(uic::kShutdownDelay, "180"), ST_OK);
  std::string v;
  EXPECT_NE(rig.config->GetValue("ShutdownDelaySensor", "InitialValue", v), ST_OK);
}

TEST(SensorTest, InitialValueTheUpsRefusesIsLogged) {
  std::string ini = std::string(gktest::TempInstall::kMinimalIni) + "\n[AlarmDelaySensor]\n InitialValue = T\n";
  UpsRig rig(ini.c_str());
  rig.comm.SetStatusFor(uic::kAlarmDelay, UPS_NOT_ALLOWED);
  // The initial value is written inside the constructor, so both the refusing status and the
  // capture of the error stream have to be in place before the sensor is built.
  testing::internal::CaptureStderr();
  AlarmDelaySensor s(nullptr, &rig.comm);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to set initial value of T for AlarmDelaySensor"), std::string::npos) << err;
}

TEST(SensorTest, EepromChangeReReadsWithoutForwarding) {
  UpsRig rig;
  rig.comm.Reply(uic::kUpsId, "UPS_IDEN");
  UpsIdSensor s(nullptr, &rig.comm);
  s.Register(uic::kEepromChanged, &rig.out);
  // Taken after construction, so the reads made there do not count and the event below must
  // account for exactly one more.
  int before = rig.comm.GetCount(uic::kUpsId);
  rig.comm.Reply(uic::kUpsId, "NEW_NAME");
  // The event's own value, 223, is not the new identifier. The sensor takes the event as a signal
  // to ask the UPS again, and an observer registered for the same code receives nothing.
  rig.comm.Publish(uic::kEepromChanged, "223");
  EXPECT_EQ(rig.comm.GetCount(uic::kUpsId), before + 1);
  EXPECT_EQ(s.ValueText(), "NEW_NAME");
  EXPECT_EQ(rig.out.Count(), 0u);
}

// Registering and updating answer ST_OK, so code that wires up sensors can treat this one like the
// others. Reading, refreshing and writing a value answer UPS_NOT_SUPPORTED, whereas Get and Set by
// code answer ST_NO_NODE.
TEST(SensorTest, TheNullSensorCannotBeChanged) {
  Sensor* n = NullSensor();
  gktest::Recorder r;
  EXPECT_EQ(n->Register(uic::kLoad, &r), ST_OK);
  EXPECT_EQ(n->GetDispatcher(), nullptr);
  EXPECT_EQ(n->SetValue("1"), UPS_NOT_SUPPORTED);
  // Accepted without an error, but it has no effect: the sensor stays unsettable.
  n->SetSettable(1);
  EXPECT_EQ(n->IsSettable(), 0);
  std::string v;
  EXPECT_EQ(n->GetValue(v), UPS_NOT_SUPPORTED);
  EXPECT_EQ(n->Refresh(&v), UPS_NOT_SUPPORTED);
  EXPECT_EQ(n->Write("1"), UPS_NOT_SUPPORTED);
  EXPECT_EQ(n->Get(uic::kLoad, v), ST_NO_NODE);
  EXPECT_EQ(n->Set(uic::kLoad, "1"), ST_NO_NODE);
  Event e(uic::kLoad, "1");
  EXPECT_EQ(n->Update(&e), ST_OK);
  EXPECT_EQ(n->ClassId(), SC_UNSUPPORTED);
}

TEST(SensorTest, SectionTable) {
  // Adding or removing a row of the table changes this number, so the two have to be changed
  // together.
  EXPECT_EQ(SectionTableSize(), 65);
  EXPECT_STREQ(SectionOfClass(SC_RUN_TIME_REMAINING), "BatteryRunTimeSensor");
  EXPECT_STREQ(SectionOfClass(SC_AMBIENT_TEMPERATURE), "AmbientTemperatureSensor");
  EXPECT_STREQ(SectionOfClass(SC_ACCESSORY_FIRMWARE), "SupsFirmwareRevSensor");
  // An unknown identifier gives a text and not NULL, so callers can use the result without a
  // check.
  EXPECT_STREQ(SectionOfClass(999), "NoMatch");
  UpsRig rig;
  UpsSimulatePowerFailSensor sim(nullptr, &rig.comm);
  // A sensor's section need not carry the name of its class.
  EXPECT_EQ(sim.Section(), "AbnormalConditionSensor");
}

TEST(SensorTest, UnwritableSensorDoesNotTouchTheUps) {
  UpsRig rig;
  rig.comm.Reply(uic::kSerialNumber, "GK1");
  UpsSerialNumberSensor s(nullptr, &rig.comm);
  // The refusal comes from the sensor itself, before any request is made, as the empty list of
  // sets shows.
  EXPECT_EQ(s.Write("X"), UPS_NOT_SETTABLE);
  EXPECT_TRUE(rig.comm.Sets().empty());
}

TEST(SensorTest, UnregistersWhenDeleted) {
  UpsRig rig;
  {
    rig.comm.Reply(uic::kLoad, "050.0");
    // The inner scope ends the sensor while the controller lives on. A registration left behind
    // would leave the controller with a pointer to a destroyed object.
    UpsLoadSensor s(nullptr, &rig.comm);
    EXPECT_TRUE(rig.comm.IsWatched(uic::kLoad));
  }
  EXPECT_FALSE(rig.comm.IsWatched(uic::kLoad));
}

// A tenth of an hour is 360 seconds, and the division rounds down: 359 gives 000, 360 gives 001,
// 3600 gives 010. The field has three digits, so larger results stop at 999 (10000000 / 360 would
// be 27777), and a text that is no number gives 000.
TEST(SensorTest, SleepTimeInTenthsOfAnHour) {
  const std::pair<const char*, const char*> rows[] = {
      {"3600", "010"}, {"359", "000"}, {"360", "001"}, {"359999", "999"}, {"10000000", "999"}, {"x", "000"}};
  for (const auto& row : rows) EXPECT_EQ(SleepArgument(row.first), row.second) << row.first;
  UpsRig rig;
  PutUpsToSleepSensor s(nullptr, &rig.comm);
  EXPECT_EQ(s.Set(uic::kSleep, "7200"), ST_OK);
  EXPECT_EQ(rig.comm.SetsOf(uic::kSleep), (std::vector<std::string>{"020"}));
  // Sleeping is a command and not a reading: 7200 seconds went out as "020", yet the sensor keeps
  // nothing as its value.
  EXPECT_FALSE(s.HasValue());
}
