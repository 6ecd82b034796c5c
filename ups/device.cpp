/*
 * Implements the UPS models, from a simple-signalling one (HaldenUps) through the smart ones
 * (CorvoUps, then Tessel) to the environment accessory (SondarUps). Sensors and managers owned by
 * a model send it their events; Update picks a handler, which changes the state flags, may add
 * attributes or rewrite the value, and then passes the event to the observers or swallows it. Get
 * and Set route item codes to the owning sensor and fall back to the base class. A smart model
 * whose construction failed stays usable as a plain HaldenUps, so the overrides check
 * ConstructedOk before touching their own sensors.
 */
#include "ups/device.h"

#include <cstdio>
#include <cstdlib>

#include "common/event.h"
#include "common/numtext.h"
#include "common/utils.h"
#include "ups/contacts.h"
#include "ups/managers.h"
#include "ups/sensorenv.h"
#include "ups/sensors.h"

namespace {

// Configuration items.
constexpr CfgCode kCfgMaxBatteryRunTime = Cfg(5);
constexpr CfgCode kCfgAutoReboot = Cfg(139);

// Compares as text, so the value must be the plain decimal form of the code; a null value matches
// nothing.
bool Is(const char* text, int code) { return text && std::to_string(code) == text; }
// A missing value counts as 0, which sends HandlePackEvent to its default branch.
int ValueCode(Event* e) { return e->GetValue() ? std::atoi(e->GetValue()) : 0; }

// Get through a sensor that may be the null sensor (5 then, as for an item
// the model does not own).
int SensorGet(Sensor* s, int code, std::string& value) {
  if (IsNullSensor(s)) return ST_NO_NODE;
  return s->Get(code, value);
}
int SensorSet(Sensor* s, int code, const char* value) {
  if (IsNullSensor(s)) return ST_NO_NODE;
  return s->Set(code, value);
}
// A null target is skipped, so a sensor that was never built needs no check at the call.
void RegisterAt(UpdateObj* target, int code, UpdateObj* observer) {
  if (target) target->Register(code, observer);
}

}  // namespace

// ---- Device

int Device::FindAllowedValues(int, std::string&) { return ST_OK; }

// ---- HaldenUps

HaldenUps::HaldenUps(UpdateObj* owner, UpdateObj* comm) : Ups(owner, comm) {
  line_ = new UtilityLineConditionSensor(this, comm);
  battery_ = new BatteryConditionSensor(this, comm);
  turn_off_ = new TurnOffUpsOnBatterySensor(this, comm);
}

HaldenUps::~HaldenUps() {
  delete turn_off_;
  delete battery_;
  delete line_;
}

// Kept out of the constructor: the device controller calls it once it has accepted the model, so a
// model it throws away never gets this far.
int HaldenUps::RegisterWithSensors() {
  RegisterAt(line_, uic::kLineCondition, this);
  RegisterAt(battery_, uic::kBatteryCondition, this);
  RegisterAt(turn_off_, uic::kTurnOffEvent, this);
  // The device controller hands registrations for the two administrative codes on to its own
  // owner, so these events come from the application and not from the UPS.
  Watch(GetOwner(), uic::kAdminShutdown);
  Watch(GetOwner(), uic::kAdminShutdownCancelled);
  Watch(GetOwner(), uic::kShutdownSequence);
  return ST_OK;
}

int HaldenUps::Update(Event* event) {
  switch (event->GetCode()) {
    case uic::kBatteryCondition:
      HandleBatteryEvent(event);
      return ST_OK;
    case uic::kLineCondition:
      HandleLineEvent(event);
      return ST_OK;
    case uic::kAdminShutdown:
      SetFlag(ufl::kAdminShutdown);
      return ST_OK;
    case uic::kAdminShutdownCancelled:
      ClearFlag(ufl::kAdminShutdown);
      return ST_OK;
    case uic::kShutdownSequence:
      // Consumed: the device controller forwards this code to the model and
      // observes the model for it, so passing it on would go round for ever.
      return ST_OK;
    default:
      return UpdateObj::Update(event);
  }
}

// Ends a hold as well, since a failure is either held back or in force, not both.
void HaldenUps::SetOnBattery() {
  ClearFlag(ufl::kLineFailHeld);
  SetFlag(ufl::kOnBattery);
  on_battery_ = 1;
  // A low battery seen while the line was good went out as "discharged" (see SetLowBattery). Now
  // that the UPS runs on that battery it is announced again, this time as low.
  if (IsLowBattery()) {
    Event e(uic::kBatteryCondition, uvc::kLowBattery);
    Post(&e);
  }
}

void HaldenUps::ClearOnBattery() {
  ClearFlag(ufl::kOnBattery | ufl::kLineFailHeld);
  on_battery_ = 0;
}

// The flag is set in both cases, but the event's value is rewritten: a low battery matters at once
// when running on it, and otherwise goes out as discharged.
void HaldenUps::SetLowBattery(Event* event) {
  SetFlag(ufl::kLowBattery);
  event->SetValue(IsOnBattery() ? uvc::kLowBattery : uvc::kBatteryDischarged);
}

void HaldenUps::ClearLowBattery() { ClearFlag(ufl::kLowBattery); }

// The flags and the cause change before the event is passed on, so an observer that reads the
// state on receiving it sees the new one. Values other than fail and good are passed on unchanged.
int HaldenUps::HandleLineChange(Event* event) {
  if (Is(event->GetValue(), uvc::kLineFail)) {
    line_cause_ = uvc::kCauseVoltageLow;
    // Start of the outage, from which item 127 counts its seconds.
    fail_time_ = upsenv::Now();
    SetOnBattery();
  } else if (Is(event->GetValue(), uvc::kLineGood)) {
    line_cause_ = uvc::kCauseNormal;
    fail_time_ = 0;
    ClearOnBattery();
  }
  return UpdateObj::Update(event);
}

int HaldenUps::HandleLineEvent(Event* event) {
  // A simple-signalling UPS never reports the end of low battery: the line
  // coming back ends it.
  if (Is(event->GetValue(), uvc::kLineGood)) ClearLowBattery();
  return HandleLineChange(event);
}

