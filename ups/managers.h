// The managers of a smart-signalling UPS: self-tests and run-time
// calibrations on their schedules, the battery replacement date and age, the
// battery voltages, and the line and output voltages with the tests the line
// failure handling asks.
#ifndef GK_UPS_MANAGERS_H
#define GK_UPS_MANAGERS_H

#include <ctime>
#include <string>

#include "ups/device.h"
#include "ups/sensors.h"

// Starts self-tests (daily, weekly or on request), records the last result
// and date, and tells who started the test running.
class SelfTestManager : public Device {
 public:
  SelfTestManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw);
  ~SelfTestManager() override;
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int FindAllowedValues(int code, std::string& out) override;

  // "Passed" -> "313" ...; 35 for another text, 4 without text.
  static int ResultTextToCode(const char* text, std::string& code);
  static const char* ResultCodeToText(int code);
  int GetRaw(int code, std::string& value);
  // Computes the next scheduled test and arms its timer (never a second one).
  void Schedule();
  // Starts a self-test unless the UPS cannot take one now.
  int StartSelfTest();

  int TestTimer() const { return test_timer_; }
  time_t TestTime() const { return test_time_; }
  int Initiator() const { return initiator_; }
  Sensor* ScheduleSensor() const { return schedule_; }

 private:
  void RecordDay();
  Ups* ups_;
  int test_timer_ = 0;
  time_t test_time_ = 0;
  SelfTestResultSensor* result_ = nullptr;
  Sensor* schedule_ = nullptr;
  SelfTestSensor* test_ = nullptr;
  std::string last_day_;
  std::string last_result_;
  int initiator_ = uvc::kInitUps;
  int test_flags_ = 0;
};

// Starts the run-time calibration on the first given weekday of the month,
// stops it when the line fails, and records when one finished.
class DeepDischargeTestManager : public Device {
 public:
  DeepDischargeTestManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw);
  ~DeepDischargeTestManager() override;
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  // The next calibration: the first given weekday of a month at the given
  // time; `after_last` when one has just come, which is then no next one.
  void Schedule(bool after_last = false);
  int CalibrationTimer() const { return calibration_timer_; }
  time_t CalibrationTime() const { return calibration_time_; }
  int CalibrationFlags() const { return calibration_flags_; }

 private:
  void CancelTimer();
  int calibration_timer_ = 0;
  time_t calibration_time_ = 0;
  int calibration_flags_ = 0;
  BatteryCalibrationTestSensor* sensor_ = nullptr;  // null: older firmware
};

// The battery replacement date (EEPROM or configuration) and age limit.
class BatteryReplacementManager : public Device {
 public:
  BatteryReplacementManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw);
  ~BatteryReplacementManager() override;
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int FindAllowedValues(int code, std::string& out) override;
  Sensor* DateSensor() const { return date_; }

 private:
  std::string replacement_date_;
  std::string age_limit_;
  int reminder_timer_ = 0;
  Sensor* date_ = nullptr;
  ReplaceBatterySensor* replace_ = nullptr;
};

// The rated and the measured battery voltage.
class BatteryVoltageManager : public Device {
 public:
  BatteryVoltageManager(Ups* owner, UpdateObj* comm);
  ~BatteryVoltageManager() override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int GetRaw(int code, std::string& value);
  void AnnounceConditions() override;

 private:
  Sensor* rated_ = nullptr;
  BatteryVoltageSensor* voltage_ = nullptr;
};

// The line, extreme, output, rated and transfer voltages.
class VoltageManager : public Device {
 public:
  VoltageManager(Ups* owner, UpdateObj* comm, const FirmwareText& fw);
  ~VoltageManager() override;
  int ClassId() const override { return 165; }
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int FindAllowedValues(int code, std::string& out) override;
  int GetRaw(int code, std::string& value);
  // Reads the line voltage from the UPS afresh: the sensor's refresh status.
  int RefreshLineVoltage(std::string* value);
  void AnnounceConditions() override;

  // Tests of a line voltage against the rated output voltage, in single
  // precision; false when either is missing.
  bool IsNearNormal(const char* voltage);
  bool IsWithinRated(const char* voltage);
  bool IsLow(const char* voltage);
  static bool NearNormal(float v, float rated) { return v >= 0.7f * rated; }
  static bool WithinRated(float v, float rated) { return 0.7f * rated <= v && v <= rated; }
  static bool Low(float v, float rated) { return v <= 0.69f * rated; }
  // The rated output voltage; false when it has no value.
  bool RatedVoltage(float& rated);

  void SetEepromWritable(bool writable);

 private:
  bool eeprom_ = false;  // the rated and transfer sensors are EEPROM settings
  Sensor* max_ = nullptr;
  Sensor* min_ = nullptr;
  Sensor* output_ = nullptr;
  Sensor* line_ = nullptr;
  Sensor* rated_ = nullptr;
  Sensor* high_ = nullptr;
  Sensor* low_ = nullptr;
};

// A number from a text, NaN when it holds none.
float VoltageOf(const char* text);

#endif
