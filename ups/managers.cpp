#include "ups/managers.h"

#include <cmath>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "common/errlog.h"
#include "common/event.h"
#include "common/numtext.h"
#include "common/utils.h"
#include "ups/contacts.h"
#include "ups/sensorenv.h"

namespace {

// Configuration items of the schedules and the battery.
constexpr CfgCode kCfgSelfTestsEnabled = Cfg(24);
constexpr CfgCode kCfgSelfTestSchedule = Cfg(25);
constexpr CfgCode kCfgSelfTestDay = Cfg(26);
constexpr CfgCode kCfgSelfTestTime = Cfg(27);
constexpr CfgCode kCfgLastSelfTestResult = Cfg(29);
constexpr CfgCode kCfgLastSelfTestDay = Cfg(30);
constexpr CfgCode kCfgLastCalibrationDate = Cfg(92);
constexpr CfgCode kCfgCalibrationDay = Cfg(94);
constexpr CfgCode kCfgCalibrationEnabled = Cfg(95);
constexpr CfgCode kCfgCalibrationTime = Cfg(155);
constexpr CfgCode kCfgReplacementDate = Cfg(156);
constexpr CfgCode kCfgBatteryAgeLimit = Cfg(157);

// After a scheduled self-test the UPS could not take, the schedule is
// computed again this many seconds later.
constexpr int kRescheduleSeconds = 60;

// Compares the decimal text exactly, so "07" does not match 7; a null text matches nothing.
bool Is(const char* text, int code) { return text && std::to_string(code) == text; }

// These two let callers use a null sensor like a real one that has no such item. Member functions
// must write ::Get and ::Set to reach them, because the members of the same name hide them.
int Get(Sensor* s, int code, std::string& value) { return IsNullSensor(s) ? ST_NO_NODE : s->Get(code, value); }
int Set(Sensor* s, int code, const char* value) { return IsNullSensor(s) ? ST_NO_NODE : s->Set(code, value); }

// Building a std::string from a null pointer is undefined, so null becomes the empty text.
std::string Text(const char* value) { return value ? value : ""; }

void Log(const char* message) { LogError(message, "managers", 0, false); }

}  // namespace

// NAN stands for no number: null, empty or text that does not start with one. Text after the
// number is ignored, so "12.5V" gives 12.5.
float VoltageOf(const char* text) {
  if (!text || !*text) return NAN;
  char* end = nullptr;
  float v = std::strtof(text, &end);
  return end == text ? NAN : v;
}

// ---- SelfTestManager

SelfTestManager::SelfTestManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw)
    : Device(owner, comm), ups_(owner) {
  // The sensors must exist before the subscriptions and before Schedule() at the end, which may
  // already write to schedule_.
  result_ = new SelfTestResultSensor(this, comm);
  // Older firmware gets the shared null sensor, so schedule_ can be passed around without being
  // null. The cast gives both branches the same type.
  schedule_ = fw.HasNewerSensors() ? static_cast<Sensor*>(new SelfTestScheduleSensor(this, comm)) : NullSensor();
  test_ = new SelfTestSensor(this, comm);
  upsenv::CfgGet(kCfgLastSelfTestDay, last_day_);
  std::string result;
  upsenv::CfgGet(kCfgLastSelfTestResult, result);
  // The configuration keeps the result as a word and last_result_ keeps it as a code. A word
  // without a code, or none at all, becomes "Unknown".
  if (ResultTextToCode(result.c_str(), last_result_) != ST_OK) last_result_ = "Unknown";
  Watch(owner, uic::kSelfTestCommand);
  Watch(owner, uic::kLightsTest);
  result_->Register(uic::kSelfTestResult, this);
  test_->Register(uic::kSelfTest, this);
  Schedule();
}

SelfTestManager::~SelfTestManager() {
  // The timer goes first, since its event is addressed to this object and to sensors about to be
  // deleted.
  upsenv::KillTimer(test_timer_);
  delete test_;
  DropSensor(schedule_);
  delete result_;
}

