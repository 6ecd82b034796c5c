/*
 * Turns what the communication controller reports into checked sensor values, and commands written
 * to a sensor into requests to the controller. Set-up generally runs in a fixed order: first the
 * initial state, limits or allowed list, then a read where one is wanted, then the registration
 * for events. Events enter through Update, where several sensors drop or rewrite them before
 * observers see them. Timed commands announce their start and arm a timer whose event returns to
 * the same sensor as the end notice. The line filter combines controller signals with calibration,
 * self-test and simulation notices from its owner.
 */
#include "ups/sensors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/errlog.h"
#include "common/event.h"
#include "ups/sensorenv.h"

namespace {

// Configuration item [Ups] AutoUpsRebootEnabled.
constexpr CfgCode kCfgAutoReboot = Cfg(139);
// Configuration items of the battery voltage enables.
constexpr CfgCode kCfgBatteryHighEnabled = Cfg(160);
constexpr CfgCode kCfgBatteryLowEnabled = Cfg(161);

// The text is exactly the decimal code.
bool IsText(const char* text, int code) { return text && std::to_string(code) == text; }

// Compares texts, not numbers: "0333" is not 333, and the empty text left by a failed read equals
// no code.
bool Equals(const std::string& s, int code) { return s == std::to_string(code); }

// Text without a leading number gives 0, which for a register means that no bit is set.
int ToInt(const std::string& s) { return std::atoi(s.c_str()); }

}  // namespace

// ---- state sensors

WatchedStateSensor::WatchedStateSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable, int initial,
                                       bool read)
    : StateSensor(owner, comm, item, settable) {
  // The state is set before the read and the registration, so that neither meets a sensor without
  // one.
  SetInitialState(initial);
  if (read) Refresh();
  Watch(comm, item);
}

int DipSwitchPositionSensor::IsSwitchOff(int n) const {
  // Switches count from 1, so switch n is bit n-1: with the value 5 (binary 101) switches 1 and 3
  // are on and 2 is off. A missing value or a number outside 1 to 31 reads as off, and the range
  // keeps the shift within an int.
  if (!HasValue() || n < 1 || n > 31) return 1;
  int v = std::atoi(ValueText().c_str());
  return (v & (1 << (n - 1))) ? 0 : 1;
}

int ReplaceBatterySensor::Update(Event* event) {
  const char* value = event->GetValue();
  int st = Validate(event->GetCode(), value);
  if (st != ST_OK) return st;
  if (IsText(value, uvc::kReplaceBattery)) {
    std::string lights;
    if (GetOwner()) GetOwner()->Get(uic::kLightsTest, lights);
    // A replace-battery signal during a lights test is dropped before it is stored. The same
    // signal after the test therefore still counts as a change.
    if (Equals(lights, uvc::kLightsTest)) return ST_OK;
  } else if (!IsText(value, uvc::kBatteryGood)) {
    return ST_OK;
  }
  // Validation was done above, so the value is stored here and the event goes straight to the
  // observers.
  SetValue(value);
  return UpdateObj::Update(event);
}

// ---- calibration

BatteryCalibrationTestSensor::BatteryCalibrationTestSensor(UpdateObj* owner, UpdateObj* comm)
    : StateSensor(owner, comm, uic::kCalibrationCommand, 1) {
  // Validate lets a start through only from the finished state, so without this the first
  // calibration would be refused.
  SetInitialState(uvc::kCalibrationFinished);
  Watch(comm, uic::kCalibration);
}

int BatteryCalibrationTestSensor::Update(Event* event) {
  // An event with the command code is a request, not a report: its value must be 410 or 411, as in
  // a direct write.
  if (event->GetCode() == uic::kCalibrationCommand) return Write(event->GetValue());
  return Sensor::Update(event);
}

int BatteryCalibrationTestSensor::Validate(int code, const char* text) {
  if (code != uic::kCalibrationCommand) return StateSensor::Validate(code, text);
  // For the command code just two moves are valid, finished to calibrating and back. A second
  // start while 322 is stored is ST_INVALID.
  if (IsText(text, uvc::kCalibrating) && Equals(ValueText(), uvc::kCalibrationFinished)) return ST_OK;
  if (IsText(text, uvc::kCalibrationFinished) && Equals(ValueText(), uvc::kCalibrating)) return ST_OK;
  return ST_INVALID;
}

