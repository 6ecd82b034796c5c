// The UPS model objects: the daemon's picture of the UPS. A model owns the
// sensors and managers that watch every UPS value, keeps the UPS state flags
// (item 210), turns raw line and battery signals into line-failure and
// low-battery events (holding a failure back for a few seconds while the line
// voltage is still near normal), and routes reads and writes by item code.
#ifndef GK_UPS_DEVICE_H
#define GK_UPS_DEVICE_H

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/updateobj.h"
#include "ups/firmware.h"
#include "ups/sensorcodes.h"

class Event;
class Sensor;
class StateSensor;
class ThresholdSensor;
class EepromSensor;
class BatteryConditionSensor;
class UtilityLineConditionSensor;
class TurnOffUpsOnBatterySensor;
class DecimalFirmwareRevSensor;
class UpsTemperatureSensor;
class UpsLoadSensor;
class DipSwitchPositionSensor;
class LightsTestSensor;
class UpsSimulatePowerFailSensor;
class NumberBatteryPacksSensor;
class BypassModeSensor;
class SUpsTemperatureSensor;
class SUpsHumiditySensor;
class BatteryVoltageManager;
class BatteryReplacementManager;
class VoltageManager;
class SelfTestManager;
class DeepDischargeTestManager;
class SUpsContactManager;

// The base of the models and of their managers.
class Device : public UpdateObj {
 public:
  // `owner` created the device, `comm` is the communication controller; neither is owned.
  Device(UpdateObj* owner, UpdateObj* comm) : owner_(owner), comm_(comm) {}

  // The allowed values the UPS reports for an EEPROM setting; the base
  // leaves `out` as it is.
  virtual int FindAllowedValues(int code, std::string& out);
  // Once the observers listen: the conditions already present when the
  // sensors first read the UPS (an overload, a voltage out of its limits)
  // are posted again. Nothing here.
  virtual void AnnounceConditions() {}

  UpdateObj* GetOwner() const { return owner_; }
  UpdateObj* GetComm() const { return comm_; }

 protected:
  // Registers this device at `target` for `code`; undone by the destructor.
  int Watch(UpdateObj* target, int code) { return watched_.Add(target, code); }
  // Posts a new event to the observers.
  void Post(Event* event) { UpdateObj::Update(event); }

 private:
  UpdateObj* owner_;
  UpdateObj* comm_;
  Registrations watched_{this};
};

// The UPS model base: the state flags word.
class Ups : public Device {
 public:
  Ups(UpdateObj* owner, UpdateObj* comm) : Device(owner, comm) {}
  virtual int RegisterWithSensors() = 0;

  unsigned Flags() const { return flags_; }
  bool IsOnBattery() const { return flags_ & ufl::kOnBattery; }
  bool IsOnLine() const { return !IsOnBattery(); }
  bool IsLowBattery() const { return flags_ & ufl::kLowBattery; }
  bool IsBoosting() const { return flags_ & ufl::kBoosting; }
  bool IsCalibrating() const { return flags_ & ufl::kCalibrating; }
  bool IsReplaceBattery() const { return flags_ & ufl::kReplaceBattery; }
  bool IsLineFailHeld() const { return flags_ & ufl::kLineFailHeld; }
  bool IsLightsTest() const { return flags_ & ufl::kLightsTest; }

 protected:
  void SetFlag(unsigned bits) { flags_ |= bits; }
  void ClearFlag(unsigned bits) { flags_ &= ~bits; }
  void SetFlag(unsigned bits, bool on) { on ? SetFlag(bits) : ClearFlag(bits); }

 private:
  unsigned flags_ = 0;
};

// A simple-signalling UPS: line failure and low battery only.
class HaldenUps : public Ups {
 public:
  HaldenUps(UpdateObj* owner, UpdateObj* comm);
  ~HaldenUps() override;
  int ClassId() const override { return 4; }
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int RegisterWithSensors() override;

  int LineCause() const { return line_cause_; }
  time_t FailTime() const { return fail_time_; }

 protected:
  virtual int HandleLineEvent(Event* event);
  virtual int HandleBatteryEvent(Event* event);
  // The line handling shared by every model: flags, cause, time; then forwards.
  int HandleLineChange(Event* event);
  void SetOnBattery();
  void ClearOnBattery();
  void SetLowBattery(Event* event);
  void ClearLowBattery();
  void SetLineCause(int cause) { line_cause_ = cause; }

  BatteryConditionSensor* battery_ = nullptr;
  UtilityLineConditionSensor* line_ = nullptr;
  TurnOffUpsOnBatterySensor* turn_off_ = nullptr;

 private:
  int line_cause_ = uvc::kCauseNormal;
  int on_battery_ = 0;
  time_t fail_time_ = 0;
};

// A smart-signalling UPS: the full command set.
class CorvoUps : public HaldenUps {
 public:
  CorvoUps(UpdateObj* owner, UpdateObj* comm);
  ~CorvoUps() override;
  int ClassId() const override { return 93; }
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int FindAllowedValues(int code, std::string& out) override;
  int RegisterWithSensors() override;
  void AnnounceConditions() override;