int HaldenUps::HandleBatteryEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kLowBatterySignal)) {
    // A model with class id 4 is put on battery first, so SetLowBattery then sends the signal on
    // as low battery and not as discharged.
    if (ClassId() == 4) SetOnBattery();
    SetLowBattery(event);
    return UpdateObj::Update(event);
  }
  if (Is(event->GetValue(), uvc::kLowBatteryCleared)) {
    // Read before clearing. If the returning line has already ended the low battery, the later
    // "cleared" event tells nothing new and is dropped.
    bool was = IsLowBattery();
    ClearLowBattery();
    return was ? UpdateObj::Update(event) : ST_OK;
  }
  return UpdateObj::Update(event);
}

int HaldenUps::Get(int code, std::string& value) {
  switch (code) {
    case uic::kFirmware:
      value = "Q";
      return ST_OK;
    case uic::kUpsModelName:
      value = "Halden-UPS";
      return ST_OK;
    case 80:
      return UPS_NOT_SUPPORTED;
    case 91:
      upsenv::CfgGet(kCfgMaxBatteryRunTime, value);
      return ST_OK;
    case 127:
      // Whole seconds since the failure: failed at 1000 and now 1042 gives "42". It is "0" on a
      // good line, and also when the battery state was set without a line failure, as no start
      // time is known then.
      value = on_battery_ && fail_time_ ? std::to_string(static_cast<long>(upsenv::Now() - fail_time_)) : "0";
      return ST_OK;
    case uic::kBatteryCondition:
      return battery_->Get(code, value);
    case uic::kLineCondition:
      return line_->Get(code, value);
    case uic::kUpsState:
      value = std::to_string(Flags());
      return ST_OK;
    default:
      return ST_NO_NODE;
  }
}

int HaldenUps::Set(int code, const char* value) {
  switch (code) {
    case 91: {
      long minutes;
      // The number is parsed for its range alone; what gets stored is the caller's text without
      // surrounding blanks.
      if (!value || !ParseWholeNumber(value, 0, kMaxDelaySeconds, &minutes)) return ST_INVALID;
      return upsenv::CfgSet(kCfgMaxBatteryRunTime, TrimBlanks(value));
    }
    case uic::kTurnOffOnBattery:
      return turn_off_->Set(code, value);
    default:
      return UPS_NOT_SUPPORTED;
  }
}

// ---- CorvoUps

CorvoUps::CorvoUps(UpdateObj* owner, UpdateObj* comm) : HaldenUps(owner, comm) {
  Sensor* null = NullSensor();
  // These pointers may never get a real sensor, as that depends on the firmware or on how far
  // construction comes. The null sensor lets them be called without checks. A member added here
  // must also be added to the same list in the destructor.
  for (Sensor** s : {&trip_, &turn_off_delay_, &sleep_, &frequency_, &capacity_, &voltlift_, &model_, &copyright_,
                     &ups_id_, &run_time_, &min_return_, &manufacture_, &sensitivity_, &low_battery_duration_,
                     &alarm_delay_, &shutdown_delay_, &turn_on_delay_, &serial_, &transfer_cause_})
    *s = null;
  // Smart mode comes before everything else, as the sensors below query the UPS when they are
  // built. On refusal the base class part is complete and the object answers as a HaldenUps.
  if (!comm || comm->Set(uic::kSmartMode, nullptr) != ST_OK) {
    SetStatus(UPS_NOT_SMART);
    return;
  }
  firmware_ = new FirmwareRevSensor(this, comm);
  if (!firmware_->Readable()) {
    // Nothing can be built without the revision.
    SetStatus(UPS_NO_REPLY);
    delete firmware_;
    firmware_ = nullptr;
    return;
  }
  decimal_ = new DecimalFirmwareRevSensor(this, comm);
  const FirmwareText fw = firmware_->Text();
  // Lives for the duration of the constructor. It is filled before the sensors are built so that
  // FindAllowedValues can serve them; after the reset at the end FindAllowedValues gives an empty
  // text.
  allowed_ = std::make_unique<std::vector<AllowedValueItem>>();
  LoadAllowedValues();
  dip_ = new DipSwitchPositionSensor(this, comm);
  // Holds on to the firmware sensor, which must therefore outlive it; the destructor deletes the
  // firmware sensor last.
  model_ = new UpsModelSensor(this, comm, firmware_);
  if (fw.HasNewerSensors()) copyright_ = new CopyrightSensor(this, comm);
  // Construction goes on after a mismatch. The device controller reads the status afterwards,
  // discards the model and ends the daemon.
  if (copyright_->GetStatus() == UPS_IDENTITY_MISMATCH) SetStatus(UPS_IDENTITY_MISMATCH);
  load_ = new UpsLoadSensor(this, comm);
  trip_ = new TripRegisterSensor(this, comm);
  temperature_ = new UpsTemperatureSensor(this, comm);
  lights_ = new LightsTestSensor(this, comm);
  overload_ = new OverloadSensor(this, comm);
  sim_fail_ = new UpsSimulatePowerFailSensor(this, comm);
  transfer_cause_ = new TransferCauseSensor(this, comm);
  voltage_ = new VoltageManager(this, comm, fw);
  battery_voltage_ = new BatteryVoltageManager(this, comm);
  replacement_ = new BatteryReplacementManager(this, comm, fw);
  self_test_ = new SelfTestManager(this, comm, fw);
  calibration_ = new DeepDischargeTestManager(this, comm, fw);
  // The sensors the firmware decides on.
  if (fw.HasBatteryCapacity()) capacity_ = new BatteryCapacitySensor(this, comm);
  if (fw.HasVoltlift()) voltlift_ = new VoltliftSensor(this, comm);
  if (fw.HasNewerSensors()) {
    run_time_ = new RunTimeRemainingSensor(this, comm);
  }
  if (fw.HasMinReturnCapacity()) min_return_ = new MinReturnCapacitySensor(this, comm);
  if (fw.HasNewerSensors()) {
    ups_id_ = new UpsIdSensor(this, comm);
    frequency_ = new FrequencySensor(this, comm);
    sensitivity_ = new UpsSensitivitySensor(this, comm, fw);
    low_battery_duration_ = new LowBatteryDurationSensor(this, comm);
    alarm_delay_ = new AlarmDelaySensor(this, comm);
    shutdown_delay_ = new ShutdownDelaySensor(this, comm);
    turn_on_delay_ = new TurnOnDelaySensor(this, comm);
    manufacture_ = new ManufactureDateSensor(this, comm);
    serial_ = new UpsSerialNumberSensor(this, comm);
  }
  if (fw.HasTurnOffWithDelay()) turn_off_delay_ = new TurnOffWithDelaySensor(this, comm);
  std::string dip4;
  // Needs the firmware and DIP switch sensors from above. During construction the call reaches
  // CorvoUps::Get even when a Tessel is being built.
  Get(uic::kDip4Capable, dip4);
  // When the answer is "Yes" the member stays the null sensor, and setting the sleep item answers
  // ST_NO_NODE.
  if (!upsenv::SameWord(dip4, "YES")) sleep_ = new PutUpsToSleepSensor(this, comm);
  // Comes after the last sensor is built, because it passes the setting on to the sensors that
  // exist at that moment.
  SetEepromWritable(upsenv::SameWord(EepromWritableAnswer(), "YES"));
  held_.reset();
  allowed_.reset();
}