int BatteryCalibrationTestSensor::Write(const char* text) {
  bool start = IsText(text, uvc::kCalibrationStart);
  bool stop = IsText(text, uvc::kCalibrationStop);
  if (!start && !stop) return ST_INVALID;
  // The base class gets the state the command leads to, not the command: 410 becomes "322" and 411
  // becomes "351". Validate above expects these states.
  std::string wanted = std::to_string(start ? uvc::kCalibrating : uvc::kCalibrationFinished);
  int st = Sensor::Write(wanted.c_str());
  if (start && st == ST_OK) {
    Event e(uic::kCalibration, uvc::kCalibrating);
    Post(&e);
  } else if (start && st != ST_INVALID && st != ST_UNCHANGED) {
    // A start that failed on the way is announced as stopped, with the status attached, so
    // observers do not wait for it. A refused or unchanged request started nothing and stays
    // silent.
    Event e(uic::kCalibration, uvc::kCalibrationStopped);
    e.AddAttribute(uic::kAttrStatus, static_cast<double>(st));
    Post(&e);
  } else if (stop && st == ST_OK) {
    Event e(uic::kCalibration, uvc::kCalibrationStopped);
    // Reason 2 marks the stop as caused by a line failure. The reason is cleared afterwards so
    // that the next stop does not carry it too.
    if (abort_reason_ == 2) e.AddAttribute(uic::kAttrStatus, std::to_string(uvc::kLineFail).c_str());
    abort_reason_ = 0;
    Post(&e);
  }
  return st;
}

// ---- lights test

LightsTestSensor::LightsTestSensor(UpdateObj* owner, UpdateObj* comm)
    : StateSensor(owner, comm, uic::kLightsTest, 1) {
  SetInitialState(uvc::kLightsTestEnded);
}

// The timer holds this sensor as its target, so it must be cancelled before the sensor goes.
LightsTestSensor::~LightsTestSensor() { upsenv::KillTimer(end_timer_); }

int LightsTestSensor::Write(const char* text) {
  if (!text || std::atoi(text) != uic::kLightsTest) return ST_INVALID;
  int st = Sensor::Write(std::to_string(uvc::kLightsTest).c_str());
  // The command also goes directly to the controller. This second status is the answer only when
  // the base write reports "unchanged", which happens when a test is already running.
  int again = GetComm() ? GetComm()->Set(uic::kLightsTest, text) : UPS_NOT_SUPPORTED;
  Event start(uic::kLightsTest, uvc::kLightsTest);
  Update(&start);
  // Cancelling the earlier timer makes a repeated test run its full time; otherwise the first end
  // event would cut it short.
  upsenv::KillTimer(end_timer_);
  Event end(uic::kLightsTest, uvc::kLightsTestEnded);
  end_timer_ = upsenv::ArmTimer(kDurationSeconds, &end, this);
  // A test already running (36) is not an error; a refused command is.
  return st == ST_UNCHANGED ? again : st;
}

int LightsTestSensor::Update(Event* event) {
  if (event->GetCode() == uic::kLightsTest && IsText(event->GetValue(), uvc::kLightsTestEnded)) {
    // The timer has fired, so its id is forgotten; a later KillTimer must not use it.
    end_timer_ = 0;
    // Back to idle, so that the replace-battery signal is heard again and
    // the next test sends its command.
    SetInitialState(uvc::kLightsTestEnded);
  }
  return UpdateObj::Update(event);
}

// ---- the line filter

UtilityLineConditionSensor::UtilityLineConditionSensor(UpdateObj* owner, UpdateObj* comm)
    : StateSensor(owner, comm, uic::kLineCondition, 0) {
  SetInitialState(uvc::kLineGood);
  Watch(comm, uic::kLineCondition);
  // Calibration, simulation and self-test notices come from the owner, not the controller. They
  // set the flags by which Validate judges the line signals.
  Watch(owner, uic::kCalibration);
  Watch(owner, uic::kSimulatePowerFail);
  Watch(owner, uic::kSelfTest);
}

