/*
 * Keeps the latest text of each UPS reading or setting and moves it between the UPS object, the
 * configuration and the listeners. A reading comes in by Update or Refresh, passes the virtual
 * Validate and is then stored by the virtual SetValue, so the derived sensors change the outcome
 * by overriding these two. A change asked by a client goes through Set to Write, which stores the
 * text after the UPS has accepted it. Threshold sensors post events when a stored value crosses a
 * limit, and EEPROM choice sensors need their list of allowed values loaded before FinishSetUp.
 * Two tables keyed by class identifier give the configuration sections and the threshold items.
 */
#include "ups/sensor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/errlog.h"
#include "common/event.h"
#include "common/numtext.h"
#include "common/utils.h"
#include "ups/device.h"
#include "ups/sensorenv.h"

namespace {

struct SectionRow {
  int class_id;
  const char* section;
};

// Searched in this order; the first row with the identifier wins.
const SectionRow kSections[] = {
    {1, "AbnormalConditionSensor"},
    {2, "AlarmDelaySensor"},
    {5, "BatteryCalibrationTestSensor"},
    {6, "BatteryCapacitySensor"},
    {7, "BatteryConditionSensor"},
    {9, "BatteryReplacementDateSensor"},
    {11, "BatteryVoltageSensor"},
    {18, "CommunicationStateSensor"},
    {19, "CopyrightSensor"},
    {23, "DipSwitchPositionSensor"},
    {41, "FirmwareRevSensor"},
    {42, "FrequencySensor"},
    {43, "HighTransferVoltageSensor"},
    {49, "LineVoltageSensor"},
    {51, "LightsTestSensor"},
    {52, "LowBatteryDurationSensor"},
    {53, "LowTransferVoltageSensor"},
    {54, "ManufactureDateSensor"},
    {55, "MaxLineVoltageSensor"},
    {58, "MinLineVoltageSensor"},
    {59, "MinReturnCapacitySensor"},
    {64, "OutputVoltageSensor"},
    {65, "OverloadSensor"},
    {77, "RatedBatteryVoltageSensor"},
    {78, "ReplaceBatterySensor"},
    {80, "RatedLineVoltageSensor"},
    {81, "RatedOutputVoltageSensor"},
    {82, "RunTimeRemainingSensor"},
    {87, "SelfTestResultSensor"},
    {88, "SelfTestScheduleSensor"},
    {91, "ShutdownDelaySensor"},
    {94, "VoltliftSensor"},
    {103, "TurnOffWithDelaySensor"},
    {107, "TransferCauseSensor"},
    {108, "TripRegisterSensor"},
    {110, "TurnOnDelaySensor"},
    {111, "TurnOffUpsOnBatterySensor"},
    {112, "UtilityLineConditionSensor"},
    {113, "UnsupportedSensor"},
    {116, "PutUpsToSleepSensor"},
    {117, "UpsBatteryTypeSensor"},
    {118, "UpsIdSensor"},
    {119, "UpsLoadSensor"},
    {120, "UpsSensitivitySensor"},
    {121, "UpsSerialNumberSensor"},
    {122, "UpsSimulatePowerFailSensor"},
    {123, "UpsTemperatureSensor"},
    {126, "TurnOffDelaySensor"},
    {127, "SelfTestSensor"},
    {136, "AmbientTemperatureSensor"},
    {137, "HumiditySensor"},
    {138, "ContactSensor"},
    {147, "NumberBatteryPacksSensor"},
    {148, "NumberBadBatteriesSensor"},
    {149, "StateRegisterSensor"},
    {150, "FanFailureSensor"},
    {151, "BatteryChargerSensor"},
    {152, "OverTempFaultSensor"},
    {154, "BypassModeSensor"},
    {156, "BypassRelayFailedSensor"},
    {157, "BypassPowerSupplyFaultSensor"},
    {163, "SupsFirmwareRevSensor"},
    {166, "BatteryRunTimeSensor"},
    {168, "FrontPanelPasswordSensor"},
    {167, "RunTimeAfterLowBatterySensor"},
};

// Configuration items of the thresholds, per class.
// Configuration items of the thresholds, per class, and the range a limit
// may take (volts, hertz, percent, degrees Celsius).
const ThresholdItems kThresholds[] = {
    {11, 161, 160, 159, 158, 0, 500},     // BatteryVoltageSensor
    {42, 56, 55, 54, 53, 0, 500},         // FrequencySensor
    {49, 60, 59, 58, 57, 0, 1000},        // LineVoltageSensor
    {55, 64, 63, 62, 61, 0, 1000},        // MaxLineVoltageSensor
    {58, 68, 67, 66, 65, 0, 1000},        // MinLineVoltageSensor
    {64, 72, 71, 70, 69, 0, 1000},        // OutputVoltageSensor
    {119, 76, 75, 74, 73, 0, 200},        // UpsLoadSensor
    {123, 80, 79, 78, 77, -50, 150},      // UpsTemperatureSensor
    {136, 165, 164, 163, 162, -50, 150},  // AmbientTemperatureSensor
    {137, 47, 48, 49, 50, 0, 100},        // HumiditySensor
};
// The range of a limit of a class without a row.
constexpr double kAnyLimit = 1e6;

// A limit is given out in this form, so a client that set "52.5" reads back "52.50", while the
// configuration holds the text as it was typed.
std::string Fmt2(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

// The stand-in for an unsupported value: immune to every change.
class UnsupportedSensor : public Sensor {
 public:
  // Item -1 matters for the inherited Get and Set by code: they answer ST_NO_NODE for other codes
  // and reach the overrides below for -1.
  UnsupportedSensor() : Sensor(nullptr, nullptr, -1, 0) {}
  int ClassId() const override { return SC_UNSUPPORTED; }
  int Update(Event*) override { return ST_OK; }
  // Reports success without recording the listener. The one instance is shared and lives until the
  // program ends, so it must not collect pointers to shorter-lived objects.
  int Register(int, UpdateObj*) override { return ST_OK; }
  int Unregister(int, UpdateObj*) override { return ST_OK; }
  int SetValue(const char*) override { return UPS_NOT_SUPPORTED; }
  int GetValue(std::string&) override { return UPS_NOT_SUPPORTED; }
  int Refresh(std::string* out) override {
    // Cleared so that the caller does not go on with the text of an earlier reading.
    if (out) out->clear();
    return UPS_NOT_SUPPORTED;
  }
  int Write(const char*) override { return UPS_NOT_SUPPORTED; }
  int Validate(int, const char*) override { return UPS_NOT_SUPPORTED; }
  // Ignored because the instance is shared: a flag set for one user would change it for all of
  // them.
  void SetSettable(int) override {}
};

}  // namespace

const char* SectionOfClass(int class_id) {
  for (const SectionRow& r : kSections)
    if (r.class_id == class_id) return r.section;
  // Not null, so the result can be used as a section name without a check.
  return "NoMatch";
}

int SectionTableSize() { return static_cast<int>(sizeof kSections / sizeof kSections[0]); }

// The row is in a static table, so the pointer stays valid and must not be freed. Class 123, for
// example, gives limits from -50 to 150; a class without a row gives null, which callers have to
// handle.
const ThresholdItems* FindThresholdItems(int class_id) {
  for (const ThresholdItems& r : kThresholds)
    if (r.class_id == class_id) return &r;
  return nullptr;
}

// Built on the first call and owned by this function; callers must not delete it.
Sensor* NullSensor() {
  static UnsupportedSensor null_sensor;
  return &null_sensor;
}

// ---- Registrations

Registrations::~Registrations() {
  // The targets must still exist here, so whoever holds the registrations has to go before the
  // objects it listens to.
  for (auto& r : list_) r.first->Unregister(r.second, self_);
}

int Registrations::Add(UpdateObj* target, int code) {
  if (!target) return ST_INVALID;
  int st = target->Register(code, self_);
  // Only an accepted registration is listed, so the destructor does not undo one that was refused.
  // A pair accepted twice is listed twice, and Remove takes off one of them.
  if (st == ST_OK) list_.emplace_back(target, code);
  return st;
}

void Registrations::Remove(UpdateObj* target, int code) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->first == target && it->second == code) {
      list_.erase(it);
      target->Unregister(code, self_);
      // The loop cannot go on, because erase has made the iterator invalid.
      return;
    }
  }
}