// The match is exact, including case. On an unknown word code is left as it was, which the
// constructor relies on before it puts in its own text.
int SelfTestManager::ResultTextToCode(const char* text, std::string& code) {
  if (!text) return ST_NO_VALUE;
  if (std::strcmp(text, "Passed") == 0) {
    code = "313";
  } else if (std::strcmp(text, "Failed") == 0) {
    code = "314";
  } else if (std::strcmp(text, "Invalid") == 0) {
    code = "315";
  } else {
    return ST_INVALID;
  }
  return ST_OK;
}

// Runs the other way for storing. "Unknown" has no code in ResultTextToCode(), so after a restart
// it ends up as "Unknown" again.
const char* SelfTestManager::ResultCodeToText(int code) {
  switch (code) {
    case uvc::kTestPassed: return "Passed";
    case uvc::kTestFailed: return "Failed";
    case uvc::kTestInvalid: return "Invalid";
    default: return "Unknown";
  }
}

// Passes the question up to the owner. With an owner that is no Device the answer is ST_OK and out
// is untouched.
int SelfTestManager::FindAllowedValues(int code, std::string& out) {
  auto* owner = dynamic_cast<Device*>(GetOwner());
  return owner ? owner->FindAllowedValues(code, out) : ST_OK;
}

int SelfTestManager::GetRaw(int code, std::string& value) {
  if (code == uic::kSelfTestSchedule) return IsNullSensor(schedule_) ? UPS_NOT_SUPPORTED : schedule_->GetValue(value);
  if (code == uic::kSelfTestResult) return result_->GetValue(value);
  return ST_NO_NODE;
}

// Memory and configuration are written together, so item 39 gives the same day before and after a
// restart.
void SelfTestManager::RecordDay() {
  last_day_ = upsenv::TodayText();
  upsenv::CfgSet(kCfgLastSelfTestDay, last_day_);
}

// Dropping the old timer first means repeated calls leave at most one pending, and a test_time_ of
// 0 means none is planned. For a daily or weekly plan with a valid time, the daemon starts the
// tests itself and sets the UPS's own schedule to OFF so the two do not both run. With older
// firmware that write meets the null sensor and has no effect.
void SelfTestManager::Schedule() {
  upsenv::KillTimer(test_timer_);
  test_time_ = 0;
  std::string enabled, when_text, kind, day;
  upsenv::CfgGet(kCfgSelfTestsEnabled, enabled);
  if (!upsenv::BeginsWithY(enabled)) return;
  upsenv::CfgGet(kCfgSelfTestTime, when_text);
  upsenv::CfgGet(kCfgSelfTestSchedule, kind);
  time_t when = 0;
  // The first letter is enough to tell the plans apart: "Daily" gives 'D', "Weekly" gives 'W', and
  // "At turn on" falls through to the return.
  char letter = kind.empty() ? '\0' : kind[0];
  if (letter == 'D' || letter == 'd') {
    when = upsenv::NextDailyTime(when_text, 0);
  } else if (letter == 'W' || letter == 'w') {
    upsenv::CfgGet(kCfgSelfTestDay, day);
    when = upsenv::NextWeeklyTime(day, when_text);
  } else {
    return;  // "At turn on": the UPS's own tests stay as they are
  }
  if (!when) {
    Log("Unable to schedule self test: invalid self test day or time");
    return;
  }
  ::Set(schedule_, uic::kSelfTestSchedule, "OFF");
  // This event comes back to Update() when the timer fires. That path, not Set(), is what marks a
  // test as started by the schedule.
  Event e(uic::kSelfTestCommand, uic::kSelfTestCommand);
  if (ScheduleManager::CheckConflict(&e, when) == UPS_SCHEDULE_CONFLICT) Log("Unable to schedule self test due to schedule conflict");
  test_timer_ = upsenv::ArmTimerAt(when, &e, this);
  test_time_ = when;
}