// A failed read answers false for good and poor alike, so callers treat it as no evidence either
// way.
bool UtilityLineConditionSensor::LineQualityIs(int quality) {
  std::string q;
  return ReadComm(uic::kLineQuality, q) == ST_OK && Equals(q, quality);
}

int UtilityLineConditionSensor::Update(Event* event) {
  const char* value = event->GetValue();
  switch (event->GetCode()) {
    case uic::kCalibration:
      // During a run-time calibration the UPS runs on battery on purpose:
      // the line quality tells whether the line is there. The line signals
      // stay watched (they come with the status byte, whose poll carries the
      // other UPS states, the end of the calibration among them) but do not
      // count meanwhile.
      if (IsText(value, uvc::kCalibrating)) {
        // The flag pairs one registration with one removal, even if the calibration notice is
        // repeated.
        if (!calibrating_) {
          Watch(GetComm(), uic::kLineQuality);
          calibrating_ = 1;
        }
      } else if (IsText(value, uvc::kCalibrationStopped) || IsText(value, uvc::kCalibrationAborted) ||
                 IsText(value, uvc::kCalibrationFinished)) {
        if (calibrating_) {
          Unwatch(GetComm(), uic::kLineQuality);
          calibrating_ = 0;
        }
      }
      return ST_OK;
    case uic::kSimulatePowerFail:
      if (IsText(value, uvc::kSimFail)) owner_flags_ |= ufl::kSimulatedFailure;
      if (IsText(value, uvc::kSimFailEnded)) owner_flags_ &= ~ufl::kSimulatedFailure;
      return ST_OK;
    case uic::kSelfTest:
      if (IsText(value, uvc::kSelfTestStarted)) owner_flags_ |= ufl::kSelfTest;
      if (IsText(value, uvc::kSelfTestEnded)) owner_flags_ &= ~ufl::kSelfTest;
      return ST_OK;
    case uic::kLineCondition:
      if (calibrating_) return ST_OK;
      return Sensor::Update(event);
    case uic::kLineQuality: {
      if (!calibrating_) return ST_OK;
      int target = 0;
      if (IsText(value, uvc::kLinePoor)) {
        // It takes two poor reports in a row to call the line failed: the first is only
        // remembered, and a good one in between starts the count again. Poor, poor gives 311;
        // poor, good, poor gives no failure.
        if (poor_line_count_ == 0) {
          poor_line_count_ = 1;
          return ST_OK;
        }
        target = uvc::kLineFail;
      } else if (IsText(value, uvc::kLineQualityGood)) {
        poor_line_count_ = 0;
        target = uvc::kLineGood;
      } else {
        return ST_OK;
      }
      if (Equals(ValueText(), target)) return ST_OK;
      // The result is stored and sent on as an ordinary line condition event, so observers need
      // not know that it came from the line quality. It bypasses Update, which drops line
      // condition events during a calibration.
      SetInitialState(target);
      Event e(uic::kLineCondition, target);
      return UpdateObj::Update(&e);
    }
    default:
      return ST_OK;
  }
}

int UtilityLineConditionSensor::Validate(int code, const char* text) {
  if (code != uic::kLineCondition) return ST_NO_NODE;
  if (owner_flags_ & ufl::kSelfTest) return UPS_SELFTEST_RUNNING;
  if (IsText(text, uvc::kLineFail)) {
    bool simple = GetOwner() && GetOwner()->ClassId() == 4;
    // The spike check is skipped for an owner of class 4, during a calibration and during a
    // simulated power failure.
    if (!simple && !calibrating_ && !(owner_flags_ & ufl::kSimulatedFailure)) {
      std::string cause;
      // A transfer the UPS put down to a spike while the line reads good is
      // no failure; the line quality is asked a second time before deciding.
      if (ReadComm(uic::kTransferCause, cause) == ST_OK && Equals(cause, uvc::kCauseSpike)) {
        if (LineQualityIs(uvc::kLineQualityGood) || LineQualityIs(uvc::kLineQualityGood)) return ST_INVALID;
      }
    }
    // The owner's flags are asked afresh here; if they cannot be read, the lights test does not
    // stand in the way.
    std::string flags;
    if (GetOwner() && GetOwner()->Get(uic::kUpsState, flags) == ST_OK &&
        (std::strtoul(flags.c_str(), nullptr, 10) & ufl::kLightsTest))
      return ST_INVALID;
  } else if (IsText(text, uvc::kLineGood)) {
    // The poor count is cleared even when the event is refused just below.
    poor_line_count_ = 0;
    // A return of the line is not believed while the quality still reads poor. An unreadable
    // quality lets it pass.
    if (LineQualityIs(uvc::kLinePoor)) return ST_INVALID;
  } else {
    return ST_INVALID;
  }
  // The base check comes last and refuses a repeat of the stored state, so observers hear changes
  // only.
  return StateSensor::Validate(code, text);
}

