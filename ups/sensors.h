// The concrete sensors of the UPS values: what each class adds to its base
// (identifier, item, first read, registrations, initial state) and the few
// with behaviour of their own (the line filter, the calibration, lights-test,
// self-test and simulated-failure commands, bypass, battery packs, ...).
#ifndef GK_UPS_SENSORS_H
#define GK_UPS_SENSORS_H

#include <string>

#include "ups/firmware.h"
#include "ups/sensor.h"

// ---- state sensors

// A state sensor that registers its item at the communication controller.
class WatchedStateSensor : public StateSensor {
 public:
  WatchedStateSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable, int initial, bool read);
};

#define GK_STATE_SENSOR(Name, Id, Item, Settable, Initial, Read)                                     \
  class Name : public WatchedStateSensor {                                                            \
   public:                                                                                             \
    Name(UpdateObj* owner, UpdateObj* comm) : WatchedStateSensor(owner, comm, Item, Settable, Initial, Read) {} \
    int ClassId() const override { return Id; }                                                      \
  };

GK_STATE_SENSOR(BatteryConditionSensor, SC_BATTERY_CONDITION, uic::kBatteryCondition, 0, uvc::kLowBatteryCleared, false)
GK_STATE_SENSOR(OverloadSensor, SC_OVERLOAD, uic::kOverload, 0, uvc::kOverloadEnded, false)
GK_STATE_SENSOR(SelfTestResultSensor, SC_SELFTEST_RESULT, uic::kSelfTestResult, 0, uvc::kTestPassed, false)
GK_STATE_SENSOR(VoltliftSensor, SC_VOLTLIFT, uic::kVoltlift, 1, uvc::kNoBoost, false)
GK_STATE_SENSOR(FanFailureSensor, SC_FAN_FAILURE, uic::kFanFailure, 0, uvc::kFanGood, false)
GK_STATE_SENSOR(BypassPowerSupplyFaultSensor, SC_BYPASS_SUPPLY, uic::kBypassSupply, 0, uvc::kBypassSupplyGood, false)
#undef GK_STATE_SENSOR

class DipSwitchPositionSensor : public WatchedStateSensor {
 public:
  DipSwitchPositionSensor(UpdateObj* owner, UpdateObj* comm)
      : WatchedStateSensor(owner, comm, uic::kDipSwitch, 0, 0, true) {}
  int ClassId() const override { return SC_DIP_SWITCH; }
  // 1 when switch n (bit n-1 of the value) is off; also without a value.
  int IsSwitchOff(int n) const;
};

// The accessory's contact positions; the contact manager gives the initial state.
class SUpsContactSensor : public WatchedStateSensor {
 public:
  SUpsContactSensor(UpdateObj* owner, UpdateObj* comm, int initial)
      : WatchedStateSensor(owner, comm, uic::kContactPositions, 0, initial, false) {}
  int ClassId() const override { return SC_CONTACT; }
};

// Replace-battery signal; ignored while the front-panel lights test runs.
class ReplaceBatterySensor : public WatchedStateSensor {
 public:
  ReplaceBatterySensor(UpdateObj* owner, UpdateObj* comm)
      : WatchedStateSensor(owner, comm, uic::kReplaceBattery, 0, uvc::kBatteryGood, false) {}
  int ClassId() const override { return SC_REPLACE_BATTERY; }
  int Update(Event* event) override;
};

// Start and stop of the run-time calibration.
class BatteryCalibrationTestSensor : public StateSensor {
 public:
  BatteryCalibrationTestSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_BATTERY_CALIBRATION; }
  int Update(Event* event) override;
  // "410" starts, "411" stops; any other text is refused with 35.
  int Write(const char* text) override;
  int Validate(int code, const char* text) override;
  void SetAbortReason(int reason) { abort_reason_ = reason; }
  int AbortReason() const { return abort_reason_; }

 private:
  int abort_reason_ = 0;
};

// The front-panel lights test: the command, then 402:333 and, after 5
// seconds, 402:334.
class LightsTestSensor : public StateSensor {
 public:
  LightsTestSensor(UpdateObj* owner, UpdateObj* comm);
  ~LightsTestSensor() override;
  int ClassId() const override { return SC_LIGHTS_TEST; }
  int Write(const char* text) override;
  int Update(Event* event) override;
  int EndTimer() const { return end_timer_; }

