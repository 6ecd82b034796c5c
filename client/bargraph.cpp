/*
 * Draws vertical bar graphs from text values and lays three of them out in a pane with their
 * numeric readouts. Plain functions work out the rows, bands, labels and scales from a BarBox and
 * a min..max range; the window methods pass them the current client rectangle and paint the
 * results. Events reach Update, which hands the text to SetValue, SetLow or SetHigh; these convert
 * it, drop repeats and redraw. The frozen flag holds back drawing while several settings change
 * together. The pane picks the first bar's quantity and the utility scale from what it reads about
 * the UPS, and sets scale and converter before the codes that depend on them.
 */
#include "client/bargraph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/panecodes.h"
#include "common/config.h"
#include "common/event.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

namespace {

// Two different codes both mean that a side has no threshold, so callers have to test through here
// rather than against one constant.
bool IsNoThreshold(int code) { return code == kNoThreshold || code == pane::kNoCode; }

// Null and text without a leading number both count as 0, so a cleared threshold still gives a
// row.
double Number(const char* text) { return text ? std::atof(text) : 0.0; }

std::string IntText(int v) { return std::to_string(v); }

// The scale's extent in pixels when it has none of its own (min = max).
int ZeroRangeFallback(const BarBox& b) { return (b.bottom - b.top) - (5 * b.lh) / 2; }

// The row of a value on the track: the maximum at the top, the minimum at
// the bottom, clamped to the track.
int RowOf(const BarLayout& l, const BarBox& b, int min, int max, double v) {
  // The two ends are answered before the division, so they land exactly on the track's edges and a
  // value equal to both ends of an empty scale goes to the top.
  if (v == max) return l.track_top;
  if (v == min) return l.track_bottom;
  double range = max - min;
  // Keeps the division below from dividing by zero when min = max; the pixel height then serves as
  // the range.
  if (range == 0) range = ZeroRangeFallback(b);
  // On a track from row 24 to 292 with the scale 0..100, the value 25 gives 268 * 75 / 100 + 24 =
  // 225. Rows grow downwards, hence max - v.
  int row = static_cast<int>((l.track_bottom - l.track_top) * (max - v) / range) + l.track_top;
  // A value off the scale stops at the track's end: 130 on 0..125 gives a row above track_top and
  // is pulled back to it.
  return std::min(std::max(row, l.track_top), l.track_bottom);
}

}  // namespace

// ---- Geometry -------------------------------------------------------------------------

BarLayout LayoutBar(const BarBox& b) {
  BarLayout l;
  // One and a half lines above the track leave room for the title, and the half line below it lets
  // the lowest label centre on the minimum.
  l.track_top = b.top + (3 * b.lh) / 2;
  l.track_left = b.left + 4 * b.cw;
  l.track_bottom = b.bottom - b.lh / 2;
  l.track_right = b.right - 3;
  l.frame = PaneRect{l.track_top, l.track_left, l.track_bottom, l.track_right};
  l.track = l.frame;
  return l;
}

bool ValueToPixel(const BarBox& b, int min, int max, const char* value, PaneRect* out) {
  if (!value || !out) return false;
  BarLayout l = LayoutBar(b);
  // Half the track's width goes to the indicator, a quarter stays free on either side. With left
  // 0, right 111 and 8-pixel cells the track starts at 32, w is 40 and the indicator runs from 52
  // to 88.
  int w = (b.right - l.track_left + 1) / 2;
  out->left = l.track_left + w / 2;
  out->right = b.right - w / 2 - 3;
  out->bottom = l.track_bottom;
  out->top = RowOf(l, b, min, max, Number(value));
  return true;
}

bool InRangeBand(const BarBox& b, int min, int max, const BandSide& low, const BandSide& high, PaneRect* out) {
  BarLayout l = LayoutBar(b);
  int top = l.track_top;
  // A high threshold above the scale is clamped to the track top. One at or below the minimum
  // lands on the bottom and leaves no band.
  if (!IsNoThreshold(high.code)) top = RowOf(l, b, min, max, Number(high.threshold));
  int bottom = l.track_bottom;
  // A low threshold at or under the scale's minimum cuts nothing off, so the band keeps reaching
  // the track bottom.
  if (!IsNoThreshold(low.code) && Number(low.threshold) > min) {
    bottom = RowOf(l, b, min, max, Number(low.threshold));
  }
  // Crossed or equal thresholds leave no band, and `out` is then untouched.
  if (top >= bottom) return false;
  *out = PaneRect{top, l.track.left, bottom, l.track.right};
  return true;
}