CorvoUps::~CorvoUps() {
  // Stopped first, so that the timer cannot deliver a held failure to a half-destroyed model.
  upsenv::KillTimer(hold_timer_);
  delete calibration_;
  delete self_test_;
  delete replacement_;
  delete battery_voltage_;
  delete voltage_;
  // DropSensor instead of delete: several of these may point to the one null sensor, which must
  // not be deleted through them.
  for (Sensor** s : {&trip_, &turn_off_delay_, &sleep_, &frequency_, &capacity_, &voltlift_, &model_, &copyright_,
                     &ups_id_, &run_time_, &min_return_, &manufacture_, &sensitivity_, &low_battery_duration_,
                     &alarm_delay_, &shutdown_delay_, &turn_on_delay_, &serial_, &transfer_cause_})
    DropSensor(*s);
  delete overload_;
  delete sim_fail_;
  delete lights_;
  delete temperature_;
  delete load_;
  delete dip_;
  delete decimal_;
  delete firmware_;
}

// Without a firmware sensor the answer is an empty FirmwareText, so callers need no null check.
FirmwareText CorvoUps::Firmware() const { return firmware_ ? firmware_->Text() : FirmwareText(); }

void CorvoUps::LoadAllowedValues() {
  // Firmware that does not report the values, or a failed read, leaves the list empty; neither
  // counts as a construction error.
  if (!firmware_->Text().ReportsAllowedValues()) return;
  std::string reply;
  if (ReadUps(GetComm(), uic::kEepromAllowedValues, reply) != ST_OK) return;
  *allowed_ = ParseAllowedValues(reply);
}

int CorvoUps::FindAllowedValues(int code, std::string& out) {
  out.clear();
  // The voltage taken from the firmware text selects among the entries for the same item. An item
  // without an entry is no error: the status is ST_OK regardless.
  if (allowed_) out = FindAllowedValuesIn(*allowed_, code, Firmware().Voltage());
  return ST_OK;
}

int CorvoUps::RegisterWithSensors() {
  HaldenUps::RegisterWithSensors();
  // The base class sensors are registered by now, so a refused model still reports line and
  // battery events.
  if (!ConstructedOk()) return ST_OK;
  RegisterAt(voltlift_, uic::kVoltlift, this);
  RegisterAt(overload_, uic::kOverload, this);
  RegisterAt(load_, uic::kLoad, this);
  RegisterAt(dip_, uic::kDipSwitch, this);
  RegisterAt(calibration_, uic::kCalibration, this);
  RegisterAt(self_test_, uic::kSelfTest, this);
  RegisterAt(self_test_, uic::kSelfTestResult, this);
  RegisterAt(lights_, uic::kLightsTest, this);
  // Two ways to turn off besides the base class's own report under this same code. Where the
  // firmware lacks one, the registration goes to the null sensor.
  RegisterAt(sleep_, uic::kTurnOffEvent, this);
  RegisterAt(turn_off_delay_, uic::kTurnOffEvent, this);
  RegisterAt(run_time_, uic::kRunTime, this);
  RegisterAt(sim_fail_, uic::kSimulatePowerFail, this);
  RegisterAt(voltage_, uic::kMinLineVoltage, this);
  RegisterAt(voltage_, uic::kMaxLineVoltage, this);
  RegisterAt(replacement_, uic::kReplaceBattery, this);
  return ST_OK;
}

void CorvoUps::AnnounceConditions() {
  if (!ConstructedOk()) return;
  // A braced list in a range-for needs one element type, hence the casts of the pointers whose own
  // type is more specific.
  for (Sensor* s : {static_cast<Sensor*>(load_), static_cast<Sensor*>(temperature_), frequency_, capacity_, run_time_})
    if (s) s->Announce();
  voltage_->AnnounceConditions();
  battery_voltage_->AnnounceConditions();
}

// Calibration blocks writing whatever the switches say. Otherwise all switches off gives "Yes",
// and on models 2 to 4 the switch with value 8 is disregarded: 8 & ~8 is 0 and gives "Yes", 9 & ~8
// is 1 and gives "No". On other models 8 alone already gives "No".
std::string CorvoUps::EepromWritableAnswer() {
  if (IsCalibrating()) return "No";
  int dip = dip_ ? std::atoi(dip_->ValueText().c_str()) : 0;
  if (dip != 0 && (!Firmware().IsModel2to4() || (dip & ~8))) return "No";
  return "Yes";
}

