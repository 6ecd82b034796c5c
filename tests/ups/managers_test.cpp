// The managers of a smart UPS: self-test and calibration schedules on fixed
// dates, their event sequences, the voltage tests, the battery replacement
// date.
#include "ups/managers.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "common/timer.h"
#include "tests/ups/modelrig.h"

using gktest::Recorded;
using upstest::UpsRig;

namespace {

// Drives a CorvoUps against a scripted communication controller and an injected wall clock, and
// checks what it schedules, sends and forwards. Build starts the model at a chosen moment with a
// chosen configuration; the tests then give it commands with Set, raw UPS events with Publish, or
// let time pass with Tick. Results are read back from the event recorder, from the commands the
// controller was given and from the stored configuration. Pending timers are counted in the global
// timer manager. Dates are compared as text in the local time zone, with "none" for a zero time.
std::string LocalText(time_t t) {
  if (!t) return "none";
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%a %Y-%m-%d %H:%M", &tm);
  return buf;
}

// The additions start with a line break, so a section header in them begins its own line whatever
// the minimal configuration ends with.
std::string IniWith(const std::string& extra) { return std::string(gktest::TempInstall::kMinimalIni) + extra; }

// A CorvoUps at a given moment, with the recorder watching it.
class ManagerTest : public ::testing::Test {
 protected:
  // The old model goes first because it holds a pointer to the controller inside the rig, and the
  // old rig goes before the new one sets up the process-wide state. The clock is set before the
  // model is created, so that schedules are worked out from now and not from another time. The
  // recorder is attached last and misses what start-up forwards. A failed ASSERT_EQ leaves only
  // this helper; the calling test goes on.
  void Build(time_t now, const std::string& ini = gktest::TempInstall::kMinimalIni, const char* firmware = "6QD") {
    ups.reset();
    rig.reset();
    rig = std::make_unique<UpsRig>(ini.c_str());
    rig->clock.SetWall(now);
    upstest::ScriptSmartUps(rig->comm, firmware);
    ups = std::make_unique<CorvoUps>(&owner, &rig->comm);
    ASSERT_EQ(ups->GetStatus(), ST_OK);
    ups->RegisterWithSensors();
    upstest::WatchAll(ups.get(), &rig->out);
  }
  void TearDown() override { ups.reset(); }
  std::vector<std::string> Lines(int code) const { return upstest::LinesOf(rig->out, code); }
  // The pointer can be null when no such event was recorded, so a test should first establish that
  // the event exists.
  const Recorded* Last(int code) const { return upstest::LastOf(rig->out, code); }
  // Timers pending with an event of `code`.
  int TimersFor(int code) const {
    int n = 0;
    // The whole list is walked instead of stopping at the first hit, so a timer armed twice shows
    // as 2. The dynamic_cast skips timers of other kinds, and a timer without an event is passed
    // over too.
    for (Node* node = gTimerManager->Timers().Head(); node; node = node->next) {
      auto* t = dynamic_cast<EventTimer*>(static_cast<Timer*>(node->element));
      if (t && t->GetEvent() && t->GetEvent()->GetCode() == code) ++n;
    }
    return n;
  }

  // Members are destroyed in reverse order. The model is given pointers to owner and to the
  // controller in rig, so it must stay declared after both.
  UpdateObj owner;
  std::unique_ptr<UpsRig> rig;
  std::unique_ptr<CorvoUps> ups;
};

// The dates given here are the UTC reading: 1799064000 / 86400 = 20822.5 days, and day 20819 is
// 2027-01-01, so this is noon on January 4. LocalText formats in local time, so the expected texts
// fit when the local zone is UTC.
const time_t kMondayJan4Noon = 1799064000;     // Mon 2027-01-04 12:00
const time_t kMondayJune7Noon = 1812369600;    // Mon 2027-06-07 12:00
const time_t kFridayJan1_0659 = 1798786740;    // Fri 2027-01-01 06:59
const time_t kFridayJan1_0700 = 1798786800;    // Fri 2027-01-01 07:00
const time_t kTuesdayJan12_0900 = 1799744400;  // Tue 2027-01-12 09:00

}  // namespace