// ---- bypass

BypassModeSensor::BypassModeSensor(UpdateObj* owner, UpdateObj* comm) : StateSensor(owner, comm, uic::kBypass, 1) {
  SetInitialState(uvc::kOffBypass);
  Watch(comm, uic::kBypass);
  Watch(comm, uic::kStateRegister);
}

int BypassModeSensor::Update(Event* event) {
  // State register events, which this sensor also watches, end here; Get reads that register
  // itself.
  if (event->GetCode() != uic::kBypass) return ST_OK;
  const char* value = event->GetValue();
  if (IsText(value, uvc::kOffBypass)) {
    // Leaving bypass resets the check, so the next bypass gets its own pause.
    cause_checked_ = 0;
    bypass_cause_ = 0;
  } else if (IsText(value, uvc::kOnBypass)) {
    const char* cause = event->GetAttribute(uic::kAttrBypassCause);
    bypass_cause_ = cause ? std::atoi(cause) : 0;
    if (bypass_cause_ == 109) {
      // The wait before the register is read happens once per bypass, since it blocks the whole
      // daemon; repeated events read at once.
      if (!cause_checked_) {
        cause_checked_ = 1;
        upsenv::Pause(3);
      }
      std::string trip1;
      // Bit 0 of the register replaces cause 109 with 113, in the event itself so that observers
      // see it. A register text of "17" (0x11) has the bit set; "16" leaves 109.
      if (ReadComm(uic::kTrip1Register, trip1) == ST_OK && (ToInt(trip1) & 0x01)) {
        event->SetAttribute(uic::kAttrBypassCause, 113);
        bypass_cause_ = 113;
      }
    }
  }
  return Sensor::Update(event);
}

int BypassModeSensor::Get(int code, std::string& value) {
  if (code != uic::kBypass) return Sensor::Get(code, value);
  // The answer is worked out from three registers now, not taken from the stored value. Any masked
  // bit means on bypass: a state register of "8" gives 8 & 0x28 = 8, so 369. A register that
  // cannot be read adds no bits, so if all three fail the answer is off bypass, still with ST_OK.
  std::string state, trip, trip1;
  int on = 0;
  if (ReadComm(uic::kStateRegister, state) == ST_OK) on |= ToInt(state) & 0x28;
  if (ReadComm(uic::kTripRegister, trip) == ST_OK) on |= ToInt(trip) & 0xA0;
  if (ReadComm(uic::kTrip1Register, trip1) == ST_OK) on |= ToInt(trip1) & 0x19;
  value = std::to_string(on ? uvc::kOnBypass : uvc::kOffBypass);
  return ST_OK;
}

int BypassModeSensor::Write(const char* text) {
  if (!IsText(text, uvc::kLeaveBypass) && !IsText(text, uvc::kGoToBypass)) return ST_INVALID;
  return Sensor::Write(text);
}

// ---- threshold sensors

WatchedThresholdSensor::WatchedThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item)
    : ThresholdSensor(owner, comm, item, 0) {}

// The derived constructors call this from their own bodies. A call from the base constructor would
// not reach their overrides of LoadThresholds. Limits are loaded before the read because storing a
// value checks it against them.
void WatchedThresholdSensor::SetUp(bool load_thresholds, bool read) {
  if (load_thresholds) LoadThresholds();
  if (read) Refresh();
  Watch(GetComm(), GetItem());
}

MaxLineVoltageSensor::MaxLineVoltageSensor(UpdateObj* owner, UpdateObj* comm)
    : WatchedThresholdSensor(owner, comm, uic::kMaxLineVoltage) {
  SetUp(true, true);
}

