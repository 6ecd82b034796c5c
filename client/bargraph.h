// The bar graphs of the main window: three vertical bars side by side, each
// with a scale of six labels, a green band between its thresholds on a red
// track, four etched ticks and a black indicator up to the value, and a
// numeric readout below it. The first bar shows the battery's run time,
// capacity or voltage, the second the utility voltage on a scale that
// follows the UPS's nominal voltage, the third the load. A changing value
// repaints only the strip between its old and new indicator top.
#ifndef GK_CLIENT_BARGRAPH_H
#define GK_CLIENT_BARGRAPH_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/qsxwindow.h"
#include "client/threshfield.h"

// ---- Geometry -------------------------------------------------------------------------

// One bar's client rectangle and font.
struct BarBox {
  int top = 0, left = 0, bottom = 0, right = 0;
  int cw = 0, lh = 0, descent = 0;
};

// Where things go; rectangles have exclusive right and bottom edges.
struct BarLayout {
  int track_top;     // top0: the scale's maximum
  int track_left;    // the track's left edge (four cells in)
  int track_bottom;  // the scale's minimum; the indicator ends here
  int track_right;   // the frame's right edge
  PaneRect frame;    // the raised bevel goes around this
  PaneRect track;    // the red and green fill: the frame's inside
};
BarLayout LayoutBar(const BarBox& box);

// The indicator for `value` on the scale min..max: the middle half of the
// track, from the value's pixel down to the track bottom. False without a
// value text.
bool ValueToPixel(const BarBox& box, int min, int max, const char* value, PaneRect* out);

// The green band between the thresholds (a threshold code of 7010 or 7030
// is none: the band then reaches the track's end); false when it is empty.
struct BandSide {
  int code;
  const char* threshold;
};
bool InRangeBand(const BarBox& box, int min, int max, const BandSide& low, const BandSide& high, PaneRect* out);

struct ScaleLabel {
  std::string text;
  PaneRect rect;  // the text right-aligned in it
};
// The six labels from the minimum (k = 0) to the maximum (k = 5).
std::vector<ScaleLabel> ScaleLabels(const BarBox& box, int min, int max);

// The four etched ticks' rows (the dark line; the light one below it).
std::array<int, 4> TickRows(const BarBox& box);

// The rectangle to repaint when the value moves from `old_value` to
// `new_value`: between the two indicator tops, as wide as the indicator.
// False when either has no pixel (nothing held yet).
bool StripRect(const BarBox& box, int min, int max, const char* old_value, const char* new_value, PaneRect* out);

// ---- Choices --------------------------------------------------------------------------

enum class FirstBar { kRunTime, kCapacity, kVoltage, kNone };

// The first bar's quantity from the configured text, the UPS family and the
// model identifier (model_status: the status of its read).
FirstBar ChooseFirstBar(const char* text, int family, int model_status, const char* model);

// The utility scale of a model identifier (the third character; an
// unreadable or empty one counts as 'D'): false when the character names
// no scale and the scale stays.
bool UtilityScale(int model_status, const char* model, int* min, int* max);

// The battery-voltage scale around the rated voltage text: n / 1.5 to
// n * 1.5, each truncated.
void VoltageScale(const char* rated, int* min, int* max);

// ---- The bar --------------------------------------------------------------------------

class QSXBarGraphWindow : public QSXGraphicsWindow {
 public:
  QSXBarGraphWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window, int value_code, const char* label,
                    int low_code, int high_code, int scale_min, int scale_max, UnitConverter converter,
                    uint8_t flags);

  // 207 = 301, 337, 381 or 383 empties the indicator; the value and
  // threshold codes set the value and the thresholds.
  int Update(Event* event) override;
  void Paint() override;
  // Registers the codes and reads them, then draws once.
  void Create() override;

  virtual int SetValue(const char* text);
  virtual int SetLow(const char* text);
  virtual int SetHigh(const char* text);
  // Clears and draws the whole bar; nothing while frozen.
  virtual int DrawGraph();
  // The indicator of a value in this bar; 35 without a value.
  virtual int ValueToPixel(PaneRect* rect, const char* value);
  // While frozen nothing is drawn; values that arrive are kept for the thaw.
  virtual void Freeze() { frozen_ = 1; }
  virtual void Thaw(bool repaint);
  virtual bool IsFrozen() const { return frozen_ != 0; }
  virtual int SetLabel(const char* text);
  virtual int SetScaleMin(const char* text);
  virtual int SetScaleMax(const char* text);
  virtual int SetValueCode(int code);
  virtual int SetLowCode(int code);
  virtual int SetHighCode(int code);

  void SetConverter(UnitConverter converter, uint8_t flags) {
    converter_ = converter;
    flags_ = flags;
  }
  void DrawTitle();
  void DrawScaleLabels();
  void DrawZones();
  void DrawTicksAndIndicator();

  BarBox Box() const;
  int GetScaleMin() const { return min_; }
  int GetScaleMax() const { return max_; }
  int GetValueCode() const { return value_code_; }
  int GetLowCode() const { return low_code_; }
  int GetHighCode() const { return high_code_; }
  const char* GetLabel() const { return label_.Get(); }
  const char* GetValue() const { return value_.Get(); }
  const char* GetLow() const { return low_.Get(); }
  const char* GetHigh() const { return high_.Get(); }

 private:
  // Unregisters the old code, registers the new one and reads it into
  // `apply`; false when there is no new code or the read failed.
  bool SwapCode(int32_t* slot, int code, std::string* read);
  std::string Converted(const char* text, uint8_t flag) const;

  int32_t min_, max_;
  int32_t high_code_, low_code_;
  int32_t value_code_;
  NullableText label_, value_, high_, low_;
  int32_t frozen_ = 0;
  UnitConverter converter_;
  uint8_t flags_;
};

// ---- The pane of three bars ---------------------------------------------------------------

class BarGraphStatusWindow : public QSXWindow {
 public:
  BarGraphStatusWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);

  // 7021 changes the first bar; every connection sets it up again from the
  // configuration and sets the utility scale from the model.
  int Update(Event* event) override;
  void Create() override;
  // The bars and readouts follow the pane's size.
  void RefreshClientRect() override;

  void SetFirstBarType(const char* text);
  void SetUtilityScale();

  QSXBarGraphWindow* FirstBarGraph() const { return bars_[0]; }
  QSXBarGraphWindow* UtilityBar() const { return bars_[1]; }
  QSXBarGraphWindow* LoadBar() const { return bars_[2]; }
  QSXThresholdField* Readout(int i) const { return readouts_[i]; }

 private:
  // The three bars' rectangles (the readout is each one's last line) and
  // the readouts' label width.
  void Columns(PaneRect bars[3], PaneRect readouts[3], int* label_width) const;

  std::array<QSXBarGraphWindow*, 3> bars_{};
  std::array<QSXThresholdField*, 3> readouts_{};
};

#endif