// Shared by the schedule and by clients. The refusal has its own status so that Update() can tell
// it from a failed write to the sensor.
int SelfTestManager::StartSelfTest() {
  if ((test_flags_ & ufl::kLightsTest) || ups_->IsOnBattery() || ups_->IsLineFailHeld()) return UPS_SELFTEST_REFUSED;
  return test_->Set(uic::kSelfTestCommand, "");
}

int SelfTestManager::Update(Event* event) {
  const char* value = event->GetValue();
  switch (event->GetCode()) {
    case uic::kLightsTest:
      if (Is(value, uvc::kLightsTest)) {
        test_flags_ |= ufl::kLightsTest;
      } else {
        test_flags_ &= ~ufl::kLightsTest;
      }
      return ST_OK;
    case uic::kSelfTestCommand:
      // The timer has already fired, so its number is forgotten and not killed later.
      test_timer_ = 0;
      test_time_ = 0;
      // Set before the start so that events arising from the test carry the right initiator. A
      // refusal puts it back to the UPS.
      initiator_ = uvc::kInitSchedule;
      if (StartSelfTest() == UPS_SELFTEST_REFUSED) {
        Log("Scheduled self test not started: the UPS cannot take one now");
        initiator_ = uvc::kInitUps;
        // The retry event does not start a test. After the delay it runs Schedule(), which works
        // out the next planned moment from the configuration.
        Event again(uic::kReschedule, uic::kReschedule);
        test_timer_ = upsenv::ArmTimer(kRescheduleSeconds, &again, this);
      }
      return ST_OK;
    case uic::kReschedule:
      test_timer_ = 0;
      Schedule();
      return ST_OK;
    case uic::kSelfTestResult: {
      // A new event is built so that the initiator can travel with the result to this manager's
      // listeners.
      Event e(uic::kSelfTestResult, value ? value : "");
      e.AddAttribute(uic::kAttrInitiator, initiator_);
      UpdateObj::Update(&e);
      // "No result" is passed on but not recorded: the day, the last result and the initiator stay
      // until a real result comes. After that the initiator returns to the UPS, so a later test
      // nobody asked for is not credited to a client or the schedule.
      if (!Is(value, uvc::kNoResult)) {
        RecordDay();
        last_result_ = Text(value);
        upsenv::CfgSet(kCfgLastSelfTestResult, ResultCodeToText(std::atoi(last_result_.c_str())));
        initiator_ = uvc::kInitUps;
      }
      return ST_OK;
    }
    case uic::kSelfTest:
      if (Is(value, uvc::kSelfTestStarted)) return UpdateObj::Update(event);
      if (Is(value, uvc::kSelfTestEnded)) {
        RecordDay();
        // The attributes must be on the event before it is passed on, or the listeners would not
        // see the result and initiator.
        event->AddAttribute(uic::kSelfTestResult, result_->ValueText().c_str());
        event->AddAttribute(uic::kAttrInitiator, initiator_);
        UpdateObj::Update(event);
        // The finished test may have been started by hand, so the plan is computed afresh; the old
        // timer is dropped in the process.
        Schedule();
      }
      return ST_OK;
    default:
      return ST_OK;
  }
}

int SelfTestManager::Get(int code, std::string& value) {
  switch (code) {
    case uic::kSelfTestSchedule: return ::Get(schedule_, code, value);
    case 36: upsenv::CfgGet(kCfgSelfTestDay, value); return ST_OK;
    case 37: upsenv::CfgGet(kCfgSelfTestTime, value); return ST_OK;
    case 38: {
      std::string enabled;
      upsenv::CfgGet(kCfgSelfTestsEnabled, enabled);
      // One item stands for two settings: with tests enabled the answer is the plan, such as
      // "Daily", otherwise the stored "No".
      if (upsenv::BeginsWithY(enabled)) {
        upsenv::CfgGet(kCfgSelfTestSchedule, value);
      } else {
        value = enabled;
      }
      return ST_OK;
    }
    case 39: value = last_day_; return ST_OK;
    case 41: value = last_result_; return ST_OK;
    default: return ST_NO_NODE;
  }
}