int MaxLineVoltageSensor::Validate(int, const char* text) {
  // The comparison is exact, so "no" in small letters passes, and so does a null text.
  return text && std::strcmp(text, "NO") == 0 ? ST_INVALID : ST_OK;
}

MinLineVoltageSensor::MinLineVoltageSensor(UpdateObj* owner, UpdateObj* comm)
    : WatchedThresholdSensor(owner, comm, uic::kMinLineVoltage) {
  SetUp(true, true);
}

int MinLineVoltageSensor::Validate(int, const char* text) {
  return text && std::strcmp(text, "NO") == 0 ? ST_INVALID : ST_OK;
}

BatteryVoltageSensor::BatteryVoltageSensor(UpdateObj* owner, UpdateObj* comm)
    : WatchedThresholdSensor(owner, comm, uic::kBatteryVoltage) {
  SetUp(true, true);
}

int BatteryVoltageSensor::LoadThresholds() {
  std::string rated;
  if (GetOwner()) GetOwner()->Get(uic::kRatedBatteryVoltage, rated);
  // The limits are 75 and 125 percent of the rated voltage, cut to whole volts: 24 gives 18 and
  // 30, 27 gives 20 and 33. The owner must already know the rating, since without it both limits
  // become 0.
  int r = ToInt(rated);
  SetLimits(static_cast<float>(static_cast<int>(r * 0.75)), static_cast<float>(static_cast<int>(r * 1.25)));
  std::string low, high;
  upsenv::CfgGet(kCfgBatteryLowEnabled, low);
  upsenv::CfgGet(kCfgBatteryHighEnabled, high);
  SetEnables(upsenv::SameWord(low, "YES") ? 1 : 0, upsenv::SameWord(high, "YES") ? 1 : 0);
  return ST_OK;
}

AccessoryThresholdSensor::AccessoryThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item)
    : WatchedThresholdSensor(owner, comm, item) {}

int AccessoryThresholdSensor::Validate(int code, const char* text) {
  if (code != GetItem()) return ST_NO_NODE;
  if (!text || !*text) return ST_INVALID;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // Text after the number is tolerated, so "45.5%" passes, while "0", "100" and a text without a
  // number are refused.
  if (end == text || v < 1 || v > 99) return ST_INVALID;
  return ST_OK;
}

SUpsTemperatureSensor::SUpsTemperatureSensor(UpdateObj* owner, UpdateObj* comm)
    : AccessoryThresholdSensor(owner, comm, uic::kAmbientTemperature) {
  // Nothing is read during set-up, so the first value has to arrive by an event.
  SetUp(true, false);
}

SUpsHumiditySensor::SUpsHumiditySensor(UpdateObj* owner, UpdateObj* comm)
    : AccessoryThresholdSensor(owner, comm, uic::kHumidity) {
  SetUp(true, false);
}

// ---- EEPROM sensors

BatteryReplacementDateSensor::BatteryReplacementDateSensor(UpdateObj* owner, UpdateObj* comm)
    : EepromSensor(owner, comm, uic::kReplacementDate) {
  Refresh();
}

UpsIdSensor::UpsIdSensor(UpdateObj* owner, UpdateObj* comm) : EepromSensor(owner, comm, uic::kUpsId) {
  Refresh();
}