// In the first seven days of a month a weekday still to come this week is taken, even if it is not
// the month's first: on Monday June 7, Friday means June 11, although June 4 was the first Friday.
// Otherwise the date is the first such weekday of the next month, so on January 4 a Sunday gives
// February 7 and not January 10.
TEST_F(ManagerTest, CalibrationSchedule) {
  struct Row {
    const char* name;
    time_t now;
    const char* settings;
    const char* expected;
  };
  // The rows at 06:59:00, 07:00:00 and 07:00:30 on January 1 fix the boundary: the exact second
  // still counts as today, thirty seconds later gives February 5. Day names may be in capitals but
  // must be written in full; "Fri" leaves no date and no timer.
  const Row rows[] = {
      {"the weekly step within the first week", kMondayJune7Noon,
       "\n[BatteryCalibration]\n BatteryCalibrationDay = FRIDAY\n", "Fri 2027-06-11 07:00"},
      {"today, before the time", kFridayJan1_0659, "\n[BatteryCalibration]\n BatteryCalibrationDay = Friday\n",
       "Fri 2027-01-01 07:00"},
      {"today at the time: at once", kFridayJan1_0700, "\n[BatteryCalibration]\n BatteryCalibrationDay = Friday\n",
       "Fri 2027-01-01 07:00"},
      {"today, the time passed: next month", kFridayJan1_0700 + 30,
       "\n[BatteryCalibration]\n BatteryCalibrationDay = Friday\n", "Fri 2027-02-05 07:00"},
      {"past the first week", kTuesdayJan12_0900, "\n[BatteryCalibration]\n BatteryCalibrationDay = Monday\n",
       "Mon 2027-02-01 07:00"},
      {"a weekday already past this week", kMondayJan4Noon,
       "\n[BatteryCalibration]\n BatteryCalibrationDay = SUNDAY\n BatteryCalibrationTime = 9:30 PM\n",
       "Sun 2027-02-07 21:30"},
      {"disabled", kMondayJan4Noon, "\n[BatteryCalibration]\n Enabled = NO\n", "none"},
      {"a broken day", kMondayJan4Noon, "\n[BatteryCalibration]\n BatteryCalibrationDay = Fri\n", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(row.now, IniWith(row.settings));
    EXPECT_EQ(LocalText(ups->Calibrations()->CalibrationTime()), row.expected);
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    EXPECT_EQ(TimersFor(uic::kCalibrationCommand), std::string(row.expected) == "none" ? 0 : 1);
  }
}

TEST_F(ManagerTest, ScheduledCalibrationRunsMonthlyAndRecordsWhenItFinishes) {
  Build(kFridayJan1_0659, IniWith("\n[BatteryCalibration]\n BatteryCalibrationDay = Friday\n"));
  // 06:59:00 plus 61 seconds is 07:00:01, just past the scheduled time.
  rig->Tick(61);
  EXPECT_EQ(rig->comm.SetsOf(uic::kCalibrationCommand), (std::vector<std::string>{"322"}));
  EXPECT_EQ(Lines(209), (std::vector<std::string>{"209=322"}));
  EXPECT_TRUE(ups->IsCalibrating());
  // The next one: the first Friday of the next month.
  EXPECT_EQ(LocalText(ups->Calibrations()->CalibrationTime()), "Fri 2027-02-05 07:00");
  EXPECT_EQ(TimersFor(uic::kCalibrationCommand), 1);
  rig->comm.Publish(209, "322");                       // the status byte agrees: nothing new
  // 351 reports a calibration that ran to its end, which is what sets LastCalibrationDate. A
  // stopped one is forwarded as 323 and leaves the date alone.
  rig->comm.Publish(209, "351");
  EXPECT_EQ(Lines(209), (std::vector<std::string>{"209=322", "209=351"}));
  EXPECT_FALSE(ups->IsCalibrating());
  EXPECT_EQ(rig->Cfg("BatteryCalibration", "LastCalibrationDate"), "01/01/27");
}

// The poor line (316) is reported twice, yet the calibration ends once: one 323 event is forwarded
// and one 351, the stop command, goes to the UPS. The status attribute 311, the on-battery value,
// gives the reason. The client's 410 had gone to the UPS as 322.
TEST_F(ManagerTest, ALineFailureStopsTheCalibration) {
  Build(kMondayJan4Noon);
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), ST_OK);
  ASSERT_TRUE(ups->IsCalibrating());
  // During a calibration the line quality tells a real failure.
  rig->comm.Reply(14, "070.0");
  rig->comm.Publish(211, "316");
  rig->comm.Publish(211, "316");
  EXPECT_EQ(Lines(209), (std::vector<std::string>{"209=322", "209=323"}));
  EXPECT_EQ(Last(209)->Attr(uic::kAttrStatus), "311");
  EXPECT_EQ(rig->comm.SetsOf(uic::kCalibrationCommand), (std::vector<std::string>{"322", "351"}));
  EXPECT_FALSE(ups->IsCalibrating());
  EXPECT_TRUE(ups->IsOnBattery());
  // A stopped calibration is no finished one.
  EXPECT_EQ(rig->Cfg("BatteryCalibration", "LastCalibrationDate"), "Unknown");
  // Nor may a new one start on battery.
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), UPS_CALIBRATION_REFUSED);
}