std::vector<ScaleLabel> ScaleLabels(const BarBox& b, int min, int max) {
  int height = b.bottom - b.top;
  // The same height as ZeroRangeFallback, which also stands in for the range below when min = max.
  int h = height - (5 * b.lh) / 2;
  int half = (b.lh - b.descent) >> 1;
  int r = max - min;
  if (r == 0) r = h;
  std::vector<ScaleLabel> labels;
  for (int k = 0; k <= 5; ++k) {
    ScaleLabel s;
    // Multiplying by k before dividing by 5 keeps the rounding from adding up from label to label.
    s.rect.bottom = b.bottom - k * (half + h) / 5;
    s.rect.top = s.rect.bottom - b.lh;
    s.rect.left = b.left;
    s.rect.right = b.left + 3 * b.cw;
    // The step is a whole number: 90..140 gives 90, 100, 110 and so on, while 0..7 gives 0, 1, 2,
    // 3, 4, 7. Taking max itself for k = 5 keeps the lost remainder out of the top label.
    s.text = IntText(k == 0 ? min : k == 5 ? max : min + (r / 5) * k);
    labels.push_back(s);
  }
  return labels;
}

std::array<int, 4> TickRows(const BarBox& b) {
  BarLayout l = LayoutBar(b);
  std::array<int, 4> rows{};
  // Rows at each fifth of the track, the ends left out: a track from 24 to 292 gives 77, 131, 184
  // and 238.
  for (int k = 1; k <= 4; ++k) rows[k - 1] = l.track_top + k * (l.track_bottom - l.track_top) / 5;
  return rows;
}

// Covers a rise and a fall alike, since the smaller row becomes the top. On a track from 24 to 292
// with the scale 0..100, going from 25 to 50 gives rows 158 to 225. Equal rows give an empty strip
// and still return true.
bool StripRect(const BarBox& b, int min, int max, const char* old_value, const char* new_value, PaneRect* out) {
  PaneRect was, now;
  if (!ValueToPixel(b, min, max, old_value, &was) || !ValueToPixel(b, min, max, new_value, &now)) return false;
  *out = PaneRect{std::min(was.top, now.top), now.left, std::max(was.top, now.top), now.right};
  return true;
}

// ---- Choices --------------------------------------------------------------------------

FirstBar ChooseFirstBar(const char* text, int family, int model_status, const char* model) {
  // Voltage is the answer for null or unknown text; the steps below can only move away from it or
  // fall back to it.
  FirstBar type = FirstBar::kVoltage;
  if (text && strcmpi(text, "Run Time Remaining") == 0) type = FirstBar::kRunTime;
  if (text && strcmpi(text, "Battery Capacity") == 0) type = FirstBar::kCapacity;
  if (family == pane::kFamilyOlderSmart) {
    // The older line measures no run time, and early models no capacity.
    if (type == FirstBar::kRunTime) type = FirstBar::kCapacity;
    // A model that can't be read counts as early. The second character decides within the '3' and
    // '6' lines: "3B" is early, "3D" is not. A one-character "3" is early too, as its terminator
    // sorts below 'D'.
    bool early = model_status != ST_OK || !model || !*model || (model[0] == '3' && model[1] < 'D') ||
                 (model[0] == '6' && model[1] < 'H');
    if (type == FirstBar::kCapacity && early) type = FirstBar::kVoltage;
  }
  // Tested last so that it overrides every choice above. Family 0 is also what an empty family
  // text turns into in SetFirstBarType.
  if (family == 0 || family == pane::kFamilySimple) type = FirstBar::kNone;
  return type;
}