std::string UniqueListEntries(const std::string& list) {
  std::vector<std::string> seen;
  std::stringstream in(list);
  std::string item, out;
  while (std::getline(in, item, ',')) {
    bool dup = false;
    // Entries are compared as exact text and the first of each is kept in its place: "A,H,A,M"
    // becomes "A,H,M", but "2" and "02" both stay.
    for (const std::string& s : seen) dup = dup || s == item;
    if (dup) continue;
    seen.push_back(item);
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

RunTimeAfterLowBatterySensor::RunTimeAfterLowBatterySensor(UpdateObj* owner, UpdateObj* comm)
    : EepromChoiceSensor(owner, comm, uic::kRunTimeAfterLowBattery) {
  // The UPS shows this setting as two characters, so the list holds them as
  // the UPS shows them (a value stepped to must compare equal).
  if (LoadAllowedValues() != ST_OK) SetAllowedValues("NO,02,05,08");
  // The list must be in place first, because Validate accepts a value by looking it up there.
  FinishSetUp();
}

UpsSensitivitySensor::UpsSensitivitySensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw)
    : EepromChoiceSensor(owner, comm, uic::kSensitivity) {
  // ST_DEFAULT_USED means that neither the ini file nor the UPS supplied a list. Just then may the
  // built-in values replace it; a list from either source stays untouched.
  if (LoadAllowedValues() == ST_DEFAULT_USED) {
    SetAllowedValues(UniqueListEntries(AllowedValues() ? AllowedValues() : "").c_str());
    if (fw.IsTessel()) SetAllowedValues("A,H,M,L");
  }
  FinishSetUp();
}

HighTransferVoltageSensor::HighTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw)
    : EepromChoiceSensor(owner, comm, uic::kHighTransfer) {
  if (LoadAllowedValues() == ST_DEFAULT_USED) {
    switch (fw.Voltage()) {
      case 'A': SetAllowedValues("108,110,112,114"); break;
      case 'M': SetAllowedValues(fw.IsTessel() ? "240,244,248,252" : "224,229,234,239"); break;
      case 'I': SetAllowedValues("253,264,271,280"); break;
      default: break;  // D and J keep the default
    }
  }
  FinishSetUp();
}

LowTransferVoltageSensor::LowTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw)
    : EepromChoiceSensor(owner, comm, uic::kLowTransfer) {
  if (LoadAllowedValues() == ST_DEFAULT_USED) {
    switch (fw.Voltage()) {
      case 'A':
        // The firmware letter picks the list by its order in the alphabet: up to 'S' the first,
        // 'T' its own, anything later the last. 'U', for example, allows 081, 085, 090 and 092.
        if (fw.Letter() <= 'S') {
          SetAllowedValues("081,083,085,087");
        } else if (fw.Letter() == 'T') {
          SetAllowedValues("081,083,087,090");
        } else {
          SetAllowedValues("081,085,090,092");
        }
        break;
      case 'M': SetAllowedValues(fw.IsTessel() ? "156" : "168,172,177,182"); break;
      case 'I': SetAllowedValues("188,196,204,208"); break;
      default: break;
    }
  }
  FinishSetUp();
}

SmartRatedOutputVoltageSensor::SmartRatedOutputVoltageSensor(UpdateObj* owner, UpdateObj* comm,
                                                             const FirmwareText& fw)
    : EepromChoiceSensor(owner, comm, uic::kRatedOutputVoltage) {
  if (LoadAllowedValues() == ST_DEFAULT_USED) {
    switch (fw.Voltage()) {
      case 'A': SetAllowedValues("100"); break;
      case 'M': SetAllowedValues("208"); break;
      case 'I': SetAllowedValues("225,230,240,220"); break;
      case 'J': SetAllowedValues("200"); break;
      default: break;
    }
  }
  FinishSetUp();
}

// ---- plain sensors

PlainSensor::PlainSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable, bool read, bool watch)
    : Sensor(owner, comm, item, settable) {
  // As this runs in a constructor, the call reaches this class's Refresh and not an override in a
  // derived class.
  if (read) Refresh();
  if (watch) Watch(comm, item);
}

CopyrightSensor::CopyrightSensor(UpdateObj* owner, UpdateObj* comm) : Sensor(owner, comm, uic::kCopyright, 0) {
  // Only a reply that is not our identity marks a stranger, which ends the
  // daemon. A read that fails (no reply in time, a garbled line) is asked
  // again; a UPS that still does not answer is a communication problem,
  // which the link reports, not a reason to stop protecting the host.
  int st = ST_OK;
  for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
    st = Refresh();
    // A good reply and a foreign one are both final; other failures use up the remaining attempts.
    if (st == ST_OK || st == UPS_IDENTITY_MISMATCH) break;
  }
  if (st == UPS_IDENTITY_MISMATCH) {
    // A constructor cannot return a status, so the mismatch is left in the object for its creator
    // to check.
    SetStatus(UPS_IDENTITY_MISMATCH);
  } else if (st != ST_OK) {
    LogError("The UPS did not answer its identity check; going on without it", "sensors", 0, false);
  }
}