// Passes one decision to the sensors whose values live in the EEPROM, including those kept inside
// the managers. It sends no command itself.
void CorvoUps::SetEepromWritable(bool writable) {
  int w = writable ? 1 : 0;
  for (Sensor* s : {copyright_, ups_id_, min_return_, manufacture_, sensitivity_, low_battery_duration_,
                    alarm_delay_, shutdown_delay_, turn_on_delay_, serial_})
    if (s) s->SetSettable(w);
  if (voltage_) voltage_->SetEepromWritable(writable);
  if (self_test_ && self_test_->ScheduleSensor()) self_test_->ScheduleSensor()->SetSettable(w);
  if (replacement_ && replacement_->DateSensor()) replacement_->DateSensor()->SetSettable(w);
}

int CorvoUps::Update(Event* event) {
  if (!ConstructedOk()) return HaldenUps::Update(event);
  switch (event->GetCode()) {
    case uic::kDipSwitch:
      SetEepromWritable(Is(event->GetValue(), 0));
      return ST_OK;
    case uic::kSelfTestResult:
    case uic::kSelfTest:
      HandleSelfTestEvent(event);
      return ST_OK;
    case uic::kBatteryCondition:
      HandleBatteryEvent(event);
      return ST_OK;
    case uic::kLineCondition:
      if (Flags() & ufl::kSelfTest) return ST_OK;  // a self-test switches to battery on purpose
      HandleLineEvent(event);
      return ST_OK;
    case uic::kVoltlift:
      HandleBoostEvent(event);
      return ST_OK;
    case uic::kOverload:
      HandleOverloadEvent(event);
      return ST_OK;
    case uic::kReplaceBattery:
      if (Is(event->GetValue(), uvc::kReplaceBattery)) SetFlag(ufl::kReplaceBattery);
      if (Is(event->GetValue(), uvc::kBatteryGood)) ClearFlag(ufl::kReplaceBattery);
      return UpdateObj::Update(event);
    case uic::kCommState:
      // Consumed: the device controller receives this code directly from the communication
      // controller.
      return ST_OK;
    case uic::kCalibration:
      HandleCalibrationEvent(event);
      return ST_OK;
    case uic::kLightsTest:
      HandleLightsTestEvent(event);
      return ST_OK;
    case uic::kSimulatePowerFail:
      if (Is(event->GetValue(), uvc::kSimFail)) SetFlag(ufl::kSimulatedFailure);
      if (Is(event->GetValue(), uvc::kSimFailEnded)) ClearFlag(ufl::kSimulatedFailure);
      return UpdateObj::Update(event);
    default:
      return HaldenUps::Update(event);
  }
}

// Fills the event with the readings at the moment of failure, then replaces the UPS's own transfer
// cause by the class worked out from them. The classification reads the attributes back from the
// event, so it must stay last.
void CorvoUps::GatherLineFailAttributes(Event* event) {
  std::string t;
  voltage_->GetRaw(uic::kMaxLineVoltage, t);
  event->AddAttribute(uic::kMaxLineVoltage, t.c_str());
  voltage_->GetRaw(uic::kMinLineVoltage, t);
  event->AddAttribute(uic::kMinLineVoltage, t.c_str());
  // A run time that cannot be read is left out altogether, whereas cause and line voltage are
  // added as empty text.
  if (run_time_->Refresh(&t) == ST_OK) event->AddAttribute(uic::kRunTime, t.c_str());
  // An empty cause becomes 0 in ClassifyLineFail and ends as kCauseOther.
  if (transfer_cause_->Refresh(&t) != ST_OK) t.clear();
  event->AddAttribute(uic::kTransferCause, t.c_str());
  // The voltage now, not the one of the last poll (which came before the
  // failure): only a line still near normal is held. A voltage that cannot
  // be read is none, and nothing is held on it.
  if (voltage_->RefreshLineVoltage(&t) != ST_OK) t.clear();
  event->AddAttribute(uic::kLineVoltage, t.c_str());
  int cause = ClassifyLineFail(event);
  event->SetAttribute(uic::kTransferCause, cause);
  // Remembered in the model as well, because a later read of the transfer cause item is answered
  // from here and not by the UPS.
  SetLineCause(cause);
}

int CorvoUps::ClassifyByVoltage(const char* line_voltage) {
  // The rated range is tried first; a voltage that is neither within it nor low counts as another
  // cause.
  if (voltage_->IsWithinRated(line_voltage)) return uvc::kCauseVoltageWithin;
  if (voltage_->IsLow(line_voltage)) return uvc::kCauseVoltageLow;
  return uvc::kCauseOther;
}

int CorvoUps::ClassifyLineFail(Event* event) {
  // A failure simulated on request is reported as such, whatever cause the UPS names.
  if (Flags() & ufl::kSimulatedFailure) return uvc::kSimFail;
  const char* c_text = event->GetAttribute(uic::kTransferCause);
  int c = c_text && *c_text ? std::atoi(c_text) : 0;
  switch (c) {
    case uvc::kCauseSpike:
    case uvc::kCauseHighVoltage:
      return c;
    case uvc::kCauseLowVoltage:
      return ClassifyByVoltage(event->GetAttribute(uic::kLineVoltage));
    case uvc::kCauseLowTransfer:
    case uvc::kCauseHighTransfer: {
      std::string q;
      // The range causes below apply when the UPS calls the line quality good. Otherwise, or when
      // the quality cannot be read, the measured voltage decides.
      if (ReadUps(GetComm(), uic::kLineQuality, q) != ST_OK || !Is(q.c_str(), uvc::kLineQualityGood))
        return ClassifyByVoltage(event->GetAttribute(uic::kLineVoltage));
      // The middle of the lowest and highest line voltage is compared with the rated one. With 210
      // and 240 it is 225: against a rated 230 that is below, against 220 it is at least.
      float m = (VoltageOf(event->GetAttribute(uic::kMinLineVoltage)) +
                 VoltageOf(event->GetAttribute(uic::kMaxLineVoltage))) /
                2.0f;
      float r = 0;
      // A rated voltage that cannot be read counts as "not at least", so the low variant is
      // chosen.
      bool at_least = voltage_->RatedVoltage(r) && m >= r;
      if (c == uvc::kCauseLowTransfer) return at_least ? uvc::kCauseRangeHigh : uvc::kCauseRangeLow;
      return at_least ? uvc::kCauseRangeHighLow : uvc::kCauseRangeLowLow;
    }
    default:
      return uvc::kCauseOther;
  }
}

