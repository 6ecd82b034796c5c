/*
 * Numeric readings arrive here as text and are shown in boxes that change colour when a limit is
 * reached, or in fields that hold the lowest or highest reading seen. Update sorts an event by its
 * code into value, limit or enable switch; values and limits are converted and stored as text, and
 * drawing then compares the stored texts as numbers. Value and limits must therefore be in the
 * same unit, which is why changing the converter fetches them all again. The free functions at the
 * top hold the conversion, alarm, latch and contrast rules and keep no state.
 */
#include "client/threshfield.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/event.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

namespace {

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

bool IsOutOfRange(const char* text) { return text && std::strcmp(text, kOutOfRangeValue) == 0; }

// Null and text that does not start with a number both count as 0.
float Number(const char* text) { return text ? static_cast<float>(std::atof(text)) : 0.0f; }

}  // namespace

// ---- Converters ---------------------------------------------------------------------

float CelsiusToFahrenheit(const char* text) { return Number(text) * 9.0f / 5.0f + 32.0f; }

// Expects Celsius text and replaces it in place: "25" gives 25 * 9 / 5 + 32, so "77.0".
void FormatFahrenheit1(std::string& text) { text = Printf("%3.1f", CelsiusToFahrenheit(text.c_str())); }

void FormatFahrenheit2(std::string& text) { text = Printf("%3.2f", CelsiusToFahrenheit(text.c_str())); }

// Cuts without rounding, so "120.75" becomes "120.".
void TruncateToFourChars(std::string& text) {
  if (text.size() > 4) text.resize(4);
}

// Divides by 60 and rounds to a whole number at least two characters wide: "200" becomes " 3",
// with a leading blank.
void FormatRunTimeMinutes(std::string& text) { text = Printf("%2.0f", Number(text.c_str()) / 60.0f); }

void StripLeadingZeros(std::string& text) {
  // The field's static function edits a char array in place, so it gets a writable, terminated
  // copy.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  QSXFieldWindow::StripLeadingZeros(buf.data());
  text = buf.data();
}

// ---- Rules ----------------------------------------------------------------------------

bool EnableTextOn(int get_status, const char* text) {
  if (get_status != ST_OK || !text) return false;
  // "YES" in any case or any nonzero number is on; "NO", "0" and an empty text are off.
  return strcmpi(text, "YES") == 0 || std::atof(text) != 0.0;
}

// Both limits are inclusive: with 103 and 132 enabled, 103 is already low and 132 already high.
// The low side is tested first and wins if both match.
Alarm ThresholdAlarm(const char* value, const AlarmSide& low, const AlarmSide& high) {
  float v = Number(value);
  if (low.code != kNoThreshold && low.enabled && v <= Number(low.threshold)) return Alarm::kLow;
  if (high.code != kNoThreshold && high.enabled && v >= Number(high.threshold)) return Alarm::kHigh;
  return Alarm::kNone;
}

bool LatchTakes(int mode, const char* held, const char* incoming) {
  if (!held || !*held) return true;
  // A latch field holds the out-of-range text instead of the number, so it is ranked as 9999 here:
  // any smaller reading replaces it in lowest mode.
  float old_value = std::strcmp(held, kOutOfRangeText) == 0 ? 9999.0f : Number(held);
  float new_value = Number(incoming);
  if (mode == kLatchLowest) return new_value < old_value;
  if (mode == kLatchHighest) return new_value > old_value;
  // Any other mode keeps the first reading taken.
  return false;
}

// ---- Colours ----------------------------------------------------------------------------