NumberBatteryPacksSensor::NumberBatteryPacksSensor(UpdateObj* owner, UpdateObj* comm)
    : Sensor(owner, comm, uic::kPackCount, 0) {
  Watch(comm, uic::kPackCount);
}

int NumberBatteryPacksSensor::SetValue(const char* text) {
  if (!text) return ST_OK;
  char* end = nullptr;
  long now = std::strtol(text, &end, 10);
  // A text that does not begin with a number is stored as it is, without a notice.
  if (end == text) return Sensor::SetValue(text);
  // -1 stands for "not known yet". A first count of 3 is therefore no addition, while a first
  // count of 0 is reported as a removal. From 0 to 2 reports an addition, and 3 to 2 reports
  // nothing.
  long before = HasValue() ? std::atol(ValueText().c_str()) : -1;
  if (now == 0 && before != 0) {
    Event e(uic::kPacks, uvc::kPacksRemoved);
    Post(&e);
  } else if (now != 0 && before == 0) {
    Event e(uic::kPacks, uvc::kPacksAdded);
    Post(&e);
  }
  // Stored after the notices, so an observer that asks during one still finds the old count.
  return Sensor::SetValue(text);
}

UpsModelSensor::UpsModelSensor(UpdateObj* owner, UpdateObj* comm, FirmwareRevSensor* firmware)
    : Sensor(owner, comm, uic::kUpsModel, 0) {
  std::string from_ups;
  if (firmware && firmware->Get(uic::kModelNameFromUps, from_ups) == ST_OK && upsenv::SameWord(from_ups, "yes"))
    Refresh();
  // Covers both a model read that brought nothing and a UPS that was not asked.
  if (ValueText().empty() && firmware) {
    std::string name;
    firmware->Get(uic::kModelNameConfig, name);
    SetValue(name.c_str());
  }
}

RatedBatteryVoltageSensor::RatedBatteryVoltageSensor(UpdateObj* owner, UpdateObj* comm)
    : Sensor(owner, comm, uic::kRatedBatteryVoltage, 0) {
  std::string v;
  // The value is stored only after a successful read; after a failed one the sensor has none.
  if (ReadComm(uic::kRatedBatteryVoltage, v) == ST_OK) SetValue(v.c_str());
}

FixedValueSensor::FixedValueSensor(UpdateObj* owner, UpdateObj* comm, int item, const char* fixed)
    : Sensor(owner, comm, item, 0), fixed_(fixed) {
  Refresh();
}

int FixedValueSensor::Refresh(std::string* out) {
  // The UPS is not asked. Without a fixed text nothing is stored and the caller gets "", but the
  // status is still ST_OK.
  if (fixed_.Get()) SetValue(fixed_.Get());
  if (out) *out = fixed_.Str();
  return ST_OK;
}

namespace {
// The texts are given in the order D, A, I, M. For the rated output voltage, letter 'I' picks
// "220"; a null answer leaves the sensor without a value.
const char* ByVoltage(const FirmwareText& fw, const char* d, const char* a, const char* i, const char* m) {
  switch (fw.Voltage()) {
    case 'D': return d;
    case 'A': return a;
    case 'I': return i;
    case 'M': return m;
    default: return nullptr;  // J and unknown letters have none
  }
}
}  // namespace

RatedOutputVoltageSensor::RatedOutputVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw)
    : FixedValueSensor(owner, comm, uic::kRatedOutputVoltage, ByVoltage(fw, "115", "100", "220", "208")) {}

SimpleHighTransferVoltageSensor::SimpleHighTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm,
                                                                 const FirmwareText& fw)
    : FixedValueSensor(owner, comm, uic::kHighTransfer, ByVoltage(fw, "132", "110", "253", "229")) {}

SimpleLowTransferVoltageSensor::SimpleLowTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm,
                                                               const FirmwareText& fw)
    : FixedValueSensor(owner, comm, uic::kLowTransfer, ByVoltage(fw, "103", "85", "196", "177")) {}

// ---- timed commands