int SelfTestManager::Set(int code, const char* value) {
  switch (code) {
    case uic::kSelfTestSchedule: return ::Set(schedule_, code, value);
    // The day is checked before it is stored, so a bad one leaves the old plan running. After a
    // good one the pending timer is dropped, and a Set() of kReschedule or the end of a self-test
    // arms it from the new settings.
    case 36: {
      if (upsenv::WeekdayOf(Text(value)) < 0) return ST_INVALID;
      int st = upsenv::CfgSet(kCfgSelfTestDay, Text(value));
      upsenv::KillTimer(test_timer_);
      return st;
    }
    case 37: {
      if (!upsenv::TodayAt(Text(value))) return ST_INVALID;
      int st = upsenv::CfgSet(kCfgSelfTestTime, Text(value));
      upsenv::KillTimer(test_timer_);
      return st;
    }
    case 38: {
      int st;
      if (!upsenv::IsOneOf(Text(value), {"No", "At turn on", "Daily", "Weekly"})) return ST_INVALID;
      if (upsenv::SameWord(Text(value), "NO")) {
        st = upsenv::CfgSet(kCfgSelfTestsEnabled, "No");
      } else {
        // The plan is written only if enabling succeeded, and the first error is what the client
        // gets.
        st = upsenv::CfgSet(kCfgSelfTestsEnabled, "Yes");
        if (st == ST_OK) st = upsenv::CfgSet(kCfgSelfTestSchedule, Text(value));
      }
      upsenv::KillTimer(test_timer_);
      return st;
    }
    case uic::kSelfTestCommand:
      initiator_ = uvc::kInitClient;
      return StartSelfTest();
    case uic::kReschedule:
      Schedule();
      return ST_OK;
    default:
      return ST_NO_NODE;
  }
}

// ---- DeepDischargeTestManager

DeepDischargeTestManager::DeepDischargeTestManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw)
    : Device(owner, comm) {
  // With older firmware there is no calibration sensor, so each use of sensor_ must be guarded.
  if (fw.HasNewerSensors()) sensor_ = new BatteryCalibrationTestSensor(this, comm);
  Watch(owner, uic::kLineCondition);
  if (sensor_) sensor_->Register(uic::kCalibration, this);
  Schedule();
}

DeepDischargeTestManager::~DeepDischargeTestManager() {
  CancelTimer();
  delete sensor_;
}

// Timer and time are cleared as a pair, so calibration_time_ never names a moment whose timer was
// cancelled here.
void DeepDischargeTestManager::CancelTimer() {
  upsenv::KillTimer(calibration_timer_);
  calibration_time_ = 0;
}