  static constexpr int kDurationSeconds = 5;

 private:
  int end_timer_ = 0;
};

// The filter between the raw line signals and the model's line handling.
class UtilityLineConditionSensor : public StateSensor {
 public:
  UtilityLineConditionSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_LINE_CONDITION; }
  int Update(Event* event) override;
  int Validate(int code, const char* text) override;
  bool Calibrating() const { return calibrating_ != 0; }
  unsigned OwnerFlags() const { return owner_flags_; }

 private:
  // The line quality reads good (317); false when it cannot be read.
  bool LineQualityIs(int quality);
  int poor_line_count_ = 0;
  int calibrating_ = 0;
  unsigned owner_flags_ = 0;
};

// Bypass state and cause (the bypass UPS).
class BypassModeSensor : public StateSensor {
 public:
  BypassModeSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_BYPASS_MODE; }
  int Update(Event* event) override;
  // 220: "369" when any of the three registers shows bypass, else "368".
  int Get(int code, std::string& value) override;
  int Write(const char* text) override;
  int Cause() const { return bypass_cause_; }

 private:
  int bypass_cause_ = 0;
  int cause_checked_ = 0;
};

// ---- threshold sensors

// A threshold sensor: optional limits from the table, optional first read,
// registration of its item.
class WatchedThresholdSensor : public ThresholdSensor {
 public:
  WatchedThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item);
 protected:
  // Loads the limits, reads when asked, registers the item.
  void SetUp(bool load_thresholds, bool read);
};

#define GK_THRESHOLD_SENSOR(Name, Id, Item, Thresholds, Read)                      \
  class Name : public WatchedThresholdSensor {                                     \
   public:                                                                         \
    Name(UpdateObj* owner, UpdateObj* comm) : WatchedThresholdSensor(owner, comm, Item) { \
      SetUp(Thresholds, Read);                                                     \
    }                                                                              \
    int ClassId() const override { return Id; }                                    \
  };

GK_THRESHOLD_SENSOR(BatteryCapacitySensor, SC_BATTERY_CAPACITY, uic::kCapacity, false, true)
GK_THRESHOLD_SENSOR(FrequencySensor, SC_FREQUENCY, uic::kFrequency, true, true)
GK_THRESHOLD_SENSOR(LineVoltageSensor, SC_LINE_VOLTAGE, uic::kLineVoltage, true, true)
GK_THRESHOLD_SENSOR(OutputVoltageSensor, SC_OUTPUT_VOLTAGE, uic::kOutputVoltage, true, true)
GK_THRESHOLD_SENSOR(RunTimeRemainingSensor, SC_RUN_TIME_REMAINING, uic::kRunTime, true, false)
GK_THRESHOLD_SENSOR(UpsLoadSensor, SC_UPS_LOAD, uic::kLoad, true, true)
GK_THRESHOLD_SENSOR(UpsTemperatureSensor, SC_UPS_TEMPERATURE, uic::kUpsTemperature, true, true)
#undef GK_THRESHOLD_SENSOR

// Highest / lowest line voltage since the last query; "NO" is refused.
class MaxLineVoltageSensor : public WatchedThresholdSensor {
 public:
  MaxLineVoltageSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_MAX_LINE_VOLTAGE; }
  int Validate(int code, const char* text) override;
};
class MinLineVoltageSensor : public WatchedThresholdSensor {
 public:
  MinLineVoltageSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_MIN_LINE_VOLTAGE; }
  int Validate(int code, const char* text) override;
};

// The battery voltage; its limits follow the rated battery voltage.
class BatteryVoltageSensor : public WatchedThresholdSensor {
 public:
  BatteryVoltageSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_BATTERY_VOLTAGE; }
  int LoadThresholds() override;
};

// The accessory's temperature and humidity: values 1 to 99.
class AccessoryThresholdSensor : public WatchedThresholdSensor {
 public:
  AccessoryThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item);
  int Validate(int code, const char* text) override;
  int ReloadThresholds() { return LoadThresholds(); }
};
class SUpsTemperatureSensor : public AccessoryThresholdSensor {
 public:
  SUpsTemperatureSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_AMBIENT_TEMPERATURE; }
};
class SUpsHumiditySensor : public AccessoryThresholdSensor {
 public:
  SUpsHumiditySensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_HUMIDITY; }
};