// A failure with the voltage still near normal is held for kHoldSeconds before it counts. While it
// is held, the on-battery flag stays off. Either the timer delivers it as a real failure, or the
// line returns first and the hold is called off. Unlike in HaldenUps, the returning line does not
// clear the low battery here.
int CorvoUps::HandleLineEvent(Event* event) {
  if (!ConstructedOk()) return HaldenUps::HandleLineEvent(event);  // an empty model (smart mode refused)
  if (Is(event->GetValue(), uvc::kLineFail)) {
    if (IsLineFailHeld()) {
      // Only the hold timer's delivery of the held failure gets here.
      const char* id = event->GetAttribute(IC_TIMER_ID);
      // A repeated failure event from the line sensor carries no timer id, or another one, and is
      // ignored while the hold runs.
      if (!id || std::atoi(id) != hold_timer_) return ST_OK;
      // The timer has fired, so its number must not be used for a kill any more.
      hold_timer_ = 0;
      held_.reset();
      // The id was for the comparison above; observers get the event as an ordinary line failure.
      event->RemoveAttribute(IC_TIMER_ID);
      return HandleLineChange(event);
    }
    GatherLineFailAttributes(event);
    if (voltage_->IsNearNormal(event->GetAttribute(uic::kLineVoltage))) {
      // A copy of its own, with the gathered attributes, from which the failure can still be
      // reported if the line returns before the timer fires.
      held_ = std::make_unique<Event>(*event);
      upsenv::KillTimer(hold_timer_);
      hold_timer_ = upsenv::ArmTimer(kHoldSeconds, event, this);
      SetFlag(ufl::kLineFailHeld);
      return ST_OK;
    }
    return HandleLineChange(event);
  }
  if (Is(event->GetValue(), uvc::kLineGood)) {
    if (IsLineFailHeld()) upsenv::KillTimer(hold_timer_);
    hold_timer_ = 0;
    std::string boost;
    // Asked afresh: the line may count as good because the UPS is now boosting a low voltage.
    int st = voltlift_->Refresh(&boost);
    // A UPS without this function, or one whose answer is not "boost", is treated as being back on
    // the normal line.
    if (st == UPS_NOT_SUPPORTED || !Is(boost.c_str(), uvc::kBoost)) {
      // Must be read before the next line clears the flag.
      bool was_boosting = IsBoosting();
      ClearFlag(ufl::kBoosting);
      if (!was_boosting && held_) {
        // A failure shorter than the hold still reaches the observers.
        Event held(*held_);
        // The observers get the failure first and the good line after it. It goes straight to
        // UpdateObj::Update, so the model's own flags and failure time are not touched by an
        // outage that is already over.
        held.RemoveAttribute(IC_TIMER_ID);
        UpdateObj::Update(&held);
      }
      held_.reset();
      return HandleLineChange(event);
    }
    // Boosting ends battery operation, but the line is not normal yet. Observers are told of the
    // boost in place of the good line.
    ClearOnBattery();
    SetFlag(ufl::kBoosting);
    held_.reset();
    Event e(uic::kVoltlift, uvc::kBoost);
    Post(&e);
    SetLineCause(uvc::kCauseVoltageWithin);
    return ST_OK;
  }
  return ST_OK;
}

int CorvoUps::HandleBatteryEvent(Event* event) {
  if (!ConstructedOk()) return HaldenUps::HandleBatteryEvent(event);  // an empty model (smart mode refused)
  std::string capacity;
  // The charge is added when it can be read; without it the battery event still goes out.
  if (capacity_->Refresh(&capacity) == ST_OK) event->AddAttribute(uic::kCapacity, capacity.c_str());
  return HaldenUps::HandleBatteryEvent(event);
}

int CorvoUps::HandleBoostEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kBoost)) {
    // HandleLineEvent may have announced this boost already, so a set flag means nothing new. A
    // boost signal during a lights test is ignored too.
    if (Flags() & (ufl::kBoosting | ufl::kLightsTest)) return ST_OK;
    SetFlag(ufl::kBoosting);
    return UpdateObj::Update(event);
  }
  // The end of a boost is never forwarded.
  if (Is(event->GetValue(), uvc::kNoBoost)) ClearFlag(ufl::kBoosting);
  return ST_OK;
}

int CorvoUps::HandleOverloadEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kOverload)) SetFlag(ufl::kOverload);
  if (Is(event->GetValue(), uvc::kOverloadEnded)) ClearFlag(ufl::kOverload);
  return UpdateObj::Update(event);
}

int CorvoUps::HandleSelfTestEvent(Event* event) {
  // Result events share this handler but do not move the flag. The flag matters in Update, where
  // line events are swallowed while it is set.
  if (event->GetCode() == uic::kSelfTest) {
    if (Is(event->GetValue(), uvc::kSelfTestStarted)) SetFlag(ufl::kSelfTest);
    if (Is(event->GetValue(), uvc::kSelfTestEnded)) ClearFlag(ufl::kSelfTest);
  }
  return UpdateObj::Update(event);
}

int CorvoUps::HandleCalibrationEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kCalibrating)) SetFlag(ufl::kCalibrating);
  // Stopped early or finished, both end the calibration and with it the block on EEPROM writing.
  if (Is(event->GetValue(), uvc::kCalibrationStopped) || Is(event->GetValue(), uvc::kCalibrationFinished))
    ClearFlag(ufl::kCalibrating);
  return UpdateObj::Update(event);
}

int CorvoUps::HandleLightsTestEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kLightsTest)) SetFlag(ufl::kLightsTest);
  if (Is(event->GetValue(), uvc::kLightsTestEnded)) ClearFlag(ufl::kLightsTest);
  return UpdateObj::Update(event);
}

