// The sensor framework: the holder of one UPS value and its four bases (state,
// threshold, EEPROM and EEPROM choice sensors), the shared null sensor that
// stands in for a value the UPS does not support, and the class-to-section
// table that names each sensor class's configuration section.
#ifndef GK_UPS_SENSOR_H
#define GK_UPS_SENSOR_H

#include <string>
#include <utility>
#include <vector>

#include "common/obj.h"
#include "common/updateobj.h"
#include "ups/sensorcodes.h"

// Class identifiers of the sensors (they also select the configuration section).
enum SensorClass : int {
  SC_ABNORMAL_CONDITION = 1,
  SC_ALARM_DELAY = 2,
  SC_BATTERY_CALIBRATION = 5,
  SC_BATTERY_CAPACITY = 6,
  SC_BATTERY_CONDITION = 7,
  SC_REPLACEMENT_DATE = 9,
  SC_BATTERY_VOLTAGE = 11,
  SC_COPYRIGHT = 19,
  SC_DIP_SWITCH = 23,
  SC_FIRMWARE = 41,
  SC_FREQUENCY = 42,
  SC_HIGH_TRANSFER = 43,
  SC_LINE_VOLTAGE = 49,
  SC_LIGHTS_TEST = 51,
  SC_LOW_BATTERY_DURATION = 52,
  SC_LOW_TRANSFER = 53,
  SC_MANUFACTURE_DATE = 54,
  SC_MAX_LINE_VOLTAGE = 55,
  SC_MIN_LINE_VOLTAGE = 58,
  SC_MIN_RETURN_CAPACITY = 59,
  SC_OUTPUT_VOLTAGE = 64,
  SC_OVERLOAD = 65,
  SC_RATED_BATTERY_VOLTAGE = 77,
  SC_REPLACE_BATTERY = 78,
  SC_RATED_OUTPUT_VOLTAGE = 81,
  SC_SELFTEST_RESULT = 87,
  SC_SELFTEST_SCHEDULE = 88,
  SC_SHUTDOWN_DELAY = 91,
  SC_VOLTLIFT = 94,
  SC_TURN_OFF_WITH_DELAY = 103,
  SC_TRANSFER_CAUSE = 107,
  SC_TRIP_REGISTER = 108,
  SC_TURN_ON_DELAY = 110,
  SC_TURN_OFF_ON_BATTERY = 111,
  SC_LINE_CONDITION = 112,
  SC_UNSUPPORTED = 113,
  SC_SLEEP = 116,
  SC_UPS_ID = 118,
  SC_UPS_LOAD = 119,
  SC_SENSITIVITY = 120,
  SC_SERIAL_NUMBER = 121,
  SC_UPS_TEMPERATURE = 123,
  SC_SELFTEST = 127,
  SC_AMBIENT_TEMPERATURE = 136,
  SC_HUMIDITY = 137,
  SC_CONTACT = 138,
  SC_PACK_COUNT = 147,
  SC_BAD_PACKS = 148,
  SC_FAN_FAILURE = 150,
  SC_BYPASS_MODE = 154,
  SC_BYPASS_SUPPLY = 157,
  SC_ACCESSORY_FIRMWARE = 163,
  SC_RUN_TIME_REMAINING = 166,
  SC_RUN_TIME_AFTER_LOW_BATTERY = 167,
  SC_FRONT_PANEL_PASSWORD = 168,
  SC_UPS_MODEL = 169,
  SC_DECIMAL_FIRMWARE = 170,
};

// The configuration section of a sensor class; "NoMatch" for a class the
// table does not know.
const char* SectionOfClass(int class_id);
// Number of rows of the class-to-section table (without its closing row).
int SectionTableSize();

// The configuration items of one class's thresholds.
struct ThresholdItems {
  int class_id;
  int low_enabled;
  int high_enabled;
  int low_value;
  int high_value;
  double min, max;  // what a limit of the class may be
};
// The row of `class_id`, NULL when the class has no thresholds.
const ThresholdItems* FindThresholdItems(int class_id);

// The registrations an object made of itself at other objects, undone
// together when the holder goes.
class Registrations {
 public:
  explicit Registrations(UpdateObj* self) : self_(self) {}
  Registrations(const Registrations&) = delete;
  Registrations& operator=(const Registrations&) = delete;
  ~Registrations();
  // Registers the holder at `target` for `code`.
  int Add(UpdateObj* target, int code);
  void Remove(UpdateObj* target, int code);

 private:
  UpdateObj* self_;
  std::vector<std::pair<UpdateObj*, int>> list_;
};

// Reads `code` from the communication controller `comm`. A register read
// that posted its own events (6) counts as success.
int ReadUps(UpdateObj* comm, int code, std::string& out);

class Sensor : public UpdateObj {
 public:
  // `owner` observes the sensor (a model, a manager; the device controller for
  // its probe); `comm` is the communication controller every read and write
  // goes through. Neither is owned.
  Sensor(UpdateObj* owner, UpdateObj* comm, int item, int settable);

