// Firmware identification: the capability answers by firmware text, which
// sensors are real, the UPS's report of allowed values, and the exit when the
// firmware cannot be read.
#include "ups/firmware.h"

#include <gtest/gtest.h>

#include "tests/sim/upsmodel.h"
#include "tests/ups/modelrig.h"
#include "ups/device.h"
#include "ups/smartparams.h"

using upstest::UpsRig;

namespace {

// Seeds the output with a marker before the read, so an item that leaves its output untouched
// shows up as "(unchanged)" instead of passing for an empty answer. The status of Get is dropped
// here, so tests that care about it must call Get themselves.
std::string Answer(FirmwareRevSensor& s, int code, const char* before = "(unchanged)") {
  std::string v = before;
  s.Get(code, v);
  return v;
}

}  // namespace

// The middle character of the firmware text moves items 138, 142, 143 and 189, while the last
// letter moves 139. Item 189 is not a single threshold: it is Yes at 6GD, No from 6QD to 6VD and
// Yes again at 6WD. Answers are compared as exact text, so the lower-case "yes" of item 142 and
// the space before a comma in item 509 both count.
TEST(FirmwareTest, CapabilityAnswersByFirmwareText) {
  struct Row {
    const char* firmware;
    int item;
    const char* answer;
  };
  const Row rows[] = {
      // 6GD: older firmware, voltage D.
      {"6GD", 4, "6GD"},
      {"6GD", 138, "No"},
      {"6GD", 139, "140"},
      {"6GD", 140, "90"},
      {"6GD", 142, "No"},
      {"6GD", 143, "Yes"},
      {"6GD", 172, "54"},
      {"6GD", 189, "Yes"},
      {"6GD", 198, "129,132,135,138"},
      {"6GD", 199, "097,100,103,106"},
      // 0QM: the bypass model.
      {"0QM", 198, "240,244,248,252"},
      {"0QM", 199, "156"},
      {"0QM", 138, "Yes"},
      {"0QM", 189, "No"},
      {"0QM", 139, "260"},
      // 3BD.
      {"3BD", 143, "Yes"},
      {"3BD", 199, "097,100,103,106"},
      // Letter boundaries.
      {"6ND", 138, "No"},
      {"6OD", 138, "No"},
      {"6PD", 138, "No"},
      {"6PD", 143, "Yes"},
      {"6QD", 138, "Yes"},
      {"6QD", 143, "No"},
      {"6QD", 189, "No"},
      {"6VD", 189, "No"},
      {"6VD", 142, "No"},
      {"6WD", 189, "Yes"},
      {"6WD", 142, "yes"},
      // A digit sorts below every letter.
      {"61D", 138, "No"},
      {"61D", 143, "No"},
      {"61D", 189, "Yes"},
      // Voltage A lists follow the firmware letter.
      {"6SA", 199, "081,083,085,087"},
      {"6TA", 199, "081,085,090,092"},
      {"6UA", 199, "(unchanged)"},
      {"6QJ", 199, "(unchanged)"},
      {"6QJ", 139, "260"},
      {"6QX", 139, "(unchanged)"},
      {"6QI", 198, "253,264,271,280"},
      {"6QM", 198, "224,229,234,239"},
      {"6QM", 199, "168,172,177,182"},
      // Fixed answers.
      {"6QD", 144, "No"},
      {"6QD", 180, "Yes"},
      {"6QD", 4007, "Yes"},
      {"6QD", 179, "No"},
      {"6QD", 509, "202, 201, 404 , 406"},
      {"6QD", 171, "D"},
      {"6QD", 9999, "No"},
  };
  // Each row gets its own rig and sensor, so nothing read for one firmware can carry over to the
  // next. The decimal firmware is held at 113, outside the 200 to 279 range, so only the firmware
  // text varies.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.firmware) + " item " + std::to_string(row.item));
    UpsRig rig;
    rig.comm.Reply(uic::kFirmware, row.firmware);
    rig.comm.Reply(uic::kDecimalFirmware, "113.4.D");
    FirmwareRevSensor s(nullptr, &rig.comm);
    EXPECT_EQ(Answer(s, row.item), row.answer);
  }
}