// One mapping for the reading of a choice, its setting and its list of allowed values. The result
// may be the null sensor, which SensorGet and SensorSet turn into ST_NO_NODE.
Sensor* CorvoUps::ChoiceSensorOf(int code) {
  switch (code) {
    case uic::kMinReturnCapacity: return min_return_;
    case uic::kSensitivity: return sensitivity_;
    case uic::kLowBatteryDuration: return low_battery_duration_;
    case uic::kAlarmDelay: return alarm_delay_;
    case uic::kShutdownDelay: return shutdown_delay_;
    case uic::kTurnOnDelay: return turn_on_delay_;
    default: return nullptr;
  }
}

int CorvoUps::Get(int code, std::string& value) {
  if (!ConstructedOk()) return HaldenUps::Get(code, value);
  switch (code) {
    case uic::kTransferCause:
      // The class worked out at the last line event, not the raw code of the UPS.
      value = std::to_string(LineCause());
      return ST_OK;
    case uic::kFirmware:
    case uic::kModelNameFromUps:
    case 145:
      return firmware_->Get(code, value);
    case uic::kRatedBatteryVoltage:
    case uic::kBatteryVoltage:
    case 42:
    case 43:
      return battery_voltage_->Get(code, value);
    case uic::kCapacity: return SensorGet(capacity_, code, value);
    case uic::kTripRegister: return SensorGet(trip_, code, value);
    case uic::kDipSwitch: return SensorGet(dip_, code, value);
    case uic::kRunTime: return SensorGet(run_time_, code, value);
    case uic::kCopyright: return SensorGet(copyright_, code, value);
    case uic::kUpsTemperature: return SensorGet(temperature_, code, value);
    // Thresholds and their switches have item numbers of their own towards clients, while the
    // sensor knows them under general codes; hence the translation here and for the load below.
    case 46: return SensorGet(temperature_, uic::kLowThreshold, value);
    case 47: return SensorGet(temperature_, uic::kHighThreshold, value);
    case 48: return SensorGet(temperature_, uic::kLowEnabled, value);
    case 49: return SensorGet(temperature_, uic::kHighEnabled, value);
    case uic::kFrequency: return SensorGet(frequency_, code, value);
    case 14: case 15: case 16: case 17: case 25: case 26: case 28: case 82: case 83: case 84:
      return voltage_->Get(code, value);
    case uic::kLoad: return SensorGet(load_, code, value);
    case 62: return SensorGet(load_, uic::kLowThreshold, value);
    case 63: return SensorGet(load_, uic::kHighThreshold, value);
    case uic::kUpsId: return SensorGet(ups_id_, code, value);
    case uic::kSerialNumber: return SensorGet(serial_, code, value);
    case uic::kManufactureDate: return SensorGet(manufacture_, code, value);
    case uic::kReplacementDate:
    case 66:
      return replacement_->Get(code, value);
    case 27: case 29: case 30: case 31: case 32: case 33:
      return SensorGet(ChoiceSensorOf(code), code, value);
    case 85: case 86: case 87: case 88: case 89: case 90: {
      static const int kItems[] = {27, 29, 30, 31, 32, 33};
      // Items 85 to 90 are the allowed values of the six choices in the order of kItems: 87 has
      // index 2, which is item 30.
      return SensorGet(ChoiceSensorOf(kItems[code - 85]), uic::kAllowedValues, value);
    }
    case 36: case 37: case 38: case 39: case 40: case 41: case uic::kSelfTest:
      return self_test_->Get(code, value);
    case uic::kUpsModelName:
      return SensorGet(model_, uic::kUpsModel, value);
    case 80: {
      // Run time is offered under this item while on battery, and then when the owner answers "NO"
      // to item 10039. Without an owner the text stays empty and the item is not supported.
      if (!IsOnBattery()) return ST_NO_VALUE;
      std::string no_limit;
      if (GetOwner()) GetOwner()->Get(10039, no_limit);
      if (!upsenv::SameWord(no_limit, "NO")) return UPS_NOT_SUPPORTED;
      return SensorGet(run_time_, uic::kRunTime, value);
    }
    case 99: case 100: case 102: case 126:
      return calibration_->Get(code, value);
    case 105:
      upsenv::CfgGet(kCfgAutoReboot, value);
      return ST_OK;
    case uic::kEepromWritable:
      value = EepromWritableAnswer();
      return ST_OK;
    case uic::kDip4Capable: {
      int dip = dip_ ? std::atoi(dip_->ValueText().c_str()) : 0;
      // Tests the one switch with value 8, whatever the others are: 12 & 8 is 8 and gives "Yes" on
      // models 2 to 4.
      value = Firmware().IsModel2to4() && (dip & 8) ? "Yes" : "No";
      return ST_OK;
    }
    case uic::kVoltlift: return SensorGet(voltlift_, code, value);
    case uic::kLightsTest: return SensorGet(lights_, code, value);
    default:
      return HaldenUps::Get(code, value);
  }
}

int CorvoUps::Set(int code, const char* value) {
  if (!ConstructedOk()) return HaldenUps::Set(code, value);
  switch (code) {
    case uic::kUpsId: return SensorSet(ups_id_, code, value);
    case uic::kReplacementDate:
    case 66:
      return replacement_->Set(code, value);
    case 25: case 26: case 28:
      return voltage_->Set(code, value);
    case 27: case 29: case 30: case 31: case 32: case 33:
      return SensorSet(ChoiceSensorOf(code), code, value);
    case 62: return SensorSet(load_, uic::kLowThreshold, value);
    case 63: return SensorSet(load_, uic::kHighThreshold, value);
    case 99: case 100: case 102: case 126: case uic::kCalibrationCommand:
      return calibration_->Set(code, value);
    case 105:
      // The null test comes first, since the comparison needs a text.
      if (!value || !upsenv::IsOneOf(value, {"Yes", "No"})) return ST_INVALID;
      return upsenv::CfgSet(kCfgAutoReboot, value);
    case uic::kLightsTest:
      if (IsOnBattery()) return UPS_LIGHTS_ON_BATTERY;
      return SensorSet(lights_, code, value);
    case uic::kTurnOffWithDelay: return SensorSet(turn_off_delay_, code, value);
    case uic::kTurnOffOnBattery: return turn_off_->Set(code, value);
    case uic::kSimulatePowerFail:
      if (IsOnBattery()) return UPS_SIMFAIL_REFUSED;
      return SensorSet(sim_fail_, code, value);
    case uic::kSleep: return SensorSet(sleep_, code, value);
    // The states are checked at the moment of the request. The schedule items further down are
    // accepted on battery as well, as they start no test.
    case uic::kSelfTestCommand:
      // Refused on battery, and while a line failure is being held back (the
      // self-test would hide it).
      if (IsOnBattery() || IsLineFailHeld()) return UPS_SELFTEST_REFUSED;
      return self_test_->Set(code, value);
    case 36: case 37: case 38: case uic::kReschedule:
      return self_test_->Set(code, value);
    default:
      return HaldenUps::Set(code, value);
  }
}