  int Update(Event* event) override;
  int Get(int code, std::string& value) override;
  int Set(int code, const char* value) override;
  virtual int SetValue(const char* text);
  virtual int GetValue(std::string& out);
  // Reads the item from the UPS; the text read (possibly empty) goes to `out`.
  virtual int Refresh(std::string* out = nullptr);
  virtual int Write(const char* text);
  virtual int Validate(int code, const char* text);
  virtual void SetSettable(int settable) { settable_ = settable; }
  // Tells the observers again what is wrong with the value now (a limit
  // crossed): for a value read before anybody listened. Nothing here.
  virtual void Announce() {}

  int GetItem() const { return item_; }
  int IsSettable() const { return settable_; }
  bool HasValue() const { return !value_.IsNull(); }
  // The stored value, "" when there is none.
  const std::string& ValueText() const { return value_.Str(); }
  UpdateObj* GetOwner() const { return owner_; }
  UpdateObj* GetComm() const { return comm_; }
  // The section of this sensor's class.
  std::string Section() const { return SectionOfClass(ClassId()); }

 protected:
  // Registers this sensor at `target` for `code`; undone by the destructor.
  int Watch(UpdateObj* target, int code) { return watched_.Add(target, code); }
  void Unwatch(UpdateObj* target, int code) { watched_.Remove(target, code); }
  // A read from the communication controller (see ReadUps).
  int ReadComm(int code, std::string& out) { return ReadUps(comm_, code, out); }
  // Posts a new event to this sensor's observers.
  void Post(Event* event) { UpdateObj::Update(event); }

 private:
  UpdateObj* owner_;
  UpdateObj* comm_;
  int item_;
  int settable_;
  NullableText value_;
  Registrations watched_{this};
};

// The process-wide stand-in for a sensor the UPS does not support. Never
// delete it.
Sensor* NullSensor();
inline bool IsNullSensor(const Sensor* s) { return s == nullptr || s == NullSensor(); }
// Deletes `s` unless it is the null sensor, and makes it the null sensor.
template <class T>
void DropSensor(T*& s) {
  if (!IsNullSensor(s)) delete s;
  s = nullptr;
}

// A value that is a state code; only changes travel.
class StateSensor : public Sensor {
 public:
  StateSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable);
  // 36 when `text` equals the current value.
  int Validate(int code, const char* text) override;
  virtual void SetInitialState(int n);
  virtual int GetInt(int& n);
  virtual int WriteInt(int code, int n);
};

// A measured number with a low and a high limit.
class ThresholdSensor : public Sensor {
 public:
  ThresholdSensor(UpdateObj* owner, UpdateObj* comm, int item, int settable);
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // Stores the value, then checks the limits (which may post events).
  int SetValue(const char* text) override;
  virtual int LoadThresholds();
  // A value beyond a limit is posted again.
  void Announce() override;

  float LowThreshold() const { return low_; }
  float HighThreshold() const { return high_; }
  int LowEnabled() const { return low_enabled_; }
  int HighEnabled() const { return high_enabled_; }
  int Zone() const { return zone_; }

 protected:
  void SetLimits(float low, float high) {
    low_ = low;
    high_ = high;
  }
  void SetEnables(int low, int high) {
    low_enabled_ = low;
    high_enabled_ = high;
  }
  void CheckThresholds();

 private:
  float high_ = 0;
  float low_ = 0;
  int zone_ = 1;
  int high_enabled_ = 0;
  int low_enabled_ = 0;
};

// Reads "YES"/"NO"/a number as an enable flag: 0 or 1, or -1 when invalid.
int ParseEnable(const char* text);

// A setting kept in the UPS's EEPROM; re-read when the UPS reports a change.
class EepromSensor : public Sensor {
 public:
  EepromSensor(UpdateObj* owner, UpdateObj* comm, int item);
  // 223 re-reads the value; nothing is forwarded.
  int Update(Event* event) override;
  // A successful write replaces a configured initial value.
  int Write(const char* text) override;
};

// An EEPROM setting that accepts only the values of its allowed list.
class EepromChoiceSensor : public EepromSensor {
 public:
  EepromChoiceSensor(UpdateObj* owner, UpdateObj* comm, int item);
  int Get(int code, std::string& value) override;
  // 0 when the allowed list contains `text`, else 35.
  int Validate(int code, const char* text) override;
  virtual int GetAllowedValues(std::string& out);
  // The list from the ini file, else the UPS's own, else the item table's
  // default (answering 44).
  virtual int LoadAllowedValues();
  int ApplyInitialValue();

  void SetAllowedValues(const char* list) { allowed_.Assign(list); }
  const char* AllowedValues() const { return allowed_.Get(); }

 protected:
  // The end of every choice sensor's set-up: the initial value, then a read.
  void FinishSetUp();

 private:
  NullableText allowed_;
};

#endif