  FirmwareText Firmware() const;
  FirmwareRevSensor* FirmwareSensor() const { return firmware_; }
  VoltageManager* Voltages() const { return voltage_; }
  SelfTestManager* SelfTests() const { return self_test_; }
  DeepDischargeTestManager* Calibrations() const { return calibration_; }
  int HoldTimer() const { return hold_timer_; }
  bool HasHeldEvent() const { return held_ != nullptr; }
  // The cause of a line failure, from the UPS's own cause and the voltages.
  int ClassifyLineFail(Event* event);
  int ClassifyByVoltage(const char* line_voltage);
  void SetEepromWritable(bool writable);

  // Seconds a line failure with near-normal voltage is held back.
  static constexpr int kHoldSeconds = 6;

 protected:
  int HandleLineEvent(Event* event) override;
  int HandleBatteryEvent(Event* event) override;
  virtual int HandleBoostEvent(Event* event);
  virtual int HandleOverloadEvent(Event* event);
  virtual int HandleSelfTestEvent(Event* event);
  virtual int HandleCalibrationEvent(Event* event);
  virtual int HandleLightsTestEvent(Event* event);
  // Adds the line-failure attributes (15, 16, 9, 3, 14) and the classified cause.
  void GatherLineFailAttributes(Event* event);
  // "Yes" when the EEPROM settings may be written (item 119).
  std::string EepromWritableAnswer();
  bool ConstructedOk() const { return firmware_ != nullptr; }

  FirmwareRevSensor* firmware_ = nullptr;
  DecimalFirmwareRevSensor* decimal_ = nullptr;
  UpsTemperatureSensor* temperature_ = nullptr;
  UpsLoadSensor* load_ = nullptr;
  BatteryVoltageManager* battery_voltage_ = nullptr;
  BatteryReplacementManager* replacement_ = nullptr;
  VoltageManager* voltage_ = nullptr;
  SelfTestManager* self_test_ = nullptr;
  DeepDischargeTestManager* calibration_ = nullptr;
  DipSwitchPositionSensor* dip_ = nullptr;
  Sensor* trip_ = nullptr;
  LightsTestSensor* lights_ = nullptr;
  Sensor* turn_off_delay_ = nullptr;
  UpsSimulatePowerFailSensor* sim_fail_ = nullptr;
  Sensor* sleep_ = nullptr;
  Sensor* frequency_ = nullptr;
  Sensor* capacity_ = nullptr;
  Sensor* voltlift_ = nullptr;
  StateSensor* overload_ = nullptr;
  Sensor* model_ = nullptr;
  Sensor* copyright_ = nullptr;
  Sensor* ups_id_ = nullptr;
  Sensor* run_time_ = nullptr;
  Sensor* min_return_ = nullptr;
  Sensor* manufacture_ = nullptr;
  Sensor* sensitivity_ = nullptr;
  Sensor* low_battery_duration_ = nullptr;
  Sensor* alarm_delay_ = nullptr;
  Sensor* shutdown_delay_ = nullptr;
  Sensor* turn_on_delay_ = nullptr;
  Sensor* serial_ = nullptr;
  Sensor* transfer_cause_ = nullptr;

 private:
  Sensor* ChoiceSensorOf(int code);
  void LoadAllowedValues();
  int hold_timer_ = 0;
  std::unique_ptr<Event> held_;
  std::unique_ptr<std::vector<AllowedValueItem>> allowed_;
};

// A smart UPS with external battery packs, fans and a bypass.
class Tessel : public CorvoUps {
 public:
  Tessel(UpdateObj* owner, UpdateObj* comm);
  ~Tessel() override;
  int ClassId() const override { return 158; }
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int RegisterWithSensors() override;

  bool PackChangePending() const { return pack_change_pending_ != 0; }
  int PackTimer() const { return pack_timer_; }
  // Seconds after packs were added during which a cleared low battery is ignored.
  static constexpr int kPackSettleSeconds = 5000;

 protected:
  int HandleLineEvent(Event* event) override;
  int HandleBatteryEvent(Event* event) override;
  virtual int HandleBypassEvent(Event* event);
  virtual int HandleBypassSupplyEvent(Event* event);
  virtual int HandlePackEvent(Event* event);

 private:
  NumberBatteryPacksSensor* packs_ = nullptr;
  Sensor* bad_packs_ = nullptr;
  Sensor* fan_ = nullptr;
  Sensor* bypass_supply_ = nullptr;
  BypassModeSensor* bypass_ = nullptr;
  Sensor* run_time_after_low_ = nullptr;
  Sensor* password_ = nullptr;
  int pack_change_pending_ = 0;
  int pack_timer_ = 0;
};

// The environment-monitoring accessory: temperature, humidity, four contacts.
class SondarUps : public Ups {
 public:
  SondarUps(UpdateObj* owner, UpdateObj* comm);
  ~SondarUps() override;
  int ClassId() const override { return 162; }
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int RegisterWithSensors() override;
  int ReloadThresholds();
  void AnnounceConditions() override;

 private:
  SUpsTemperatureSensor* temperature_ = nullptr;
  SUpsHumiditySensor* humidity_ = nullptr;
  Sensor* firmware_ = nullptr;
  SUpsContactManager* contacts_ = nullptr;
};

#endif