// ---- Tessel

Tessel::Tessel(UpdateObj* owner, UpdateObj* comm) : CorvoUps(owner, comm) {
  // After a failed base construction the sensors of this class are not built. The overrides below
  // use them without null checks and rely on testing ConstructedOk first.
  if (!ConstructedOk()) return;
  packs_ = new NumberBatteryPacksSensor(this, comm);
  bad_packs_ = new NumberBadBatteriesSensor(this, comm);
  fan_ = new FanFailureSensor(this, comm);
  bypass_supply_ = new BypassPowerSupplyFaultSensor(this, comm);
  bypass_ = new BypassModeSensor(this, comm);
  run_time_after_low_ = new RunTimeAfterLowBatterySensor(this, comm);
  password_ = new FrontPanelPasswordSensor(this, comm);
}

Tessel::~Tessel() {
  // The settle timer has this object as its target, so it is stopped before the sensors go.
  upsenv::KillTimer(pack_timer_);
  delete password_;
  delete run_time_after_low_;
  delete bypass_;
  delete bypass_supply_;
  delete fan_;
  delete bad_packs_;
  delete packs_;
}

int Tessel::RegisterWithSensors() {
  CorvoUps::RegisterWithSensors();
  if (!ConstructedOk()) return ST_OK;
  RegisterAt(bypass_, uic::kBypass, this);
  RegisterAt(fan_, uic::kFanFailure, this);
  RegisterAt(bypass_supply_, uic::kBypassSupply, this);
  RegisterAt(packs_, uic::kPacks, this);
  return ST_OK;
}

int Tessel::Update(Event* event) {
  if (!ConstructedOk()) return CorvoUps::Update(event);
  switch (event->GetCode()) {
    case uic::kBypassSupply: return HandleBypassSupplyEvent(event);
    case uic::kBypass: return HandleBypassEvent(event);
    case uic::kPacks: return HandlePackEvent(event);
    default: return CorvoUps::Update(event);
  }
}

// Replaces the CorvoUps version altogether: there is no hold and no look at the boost, so a
// failure takes effect at once.
int Tessel::HandleLineEvent(Event* event) {
  if (!ConstructedOk()) return HaldenUps::HandleLineEvent(event);  // an empty model (smart mode refused)
  if (Is(event->GetValue(), uvc::kLineFail)) {
    std::string bypass;
    bypass_->Get(uic::kBypass, bypass);
    // On bypass a line failure is swallowed. If the bypass state cannot be read the text matches
    // nothing, and the failure is reported.
    if (Is(bypass.c_str(), uvc::kOnBypass)) return ST_OK;
    GatherLineFailAttributes(event);
    return HandleLineChange(event);
  }
  if (Is(event->GetValue(), uvc::kLineGood)) {
    // A good line without a failure before it, such as after one swallowed on bypass, is not
    // reported.
    if (!IsOnBattery()) return ST_OK;
    return HandleLineChange(event);
  }
  return ST_OK;
}

int Tessel::HandleBatteryEvent(Event* event) {
  if (!ConstructedOk()) return HaldenUps::HandleBatteryEvent(event);  // an empty model (smart mode refused)
  // The count is read anew, since packs may have been taken out since the last poll.
  packs_->Refresh();
  // No packs: the low-battery signal means nothing. An unknown count must
  // not silence it.
  if (packs_->HasValue() && std::atoi(packs_->ValueText().c_str()) <= 0) return ST_OK;
  if (Is(event->GetValue(), uvc::kLowBatterySignal)) return CorvoUps::HandleBatteryEvent(event);
  if (Is(event->GetValue(), uvc::kLowBatteryCleared)) {
    // For a while after packs were added, the end of low battery is not believed; the low-battery
    // signal itself still gets through.
    if (pack_change_pending_) return ST_OK;
    return CorvoUps::HandleBatteryEvent(event);
  }
  return ST_OK;
}

int Tessel::HandleBypassEvent(Event* event) {
  const char* cause_text = event->GetAttribute(uic::kAttrBypassCause);
  // A missing cause becomes 0, which is outside the known ones.
  int cause = cause_text ? std::atoi(cause_text) : 0;
  if (Is(event->GetValue(), uvc::kOnBypass)) {
    // Maintenance (109, 110) or a module fault; a cause outside the known ones
    // counts as a fault.
    SetFlag(cause == 109 || cause == 110 ? ufl::kBypassMaintenance : ufl::kBypassFault);
  } else if (Is(event->GetValue(), uvc::kOffBypass)) {
    // Off bypass is off bypass, whatever cause the register that cleared names.
    ClearFlag(ufl::kBypassMaintenance | ufl::kBypassFault);
  }
  return UpdateObj::Update(event);
}

int Tessel::HandleBypassSupplyEvent(Event* event) {
  if (Is(event->GetValue(), uvc::kBypassSupplyFault)) SetFlag(ufl::kBypassSupplyFault);
  if (Is(event->GetValue(), uvc::kBypassSupplyGood)) ClearFlag(ufl::kBypassSupplyFault);
  return UpdateObj::Update(event);
}