// A start the UPS turns down and a stop the client asks for are both forwarded as 323; the refusal
// carries a status attribute and the requested stop does not. Commands that do not fit the state,
// such as 411 with nothing running, get ST_INVALID and forward nothing, so three events remain at
// the end.
TEST_F(ManagerTest, CalibrationStartAndStopRefusals) {
  Build(kMondayJan4Noon);
  rig->comm.SetStatusFor(uic::kCalibrationCommand, UPS_CALIBRATION_REFUSED);
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), UPS_CALIBRATION_REFUSED);
  // ASSERT rather than EXPECT, because the next line follows the pointer from Last.
  ASSERT_EQ(Lines(209), (std::vector<std::string>{"209=323"}));
  EXPECT_EQ(Last(209)->Attr(uic::kAttrStatus), "20.00");
  rig->comm.SetStatusFor(uic::kCalibrationCommand, 0);
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "411"), ST_INVALID);  // none running
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), ST_OK);
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), ST_INVALID);  // already running
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "999"), ST_INVALID);
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "411"), ST_OK);
  EXPECT_EQ(Lines(209), (std::vector<std::string>{"209=323", "209=322", "209=323"}));
  EXPECT_FALSE(Last(209)->HasAttr(uic::kAttrStatus));
}

// The start date rests on Monday 07:00, already past at noon on Monday January 4, hence February
// 1. Setting 99 (day) or 100 (time) works the date out again at once and keeps the other value.
// Refused texts change nothing: 99 still reads Wednesday after "Someday".
TEST_F(ManagerTest, CalibrationSettings) {
  Build(kMondayJan4Noon);
  EXPECT_EQ(LocalText(ups->Calibrations()->CalibrationTime()), "Mon 2027-02-01 07:00");
  EXPECT_EQ(ups->Set(99, "Wednesday"), ST_OK);
  EXPECT_EQ(LocalText(ups->Calibrations()->CalibrationTime()), "Wed 2027-01-06 07:00");
  EXPECT_EQ(ups->Set(100, "6:15 PM"), ST_OK);
  EXPECT_EQ(LocalText(ups->Calibrations()->CalibrationTime()), "Wed 2027-01-06 18:15");
  EXPECT_EQ(ups->Set(99, "Someday"), ST_INVALID);
  EXPECT_EQ(ups->Set(100, "25:00"), ST_INVALID);
  EXPECT_EQ(ups->Set(102, "NO"), ST_OK);
  EXPECT_EQ(TimersFor(uic::kCalibrationCommand), 0);
  EXPECT_EQ(ups->Set(102, "YES"), ST_OK);
  EXPECT_EQ(TimersFor(uic::kCalibrationCommand), 0);  // until the day or time is set again
  std::string v;
  ups->Get(99, v);
  EXPECT_EQ(v, "Wednesday");
  EXPECT_EQ(ups->Set(126, "12/31/26"), ST_OK);
  ups->Get(126, v);
  EXPECT_EQ(v, "12/31/26");
}

