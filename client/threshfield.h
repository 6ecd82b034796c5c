// Field lines for measured values: a value with optional low and high alarm
// thresholds and an optional unit converter, and a value that only moves
// one way (the lowest or highest line voltage seen). The status panes and
// the bar graphs' readouts are built from them.
#ifndef GK_CLIENT_THRESHFIELD_H
#define GK_CLIENT_THRESHFIELD_H

#include <cstdint>
#include <map>
#include <string>

#include "client/qsxwindow.h"

// ---- Unit converters ------------------------------------------------------------

// Rewrites a value text in place.
using UnitConverter = void (*)(std::string& text);

// What a converter is applied to.
constexpr uint8_t kConvertLow = 1;
constexpr uint8_t kConvertHigh = 2;
constexpr uint8_t kConvertValue = 4;
constexpr uint8_t kConvertAll = 7;

// A threshold code that stands for "no such threshold".
constexpr int kNoThreshold = 7010;

// The text's number (Celsius) in Fahrenheit.
float CelsiusToFahrenheit(const char* text);
// "%3.1f" and "%3.2f" of CelsiusToFahrenheit.
void FormatFahrenheit1(std::string& text);
void FormatFahrenheit2(std::string& text);
// Cut after the fourth character.
void TruncateToFourChars(std::string& text);
// Seconds to whole minutes, "%2.0f".
void FormatRunTimeMinutes(std::string& text);

// QSXFieldWindow::StripLeadingZeros on a string.
void StripLeadingZeros(std::string& text);

// What a pane shows for the value "9999" (the UPS's "out of range").
constexpr const char kOutOfRangeText[] = "*****";
constexpr const char kOutOfRangeValue[] = "9999";

// ---- Alarm and latch rules ------------------------------------------------------------

// Whether an alarm's enable item reads as on: a read that succeeded and
// gave "YES" (any case) or a non-zero number.
bool EnableTextOn(int get_status, const char* text);

enum class Alarm { kNone, kLow, kHigh };

// One side of a threshold field's alarm: its code (kNoThreshold: none), its
// threshold text and whether its enable item is on (a field without an
// enable item is never on).
struct AlarmSide {
  int code = kNoThreshold;
  const char* threshold = nullptr;
  bool enabled = false;
};
// The value at or below an enabled low threshold is a low alarm, else at or
// above an enabled high one a high alarm. Texts that are no numbers read 0.
Alarm ThresholdAlarm(const char* value, const AlarmSide& low, const AlarmSide& high);

// Latch modes.
constexpr int kLatchLowest = 1;
constexpr int kLatchHighest = 0;
// Whether a latch holding `held` takes `incoming`: always while it holds
// nothing; else the lowest (mode 1) or highest (mode 0) wins, "*****"
// counting as 9999; other modes never take.
bool LatchTakes(int mode, const char* held, const char* incoming);

// ---- Colours ----------------------------------------------------------------------------

// `text` where it reads well on `back`; else black or white, whichever
// reads better (blue on red, say, does not).
COLOR ReadableTextColour(COLOR text, COLOR back);

// ---- The fields ----------------------------------------------------------------------

// A field whose value may stand on a colour of its own: the coloured box
// reaches a little into the gaps beside the value, so that its text does
// not touch the box's edge, keeps a pixel to the lines above and below, and
// the text keeps readable on it.
class QSXBoxedField : public QSXFieldWindow {
 public:
  using QSXFieldWindow::QSXFieldWindow;
  void DrawValue() override;
  // The value's box: the value rectangle with a margin on either side, a
  // pixel lower at the top and higher at the bottom.
  PaneRect ValueBox() const;

 protected:
  // Fills the box with `back` and draws `text` in it.
  void DrawBoxed(const char* text, COLOR back, int alignment);
};

class QSXThresholdField : public QSXBoxedField {
 public:
  // The field's own part, then the thresholds (kNoThreshold: none) with
  // their first texts, the converter (may be NULL) with the flags of what it
  // converts, and the items that enable the low and high alarm (0: none).
  QSXThresholdField(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width, int units_width,
                    WINDOW parent_window, int code, const char* label, const char* value, const char* units,
                    int low_code, const char* low_text, int high_code, const char* high_text,
                    UnitConverter converter, uint8_t flags, int low_enable_code, int high_enable_code);

  // The own code sets the value (an event that marks a threshold crossing
  // redraws it even when the value stayed); the threshold codes set the
  // thresholds; the enable items update what is known of them.
  int Update(Event* event) override;
  // Lays out, then registers the thresholds and the enable items, whose
  // values are read once here and then follow their events: drawing never
  // asks the server.
  void Create() override;
  // Right-aligned, on the error colour while an enabled threshold is
  // crossed; "9999" as "*****".
  void DrawValue() override;
  // Converted and without leading zeros, unless empty or "9999".
  int SetValue(const char* text) override;
  virtual int SetLow(const char* text);
  virtual int SetHigh(const char* text);
  // A new converter: the thresholds and the value are read again and
  // converted, and the value redrawn once.
  int SetConverter(UnitConverter converter, uint8_t flags);

  const char* GetLow() const { return low_.Get(); }
  const char* GetHigh() const { return high_.Get(); }
  UnitConverter GetConverter() const { return converter_; }
  uint8_t GetConverterFlags() const { return flags_; }
  Alarm CurrentAlarm() const;

 private:
  // The text as shown: converted when `flag` is set, no leading zeros.
  std::string Converted(const char* text, uint8_t flag) const;
  bool EnableOn(int code) const;
  void ReadEnable(int code);

  NullableText low_, high_;
  int32_t high_code_, low_code_;
  int32_t low_enable_code_, high_enable_code_;
  UnitConverter converter_;
  uint8_t flags_;
  // The enable items as last read or reported; absent: not known (off).
  std::map<int, std::string> enables_;
  bool hold_drawing_ = false;
};

class QSXLatchField : public QSXFieldWindow {
 public:
  // Right-aligned; `mode` kLatchLowest or kLatchHighest.
  QSXLatchField(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width, int units_width,
                WINDOW parent_window, int code, const char* label, const char* value, const char* units, int mode);

  // The own code moves the value only one way; 207 = 301, 381 or 383
  // blanks it, and the next value is then taken whatever it is.
  int Update(Event* event) override;
  // Without leading zeros; "9999" as "*****".
  int SetValue(const char* text) override;

  int GetMode() const { return mode_; }

 private:
  int32_t mode_;
};

#endif