TimedCommandSensor::TimedCommandSensor(UpdateObj* owner, UpdateObj* comm, int item, int event_code, int start,
                                       int end, int seconds)
    : Sensor(owner, comm, item, 1), event_code_(event_code), start_(start), end_(end), seconds_(seconds) {}

// Without this a pending end event would be delivered to a sensor that no longer exists.
TimedCommandSensor::~TimedCommandSensor() { upsenv::KillTimer(end_timer_); }

void TimedCommandSensor::ArmEnd() {
  // A repeated command restarts the full time instead of leaving two end events under way.
  upsenv::KillTimer(end_timer_);
  Event e(event_code_, end_);
  end_timer_ = upsenv::ArmTimer(seconds_, &e, this);
}

void TimedCommandSensor::NoteEnd(Event* event) {
  // Code and value must both match, because the start event has the same code and must not clear
  // the running timer.
  if (event->GetCode() == event_code_ && IsText(event->GetValue(), end_)) end_timer_ = 0;
}

SelfTestSensor::SelfTestSensor(UpdateObj* owner, UpdateObj* comm)
    : TimedCommandSensor(owner, comm, uic::kSelfTestCommand, uic::kSelfTest, uvc::kSelfTestStarted,
                         uvc::kSelfTestEnded, kDurationSeconds) {}

int SelfTestSensor::Write(const char* text) {
  int st = Sensor::Write(text);
  // The start notice and the timer follow whatever the write answered; the caller learns of a
  // failure from the status.
  Event e(event_code_, start_);
  Post(&e);
  ArmEnd();
  return st;
}

int SelfTestSensor::Update(Event* event) {
  NoteEnd(event);
  return UpdateObj::Update(event);
}

UpsSimulatePowerFailSensor::UpsSimulatePowerFailSensor(UpdateObj* owner, UpdateObj* comm)
    : TimedCommandSensor(owner, comm, uic::kSimulatePowerFail, uic::kSimulatePowerFail, uvc::kSimFail,
                         uvc::kSimFailEnded, kDurationSeconds) {}

int UpsSimulatePowerFailSensor::Write(const char* text) {
  Event e(event_code_, start_);
  // The start event goes out before the command, so an observer such as the line filter can set
  // its simulation flag before the UPS reports the failure.
  Update(&e);
  int st = GetComm() ? GetComm()->Set(uic::kSimulatePowerFail, text) : UPS_NOT_SUPPORTED;
  ArmEnd();
  return st;
}

int UpsSimulatePowerFailSensor::Update(Event* event) {
  NoteEnd(event);
  return Sensor::Update(event);
}

// ---- turn-off and sleep

TurnOffUpsOnBatterySensor::TurnOffUpsOnBatterySensor(UpdateObj* owner, UpdateObj* comm)
    : Sensor(owner, comm, uic::kTurnOffOnBattery, 1) {}

int TurnOffUpsOnBatterySensor::Write(const char*) {
  if (!GetComm()) return UPS_NOT_SUPPORTED;
  std::string reboot;
  // The setting is read at the time of the write, so a change counts from the next command on. The
  // text passed in is not used.
  upsenv::CfgGet(kCfgAutoReboot, reboot);
  return GetComm()->Set(upsenv::BeginsWithY(reboot) ? uic::kTurnOffOnBattery : uic::kTurnOffWithDelay, nullptr);
}

PutUpsToSleepSensor::PutUpsToSleepSensor(UpdateObj* owner, UpdateObj* comm) : Sensor(owner, comm, uic::kSleep, 1) {}

std::string SleepArgument(const char* seconds) {
  unsigned long s = seconds ? std::strtoul(seconds, nullptr, 10) : 0;
  // The UPS gets the time in units of 360 seconds, a tenth of an hour, as three digits. 3600
  // seconds gives "010", 359 gives "000", and anything from 359640 seconds up gives "999".
  unsigned long n = s / 360;
  if (n > 999) n = 999;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03lu", n);
  return buf;
}

int PutUpsToSleepSensor::Write(const char* text) {
  // Refused here because SleepArgument would turn a null text into "000" and the command would
  // still be sent.
  if (!text) return ST_NO_VALUE;
  if (!GetComm()) return UPS_NOT_SUPPORTED;
  return GetComm()->Set(uic::kSleep, SleepArgument(text).c_str());
}