namespace {

// Relative luminance from 0 (black) to 1 (white), with red taken from bits 16 to 23 and blue from
// the lowest byte.
double Luminance(COLOR c) {
  auto channel = [](unsigned v) {
    double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
}

// The ratio runs from 1 for equal colours to 21 for black on white, whichever order they come in.
double Contrast(COLOR a, COLOR b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Below this, text is hard to read (large-text contrast).
constexpr double kReadableContrast = 3.0;

}  // namespace

// Yellow on white has a contrast of about 1.07, below 3, so black is used instead; a tie between
// black and white goes to black.
COLOR ReadableTextColour(COLOR text, COLOR back) {
  if (Contrast(text, back) >= kReadableContrast) return text;
  return Contrast(COLOR_BLACK, back) >= Contrast(COLOR_WHITE, back) ? COLOR_BLACK : COLOR_WHITE;
}

// ---- QSXBoxedField ----------------------------------------------------------------------

PaneRect QSXBoxedField::ValueBox() const {
  PaneRect r = ValueRect();
  // The box is wider than the text by a third of a character on each side, at least 2 pixels: a 12
  // pixel character gives 4.
  int margin = std::max(2, GetCharWidth() / 3);
  r.left -= margin;
  r.right += margin;
  // A pixel short of the line's top and bottom: the boxes of lines one
  // above the other stay apart, and a pane's last box clears its frame.
  r.top += 1;
  r.bottom -= 1;
  return r;
}

void QSXBoxedField::DrawBoxed(const char* text, COLOR back, int alignment) {
  // Filling first wipes the previous text, so a null or empty text leaves a blank box.
  FillRect(ValueBox(), back);
  if (text && *text) DrawText(text, ValueRect(), ReadableTextColour(GetValueColor(), back), alignment, back);
}

void QSXBoxedField::DrawValue() {
  if (!GetValue() || !IsCreated() || !IsShown() || !IsEnabled()) return;
  DrawBoxed(GetValue(), GetValueBackColor(), kAlignLeft);
}

// ---- QSXThresholdField --------------------------------------------------------------

QSXThresholdField::QSXThresholdField(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width,
                                     int units_width, WINDOW parent_window, int code, const char* label,
                                     const char* value, const char* units, int low_code, const char* low_text,
                                     int high_code, const char* high_text, UnitConverter converter, uint8_t flags,
                                     int low_enable_code, int high_enable_code)
    : QSXBoxedField(parent, rect, label_width, value_width, units_width, parent_window, code, label, value, units),
      low_(low_text),
      high_(high_text),
      high_code_(high_code),
      low_code_(low_code),
      low_enable_code_(low_enable_code),
      high_enable_code_(high_enable_code),
      converter_(converter),
      flags_(flags) {}

// The flag says which text this is (value, low or high), and the converter runs only if flags_
// includes it. The out-of-range value stays untouched because DrawValue recognises it by exact
// comparison. The text must not be null; the callers check that first.
std::string QSXThresholdField::Converted(const char* text, uint8_t flag) const {
  std::string out = text;
  if (!out.empty() && !IsOutOfRange(text)) {
    if ((flags_ & flag) && converter_) converter_(out);
    ::StripLeadingZeros(out);
  }
  return out;
}

int QSXThresholdField::SetValue(const char* text) {
  if (!text) return QSXFieldWindow::SetValue(nullptr);
  return QSXFieldWindow::SetValue(Converted(text, kConvertValue).c_str());
}

int QSXThresholdField::SetLow(const char* text) {
  if (!text) {
    low_.Clear();
  } else {
    std::string t = Converted(text, kConvertLow);
    // The comparison uses the converted text, since that is what is stored; an unchanged limit
    // causes no redraw.
    if (!low_.IsNull() && low_.Str() == t) return ST_OK;
    low_.Assign(t.c_str());
  }
  // The box colour depends on the limits, so a new limit needs a redraw even when the value is the
  // same.
  DrawValue();
  return ST_OK;
}

int QSXThresholdField::SetHigh(const char* text) {
  if (!text) {
    high_.Clear();
  } else {
    std::string t = Converted(text, kConvertHigh);
    if (!high_.IsNull() && high_.Str() == t) return ST_OK;
    high_.Assign(t.c_str());
  }
  DrawValue();
  return ST_OK;
}

void QSXThresholdField::Create() {
  QSXFieldWindow::Create();
  QSXWindow* parent = GetParent();
  if (!parent) return;
  if (low_code_ != kNoThreshold) parent->Register(low_code_, this);
  if (high_code_ != kNoThreshold) parent->Register(high_code_, this);
  ReadEnable(low_enable_code_);
  ReadEnable(high_enable_code_);
}

void QSXThresholdField::ReadEnable(int code) {
  if (code == 0 || !GetParent()) return;
  GetParent()->Register(code, this);
  std::string value;
  if (Get(code, value) == ST_OK) {
    // Caches the switch's text so that drawing needs no lookup; a failed read drops the entry,
    // which EnableOn treats as off.
    enables_[code] = value;
  } else {
    enables_.erase(code);
  }
}

bool QSXThresholdField::EnableOn(int code) const {
  // A side without an enable code never raises an alarm.
  if (code == 0) return false;
  auto it = enables_.find(code);
  return it != enables_.end() && EnableTextOn(ST_OK, it->second.c_str());
}

Alarm QSXThresholdField::CurrentAlarm() const {
  AlarmSide low{low_code_, low_.Get(), EnableOn(low_enable_code_)};
  AlarmSide high{high_code_, high_.Get(), EnableOn(high_enable_code_)};
  return ThresholdAlarm(GetValue(), low, high);
}

void QSXThresholdField::DrawValue() {
  if (hold_drawing_ || !IsCreated() || !IsEnabled() || !IsShown()) return;
  const char* value = GetValue();
  if (!value || !*value) {
    // Nothing to show: what was shown before goes.
    DrawBoxed(nullptr, GetValueBackColor(), kAlignRight);
    return;
  }
  // Only the drawn text is replaced; the stored value stays numeric for the alarm comparison.
  const char* shown = IsOutOfRange(value) ? kOutOfRangeText : value;
  COLOR back = CurrentAlarm() == Alarm::kNone ? GetValueBackColor() : GetColor(ErrorCOLOR);
  DrawBoxed(shown, back, kAlignRight);
}

int QSXThresholdField::Update(Event* event) {
  const int code = event->GetCode();
  const char* v = event->GetValue();
  if (code != 0 && code == GetCode()) {
    SetValue(v);
    // An event with any of these three attributes draws again, whatever SetValue did.
    if (event->GetAttribute(uic::kAttrHigh) || event->GetAttribute(uic::kAttrLow) ||
        event->GetAttribute(uic::kAttrNormal)) {
      DrawValue();
    }
    return ST_OK;
  }
  if (code == low_code_ && code != kNoThreshold) {
    SetLow(v);
    return UpdateObj::Update(event);
  }
  if (code == high_code_ && code != kNoThreshold) {
    SetHigh(v);
    return UpdateObj::Update(event);
  }
  if (code != 0 && (code == low_enable_code_ || code == high_enable_code_)) {
    bool was = CurrentAlarm() != Alarm::kNone;
    enables_[code] = v ? v : "";
    // Redraws only when the alarm appears or goes; low and high share one colour, so a change
    // between them shows no difference.
    if (was != (CurrentAlarm() != Alarm::kNone)) DrawValue();
    return UpdateObj::Update(event);
  }
  return QSXFieldWindow::Update(event);
}

int QSXThresholdField::SetConverter(UnitConverter converter, uint8_t flags) {
  // Nothing is drawn until the new texts are all in.
  hold_drawing_ = true;
  // Converter and flags must be in place before the setters run, because Converted reads them.
  converter_ = converter;
  flags_ = flags;
  std::string text;
  // Texts are fetched again because the stored ones may already be converted: 25 shown as 77 would
  // otherwise become 170.6. An item that cannot be read keeps its old text.
  if (low_code_ != kNoThreshold && Get(low_code_, text) == ST_OK) SetLow(text.c_str());
  if (high_code_ != kNoThreshold && Get(high_code_, text) == ST_OK) SetHigh(text.c_str());
  if (GetCode() != 0 && Get(GetCode(), text) == ST_OK) SetValue(text.c_str());
  // Must be cleared before the call below, which otherwise returns without drawing.
  hold_drawing_ = false;
  DrawValue();
  return ST_OK;
}

// ---- QSXLatchField --------------------------------------------------------------------

QSXLatchField::QSXLatchField(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width,
                             int units_width, WINDOW parent_window, int code, const char* label, const char* value,
                             const char* units, int mode)
    : QSXFieldWindow(parent, rect, label_width, value_width, units_width, parent_window, code, label, value, units),
      mode_(mode) {
  SetValueAlignment(kAlignRight);
}

int QSXLatchField::Update(Event* event) {
  if (event->GetCode() != 0 && event->GetCode() == GetCode()) {
    const char* v = event->GetValue() ? event->GetValue() : "";
    // In lowest mode a held "115" gives way to "112" but not to "118"; an equal reading changes
    // nothing.
    if (LatchTakes(mode_, GetValue(), v)) SetValue(v);
    return UpdateObj::Update(event);
  }
  return QSXFieldWindow::Update(event);
}

int QSXLatchField::SetValue(const char* text) {
  if (!text) return QSXFieldWindow::SetValue(nullptr);
  std::string t = text;
  if (!t.empty()) {
    ::StripLeadingZeros(t);
    // Here the replacement text itself is stored, unlike in the threshold field, and LatchTakes
    // looks for it in the held value.
    if (t == kOutOfRangeValue) t = kOutOfRangeText;
  }
  return QSXFieldWindow::SetValue(t.c_str());
}