// ---- EEPROM sensors

class BatteryReplacementDateSensor : public EepromSensor {
 public:
  BatteryReplacementDateSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_REPLACEMENT_DATE; }
};
class UpsIdSensor : public EepromSensor {
 public:
  UpsIdSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_UPS_ID; }
};

// An EEPROM choice sensor without a list rule of its own.
#define GK_CHOICE_SENSOR(Name, Id, Item)                                                      \
  class Name : public EepromChoiceSensor {                                                    \
   public:                                                                                    \
    Name(UpdateObj* owner, UpdateObj* comm) : EepromChoiceSensor(owner, comm, Item) {         \
      LoadAllowedValues();                                                                    \
      FinishSetUp();                                                                          \
    }                                                                                         \
    int ClassId() const override { return Id; }                                               \
  };
GK_CHOICE_SENSOR(AlarmDelaySensor, SC_ALARM_DELAY, uic::kAlarmDelay)
GK_CHOICE_SENSOR(LowBatteryDurationSensor, SC_LOW_BATTERY_DURATION, uic::kLowBatteryDuration)
GK_CHOICE_SENSOR(MinReturnCapacitySensor, SC_MIN_RETURN_CAPACITY, uic::kMinReturnCapacity)
GK_CHOICE_SENSOR(SelfTestScheduleSensor, SC_SELFTEST_SCHEDULE, uic::kSelfTestSchedule)
GK_CHOICE_SENSOR(ShutdownDelaySensor, SC_SHUTDOWN_DELAY, uic::kShutdownDelay)
GK_CHOICE_SENSOR(TurnOnDelaySensor, SC_TURN_ON_DELAY, uic::kTurnOnDelay)
#undef GK_CHOICE_SENSOR

class RunTimeAfterLowBatterySensor : public EepromChoiceSensor {
 public:
  RunTimeAfterLowBatterySensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_RUN_TIME_AFTER_LOW_BATTERY; }
};

class UpsSensitivitySensor : public EepromChoiceSensor {
 public:
  UpsSensitivitySensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_SENSITIVITY; }
};

// The transfer voltages: every value is accepted (the lists serve the
// clients' choices only).
class HighTransferVoltageSensor : public EepromChoiceSensor {
 public:
  HighTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_HIGH_TRANSFER; }
  int Validate(int, const char*) override { return ST_OK; }
};
class LowTransferVoltageSensor : public EepromChoiceSensor {
 public:
  LowTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_LOW_TRANSFER; }
  int Validate(int, const char*) override { return ST_OK; }
};
class SmartRatedOutputVoltageSensor : public EepromChoiceSensor {
 public:
  SmartRatedOutputVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_RATED_OUTPUT_VOLTAGE; }
};

// Removes repeated entries from a comma-separated list (first kept).
std::string UniqueListEntries(const std::string& list);

// ---- plain sensors

// A plain sensor with an optional first read and registration of its item.
class PlainSensor : public Sensor {
 public:
  PlainSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable, bool read, bool watch);
};

#define GK_PLAIN_SENSOR(Name, Id, Item, Settable, Read, Watch)                                  \
  class Name : public PlainSensor {                                                             \
   public:                                                                                      \
    Name(UpdateObj* owner, UpdateObj* comm) : PlainSensor(owner, comm, Item, Settable, Read, Watch) {} \
    int ClassId() const override { return Id; }                                                 \
  };
GK_PLAIN_SENSOR(ManufactureDateSensor, SC_MANUFACTURE_DATE, uic::kManufactureDate, 0, true, false)
GK_PLAIN_SENSOR(UpsSerialNumberSensor, SC_SERIAL_NUMBER, uic::kSerialNumber, 0, true, false)
GK_PLAIN_SENSOR(TripRegisterSensor, SC_TRIP_REGISTER, uic::kTripRegister, 0, true, false)
GK_PLAIN_SENSOR(TransferCauseSensor, SC_TRANSFER_CAUSE, uic::kTransferCause, 0, false, false)
GK_PLAIN_SENSOR(FrontPanelPasswordSensor, SC_FRONT_PANEL_PASSWORD, uic::kFrontPanelPassword, 0, true, false)
GK_PLAIN_SENSOR(NumberBadBatteriesSensor, SC_BAD_PACKS, uic::kBadPacks, 0, true, true)
GK_PLAIN_SENSOR(SUpsFirmwareRevSensor, SC_ACCESSORY_FIRMWARE, uic::kAccessoryFirmware, 0, true, false)
GK_PLAIN_SENSOR(TurnOffWithDelaySensor, SC_TURN_OFF_WITH_DELAY, uic::kTurnOffWithDelay, 1, false, false)
#undef GK_PLAIN_SENSOR