bool UtilityScale(int model_status, const char* model, int* min, int* max) {
  char c = 'D';
  // A text of one or two characters has no third one, and the '\0' leads to the default case,
  // which leaves min and max as they were.
  if (model_status == ST_OK && model && *model) c = std::strlen(model) >= 3 ? model[2] : '\0';
  switch (c) {
    case 'A': *min = 80; *max = 130; return true;
    case 'D': *min = 90; *max = 140; return true;
    case 'I': *min = 180; *max = 280; return true;
    case 'J':
    case 'M': *min = 160; *max = 260; return true;
    default: return false;
  }
}

void VoltageScale(const char* rated, int* min, int* max) {
  // A rated voltage of 48 gives 32..72. Null or non-numeric text gives 0..0, the empty scale that
  // RowOf and ScaleLabels handle separately.
  int n = rated ? std::atoi(rated) : 0;
  *min = static_cast<int>(n / 1.5);
  *max = static_cast<int>(n * 1.5);
}

// ---- QSXBarGraphWindow ------------------------------------------------------------------

QSXBarGraphWindow::QSXBarGraphWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window, int value_code,
                                     const char* label, int low_code, int high_code, int scale_min, int scale_max,
                                     UnitConverter converter, uint8_t flags)
    : QSXGraphicsWindow(parent, rect, parent_window, kPaneType, "", 0, 0x800, kFieldMask),
      min_(scale_min),
      max_(scale_max),
      high_code_(high_code),
      low_code_(low_code),
      value_code_(value_code),
      label_(label),
      high_(IntText(scale_max).c_str()),
      low_(IntText(scale_min).c_str()),
      converter_(converter),
      flags_(flags) {
  SetPenWidth(1);
}

// Gathered afresh on each call, so the geometry follows a resize or font change without any cached
// layout to invalidate.
BarBox QSXBarGraphWindow::Box() const {
  const RCT& c = GetClientRect();
  BarBox b;
  b.top = c.top;
  b.left = c.left;
  b.bottom = c.bottom;
  b.right = c.right;
  b.cw = GetCharWidth();
  b.lh = GetLineHeight();
  b.descent = GetDescent();
  return b;
}

// `text` must not be null; the setters deal with null before they call this. The flag bit tells
// which of value, low and high the converter applies to.
std::string QSXBarGraphWindow::Converted(const char* text, uint8_t flag) const {
  std::string out = text;
  if (!out.empty() && (flags_ & flag) && converter_) converter_(out);
  return out;
}

int QSXBarGraphWindow::ValueToPixel(PaneRect* rect, const char* value) {
  // The leading :: is needed, because the member of the same name hides the free function.
  return ::ValueToPixel(Box(), min_, max_, value, rect) ? ST_OK : ST_INVALID;
}

// Null means that the value is unknown and empties the bar. Other text is compared after
// conversion, because value_ holds converted text, and a repeat costs no drawing.
int QSXBarGraphWindow::SetValue(const char* text) {
  if (!text) {
    value_.Clear();
    return DrawGraph();
  }
  std::string copy = Converted(text, kConvertValue);
  if (!value_.IsNull() && value_.Str() == copy) return ST_OK;
  if (frozen_) {
    // Kept for the thaw, which draws it.
    value_.Assign(copy.c_str());
    return ST_OK;
  }
  PaneRect strip;
  // Has to be worked out while value_ still holds the old text; after the Assign both rows would
  // be the same. Without an old value there is no strip and the whole bar is drawn.
  bool narrow = !value_.IsNull() && StripRect(Box(), min_, max_, value_.Get(), copy.c_str(), &strip);
  value_.Assign(copy.c_str());
  if (!narrow) return DrawGraph();
  // Two values on the same row, such as 130 and 150 on the scale 0..125, need no repaint.
  if (strip.bottom > strip.top) InvalidateRect(&strip);
  return ST_OK;
}

// A moved threshold can change the band over the whole track, so there is no strip here as in
// SetValue. While frozen the text is stored and DrawGraph does nothing.
int QSXBarGraphWindow::SetLow(const char* text) {
  if (!text) {
    low_.Clear();
    return DrawGraph();
  }
  std::string copy = Converted(text, kConvertLow);
  if (!low_.IsNull() && low_.Str() == copy) return ST_OK;
  low_.Assign(copy.c_str());
  return DrawGraph();
}