// ---- Sensor

Sensor::Sensor(UpdateObj* owner, UpdateObj* comm, int item, int settable)
    : owner_(owner), comm_(comm), item_(item), settable_(settable) {}

// The text is emptied first, so a failed read does not leave an older value in it.
int ReadUps(UpdateObj* comm, int code, std::string& out) {
  out.clear();
  if (!comm) return UPS_NOT_SUPPORTED;
  int st = comm->Get(code, out);
  // A read during which events were posted still counts as a good read.
  return st == UPS_EVENTS_POSTED ? ST_OK : st;
}

int Sensor::Update(Event* event) {
  int st = Validate(event->GetCode(), event->GetValue());
  // A refused value is neither stored nor handed on to the base class. For a StateSensor this also
  // stops repeats, since an equal text gives ST_UNCHANGED.
  if (st != ST_OK) return st;
  SetValue(event->GetValue());
  return UpdateObj::Update(event);
}

int Sensor::Get(int code, std::string& value) {
  // Tells a code of some other item (ST_NO_NODE) from this sensor's item with nothing stored yet
  // (ST_NO_VALUE).
  if (code != item_) return ST_NO_NODE;
  return GetValue(value);
}

int Sensor::Set(int code, const char* value) {
  if (code != item_) return ST_NO_NODE;
  return Write(value);
}