namespace {

// The same weekday and time of day `weeks` later on the local calendar.
time_t WeeksLater(time_t t, int weeks) {
  struct tm tm;
  localtime_r(&t, &tm);
  tm.tm_mday += 7 * weeks;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int DayOfMonth(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  return tm.tm_mday;
}

}  // namespace

void DeepDischargeTestManager::Schedule(bool after_last) {
  CancelTimer();
  std::string enabled, day, when_text;
  upsenv::CfgGet(kCfgCalibrationEnabled, enabled);
  if (!upsenv::BeginsWithY(enabled)) return;
  upsenv::CfgGet(kCfgCalibrationDay, day);
  upsenv::CfgGet(kCfgCalibrationTime, when_text);
  int target = upsenv::WeekdayOf(day);
  time_t today_at = upsenv::TodayAt(when_text);
  // Both settings are needed: an unknown weekday shows as a negative number and an unusable time
  // as 0. Nothing is armed then.
  if (target < 0 || !today_at) {
    Log("Unable to schedule run time calibration test: invalid calibration day or time");
    return;
  }
  int w = upsenv::TodayWeekday();
  int d = upsenv::TodayMonthDay();
  time_t when;
  if (w < target && d <= 7) {
    when = upsenv::NextWeeklyTime(day, when_text);
  } else if (w != target || d > 7) {
    when = upsenv::NextMonthlyTime(day, when_text);
  } else {
    // Today is the chosen weekday and lies in the first seven days, so today's moment still counts
    // if it is ahead; otherwise the monthly search takes over.
    when = today_at > upsenv::Now() ? today_at : upsenv::NextMonthlyTime(day, when_text);
  }
  // After a calibration's moment, that moment is no next one: the first
  // such weekday of a later month is.
  while (when && after_last && when <= upsenv::Now()) {
    // The step comes before the test because the start itself lies in the first seven days and has
    // to be left. From the 4th it goes to the 11th, 18th and 25th, then to the 1st or 2nd after a
    // month of 31 or 30 days, and stops there.
    do {
      when = WeeksLater(when, 1);
    } while (DayOfMonth(when) > 7);
  }
  if (!when) return;
  // The start value matters: Update() hands this same event to the sensor when the timer fires.
  Event e(uic::kCalibrationCommand, uvc::kCalibrationStart);
  if (ScheduleManager::CheckConflict(&e, when) == UPS_SCHEDULE_CONFLICT)
    Log("Unable to schedule run time calibration test due to schedule conflict");
  calibration_timer_ = upsenv::ArmTimerAt(when, &e, this);
  calibration_time_ = when;
}

// Whatever a case does, the event is passed on to this manager's own listeners at the end, so the
// cases leave with break and not with a return.
int DeepDischargeTestManager::Update(Event* event) {
  const char* value = event->GetValue();
  switch (event->GetCode()) {
    case uic::kCalibration:
      if (Is(value, uvc::kCalibrating)) {
        calibration_flags_ |= ufl::kCalibrating;
      } else {
        // Only a calibration that ran to its end counts as done.
        if (Is(value, uvc::kCalibrationFinished)) upsenv::CfgSet(kCfgLastCalibrationDate, upsenv::TodayText());
        calibration_flags_ &= ~ufl::kCalibrating;
      }
      break;
    case uic::kCalibrationCommand:
      calibration_timer_ = 0;
      calibration_time_ = 0;
      // Without a sensor there is nothing to start, and the break also skips planning another
      // month.
      if (!sensor_) break;
      if (calibration_flags_ & ufl::kOnBattery) {
        // A deep discharge now would drain the battery the host runs on.
        Log("Scheduled run time calibration not started: the UPS is on battery");
      } else {
        sensor_->Update(event);
      }
      // Monthly: the next month's first such weekday.
      Schedule(true);
      break;
    case uic::kLineCondition:
      if (Is(value, uvc::kLineFail)) {
        // A running calibration is stopped when the line fails, since it would go on draining the
        // battery that now carries the load. The reason is set before the stop is written so that
        // it is already in place when the sensor acts on it. The calibrating flag is left alone
        // here and follows the sensor's own event.
        if ((calibration_flags_ & ufl::kCalibrating) && sensor_) {
          sensor_->SetAbortReason(2);
          sensor_->Write(std::to_string(uvc::kCalibrationStop).c_str());
        }
        calibration_flags_ |= ufl::kOnBattery;
      } else {
        // Any line condition other than a failure counts as being back on line power.
        calibration_flags_ &= ~ufl::kOnBattery;
      }
      break;
    default:
      break;
  }
  return UpdateObj::Update(event);
}

int DeepDischargeTestManager::Get(int code, std::string& value) {
  switch (code) {
    case 99: upsenv::CfgGet(kCfgCalibrationDay, value); return ST_OK;
    case 100: upsenv::CfgGet(kCfgCalibrationTime, value); return ST_OK;
    case 102: upsenv::CfgGet(kCfgCalibrationEnabled, value); return ST_OK;
    case 126: upsenv::CfgGet(kCfgLastCalibrationDate, value); return ST_OK;
    // Codes not kept in the configuration belong to the calibration sensor, which may be absent.
    default: return sensor_ ? sensor_->Get(code, value) : ST_NO_NODE;
  }
}

int DeepDischargeTestManager::Set(int code, const char* value) {
  switch (code) {
    // Unlike the self-test day, a new calibration day takes effect at once, because Schedule()
    // replaces the pending timer.
    case 99: {
      if (upsenv::WeekdayOf(Text(value)) < 0) return ST_INVALID;
      int st = upsenv::CfgSet(kCfgCalibrationDay, Text(value));
      Schedule();
      return st;
    }
    case 100: {
      if (!upsenv::TodayAt(Text(value))) return ST_INVALID;
      int st = upsenv::CfgSet(kCfgCalibrationTime, Text(value));
      Schedule();
      return st;
    }
    case 102: {
      if (!upsenv::IsOneOf(Text(value), {"Yes", "No"})) return ST_INVALID;
      int st = upsenv::CfgSet(kCfgCalibrationEnabled, Text(value));
      CancelTimer();
      return st;
    }
    case 126:
      return upsenv::CfgSet(kCfgLastCalibrationDate, Text(value));
    case uic::kCalibrationCommand:
      if (!sensor_) return ST_NO_NODE;
      // Only a start is refused on battery; a stop must still get through.
      if (Is(value, uvc::kCalibrationStart) && (calibration_flags_ & ufl::kOnBattery)) return UPS_CALIBRATION_REFUSED;
      return sensor_->Set(code, value);
    default:
      return ST_NO_NODE;
  }
}

// ---- BatteryReplacementManager

BatteryReplacementManager::BatteryReplacementManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw)
    : Device(owner, comm) {
  if (fw.HasNewerSensors()) {
    // With newer firmware the UPS itself holds the date and the sensor fetches it; otherwise the
    // configuration is the only source. Either way replacement_date_ keeps the copy that Get()
    // answers from.
    date_ = new BatteryReplacementDateSensor(this, comm);
    date_->Get(uic::kReplacementDate, replacement_date_);
  } else {
    date_ = NullSensor();
    upsenv::CfgGet(kCfgReplacementDate, replacement_date_);
  }
  // The range is the one Set() accepts for item 66, so both ways in follow the same limits.
  age_limit_ = std::to_string(upsenv::CfgWhole(kCfgBatteryAgeLimit, 1, 600));
  replace_ = new ReplaceBatterySensor(this, comm);
  replace_->Register(uic::kReplaceBattery, this);
}