int Tessel::HandlePackEvent(Event* event) {
  switch (ValueCode(event)) {
    case uvc::kPacksRemoved:
    case uvc::kPacksRemovedOther:
      // Tells observers whether the packs went while running on battery or on a good line.
      event->AddAttribute(uic::kLineCondition, static_cast<double>(IsOnBattery() ? uvc::kLineFail : uvc::kLineGood));
      return UpdateObj::Update(event);
    case uvc::kPacksAdded: {
      pack_change_pending_ = 1;
      // Adding another pack starts the wait again, so it counts from the last one added.
      upsenv::KillTimer(pack_timer_);
      Event settled(uic::kPacks, uvc::kPacksSettled);
      pack_timer_ = upsenv::ArmTimer(kPackSettleSeconds, &settled, this);
      return UpdateObj::Update(event);
    }
    // The model's own timer event. It ends the wait and is not passed on to observers.
    case uvc::kPacksSettled:
      pack_change_pending_ = 0;
      pack_timer_ = 0;
      return ST_OK;
    default:
      return ST_OK;
  }
}

int Tessel::Get(int code, std::string& value) {
  if (!ConstructedOk()) return CorvoUps::Get(code, value);
  switch (code) {
    case uic::kPackCount: return packs_->Get(code, value);
    case uic::kBadPacks: return bad_packs_->Get(code, value);
    // Answered here so that CorvoUps does not answer for its own sensors, which exist in this
    // model too.
    case 27: case 84: case 85: return ST_NO_NODE;
    case uic::kRunTimeAfterLowBattery: return run_time_after_low_->Get(code, value);
    case 130: return run_time_after_low_->Get(uic::kAllowedValues, value);
    case uic::kFrontPanelPassword:
      // A secret: never handed out.
      return ST_INVALID;
    case uic::kFanFailure: return fan_->Get(code, value);
    case uic::kBypassSupply: return bypass_supply_->Get(code, value);
    case uic::kBypass: return bypass_->Get(code, value);
    default: return CorvoUps::Get(code, value);
  }
}

int Tessel::Set(int code, const char* value) {
  if (!ConstructedOk()) return CorvoUps::Set(code, value);
  switch (code) {
    // Item 26 is refused for writing here, while reading it still goes to CorvoUps.
    case 26: case 27: case 84: case 85: return ST_NO_NODE;
    case uic::kRunTimeAfterLowBattery: return run_time_after_low_->Set(code, value);
    case uic::kFrontPanelPassword: return password_->Set(code, value);
    case uic::kBypass: return bypass_->Set(code, value);
    default: return CorvoUps::Set(code, value);
  }
}

// ---- SondarUps

SondarUps::SondarUps(UpdateObj* owner, UpdateObj* comm) : Ups(owner, comm) {
  temperature_ = new SUpsTemperatureSensor(this, comm);
  humidity_ = new SUpsHumiditySensor(this, comm);
  firmware_ = new SUpsFirmwareRevSensor(this, comm);
  contacts_ = new SUpsContactManager(this, comm);
  RegisterWithSensors();
  SetStatus(6);
}

SondarUps::~SondarUps() {
  delete contacts_;
  delete firmware_;
  delete humidity_;
  delete temperature_;
}

int SondarUps::RegisterWithSensors() {
  temperature_->Register(uic::kAmbientTemperature, this);
  humidity_->Register(uic::kHumidity, this);
  firmware_->Register(uic::kAccessoryFirmware, this);
  contacts_->Register(uic::kContactEvent, this);
  return ST_OK;
}

// Called by the device controller before the accessory announces its conditions, so these are
// judged by the reloaded thresholds.
int SondarUps::ReloadThresholds() {
  temperature_->ReloadThresholds();
  humidity_->ReloadThresholds();
  SetStatus(ST_OK);
  return ST_OK;
}

int SondarUps::Update(Event* event) { return UpdateObj::Update(event); }

void SondarUps::AnnounceConditions() {
  temperature_->Announce();
  humidity_->Announce();
}

int SondarUps::Get(int code, std::string& value) {
  switch (code) {
    case uic::kAmbientTemperature: return temperature_->Get(code, value);
    case uic::kHumidity: return humidity_->Get(code, value);
    case 1003: return temperature_->Get(uic::kLowThreshold, value);
    case 1004: return temperature_->Get(uic::kHighThreshold, value);
    case 1005: return humidity_->Get(uic::kLowThreshold, value);
    case 1006: return humidity_->Get(uic::kHighThreshold, value);
    case 1010: return temperature_->Get(uic::kLowEnabled, value);
    case 1011: return temperature_->Get(uic::kHighEnabled, value);
    case 1012: return humidity_->Get(uic::kLowEnabled, value);
    case 1013: return humidity_->Get(uic::kHighEnabled, value);
    // Refresh asks the accessory now instead of giving a stored text. The device controller relies
    // on this to find out whether the accessory is still there.
    case uic::kAccessoryFirmware: return firmware_->Refresh(&value);
    default:
      // 1014 to 1025 are the contacts' settings, 1029 to 1032 their states. The codes between
      // belong to neither and are refused.
      if ((code >= 1014 && code <= 1025) || (code >= 1029 && code <= 1032)) return contacts_->Get(code, value);
      return ST_INVALID;
  }
}

int SondarUps::Set(int code, const char* value) {
  switch (code) {
    case uic::kAmbientTemperature: return temperature_->Set(code, value);
    case uic::kHumidity: return humidity_->Set(code, value);
    case 1003: return temperature_->Set(uic::kLowThreshold, value);
    case 1004: return temperature_->Set(uic::kHighThreshold, value);
    case 1005: return humidity_->Set(uic::kLowThreshold, value);
    case 1006: return humidity_->Set(uic::kHighThreshold, value);
    case 1010: return temperature_->Set(uic::kLowEnabled, value);
    case 1011: return temperature_->Set(uic::kHighEnabled, value);
    case 1012: return humidity_->Set(uic::kLowEnabled, value);
    case 1013: return humidity_->Set(uic::kHighEnabled, value);
    case uic::kAccessoryFirmware: return firmware_->Set(code, value);
    default:
      // The range stops at 1025: the contact states can be read but not written, so 1029 ends as
      // not supported.
      if (code >= 1014 && code <= 1025) return contacts_->Set(code, value);
      return UPS_NOT_SUPPORTED;
  }
}