int Sensor::SetValue(const char* text) {
  // A null text keeps the old value and is still reported as ST_OK.
  if (text) value_.Assign(text);
  return ST_OK;
}

int Sensor::GetValue(std::string& out) {
  if (value_.IsNull()) return ST_NO_VALUE;
  out = value_.Str();
  return ST_OK;
}

int Sensor::Refresh(std::string* out) {
  std::string text;
  int st = ReadComm(item_, text);
  if (st == ST_OK) st = Validate(item_, text.c_str());
  if (st == ST_OK) SetValue(text.c_str());
  // The text read is given out even when Validate refused it. A StateSensor that reads the same
  // state again returns ST_UNCHANGED with the text filled in.
  if (out) *out = text;
  return st;
}

int Sensor::Write(const char* text) {
  if (!settable_) return UPS_NOT_SETTABLE;
  // Only a missing text counts as none: an empty one is a command without
  // argument (the self-test is started this way).
  if (!text) return ST_OK;
  int st = Validate(item_, text);
  if (st != ST_OK) return st;
  if (!comm_) return UPS_NOT_SUPPORTED;
  // The UPS comes first: if it refuses, the stored value remains the one before the change.
  st = comm_->Set(item_, text);
  if (st == ST_OK) SetValue(text);
  return st;
}

int Sensor::Validate(int, const char*) { return ST_OK; }

// ---- StateSensor

StateSensor::StateSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable)
    : Sensor(owner, comm, item, settable) {
  // Gives the sensor a text from the start, so GetInt has something to convert before the first
  // reading.
  Sensor::SetValue("329");
}

int StateSensor::Validate(int, const char* text) {
  // Compares texts, not numbers: "07" after "7" is a change.
  if (text && HasValue() && ValueText() == text) return ST_UNCHANGED;
  return ST_OK;
}

// Goes straight to SetValue, so nothing is sent to the UPS and an equal value is not refused.
void StateSensor::SetInitialState(int n) { SetValue(std::to_string(n).c_str()); }

int StateSensor::GetInt(int& n) {
  // atoi gives 0 for a text that does not begin with a number.
  n = std::atoi(ValueText().c_str());
  return ST_OK;
}

int StateSensor::WriteInt(int code, int n) {
  std::string text = std::to_string(n);
  // Every refusal becomes ST_INVALID, also ST_UNCHANGED: writing 1 while "1" is stored returns
  // ST_INVALID and sends nothing.
  if (Validate(code, text.c_str()) != ST_OK) return ST_INVALID;
  return Set(code, text.c_str());
}

// ---- ThresholdSensor

ThresholdSensor::ThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable)
    : Sensor(owner, comm, item, settable) {}

// Returns 1 for on, 0 for off and -1 for a text that is neither, such as "2" or null. Callers must
// test for -1 before they use the result as a switch.
int ParseEnable(const char* text) {
  if (!text) return -1;
  if (upsenv::SameWord(text, "YES")) return 1;
  if (upsenv::SameWord(text, "NO")) return 0;
  long n = -1;
  if (ParseWholeNumber(text, 0, 1, &n)) return static_cast<int>(n);
  return -1;
}