// Mirrors SetLow with its own conversion flag, so a converter can be applied to one threshold and
// not the other.
int QSXBarGraphWindow::SetHigh(const char* text) {
  if (!text) {
    high_.Clear();
    return DrawGraph();
  }
  std::string copy = Converted(text, kConvertHigh);
  if (!high_.IsNull() && high_.Str() == copy) return ST_OK;
  high_.Assign(copy.c_str());
  return DrawGraph();
}

void QSXBarGraphWindow::Paint() {
  if (frozen_) return;
  if (IsCreated()) {
    DrawGraph();
  } else {
    InvalidateAll();
  }
}

// While the window isn't created yet the drawing is put off by invalidating it. The order below
// matters: the zone fills would cover the ticks and the indicator if they came later.
int QSXBarGraphWindow::DrawGraph() {
  if (frozen_) return ST_OK;
  if (!IsCreated()) {
    InvalidateAll();
    return ST_OK;
  }
  // Everything is drawn afresh: text drawn over itself would thicken.
  xvt_dwin_clear(GetWindow(), GetBackColor());
  DrawTitle();
  DrawScaleLabels();
  DrawBevel(LayoutBar(Box()).frame, true);
  DrawZones();
  DrawTicksAndIndicator();
  return ST_OK;
}

void QSXBarGraphWindow::DrawTitle() {
  if (label_.IsNull()) return;
  BarBox b = Box();
  int track_left = b.left + 4 * b.cw;
  PaneRect r{b.top, track_left, b.top + b.lh, b.right};
  int width = xvt_dwin_get_text_width(GetWindow(), label_.Get(), -1);
  // A title wider than the track takes the label column as well and is aligned right. With left 0,
  // right 111 and 8-pixel cells the limit is 80 pixels.
  if (width > b.right - track_left + 1) {
    r.left = b.left;
    DrawText(label_.Get(), r, GetForeColor(), kAlignRight, 0);
  } else {
    DrawText(label_.Get(), r, GetForeColor(), kAlignCentre, 0);
  }
}

void QSXBarGraphWindow::DrawScaleLabels() {
  for (const ScaleLabel& s : ScaleLabels(Box(), min_, max_)) {
    DrawText(s.text.c_str(), s.rect, GetForeColor(), kAlignRight, 0);
  }
}

void QSXBarGraphWindow::DrawZones() {
  BarBox b = Box();
  BarLayout l = LayoutBar(b);
  // The whole track gets the out-of-range colour first and the band is laid over it, so an empty
  // band leaves the track entirely in that colour.
  FillRect(l.track, GetColor(OUTOFRANGECOLOR));
  PaneRect band;
  if (InRangeBand(b, min_, max_, BandSide{low_code_, low_.Get()}, BandSide{high_code_, high_.Get()}, &band)) {
    FillRect(band, GetColor(INRANGECOLOR));
  }
}

void QSXBarGraphWindow::DrawTicksAndIndicator() {
  BarBox b = Box();
  BarLayout l = LayoutBar(b);
  for (int y : TickRows(b)) {
    DrawLine(PanePoint{static_cast<int16_t>(l.track_left - 1), static_cast<int16_t>(y)},
             PanePoint{static_cast<int16_t>(l.track_right), static_cast<int16_t>(y)}, GetColor(DARKSHADOWCOLOR));
    DrawLine(PanePoint{static_cast<int16_t>(l.track_left - 1), static_cast<int16_t>(y + 1)},
             PanePoint{static_cast<int16_t>(l.track_right), static_cast<int16_t>(y + 1)}, GetColor(LIGHTSHADOWCOLOR));
  }
  PaneRect indicator;
  // A value at or below the minimum draws no indicator. ValueToPixel fails when there is no value,
  // so the bar then stays empty.
  if (ValueToPixel(&indicator, value_.Get()) == ST_OK && Number(value_.Get()) > min_) {
    FillRect(indicator, GetColor(INDICATORCOLOR));
  }
}

// Freezing isn't counted: one Thaw ends it however often Freeze was called, which is why Create
// remembers the earlier state. Without `repaint` the kept values stay undrawn until the next
// paint.
void QSXBarGraphWindow::Thaw(bool repaint) {
  frozen_ = 0;
  if (repaint) Paint();
}

int QSXBarGraphWindow::SetLabel(const char* text) {
  label_.Assign(text);
  return ST_OK;
}