BatteryReplacementManager::~BatteryReplacementManager() {
  upsenv::KillTimer(reminder_timer_);
  delete replace_;
  DropSensor(date_);
}

int BatteryReplacementManager::FindAllowedValues(int code, std::string& out) {
  auto* owner = dynamic_cast<Device*>(GetOwner());
  return owner ? owner->FindAllowedValues(code, out) : ST_OK;
}

int BatteryReplacementManager::Update(Event* event) {
  if (event->GetCode() == uic::kReplaceBattery && Is(event->GetValue(), uvc::kReplaceBattery)) reminder_timer_ = 0;
  return UpdateObj::Update(event);
}

int BatteryReplacementManager::Get(int code, std::string& value) {
  switch (code) {
    case uic::kReplacementDate: value = replacement_date_; return ST_OK;
    case 66: value = age_limit_; return ST_OK;
    // The lights test is not known here, so the question goes to the owner.
    case uic::kLightsTest: return GetOwner() ? GetOwner()->Get(code, value) : ST_NO_NODE;
    default: return ST_NO_NODE;
  }
}

int BatteryReplacementManager::Set(int code, const char* value) {
  switch (code) {
    case uic::kReplacementDate: {
      const std::string text = Text(value);
      // The UPS is written first, and memory and configuration follow only if it agreed, which
      // keeps the three in step. With older firmware there is no date sensor and this step counts
      // as done.
      int ups = IsNullSensor(date_) ? ST_OK : date_->Set(code, text.c_str());
      // A date the UPS refused to store is stored nowhere.
      if (ups != ST_OK) return ups;
      replacement_date_ = text;
      return upsenv::CfgSet(kCfgReplacementDate, text);
    }
    case 66: {
      long months;  // a battery's life: up to fifty years
      // The number is used only for the range check; what gets stored is the client's text without
      // its blanks.
      if (!ParseWholeNumber(Text(value), 1, 600, &months)) return ST_INVALID;
      return upsenv::CfgSet(kCfgBatteryAgeLimit, TrimBlanks(Text(value)));
    }
    default:
      return ST_NO_NODE;
  }
}