// The firmware text decides whether the model handles calibration: with 6GD the command finds no
// node and a raw 209 is dropped.
TEST_F(ManagerTest, OlderFirmwareHasNoCalibration) {
  Build(kMondayJan4Noon, gktest::TempInstall::kMinimalIni, "6GD");
  EXPECT_EQ(ups->Set(uic::kCalibrationCommand, "410"), ST_NO_NODE);
  rig->comm.Publish(209, "322");
  EXPECT_TRUE(Lines(209).empty());
}

TEST_F(ManagerTest, SelfTestSchedule) {
  struct Row {
    const char* name;
    time_t now;
    const char* settings;
    const char* expected;
    // Whether one kSelfTestSchedule command goes to the UPS at start. It is expected where the
    // daemon has a test date of its own, not for the turn-on or disabled settings.
    bool off_written;
  };
  // Rows that leave out the time or the day get 20:00 and Monday. When today's hour has passed,
  // the test moves by a full period: 9 AM daily becomes tomorrow, 8 AM weekly becomes Monday
  // January 11.
  const Row rows[] = {
      {"daily, later today", kMondayJan4Noon, "\n[SelfTests]\n SelfTestSchedule = Daily\n", "Mon 2027-01-04 20:00",
       true},
      {"daily, passed: tomorrow", kMondayJan4Noon,
       "\n[SelfTests]\n SelfTestSchedule = daily\n SelfTestTime = 9:00 AM\n", "Tue 2027-01-05 09:00", true},
      {"weekly", kMondayJan4Noon, "\n[SelfTests]\n SelfTestSchedule = Weekly\n SelfTestDay = THURSDAY\n",
       "Thu 2027-01-07 20:00", true},
      {"weekly, today passed", kMondayJan4Noon,
       "\n[SelfTests]\n SelfTestSchedule = Weekly\n SelfTestTime = 8:00 AM\n", "Mon 2027-01-11 08:00", true},
      {"at turn on", kMondayJan4Noon, "", "none", false},
      {"disabled", kMondayJan4Noon, "\n[SelfTests]\n SelfTestSchedule = Daily\n EnableSelfTests = NO\n", "none",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(row.now, IniWith(row.settings));
    EXPECT_EQ(LocalText(ups->SelfTests()->TestTime()), row.expected);
    EXPECT_EQ(rig->comm.SetsOf(uic::kSelfTestSchedule).size(), row.off_written ? 1u : 0u);
  }
}

// From 12:00:00 the client's test runs to 12:00:08 and the scheduled one starts at 12:01:00. The
// clock stands at 12:01:03 when the result arrives, and the last eight seconds carry it past the
// end at 12:01:08. Initiator 347 marks the client's test, 348 the scheduled one.
TEST_F(ManagerTest, ScheduledSelfTestRunsAndTheNextIsArmedOnce) {
  Build(kMondayJan4Noon, IniWith("\n[SelfTests]\n SelfTestSchedule = Daily\n SelfTestTime = 12:01 PM\n"));
  // A client test meanwhile must not leave a second timer.
  EXPECT_EQ(ups->Set(409, ""), ST_OK);
  rig->Tick(8);
  EXPECT_EQ(TimersFor(409), 1);
  EXPECT_EQ(Last(208)->Attr(uic::kAttrInitiator), "347");
  rig->Tick(55);
  EXPECT_EQ(Lines(208), (std::vector<std::string>{"208=335", "208=336", "208=335"}));
  rig->comm.Publish(41, "314");
  rig->Tick(8);
  EXPECT_EQ(Last(41)->Attr(uic::kAttrInitiator), "348");
  EXPECT_EQ(Last(208)->Attr(uic::kAttrInitiator), "349");  // the result came first
  EXPECT_EQ(Last(208)->Attr(41), "314");
  EXPECT_EQ(TimersFor(409), 1);
  EXPECT_EQ(LocalText(ups->SelfTests()->TestTime()), "Tue 2027-01-05 12:01");
  EXPECT_EQ(rig->Cfg("SelfTests", "LastSelfTestResult"), "Failed");
  EXPECT_EQ(rig->Cfg("SelfTests", "LastSelfTestDay"), "01/04/27");
  std::string v;
  ups->Get(41, v);
  EXPECT_EQ(v, "314");
  ups->Get(39, v);
  EXPECT_EQ(v, "01/04/27");
}

// Value 380 does not count as a result: the configuration stays at Unknown and the end event still
// carries initiator 347. After a real result, as in the scheduled test above, the end event
// carries 349.
TEST_F(ManagerTest, NoResultIsForwardedButNotRecorded) {
  Build(kMondayJan4Noon);
  EXPECT_EQ(ups->Set(409, ""), ST_OK);
  rig->comm.Publish(41, "380");
  EXPECT_EQ(Last(41)->Attr(uic::kAttrInitiator), "347");
  EXPECT_EQ(rig->Cfg("SelfTests", "LastSelfTestResult"), "Unknown");
  rig->Tick(8);
  EXPECT_EQ(Last(208)->Attr(uic::kAttrInitiator), "347");
}

TEST_F(ManagerTest, DisablingCancelsTheScheduledTest) {
  Build(kMondayJan4Noon, IniWith("\n[SelfTests]\n SelfTestSchedule = Daily\n SelfTestTime = 12:01 PM\n"));
  EXPECT_EQ(ups->Set(38, "NO"), ST_OK);
  // These two minutes pass 12:01, so a timer left behind would show as a 208 event.
  rig->Tick(120);
  EXPECT_TRUE(Lines(208).empty());
  std::string v;
  ups->Get(38, v);
  EXPECT_EQ(v, "No");
  EXPECT_EQ(ups->Set(38, "Weekly"), ST_OK);
  ups->Get(38, v);
  EXPECT_EQ(v, "Weekly");
  EXPECT_EQ(ups->Set(36, "Tuesday"), ST_OK);
  EXPECT_EQ(ups->Set(413, ""), ST_OK);
  EXPECT_EQ(LocalText(ups->SelfTests()->TestTime()), "Tue 2027-01-05 12:01");
  EXPECT_EQ(ups->Set(36, "Tue"), ST_INVALID);
}

// At 70 V the failure is not held, so the model is on battery when 12:01 comes. That day's test is
// dropped with a message, and one timer for the next day takes its place.
TEST_F(ManagerTest, AScheduledSelfTestOnBatteryIsPutOff) {
  Build(kMondayJan4Noon, IniWith("\n[SelfTests]\n SelfTestSchedule = Daily\n SelfTestTime = 12:01 PM\n"));
  rig->comm.Reply(14, "070.0");
  rig->comm.Publish(202, "311");
  ASSERT_TRUE(ups->IsOnBattery());
  testing::internal::CaptureStderr();
  rig->Tick(61);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Scheduled self test not started"), std::string::npos) << err;
  EXPECT_TRUE(Lines(208).empty());
  EXPECT_TRUE(rig->comm.SetsOf(409).empty());
  rig->Tick(61);
  EXPECT_EQ(LocalText(ups->SelfTests()->TestTime()), "Tue 2027-01-05 12:01");
  EXPECT_EQ(TimersFor(409), 1);
}

// Against 120 V the limits are 0.7 * 120 = 84 and 0.69 * 120 = 82.8; 83.5 lies between them and
// passes none of the three tests. The 82.8f row depends on float arithmetic: 0.69f * 120.0f rounds
// to the same float as 82.8f, so the limit itself counts as low, while in double the product would
// fall just below it.
TEST_F(ManagerTest, VoltageTestsInSinglePrecision) {
  struct Row {
    float v;
    bool near_normal, within, low;
  };
  const Row rows[] = {
      {84.0f, true, true, false}, {83.5f, false, false, false}, {80.0f, false, false, true},
      {120.0f, true, true, false}, {120.5f, true, false, false}, {82.8f, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    EXPECT_EQ(VoltageManager::NearNormal(row.v, 120.0f), row.near_normal);
    EXPECT_EQ(VoltageManager::WithinRated(row.v, 120.0f), row.within);
    EXPECT_EQ(VoltageManager::Low(row.v, 120.0f), row.low);
  }
  // A missing reading or rating must not pass as near normal, or a real failure could be held
  // back.
  EXPECT_FALSE(VoltageManager::NearNormal(VoltageOf(""), 120.0f));
  EXPECT_FALSE(VoltageManager::NearNormal(100.0f, VoltageOf(nullptr)));
}

// 118 V would be near normal against a 115 or 120 V rating and the failure would be held. Without
// a rating there is nothing to compare with, and cause 359 replaces the UPS's own 356.
TEST_F(ManagerTest, WithoutARatedVoltageAFailureIsForwardedAtOnce) {
  // Voltage letter J on older firmware has no rated output voltage.
  Build(kMondayJan4Noon, gktest::TempInstall::kMinimalIni, "6GJ");
  float r;
  EXPECT_FALSE(ups->Voltages()->RatedVoltage(r));
  rig->comm.Reply(3, "356");
  rig->comm.Reply(14, "118.0");
  rig->comm.Publish(202, "311");
  ASSERT_NE(Last(202), nullptr);
  EXPECT_EQ(Last(202)->Attr(3), "359");
}

TEST_F(ManagerTest, ReplacementDate) {
  // Older firmware: the date lives in the configuration only.
  Build(kMondayJan4Noon, gktest::TempInstall::kMinimalIni, "6CD");
  std::string v;
  ups->Get(24, v);
  EXPECT_EQ(v, "N/A");
  EXPECT_EQ(ups->Set(24, "03/15/26"), ST_OK);
  ups->Get(24, v);
  EXPECT_EQ(v, "03/15/26");
  EXPECT_TRUE(rig->comm.SetsOf(24).empty());
  EXPECT_EQ(rig->Cfg("Ups", "BatteryReplacementDate"), "03/15/26");
  // The age limit keeps the value read at start.
  EXPECT_EQ(ups->Set(66, "3"), ST_OK);
  ups->Get(66, v);
  EXPECT_EQ(v, "1");

  // Newer firmware: the UPS keeps it; a refusal is reported.
  Build(kMondayJan4Noon);
  ups->Get(24, v);
  EXPECT_EQ(v, "01/01/26");
  EXPECT_EQ(ups->Set(24, "03/15/26"), ST_OK);
  EXPECT_EQ(rig->comm.SetsOf(24), (std::vector<std::string>{"03/15/26"}));
  rig->comm.SetStatusFor(24, UPS_NOT_CONFIRMED);
  EXPECT_EQ(ups->Set(24, "04/01/26"), UPS_NOT_CONFIRMED);
  // If stored, the line break in this value would open a new section in the configuration. The
  // checks below find the last accepted date in both the model and the configuration.
  EXPECT_EQ(ups->Set(24, "05/01/26\n[Security]"), UPS_NOT_CONFIRMED);
  // What the UPS refused is stored nowhere.
  ups->Get(24, v);
  EXPECT_EQ(v, "03/15/26");
  EXPECT_EQ(rig->Cfg("Ups", "BatteryReplacementDate"), "03/15/26");
}

// The limits are formatted with two decimals, while code 5 returns the text 024 unformatted. The
// rating cannot be set.
TEST_F(ManagerTest, BatteryVoltageLimitsFollowTheRatedVoltage) {
  Build(kMondayJan4Noon);
  std::string v;
  ups->Get(42, v);
  EXPECT_EQ(v, "18.00");  // 24 * 0.75
  ups->Get(43, v);
  EXPECT_EQ(v, "30.00");  // 24 * 1.25
  ups->Get(5, v);
  EXPECT_EQ(v, "024");
  EXPECT_EQ(ups->Set(5, "048"), UPS_NOT_SUPPORTED);
}