// Only stores the number, as SetScaleMax and SetLabel do; the caller has to repaint. It must run
// before SetLowCode, which may copy min_ into the threshold.
int QSXBarGraphWindow::SetScaleMin(const char* text) {
  min_ = text ? std::atoi(text) : 0;
  return ST_OK;
}

int QSXBarGraphWindow::SetScaleMax(const char* text) {
  max_ = text ? std::atoi(text) : 0;
  return ST_OK;
}

// The slot's address tells a value from a threshold, because they mark "none" differently: 0 for a
// value, the two no-threshold codes for the others. Such codes are neither registered nor
// unregistered.
bool QSXBarGraphWindow::SwapCode(int32_t* slot, int code, std::string* read) {
  QSXWindow* parent = GetParent();
  bool threshold = slot != &value_code_;
  auto real = [threshold](int c) { return threshold ? !IsNoThreshold(c) : c != 0; };
  if (parent && real(*slot)) parent->Unregister(*slot, this);
  *slot = code;
  if (!parent || !real(code)) return false;
  parent->Register(code, this);
  return Get(code, *read) == ST_OK;
}

int QSXBarGraphWindow::SetValueCode(int code) {
  if (code == value_code_) return ST_OK;
  // The old quantity's value does not stand on the new scale.
  value_.Clear();
  std::string text;
  // SetValue converts with the current converter, so a new converter must be set before the code.
  // As value_ is empty by now, the whole bar is redrawn.
  if (SwapCode(&value_code_, code, &text)) return SetValue(text.c_str());
  return DrawGraph();
}

int QSXBarGraphWindow::SetLowCode(int code) {
  if (code == low_code_) return ST_OK;
  std::string text;
  if (SwapCode(&low_code_, code, &text)) return SetLow(text.c_str());
  // With no threshold to read, the scale's own minimum stands in and the band starts at the track
  // bottom. Nothing is redrawn on this path; the caller does that.
  low_.Assign(IntText(min_).c_str());
  return ST_OK;
}

int QSXBarGraphWindow::SetHighCode(int code) {
  if (code == high_code_) return ST_OK;
  std::string text;
  if (SwapCode(&high_code_, code, &text)) return SetHigh(text.c_str());
  // The maximum plays the same part for the high side, so the scale has to be in place first.
  high_.Assign(IntText(max_).c_str());
  return ST_OK;
}

void QSXBarGraphWindow::Create() {
  // Remembered so that a bar frozen by its owner is still frozen afterwards. The freeze here joins
  // up to three setter calls into one drawing.
  bool was_frozen = frozen_ != 0;
  Freeze();
  QSXWindow* parent = GetParent();
  std::string text;
  if (parent && !IsNoThreshold(low_code_)) {
    parent->Register(low_code_, this);
    // When the read fails, the scale end stored by the constructor remains as the threshold.
    if (Get(low_code_, text) == ST_OK) SetLow(text.c_str());
  }
  if (parent && !IsNoThreshold(high_code_)) {
    parent->Register(high_code_, this);
    if (Get(high_code_, text) == ST_OK) SetHigh(text.c_str());
  }
  if (parent && value_code_ != 0) {
    parent->Register(value_code_, this);
    if (Get(value_code_, text) == ST_OK) SetValue(text.c_str());
  }
  if (parent) parent->Register(uic::kCommState, this);
  if (!was_frozen) Thaw(true);
}

int QSXBarGraphWindow::Update(Event* event) {
  const int code = event->GetCode();
  const char* v = event->GetValue();
  if (code == uic::kCommState) {
    int state = v ? std::atoi(v) : 0;
    // Losing contact empties the indicator but keeps the thresholds, so the band stays visible.
    if (state == pane::kCommLost || state == pane::kCommLostOnBattery || state == pane::kServerLost ||
        state == pane::kResettingPort) {
      SetValue(nullptr);
    }
  } else if (code != 0 && code == value_code_) {
    SetValue(v);
  } else if (code == low_code_ && !IsNoThreshold(code)) {
    SetLow(v);
  } else if (code == high_code_ && !IsNoThreshold(code)) {
    SetHigh(v);
  }
  return UpdateObj::Update(event);
}