// The limits and their switches belong to the configuration and this object, and are not sent to
// the UPS; other codes take the normal way through Sensor::Set.
int ThresholdSensor::Set(int code, const char* value) {
  switch (code) {
    case uic::kLowThreshold:
    case uic::kHighThreshold: {
      if (!value) return ST_NO_VALUE;
      // A limit that is no number of the class's range would be applied as
      // some other number (and "abc" as 0 is an overload at once).
      double d = 0;
      // A LineVoltageSensor (class 49) takes 0 to 1000, so "1200" is refused before anything is
      // stored.
      const ThresholdItems* row = FindThresholdItems(ClassId());
      if (!ParseDecimalNumber(value, row ? row->min : -kAnyLimit, row ? row->max : kAnyLimit, &d)) return ST_INVALID;
      bool low = code == uic::kLowThreshold;
      // The number as stored: without the blanks it may have come with.
      int st = upsenv::CfgSetValue(Section(), low ? "LowThresholdValue" : "HighThresholdValue", TrimBlanks(value));
      if (st == ST_INVALID) return st;  // refused by the configuration: nothing changes
      // With a status other than ST_INVALID the new limit is applied here, and the caller still
      // gets that status.
      float v = static_cast<float>(d);
      if (low) {
        low_ = v;
      } else {
        high_ = v;
      }
      // Judges the stored value at once. With 125 stored and the high limit enabled, lowering it
      // from 130 to 120 posts the event without waiting for a new reading.
      CheckThresholds();
      return st;
    }
    case uic::kLowEnabled:
    case uic::kHighEnabled: {
      int e = ParseEnable(value);
      if (e < 0) return ST_INVALID;
      bool low = code == uic::kLowEnabled;
      (low ? low_enabled_ : high_enabled_) = e;
      // Written in one spelling, whichever accepted form the client used.
      return upsenv::CfgSetValue(Section(), low ? "EnableLowThreshold" : "EnableHighThreshold", e ? "Yes" : "No");
    }
    default:
      return Sensor::Set(code, value);
  }
}

int ThresholdSensor::Get(int code, std::string& value) {
  switch (code) {
    case uic::kLowThreshold:
      value = Fmt2(low_);
      return ST_OK;
    case uic::kHighThreshold:
      value = Fmt2(high_);
      return ST_OK;
    case uic::kLowEnabled:
      value = std::to_string(low_enabled_);
      return ST_OK;
    case uic::kHighEnabled:
      value = std::to_string(high_enabled_);
      return ST_OK;
    default:
      return Sensor::Get(code, value);
  }
}

int ThresholdSensor::SetValue(const char* text) {
  // Must come before the check, which reads the stored value and not the argument.
  Sensor::SetValue(text);
  CheckThresholds();
  return ST_OK;
}

// Sorts the value into a zone (0 high, 1 normal, 2 low) and posts only when the zone changes. With
// an enabled high limit of 130 and no low one, the readings 125, 131, 135 and 128 post at 131
// (high) and at 128 (normal). A value equal to a limit counts as beyond it.
void ThresholdSensor::CheckThresholds() {
  if (!HasValue()) return;
  const std::string text = ValueText();
  float v = static_cast<float>(std::atof(text.c_str()));
  int zone = 1;
  // Tested first, so the high side wins if the limits overlap. A disabled limit does not match,
  // and a value beyond it falls through to the other tests.
  if (high_enabled_ == 1 && v >= high_) {
    zone = 0;
    if (zone_ != 0) {
      // Set before Post, so that a listener causing another check from within the event does not
      // post it a second time.
      zone_ = 0;
      Event e(GetItem(), text.c_str());
      e.AddAttribute(uic::kAttrHigh, Fmt2(high_).c_str());
      Post(&e);
    }
  } else if (low_enabled_ == 1 && v <= low_) {
    // A jump from high straight to low posts the low event alone, with no normal one in between.
    zone = 2;
    if (zone_ != 2) {
      zone_ = 2;
      Event e(GetItem(), text.c_str());
      e.AddAttribute(uic::kAttrLow, Fmt2(low_).c_str());
      Post(&e);
    }
  }
  if (zone == 1 && zone_ != 1) {
    zone_ = 1;
    Event e(GetItem(), text.c_str());
    e.AddAttribute(uic::kAttrNormal, text.c_str());
    Post(&e);
  }
}

void ThresholdSensor::Announce() {
  if (!HasValue() || zone_ == 1) return;
  zone_ = 1;  // as if it had been within the limits: the check posts where it is
  CheckThresholds();
}

int ThresholdSensor::LoadThresholds() {
  // ClassId is virtual, so this has to run when the derived object exists; from a base constructor
  // it would look up the wrong class.
  const ThresholdItems* row = FindThresholdItems(ClassId());
  if (!row) return ST_OK;
  // Checked as a client's value is: a broken one is logged and the default
  // taken.
  low_enabled_ = ParseEnable(upsenv::CfgChoice(Cfg(row->low_enabled), {"YES", "NO", "1", "0"}).c_str()) == 1;
  low_ = static_cast<float>(upsenv::CfgDecimal(Cfg(row->low_value), row->min, row->max));
  high_enabled_ = ParseEnable(upsenv::CfgChoice(Cfg(row->high_enabled), {"YES", "NO", "1", "0"}).c_str()) == 1;
  high_ = static_cast<float>(upsenv::CfgDecimal(Cfg(row->high_value), row->min, row->max));
  return ST_OK;
}

