// Firmware identification: the three-character firmware revision text and
// what it tells (model class, capability answers, which sensors are real),
// the firmware revision sensor, and the UPS's report of allowed EEPROM values.
#ifndef GK_UPS_FIRMWARE_H
#define GK_UPS_FIRMWARE_H

#include <string>
#include <vector>

#include "ups/sensor.h"

// The firmware revision text: model character, firmware letter, voltage letter.
class FirmwareText {
 public:
  FirmwareText() = default;
  explicit FirmwareText(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  // The characters; '\0' where the text is too short.
  char Model() const { return At(0); }
  char Letter() const { return At(1); }
  char Voltage() const { return At(2); }

  bool IsModel(char c) const { return !Empty() && Model() == c; }
  bool IsModel3or4() const { return IsModel('3') || IsModel('4'); }
  bool IsModel2to4() const { return IsModel('2') || IsModel3or4(); }
  bool IsTessel() const { return IsModel('0') || IsModel('5'); }
  bool IsVoltage(char c) const { return !Empty() && Voltage() == c; }

  // Letter ranges; digits sort below 'A' and so lie outside every range.
  bool LetterIn(char lo, char hi) const { return !Empty() && Letter() >= lo && Letter() <= hi; }
  bool LetterAbove(char c) const { return !Empty() && Letter() > c; }
  // Older firmware: letters 'A' to 'N'.
  bool IsOlder() const { return LetterIn('A', 'N'); }
  bool IsLetterAtoP() const { return LetterIn('A', 'P'); }
  bool IsLetterQtoV() const { return LetterIn('Q', 'V'); }
  bool IsLetterAboveV() const { return LetterAbove('V'); }

  // Which optional sensors the UPS has.
  bool HasNewerSensors() const { return !IsOlder(); }  // frequency, copyright, run time, EEPROM texts ...
  bool HasMinReturnCapacity() const { return LetterAbove('N'); }
  bool HasBatteryCapacity() const;
  bool HasVoltlift() const;
  bool HasTurnOffWithDelay() const { return !IsModel2to4(); }
  // The UPS reports its allowed EEPROM values (item 124).
  bool ReportsAllowedValues() const { return IsTessel() || !LetterIn('A', 'V'); }

  // The capability answers that depend on the text alone: the high and low
  // transfer voltage lists (items 198, 199), 139 and 140. False when the
  // letter has no answer (the caller's text is then left as it was).
  bool HighTransferList(std::string& out) const;
  bool LowTransferList(std::string& out) const;

 private:
  char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  std::string text_;
};

// "279.x" -> 279: the number before the first point of a decimal revision.
int DecimalFirmwareNumber(const std::string& text);

// A decimal firmware revision (item 136).
class DecimalFirmwareRevSensor : public Sensor {
 public:
  DecimalFirmwareRevSensor(UpdateObj* owner, UpdateObj* comm);
  int ClassId() const override { return SC_DECIMAL_FIRMWARE; }
};

// The firmware revision (item 4), read once, and the answers to the clients'
// capability questions.
class FirmwareRevSensor : public Sensor {
 public:
  // Reads the revision, retrying a failed read. A revision that cannot be
  // read at all leaves the sensor without one (see Readable).
  FirmwareRevSensor(UpdateObj* owner, UpdateObj* comm);
  // Whether the UPS told its revision; the status says why not.
  bool Readable() const { return GetStatus() == ST_OK; }
  ~FirmwareRevSensor() override;
  int ClassId() const override { return SC_FIRMWARE; }
  int Get(int code, std::string& value) override;

  FirmwareText Text() const { return FirmwareText(ValueText()); }
  bool IsDecimalFirmware200to279();
  static bool IsSimpleSignalling();
  // Forgets the cached signalling type (tests).
  static void ResetSignallingCache();

  // Number of reads before giving up.
  static constexpr int kReadAttempts = 4;

 private:
  int SmartAnswer(int code, std::string& value);
  DecimalFirmwareRevSensor* decimal_ = nullptr;
};

// One entry of the UPS's report of allowed EEPROM values.
class AllowedValueItem : public Obj {
 public:
  AllowedValueItem(int code, char voltage_class, const char* values)
      : code_(code), voltage_class_(voltage_class), values_(values ? values : "") {}
  int GetCode() const { return code_; }
  char GetVoltageClass() const { return voltage_class_; }
  const char* GetValues() const { return values_.c_str(); }

 private:
  int code_;
  char voltage_class_;
  std::string values_;
};

// Parses the rewritten item-124 reply "#code,class,values#...#" into entries.
// Entries without the three fields are skipped.
std::vector<AllowedValueItem> ParseAllowedValues(const std::string& reply);
// The values of the first entry for `code` whose class is '4' (every voltage)
// or `voltage`; "" when none.
std::string FindAllowedValuesIn(const std::vector<AllowedValueItem>& list, int code, char voltage);

#endif