// ---- BarGraphStatusWindow -------------------------------------------------------------------

BarGraphStatusWindow::BarGraphStatusWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXWindow(parent, rect, parent_window, kPaneType, "", 0, kFieldFlags, kFieldMask) {}

// Two gaps of one cell separate the columns. With a width of 500 and 8-pixel cells, w is 484 and
// the columns run 0..161, 169..330 and 338..499; the label width is 60 / 3 - 10 = 10 characters.
// It never goes below 0, and a zero cell width is caught before the division.
void BarGraphStatusWindow::Columns(PaneRect bars[3], PaneRect readouts[3], int* label_width) const {
  const RCT& c = GetClientRect();
  int cw = GetCharWidth(), lh = GetLineHeight();
  int w = (c.right - c.left) - 2 * cw;
  *label_width = cw > 0 ? std::max(0, (w / cw) / 3 - 10) : 0;
  double third = w / 3.0;
  int left = c.left;
  for (int i = 0; i < 3; ++i) {
    int right = static_cast<int>(left + third);
    bars[i] = PaneRect{c.top, left, c.bottom - lh, right};
    readouts[i] = PaneRect{c.bottom - lh, left, c.bottom, right};
    left = right + cw;
  }
}

void BarGraphStatusWindow::Create() {
  PaneRect bars[3], readouts[3];
  int lw = 0;
  Columns(bars, readouts, &lw);
  WINDOW w = GetWindow();
  auto readout = [&](int i, int code, const char* units, int low, const char* low_text, int high,
                     const char* high_text) {
    return new QSXThresholdField(this, readouts[i], lw, 6, 4, w, code, "", "", units, low, low_text, high,
                                 high_text, nullptr, kConvertAll, 0, 0);
  };
  // Starts without a quantity: value code 0 registers nothing until SetFirstBarType sets the real
  // one.
  bars_[0] = new QSXBarGraphWindow(this, bars[0], w, 0, "Run Time", kNoThreshold, kNoThreshold, 0, 25, nullptr,
                                   kConvertAll);
  AddChild(bars_[0]);
  readouts_[0] = readout(0, 0, "min", kNoThreshold, "0", kNoThreshold, "0");
  bars_[1] = new QSXBarGraphWindow(this, bars[1], w, uic::kLineVoltage, "Utility", uic::kLowTransfer,
                                   uic::kHighTransfer, 90, 140, nullptr, kConvertAll);
  SetUtilityScale();
  AddChild(bars_[1]);
  readouts_[1] = readout(1, uic::kLineVoltage, "VAC", uic::kLowTransfer, "0", uic::kHighTransfer, "0");
  bars_[2] = new QSXBarGraphWindow(this, bars[2], w, uic::kLoad, "UPS Load", kNoThreshold, 63, 0, 125, nullptr,
                                   kConvertAll);
  AddChild(bars_[2]);
  readouts_[2] = readout(2, uic::kLoad, "%", kNoThreshold, "0", 63, "80");
  AddChild(readouts_[0]);
  AddChild(readouts_[2]);
  AddChild(readouts_[1]);
  CreateChildren();
  if (QSXWindow* parent = GetParent()) {
    parent->Register(pane::kConnected, this);
    parent->Register(pane::kFirstBarChanged, this);
  }
}

void BarGraphStatusWindow::RefreshClientRect() {
  QSXWindow::RefreshClientRect();
  // Before Create has made the bars there is nothing to move.
  if (!bars_[0]) return;
  PaneRect bars[3], readouts[3];
  int lw = 0;
  Columns(bars, readouts, &lw);
  for (int i = 0; i < 3; ++i) {
    bars_[i]->Move(bars[i]);
    // The bar takes its geometry from its client rectangle, which has to be refreshed after the
    // move.
    bars_[i]->RefreshClientRect();
    readouts_[i]->SetLabelWidth(lw);
    readouts_[i]->Move(readouts[i]);
  }
  xvt_dwin_clear(GetWindow(), GetBackColor());
  InvalidateAll();
}