// Item 145 is Yes while the leading number lies in 200 to 279: "279.9.D" still counts and
// "280.0.D" does not.
TEST(FirmwareTest, DecimalFirmwareSelectsTheSecondTable) {
  const std::pair<const char*, const char*> rows[] = {
      {"279.9.D", "Yes"}, {"280.0.D", "No"}, {"200.1", "Yes"}, {"199.9", "No"}, {"", "No"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    UpsRig rig;
    rig.comm.Reply(uic::kFirmware, "6QD");
    // The empty row scripts no reply at all, which stands for a UPS without decimal firmware: item
    // 145 is then No and reading the revision itself gives ST_NO_VALUE.
    if (*row.first) rig.comm.Reply(uic::kDecimalFirmware, row.first);
    FirmwareRevSensor s(nullptr, &rig.comm);
    EXPECT_EQ(Answer(s, 145), row.second);
    std::string d;
    EXPECT_EQ(s.Get(uic::kDecimalFirmware, d), *row.first ? ST_OK : ST_NO_VALUE);
  }
}

TEST(FirmwareTest, SimpleSignallingAnswersAreTheirOwnAndKeptForTheProcess) {
  // The key is appended without a section header, so it belongs to whichever section ends
  // kMinimalIni.
  std::string ini = std::string(gktest::TempInstall::kMinimalIni) + " SignallingType = simple\n";
  UpsRig rig(ini.c_str());
  rig.comm.Reply(uic::kFirmware, "6QD");
  FirmwareRevSensor s(nullptr, &rig.comm);
  EXPECT_EQ(Answer(s, 78), "Halden-UPS");
  EXPECT_EQ(Answer(s, 509), "202, 201, 404, 406");
  EXPECT_EQ(Answer(s, 5008), "Yes");
  EXPECT_EQ(Answer(s, 4), "No");
  // Changing the configuration after the first answers must not switch the sensor over, because
  // the signalling type is kept once it has been determined.
  rig.config->Set(Cfg(1), "Smart");
  EXPECT_EQ(Answer(s, 78), "Halden-UPS");
}

// The lookup key is the first character of the firmware text: "6QD" finds the entry named 6.
TEST(FirmwareTest, ModelNameComesFromTheConfiguration) {
  std::string ini = std::string(gktest::TempInstall::kMinimalIni) + "\n[UPSModel]\n 6 = Model Six\n";
  UpsRig rig(ini.c_str());
  rig.comm.Reply(uic::kFirmware, "6QD");
  FirmwareRevSensor s(nullptr, &rig.comm);
  EXPECT_EQ(Answer(s, 503), "Model Six");
}

TEST(FirmwareTest, AFailedReadIsRetried) {
  UpsRig rig;
  // All attempts but the last fail, so the good reply arrives on the final one allowed. The exact
  // count below also shows that a successful read is not repeated.
  for (int i = 0; i < FirmwareRevSensor::kReadAttempts - 1; ++i) rig.comm.ReplyOnce(uic::kFirmware, "", 12);
  rig.comm.Reply(uic::kFirmware, "6QD");
  FirmwareRevSensor s(nullptr, &rig.comm);
  EXPECT_EQ(s.ValueText(), "6QD");
  EXPECT_EQ(rig.comm.GetCount(uic::kFirmware), FirmwareRevSensor::kReadAttempts);
}

// With every attempt failing, the sensor is still constructed and reports the failure through
// Readable. The attempts stop at kReadAttempts rather than going on without end.
TEST(FirmwareTest, AnUnreadableFirmwareLeavesNoRevision) {
  UpsRig rig;
  rig.comm.Fail(uic::kFirmware, 12);
  FirmwareRevSensor s(nullptr, &rig.comm);
  EXPECT_FALSE(s.Readable());
  EXPECT_EQ(rig.comm.GetCount(uic::kFirmware), FirmwareRevSensor::kReadAttempts);
  EXPECT_FALSE(s.IsDecimalFirmware200to279());
  std::string v;
  EXPECT_EQ(s.Get(uic::kDecimalFirmware, v), ST_NO_VALUE);
}

TEST(FirmwareTest, FactoryRules) {
  // Which of the optional items the model answers (5: the null sensor).
  struct Row {
    const char* firmware;
    const char* dip;
    std::vector<int> null_gets;
    std::vector<int> real_gets;
    std::vector<int> null_sets;
  };
  // The same items that are null for 6GD are real for 6QD. A digit does not simply act as an older
  // letter: 61D sorts below 6GD, yet items 13 and 29 are real there. The two 2QD rows differ only
  // in the DIP switch, and "8" additionally makes item 407 refuse a set.
  const Row rows[] = {
      {"6GD", "0", {6, 203, 13, 9, 21, 27, 29, 30, 31, 32, 33, 22, 23}, {18, 12, 7, 8}, {}},
      {"3BD", "0", {6, 203}, {18}, {403}},
      {"6QD", "0", {}, {6, 203, 13, 9, 21, 27, 29, 30, 31, 32, 33, 22, 23}, {}},
      {"61D", "0", {27}, {13, 29}, {}},
      {"2QD", "8", {}, {6}, {403, 407}},
      {"2QD", "0", {}, {6}, {403}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.firmware);
    UpsRig rig;
    upstest::ScriptSmartUps(rig.comm, row.firmware);
    rig.comm.Reply(uic::kDipSwitch, row.dip);
    CorvoUps ups(nullptr, &rig.comm);
    ASSERT_EQ(ups.GetStatus(), ST_OK);
    std::string v;
    for (int code : row.null_gets) EXPECT_EQ(ups.Get(code, v), ST_NO_NODE) << "item " << code;
    // Any status except ST_NO_NODE counts as a real sensor, so an item whose read fails for
    // another reason still passes.
    for (int code : row.real_gets) EXPECT_NE(ups.Get(code, v), ST_NO_NODE) << "item " << code;
    for (int code : row.null_sets) EXPECT_EQ(ups.Set(code, "1"), ST_NO_NODE) << "item " << code;
  }
}

TEST(FirmwareTest, OlderFirmwareHasFixedVoltages) {
  UpsRig rig;
  upstest::ScriptSmartUps(rig.comm, "6GD");
  CorvoUps ups(nullptr, &rig.comm);
  std::string v;
  EXPECT_EQ(ups.Get(uic::kRatedOutputVoltage, v), ST_OK);
  EXPECT_EQ(v, "115");
  EXPECT_EQ(ups.Get(uic::kHighTransfer, v), ST_OK);
  EXPECT_EQ(v, "132");
  EXPECT_EQ(ups.Set(uic::kRatedOutputVoltage, "120"), UPS_NOT_SUPPORTED);
  // 135 is among the values item 198 lists for 6GD and is refused all the same, so the refusal is
  // not a range check. The empty list of sets below shows that it happens before anything is sent
  // to the UPS.
  EXPECT_EQ(ups.Set(uic::kHighTransfer, "135"), UPS_NOT_SETTABLE);
  EXPECT_TRUE(rig.comm.SetsOf(uic::kHighTransfer).empty());
}

TEST(FirmwareTest, AllowedValuesParsedFromARealReport) {
  upssim::UpsModel sim("newer");
  const std::string report = sim.AllowedValuesReport();
  ASSERT_FALSE(report.empty());
  ASSERT_EQ(report.find('\x1a'), std::string::npos);
  const std::string decoded = DecodeAllowedValues(report);
  std::vector<AllowedValueItem> list = ParseAllowedValues(decoded);
  ASSERT_GE(list.size(), 9u);
  EXPECT_EQ(FindAllowedValuesIn(list, uic::kHighTransfer, 'D'), "129,132,135,138");
  EXPECT_EQ(FindAllowedValuesIn(list, uic::kHighTransfer, 'M'), "");
  // Values keep their padding, as in "ON " with its trailing space, so a comparison against
  // trimmed text would fail.
  EXPECT_EQ(FindAllowedValuesIn(list, uic::kSelfTestSchedule, 'D'), "336,168,ON ,OFF");
  EXPECT_EQ(FindAllowedValuesIn(list, uic::kAlarmDelay, 'I'), "0,T,L,N");
}

TEST(FirmwareTest, AllowedValuesParserSkipsBrokenEntries) {
  struct Row {
    const char* text;
    size_t entries;
  };
  // A broken entry is dropped without losing its neighbours: in the second row 26 has no values,
  // so 25 and 27 remain and the count is 2. An item number that is not numeric or a voltage field
  // longer than one letter also drops the entry.
  const Row rows[] = {
      {"#25,D,129,132#", 1},
      {"#25,D,129#26,D#27,4,00,10#", 2},
      {"#x5,D,1#,,#25#", 0},
      {"", 0},
      {"#", 0},
      {"#25,DD,1#", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseAllowedValues(row.text).size(), row.entries);
  }
  std::string huge = "#25,D," + std::string(5000, '1') + "#";
  EXPECT_EQ(ParseAllowedValues(huge).size(), 1u);
}

TEST(FirmwareTest, TheModelTakesItsChoicesFromTheUpsReport) {
  UpsRig rig;
  upstest::ScriptSmartUps(rig.comm, "8WD");
  // The last letter of 8WD selects voltage D. Item 31 has entries for both D and 4, and the D
  // entry gives "0,T" rather than "N". Item 29 has only a 4 entry, which then serves for this
  // voltage.
  rig.comm.Reply(uic::kEepromAllowedValues, "#29,4,H,L#31,D,0,T#31,4,N#");
  CorvoUps ups(nullptr, &rig.comm);
  std::string v;
  ups.Get(86, v);  // allowed values of the sensitivity
  EXPECT_EQ(v, "H,L");
  ups.Get(88, v);  // of the alarm delay: the entry of this voltage first
  EXPECT_EQ(v, "0,T");
  ups.Get(87, v);  // not reported: the table default
  EXPECT_EQ(v, "02,05,07,10");
  // After construction the report is gone.
  EXPECT_EQ(ups.FindAllowedValues(29, v), ST_OK);
  // The status is ST_OK even though nothing was found, so a caller has to test the text for
  // emptiness. The choices read above survive because the sensors no longer depend on the report.
  EXPECT_EQ(v, "");
}