// ---- BatteryVoltageManager

BatteryVoltageManager::BatteryVoltageManager(Ups* owner, UpdateObj* comm) : Device(owner, comm) {
  rated_ = new RatedBatteryVoltageSensor(this, comm);
  voltage_ = new BatteryVoltageSensor(this, comm);
}

BatteryVoltageManager::~BatteryVoltageManager() {
  delete voltage_;
  delete rated_;
}

namespace {
// Translates the battery's threshold items into the codes the voltage sensor uses for them. 0
// means the item is none of these, and the callers' if tests depend on that.
int BatteryPseudo(int code) {
  switch (code) {
    case 42: return uic::kLowThreshold;
    case 43: return uic::kHighThreshold;
    case 44: return uic::kLowEnabled;
    case 45: return uic::kHighEnabled;
    default: return 0;
  }
}
}  // namespace

int BatteryVoltageManager::Get(int code, std::string& value) {
  if (code == uic::kRatedBatteryVoltage) return rated_->Get(code, value);
  if (code == uic::kBatteryVoltage) return voltage_->Get(code, value);
  if (int p = BatteryPseudo(code)) return voltage_->Get(p, value);
  return ST_NO_NODE;
}

int BatteryVoltageManager::Set(int code, const char* value) {
  if (code == uic::kRatedBatteryVoltage) return rated_->Set(code, value);
  if (code == uic::kBatteryVoltage) return voltage_->Set(code, value);
  if (int p = BatteryPseudo(code)) return voltage_->Set(p, value);
  return ST_NO_NODE;
}

// Takes the value held by the sensor through GetValue() and not its Get() answer. The threshold
// items have no raw form.
int BatteryVoltageManager::GetRaw(int code, std::string& value) {
  if (code == uic::kRatedBatteryVoltage) return rated_->GetValue(value);
  if (code == uic::kBatteryVoltage) return voltage_->GetValue(value);
  return ST_NO_NODE;
}

// ---- VoltageManager

VoltageManager::VoltageManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw) : Device(owner, comm) {
  // Decides for the whole object whether the rated and transfer voltages are the kind that can be
  // written. SetEepromWritable() relies on the same flag, so it must match the sensors created
  // below.
  eeprom_ = fw.HasNewerSensors();
  if (eeprom_) {
    rated_ = new SmartRatedOutputVoltageSensor(this, comm, fw);
  } else {
    rated_ = new RatedOutputVoltageSensor(this, comm, fw);
  }
  max_ = new MaxLineVoltageSensor(this, comm);
  max_->Register(uic::kMaxLineVoltage, this);
  min_ = new MinLineVoltageSensor(this, comm);
  min_->Register(uic::kMinLineVoltage, this);
  line_ = new LineVoltageSensor(this, comm);
  output_ = new OutputVoltageSensor(this, comm);
  if (eeprom_) {
    high_ = new HighTransferVoltageSensor(this, comm, fw);
    low_ = new LowTransferVoltageSensor(this, comm, fw);
  } else {
    high_ = new SimpleHighTransferVoltageSensor(this, comm, fw);
    low_ = new SimpleLowTransferVoltageSensor(this, comm, fw);
  }
}