int BarGraphStatusWindow::Update(Event* event) {
  const int code = event->GetCode();
  const char* v = event->GetValue() ? event->GetValue() : "";
  if (code == pane::kFirstBarChanged) {
    SetFirstBarType(v);
  } else if (code == pane::kConnected || (code == uic::kCommState && std::atoi(v) == COMM_STATE_COMMUNICATING)) {
    std::string type;
    // These events carry no quantity, so it comes from the configuration; kFirstBarChanged brings
    // it as its value.
    ConfigGet(pane::kCfgFirstBar, type);
    SetFirstBarType(type.c_str());
    SetUtilityScale();
    if (bars_[2]) bars_[2]->Paint();
  }
  return UpdateObj::Update(event);
}

// Reads family and model, chooses the quantity and then reconfigures bar and readout together. An
// unread family becomes 0 and leads to kNone, which blanks the label and units and drops all
// codes.
void BarGraphStatusWindow::SetFirstBarType(const char* text) {
  QSXBarGraphWindow* bar = bars_[0];
  QSXThresholdField* readout = readouts_[0];
  if (!bar || !readout) return;
  std::string family, model;
  Get(pane::kFamily, family);
  int model_status = Get(uic::kFirmware, model);
  FirstBar type = ChooseFirstBar(text, std::atoi(family.c_str()), model_status, model.c_str());

  // Filled by position, with high before low, the reverse of the bar's constructor. Swapped codes
  // would compile and turn the band round.
  struct Setup {
    UnitConverter converter;
    uint8_t flags;
    const char* label;
    int min, max;
    int high, low, value;
    const char* units;
  };
  Setup s{nullptr, kConvertAll, "", 0, 100, kNoThreshold, kNoThreshold, 0, ""};
  switch (type) {
    case FirstBar::kRunTime:
      // Only the value goes through the converter here; the threshold text is used as it is read.
      s = Setup{FormatRunTimeMinutes, kConvertValue, "Run Time", 0, 25, kNoThreshold, uic::kLowBatteryDuration,
                uic::kRunTime, "min"};
      break;
    case FirstBar::kCapacity:
      s = Setup{nullptr, kConvertAll, "Batt Cap", 0, 100, kNoThreshold, kNoThreshold, uic::kCapacity, "%"};
      break;
    case FirstBar::kVoltage: {
      std::string rated;
      // Clearing the text on a failed read makes VoltageScale give 0..0.
      if (Get(uic::kRatedBatteryVoltage, rated) != ST_OK) rated.clear();
      s = Setup{nullptr, kConvertAll, "Batt Volts", 0, 0, pane::kBatteryVoltHigh, pane::kBatteryVoltLow,
                uic::kBatteryVoltage, "VDC"};
      VoltageScale(rated.c_str(), &s.min, &s.max);
      break;
    }
    case FirstBar::kNone:
      break;
  }
  // The setters below would otherwise each draw a half-changed bar. Converter and scale come
  // before the codes, because setting a code reads its text, converts it and may fall back on a
  // scale end.
  bar->Freeze();
  if (readout->IsShown()) readout->SetShown(false);
  bar->SetConverter(s.converter, s.flags);
  bar->SetLabel(s.label);
  bar->SetScaleMax(std::to_string(s.max).c_str());
  bar->SetScaleMin(std::to_string(s.min).c_str());
  bar->SetHighCode(s.high);
  bar->SetLowCode(s.low);
  bar->SetValueCode(s.value);
  readout->SetConverter(s.converter, s.flags);
  // A value of the old quantity is not shown with the new units.
  if (readout->GetCode() != s.value) readout->SetValue(nullptr);
  // Has to follow the comparison above, which needs the readout's old code.
  readout->SetCode(s.value);
  readout->SetUnits(s.units);
  bar->Thaw(true);
  readout->SetShown(true);
}

void BarGraphStatusWindow::SetUtilityScale() {
  QSXBarGraphWindow* bar = bars_[1];
  if (!bar) return;
  std::string model;
  int st = Get(uic::kFirmware, model);
  int min = 0, max = 0;
  // When the model names no scale, the bar keeps the one it has and the zeros above are not used.
  if (UtilityScale(st, model.c_str(), &min, &max)) {
    bar->SetScaleMin(std::to_string(min).c_str());
    bar->SetScaleMax(std::to_string(max).c_str());
  }
  bar->Paint();
}