// The identity check: a failed read marks the sensor with status 26.
class CopyrightSensor : public Sensor {
 public:
  // Reads the identity up to this many times while the reads fail.
  static constexpr int kIdentityAttempts = 3;
  CopyrightSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_COPYRIGHT; }
};

// The number of external battery packs; posts 221:384 when it drops to 0 and
// 221:386 when it rises from 0.
class NumberBatteryPacksSensor : public Sensor {
 public:
  NumberBatteryPacksSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_PACK_COUNT; }
  int SetValue(const char* text) override;
};

// The model name: from the UPS when it can tell, else the configured name.
class UpsModelSensor : public Sensor {
 public:
  UpsModelSensor(UpdateObj* owner, UpdateObj* comm, FirmwareRevSensor* firmware);
  int ClassId() const override { return SC_UPS_MODEL; }
};

// The rated battery voltage, as the UPS answers it.
class RatedBatteryVoltageSensor : public Sensor {
 public:
  RatedBatteryVoltageSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_RATED_BATTERY_VOLTAGE; }
};

// Fixed voltages of older firmware, by voltage letter; never asked of the UPS.
class FixedValueSensor : public Sensor {
 public:
  FixedValueSensor(UpdateObj* owner, UpdateObj* comm, int item, const char* fixed);
  int Refresh(std::string* out = nullptr) override;

 private:
  NullableText fixed_;
};
class RatedOutputVoltageSensor : public FixedValueSensor {
 public:
  RatedOutputVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_RATED_OUTPUT_VOLTAGE; }
  int Set(int, const char*) override { return UPS_NOT_SUPPORTED; }
};
class SimpleHighTransferVoltageSensor : public FixedValueSensor {
 public:
  SimpleHighTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_HIGH_TRANSFER; }
};
class SimpleLowTransferVoltageSensor : public FixedValueSensor {
 public:
  SimpleLowTransferVoltageSensor(UpdateObj* owner, UpdateObj* comm, const FirmwareText& fw);
  int ClassId() const override { return SC_LOW_TRANSFER; }
};

// A command sensor whose write posts a start event at once and an end event
// from a timer (self-test 8 s, simulated power failure 6 s). A new request
// replaces a pending end timer.
class TimedCommandSensor : public Sensor {
 public:
  TimedCommandSensor(UpdateObj* owner, UpdateObj* comm, int item, int event_code, int start, int end, int seconds);
  ~TimedCommandSensor() override;
  int EndTimer() const { return end_timer_; }

 protected:
  void ArmEnd();
  // Clears the end timer when `event` is the end event.
  void NoteEnd(Event* event);
  int event_code_;
  int start_;
  int end_;

 private:
  int seconds_;
  int end_timer_ = 0;
};

class SelfTestSensor : public TimedCommandSensor {
 public:
  SelfTestSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_SELFTEST; }
  int Write(const char* text) override;
  int Update(Event* event) override;
  static constexpr int kDurationSeconds = 8;
};

class UpsSimulatePowerFailSensor : public TimedCommandSensor {
 public:
  UpsSimulatePowerFailSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_ABNORMAL_CONDITION; }
  int Write(const char* text) override;
  int Update(Event* event) override;
  static constexpr int kDurationSeconds = 6;
};

// Turns the UPS off: with reboot (404) or without (403), by configuration.
class TurnOffUpsOnBatterySensor : public Sensor {
 public:
  TurnOffUpsOnBatterySensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_TURN_OFF_ON_BATTERY; }
  int Write(const char* text) override;
};

// Puts the UPS to sleep for a number of seconds, sent in tenths of an hour.
class PutUpsToSleepSensor : public Sensor {
 public:
  PutUpsToSleepSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_SLEEP; }
  int Write(const char* text) override;
};
// Seconds -> the three-digit tenths of an hour the UPS takes (at most "999").
std::string SleepArgument(const char* seconds);

#endif