VoltageManager::~VoltageManager() {
  // The exact reverse of the order of creation. Deleting through Sensor* works because Sensor's
  // destructor is virtual.
  for (Sensor* s : {low_, high_, output_, line_, min_, max_, rated_}) delete s;
}

int VoltageManager::FindAllowedValues(int code, std::string& out) {
  auto* owner = dynamic_cast<Device*>(GetOwner());
  return owner ? owner->FindAllowedValues(code, out) : ST_OK;
}

int VoltageManager::Get(int code, std::string& value) {
  switch (code) {
    case uic::kLineVoltage: return line_->Get(code, value);
    case uic::kMaxLineVoltage: return max_->Get(code, value);
    case uic::kMinLineVoltage: return min_->Get(code, value);
    case uic::kOutputVoltage: return output_->Get(code, value);
    case uic::kHighTransfer: return high_->Get(code, value);
    case uic::kLowTransfer: return low_->Get(code, value);
    case uic::kRatedOutputVoltage: return rated_->Get(code, value);
    // Items 82 to 84 ask three different sensors the same question, so the item number picks the
    // sensor and the code passed on is the common one.
    case 82: return rated_->Get(uic::kAllowedValues, value);
    case 83: return high_->Get(uic::kAllowedValues, value);
    case 84: return low_->Get(uic::kAllowedValues, value);
    default: return ST_NO_NODE;
  }
}

// Only the rated and the two transfer voltages can be set; the measured ones answer as if the item
// did not exist.
int VoltageManager::Set(int code, const char* value) {
  switch (code) {
    case uic::kHighTransfer: return high_->Set(code, value);
    case uic::kLowTransfer: return low_->Set(code, value);
    case uic::kRatedOutputVoltage: return rated_->Set(code, value);
    default: return ST_NO_NODE;
  }
}

int VoltageManager::GetRaw(int code, std::string& value) {
  switch (code) {
    case uic::kLineVoltage: return line_->GetValue(value);
    case uic::kMaxLineVoltage: return max_->GetValue(value);
    case uic::kMinLineVoltage: return min_->GetValue(value);
    case uic::kOutputVoltage: return output_->GetValue(value);
    case uic::kRatedOutputVoltage: return rated_->GetValue(value);
    default: return ST_NO_NODE;
  }
}

int VoltageManager::RefreshLineVoltage(std::string* value) { return line_->Refresh(value); }

void VoltageManager::AnnounceConditions() {
  for (Sensor* s : {line_, output_, max_, min_}) s->Announce();
}

void BatteryVoltageManager::AnnounceConditions() { voltage_->Announce(); }

// A sensor without a value is passed on as null and becomes NAN, so a missing and an unreadable
// rating both give false. rated is written either way.
bool VoltageManager::RatedVoltage(float& rated) {
  rated = VoltageOf(rated_->HasValue() ? rated_->ValueText().c_str() : nullptr);
  return !std::isnan(rated);
}

// Without a rated voltage there is nothing to compare with, and this and the next two answer
// false. A false is therefore no proof of the opposite: IsLow() also says false when the rating is
// unknown.
bool VoltageManager::IsNearNormal(const char* voltage) {
  float r;
  return RatedVoltage(r) && NearNormal(VoltageOf(voltage), r);
}

bool VoltageManager::IsWithinRated(const char* voltage) {
  float r;
  return RatedVoltage(r) && WithinRated(VoltageOf(voltage), r);
}

bool VoltageManager::IsLow(const char* voltage) {
  float r;
  return RatedVoltage(r) && Low(VoltageOf(voltage), r);
}

// Switches the three EEPROM-backed sensors together. With older firmware the simple sensors are in
// their place and keep their own setting.
void VoltageManager::SetEepromWritable(bool writable) {
  if (!eeprom_) return;
  for (Sensor* s : {rated_, high_, low_}) s->SetSettable(writable ? 1 : 0);
}