// ---- EepromSensor

EepromSensor::EepromSensor(UpdateObj* owner, UpdateObj* comm, int item) : Sensor(owner, comm, item, 1) {
  Watch(comm, uic::kEepromChanged);
}

int EepromSensor::Update(Event* event) {
  // The event only says that something changed, so the value is read from the UPS again. Other
  // events are ignored, and a failed read keeps the old value.
  if (event->GetCode() == uic::kEepromChanged) Refresh();
  return ST_OK;
}

int EepromSensor::Write(const char* text) {
  int st = Sensor::Write(text);
  if (st != ST_OK || !text) return st;
  std::string initial;
  // Keeps a configured initial value in step with the change; otherwise the next ApplyInitialValue
  // would put the old setting back into the UPS. Without a configured one, none is created.
  if (upsenv::CfgGetValue(Section(), "InitialValue", initial) == ST_OK && initial != text)
    upsenv::CfgSetValue(Section(), "InitialValue", text);
  return st;
}

// ---- EepromChoiceSensor

EepromChoiceSensor::EepromChoiceSensor(UpdateObj* owner, UpdateObj* comm, int item)
    : EepromSensor(owner, comm, item) {}

int EepromChoiceSensor::Get(int code, std::string& value) {
  if (code == uic::kAllowedValues) return GetAllowedValues(value);
  return Sensor::Get(code, value);
}

int EepromChoiceSensor::Validate(int, const char* text) {
  // Until a list is loaded every value is refused, also those that Refresh reads from the UPS.
  if (!text || allowed_.IsNull()) return ST_INVALID;
  // A whole entry of the list: a part of one ("," or "T," of "0,T,L,N")
  // is no value the UPS can show.
  std::string list = allowed_.Str();
  size_t start = 0;
  while (true) {
    size_t end = list.find(',', start);
    // For "L" in "0,T,L,N" the entries at positions 0, 2 and 4 are compared and the third matches.
    // The last entry has no comma after it and runs to the end of the list. Blanks beside a comma
    // would be part of an entry.
    if (list.compare(start, end == std::string::npos ? std::string::npos : end - start, text) == 0) return ST_OK;
    if (end == std::string::npos) return ST_INVALID;
    start = end + 1;
  }
}

int EepromChoiceSensor::GetAllowedValues(std::string& out) {
  out = allowed_.Str();
  return ST_OK;
}

// Tries the configuration, then the list the owning device reports, then the table's default.
// ST_DEFAULT_USED tells the caller that only the last one was found.
int EepromChoiceSensor::LoadAllowedValues() {
  std::string text;
  if (upsenv::CfgGetValue(Section(), "AllowedValues", text) == ST_OK) {
    allowed_.Assign(text.c_str());
    return ST_OK;
  }
  std::string ups_list;
  // An owner that is not a Device is passed over. The status is not looked at, because an empty
  // list already means that the device gave none.
  if (auto* device = dynamic_cast<Device*>(GetOwner())) device->FindAllowedValues(GetItem(), ups_list);
  if (!ups_list.empty()) {
    allowed_.Assign(ups_list.c_str());
    return ST_OK;
  }
  // The table's default, whether or not the configuration is held in memory.
  if (upsenv::CfgTableDefault(Section(), "AllowedValues", text) != ST_OK) {
    // Drops a list from an earlier load, so values are not checked against it.
    allowed_.Clear();
    return ST_NO_VALUE;
  }
  allowed_.Assign(text.c_str());
  return ST_DEFAULT_USED;
}

int EepromChoiceSensor::ApplyInitialValue() {
  std::string value;
  int st = upsenv::CfgGetValue(Section(), "InitialValue", value);
  if (st != ST_OK) return st;
  // Calls the base Write on purpose: EepromSensor::Write would compare the value with the
  // configuration item it has just come from. Validate still applies, so the value must be in the
  // allowed list.
  st = Sensor::Write(value.c_str());
  if (st != ST_OK) {
    std::string msg = "Unable to set initial value of " + value + " for " + Section();
    LogError(msg.c_str(), "sensor", __LINE__, false);
  }
  return st;
}

// The initial value is written before the read, so the sensor ends with what the UPS reports, even
// if the write was refused. LoadAllowedValues has to come earlier, as both steps validate against
// its list.
void EepromChoiceSensor::FinishSetUp() {
  ApplyInitialValue();
  Refresh();
}
