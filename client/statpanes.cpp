/*
 * Turns item values into short status texts with a colour and shows them as stacked lines for the
 * server, the battery and the changing readings. The rule functions at the top hold no state;
 * fields call them from Update and redraw when text or colour differs. The windows that hold
 * fields build them in Create, add them as children and only then have their windows made, and
 * their Update handles connection events before passing the event on to the fields registered with
 * them. Losing the server or the UPS blanks, recolours or hides fields, and a new connection or a
 * communicating state brings them back.
 */
#include "client/statpanes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/panecodes.h"
#include "common/calendar.h"
#include "common/config.h"
#include "common/event.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

namespace {

constexpr unsigned kAbnormal = 0x200;
constexpr size_t kModelLineWidth = 20;
constexpr const char kUnknownUps[] = "Unknown UPS";
// The literal is split because a hex escape takes every hex digit that follows: unsplit, the C, or
// the F below, would become part of the character code.
constexpr const char kDegreesC[] = "\xB0" "C";
constexpr const char kDegreesF[] = "\xB0" "F";

int CommStateOf(const char* value) { return value ? std::atoi(value) : 0; }

bool IsComm(const Event* event, int state) {
  return event->GetCode() == uic::kCommState && CommStateOf(event->GetValue()) == state;
}

// 7008, or the server's UPS communicating again.
bool IsConnection(const Event* event) {
  return event->GetCode() == pane::kConnected || IsComm(event, COMM_STATE_COMMUNICATING);
}

COLOR ColourOf(QSXWindow* w, int colour) {
  return colour == kPaneColour ? w->GetBackColor() : w->GetColor(static_cast<PaletteIndex>(colour));
}

}  // namespace

// ---- Rules ---------------------------------------------------------------------------

StatusText StatusOfStateBits(const char* bits) {
  // A row fits when all bits of mask are set and none of without. The first fitting row wins, so
  // the table's order is the priority: an overload while on battery shows as "On Battery".
  struct Row {
    unsigned mask, without;
    StatusText status;
  };
  static constexpr Row kRows[] = {
      {ufl::kLightsTest, 0, {"Alarm Test", WARNINGCOLOR}},
      {ufl::kSelfTest, 0, {"Self Test", WARNINGCOLOR}},
      {ufl::kCalibrating, 0, {"Calibrating", WARNINGCOLOR}},
      {kAbnormal, 0, {"Abnormal Cond", ErrorCOLOR}},
      {ufl::kLowBattery | ufl::kOnBattery, 0, {"Low Battery", ErrorCOLOR}},
      {ufl::kLowBattery, ufl::kOnBattery, {"Battery Disch", ErrorCOLOR}},
      {ufl::kOnBattery, 0, {"On Battery", WARNINGCOLOR}},
      {ufl::kOverload, 0, {"UPS Overloaded", ErrorCOLOR}},
      {ufl::kBoosting, 0, {"Volt Lift", WARNINGCOLOR}},
      {ufl::kBypassMaintenance, 0, {"Bypass, Maint", WARNINGCOLOR}},
      {ufl::kBypassFault, 0, {"Bypass, Module", ErrorCOLOR}},
      {ufl::kBypassSupplyFault, 0, {"Bypass, Supply", ErrorCOLOR}},
      {ufl::kReplaceBattery, 0, {"Repl Battery", ErrorCOLOR}},
  };
  // The bits come as decimal text: "512" is 0x200, the kAbnormal bit. Null, empty or non-numeric
  // text gives 0, which fits no row and ends as "On Line".
  unsigned long flags = bits ? std::strtoul(bits, nullptr, 10) : 0;
  for (const Row& r : kRows) {
    if ((flags & r.mask) == r.mask && (flags & r.without) == 0) return r.status;
  }
  return {"On Line", kPaneColour};
}

StatusText StatusOfCommState(int state) {
  switch (state) {
    case pane::kCommLost:
    case pane::kCommLostOnBattery:
      return {"No Comm", ErrorCOLOR};
    case pane::kServerLost:
      return {"No Server", ErrorCOLOR};
    case pane::kResettingPort:
      return {"Resetting Port", WARNINGCOLOR};
    default:
      return {"On Line", kPaneColour};
  }
}

std::string UpsModelName(const char* model_id) {
  if (!model_id || !*model_id) return kUnknownUps;
  char c = model_id[0];
  // Only a character the section has a key for: any other code would read
  // some unrelated configuration item.
  const ItemRow* row = FindItemRow(CfgUpsModel(c));
  if (!row || std::strcmp(row->section, "UPSModel") != 0 || row->key[0] != c || row->key[1] != '\0') {
    return kUnknownUps;
  }
  std::string name;
  int st = ConfigGet(CfgUpsModel(c), name);
  // A default from the configuration is as good as a stored name; other results fall back to the
  // unknown text.
  if (st != ST_OK && st != ST_DEFAULT_USED) return kUnknownUps;
  return name;
}

std::string UpsModelLine(const std::string& model_name, const std::string& model_id) {
  std::string line = model_name.empty() ? UpsModelName(model_id.c_str()) : model_name;
  // Pads only: a name of 13 characters gets 7 blanks, and one longer than 20 is kept whole.
  if (line.size() < kModelLineWidth) line.append(kModelLineWidth - line.size(), ' ');
  return line;
}

StatusText SelfTestText(const char* result) {
  switch (result ? std::atoi(result) : 0) {
    case uvc::kTestPassed:
      return {"Passed", kPaneColour};
    case uvc::kTestFailed:
      return {"Failed", ErrorCOLOR};
    case uvc::kTestInvalid:
      return {"Invalid Test", ErrorCOLOR};
    default:
      return {"Unknown", WARNINGCOLOR};
  }
}

StatusText TestDateColour(const char* text, const DateObj& today, std::string* shown) {
  unsigned long month = 0, day = 0, year = 0;
  if (text && std::sscanf(text, "%2lu/%2lu/%4lu", &month, &day, &year) == 3) {
    DateObj date(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year));
    if (date.GetStatus() == ST_OK) {
      int days = today.DaysSince(&date);
      *shown = text;
      // 28 days or fewer keep the pane's colour, 29 to 180 warn, and 181 or more show as an error.
      // The text returned is the caller's own pointer, good only as long as its buffer; shown
      // holds a copy.
      if (days >= 181) return {text, ErrorCOLOR};
      if (days >= 29) return {text, WARNINGCOLOR};
      return {text, kPaneColour};
    }
  }
  *shown = "Unknown ";
  return {"Unknown ", WARNINGCOLOR};
}

StatusText BadBatteriesText(int packs, int bad, std::string* shown) {
  char buf[32];
  // packs 4 and bad 1 give "01 of 04". The result's text stays null because buf ends with the
  // call, so the caller takes the text from shown. A pack count of 0 is coloured as an error even
  // with no bad pack.
  std::snprintf(buf, sizeof buf, "%02d of %02d", bad, packs);
  *shown = buf;
  return {nullptr, (bad > 0 || packs == 0) ? ErrorCOLOR : kPaneColour};
}

// ---- StatusPane -------------------------------------------------------------------------

StatusPane::StatusPane(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXWindow(parent, rect, parent_window, kPaneType, "", 0, 0x800, kFieldMask) {}

void StatusPane::SetBackColor(COLOR color) {
  QSXWindow::SetBackColor(color);
  for (Node* n = GetChildren()->Head(); n; n = n->next) static_cast<QSXWindow*>(n->element)->SetBackColor(color);
}

void StatusPane::SetForeColor(COLOR color) {
  QSXWindow::SetForeColor(color);
  for (Node* n = GetChildren()->Head(); n; n = n->next) static_cast<QSXWindow*>(n->element)->SetForeColor(color);
}

// Uses the client rectangle and font metrics, so it is meaningful from Create on. With a line
// height of 16 and a client top of 0, index 2 spans 32 to 48.
PaneRect StatusPane::LineRect(int index, int left) const {
  const RCT& c = GetClientRect();
  int lh = GetLineHeight();
  PaneRect r;
  r.top = c.top + index * lh;
  r.bottom = r.top + lh;
  r.left = left;
  r.right = c.right - GetCharWidth() / 2;
  return r;
}

// ---- Server status ---------------------------------------------------------------------

QSXServerNameField::QSXServerNameField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXFieldWindow(parent, rect, 11, 8, 0, parent_window, 0, "Monitoring:", "", nullptr) {}

void QSXServerNameField::Layout() {
  QSXFieldWindow::Layout();
  const RCT& c = GetClientRect();
  // The name starts at cell 12, after 11 label cells and one gap, and runs to the window's edge,
  // so a long host name is not held to the 8 cells of the value rectangle.
  name_rect_ = PaneRect{c.top, c.left + 12 * GetCharWidth(), c.bottom, c.right};
}

void QSXServerNameField::DrawValue() {
  if (!GetValue() || !IsCreated() || !IsShown() || !IsEnabled()) return;
  FillRect(name_rect_, GetValueBackColor());
  DrawText(GetValue(), name_rect_, GetValueColor(), kAlignLeft, GetValueBackColor());
}

// An empty text is shown as "Local System", while null passes through and blanks the field. The
// base constructor cannot reach this override, so the initial empty value stays blank.
int QSXServerNameField::SetValue(const char* text) {
  if (text && !*text) return QSXFieldWindow::SetValue("Local System");
  return QSXFieldWindow::SetValue(text);
}

int QSXServerNameField::Update(Event* event) {
  if (event->GetCode() == uic::kCommState) {
    int state = CommStateOf(event->GetValue());
    // Null and not an empty string, which would bring up "Local System". For the same reason the
    // next line skips QSXFieldWindow::Update, whose blanking sets an empty string; while only the
    // UPS is lost the name stays.
    if (state == pane::kServerLost) SetValue(nullptr);
    if (state != COMM_STATE_COMMUNICATING) return UpdateObj::Update(event);
  }
  return QSXFieldWindow::Update(event);
}

QSXUpsModelField::QSXUpsModelField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXFieldWindow(parent, rect, 11, 20, 0, parent_window, uic::kUpsModelName, "UPS Model:",
                     "              ", nullptr) {}

int QSXUpsModelField::Update(Event* event) {
  // Drops even the events of its own code and the loss states, so the last model stays in view;
  // the name is read afresh each time communication is reported.
  if (!IsComm(event, COMM_STATE_COMMUNICATING)) return ST_OK;
  std::string name, id;
  if (Get(uic::kUpsModelName, name) != ST_OK) name.clear();
  if (name.empty() && Get(uic::kFirmware, id) != ST_OK) id.clear();
  SetValue(UpsModelLine(name, id).c_str());
  return QSXFieldWindow::Update(event);
}

QSXStatusField::QSXStatusField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXBoxedField(parent, rect, 11, 15, 0, parent_window, uic::kUpsState, "Status:", "No Server", nullptr) {
  SetValueBackColor(GetColor(ErrorCOLOR));
}

void QSXStatusField::Create() {
  QSXFieldWindow::Create();
  if (QSXWindow* parent = GetParent()) {
    parent->Register(uic::kUpsState, this);
    parent->Register(pane::kConnected, this);
    parent->Register(uic::kLineCondition, this);
  }
}

void QSXStatusField::ShowStatus(const StatusText& status) {
  COLOR back = ColourOf(this, status.colour);
  COLOR fore = GetColor(DataCOLOR);
  bool recolour = back != GetValueBackColor() || fore != GetValueColor();
  // Colours go in before SetValue, whose redraw uses them. SetValue does nothing for an unchanged
  // text, so a mere change of colour is drawn explicitly.
  SetValueColor(fore);
  SetValueBackColor(back);
  const char* held = GetValue();
  if (held && std::strcmp(held, status.text) == 0) {
    if (recolour) DrawValue();
    return;
  }
  SetValue(status.text);
}

// The event is not handed to QSXFieldWindow::Update, whose blanking on a loss would wipe the
// message shown here.
int QSXStatusField::Update(Event* event) {
  const char* v = event->GetValue() ? event->GetValue() : "";
  switch (event->GetCode()) {
    case uic::kUpsState:
      bits_ = v;
      ShowStatus(StatusOfStateBits(v));
      break;
    case uic::kCommState:
      if (CommStateOf(v) == COMM_STATE_COMMUNICATING) {
        // The state bits the server reported since it communicates again
        // tell more than "On Line".
        ShowStatus(bits_.empty() ? StatusOfCommState(COMM_STATE_COMMUNICATING) : StatusOfStateBits(bits_.c_str()));
      } else {
        // Bits from before the loss must not reappear when communication returns, and an empty
        // line_ makes the next line condition count as the first again.
        bits_.clear();
        line_.clear();
        ShowStatus(StatusOfCommState(CommStateOf(v)));
      }
      break;
    case pane::kConnected: {
      std::string state;
      // A server can be connected while its UPS does not answer; without this the field would keep
      // its initial "No Server".
      if (Get(uic::kCommState, state) != ST_OK || CommStateOf(state.c_str()) != COMM_STATE_COMMUNICATING) {
        ShowStatus(StatusOfCommState(pane::kCommLost));
      }
      break;
    }
    case uic::kLineCondition: {
      // The line failed or came back (the server's alert): the state bits
      // are read now rather than at the next poll.
      if (line_ == v) break;
      // The first condition after a start or a loss only sets the baseline; a read follows when a
      // later one differs.
      bool first = line_.empty();
      line_ = v;
      std::string bits;
      if (!first && Get(uic::kUpsState, bits) == ST_OK) {
        bits_ = bits;
        ShowStatus(StatusOfStateBits(bits.c_str()));
      }
      break;
    }
    default:
      break;
  }
  return ST_OK;
}

QSXTimeWindow::QSXTimeWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXTextWindow(parent, rect, parent_window, kPaneType, "", 0, 0x800, kFieldMask) {}

void QSXTimeWindow::Create() {
  if (QSXWindow* parent = GetParent()) {
    parent->Register(pane::kServerTime, this);
    parent->Register(uic::kCommState, this);
  }
}

int QSXTimeWindow::Update(Event* event) {
  if (event->GetCode() == pane::kServerTime) {
    const char* v = event->GetValue() ? event->GetValue() : "";
    if (!text_.IsNull() && text_.Str() == v) return ST_OK;
    text_.Assign(v);
    Paint();
  } else if (IsComm(event, pane::kServerLost) && !text_.IsNull()) {
    text_.Clear();
    Paint();
  }
  return ST_OK;
}

void QSXTimeWindow::Paint() {
  if (!IsCreated()) {
    InvalidateAll();
    return;
  }
  xvt_dwin_clear(GetWindow(), GetBackColor());
  if (!text_.IsNull()) DrawText(text_.Get(), FromRct(GetClientRect()), GetForeColor(), kAlignCentre, GetBackColor());
}

void ServerStatusWindow::Create() {
  // Runs inside E_CREATE, when the metrics and this pane's window exist, as LineRect and the
  // fields' parent window need. AddChild must come before CreateChildren, which makes windows only
  // for listed children.
  int left = GetCharWidth() / 2;
  name_ = Line(new QSXServerNameField(this, LineRect(0, left), GetWindow()));
  model_ = Line(new QSXUpsModelField(this, LineRect(1, left), GetWindow()));
  status_ = Line(new QSXStatusField(this, LineRect(2, left), GetWindow()));
  AddChild(name_);
  AddChild(model_);
  AddChild(status_);
  CreateChildren();
  if (GetParent()) GetParent()->Register(pane::kConnected, this);
}

int ServerStatusWindow::Update(Event* event) {
  // This pane listens because the name field has no item code of its own. A null value becomes an
  // empty string, so the field shows "Local System" and not a blank.
  if (event->GetCode() == pane::kConnected && name_) name_->SetValue(event->GetValue() ? event->GetValue() : "");
  return UpdateObj::Update(event);
}

// ---- Battery status --------------------------------------------------------------------

QSXSelfTestField::QSXSelfTestField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXBoxedField(parent, rect, 15, 13, 0, parent_window, uic::kSelfTestResult, "Last UPS Self Test:", "",
                     nullptr) {}

int QSXSelfTestField::Update(Event* event) {
  if (event->GetCode() == uic::kSelfTestResult) {
    StatusText t = SelfTestText(event->GetValue());
    SetValueColor(GetColor(DataCOLOR));
    COLOR back = ColourOf(this, t.colour);
    bool recolour = back != GetValueBackColor();
    SetValueBackColor(back);
    const char* held = GetValue();
    if (held && !std::strcmp(held, t.text)) {
      if (recolour) DrawValue();
    } else {
      SetValue(t.text);
    }
    return ST_OK;
  }
  if (event->GetCode() == uic::kCommState) {
    // Other states are swallowed, so the last result outlives a UPS that stopped answering;
    // QSXFieldWindow::Update would blank on 301 and 383 as well.
    if (CommStateOf(event->GetValue()) != pane::kServerLost) return ST_OK;
    // Reset before the base blanks the field, or the empty box would keep the result's colour.
    SetValueBackColor(GetBackColor());
  }
  return QSXFieldWindow::Update(event);
}

QSXTestDateField::QSXTestDateField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXBoxedField(parent, rect, 15, 9, 0, parent_window, pane::kTestDate, "Last Test Date:", "", nullptr) {}

int QSXTestDateField::Update(Event* event) {
  if (event->GetCode() == pane::kTestDate) {
    // Every report recolours: the date ages while it stays the same.
    SetValue(event->GetValue());
    return UpdateObj::Update(event);
  }
  if (event->GetCode() == uic::kCommState) {
    if (CommStateOf(event->GetValue()) != pane::kServerLost) return ST_OK;
    SetValueBackColor(GetBackColor());
  }
  return QSXFieldWindow::Update(event);
}

int QSXTestDateField::SetValue(const char* text) {
  // Needed to tell whether the colour changed while the text did not: a test date 28 days old
  // keeps the pane's colour, and on the next day the same text needs a redraw in the warning
  // colour.
  COLOR before = GetValueBackColor();
  SetValueBackColor(GetBackColor());
  if (!text || !*text) return QSXFieldWindow::SetValue("");
  std::string shown;
  StatusText t = TestDateColour(text, DateObj(), &shown);
  SetValueBackColor(ColourOf(this, t.colour));
  const char* held = GetValue();
  if (held && shown == held) {
    if (before != GetValueBackColor()) DrawValue();
    return ST_OK;
  }
  return QSXFieldWindow::SetValue(shown.c_str());
}

QSXBadBatteriesField::QSXBadBatteriesField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXBoxedField(parent, rect, 15, 9, 0, parent_window, 0, "Bad Batteries:", "", nullptr) {}

void QSXBadBatteriesField::Create() {
  QSXFieldWindow::Create();
  if (QSXWindow* parent = GetParent()) {
    parent->Register(uic::kPackCount, this);
    parent->Register(uic::kBadPacks, this);
  }
}

int QSXBadBatteriesField::Update(Event* event) {
  int code = event->GetCode();
  // Two items feed this field, so it has no single code; other events go to the base, which blanks
  // on a loss.
  if (code != uic::kPackCount && code != uic::kBadPacks) return QSXFieldWindow::Update(event);
  int n = event->GetValue() ? std::atoi(event->GetValue()) : 0;
  (code == uic::kPackCount ? packs_ : bad_) = n;
  std::string shown;
  // Both counts are needed, and each event brings one. With 4 packs and then 1 bad pack reported,
  // the text goes from "00 of 04" to "01 of 04" and the colour to the error one.
  StatusText t = BadBatteriesText(packs_, bad_, &shown);
  SetValueBackColor(ColourOf(this, t.colour));
  SetValue(shown.c_str());
  return ST_OK;
}

QSXBatteryDateField::QSXBatteryDateField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXFieldWindow(parent, rect, 13, 8, 0, parent_window, uic::kReplacementDate, "Battery Date:", "", nullptr) {}

void BatteryStatusWindow::Create() {
  int left = GetCharWidth();
  self_test_ = Line(new QSXSelfTestField(this, LineRect(0, left), GetWindow()));
  test_date_ = Line(new QSXTestDateField(this, LineRect(1, left), GetWindow()));
  bad_batteries_ = Line(new QSXBadBatteriesField(this, LineRect(2, left), GetWindow()));
  // Hidden until Update learns that the UPS belongs to the family with packs. No window exists
  // yet, so only the flag changes.
  bad_batteries_->SetShown(false);
  AddChild(test_date_);
  AddChild(self_test_);
  AddChild(bad_batteries_);
  CreateChildren();
  if (QSXWindow* parent = GetParent()) {
    parent->Register(pane::kConnected, this);
    parent->Register(uic::kCommState, this);
  }
}

int BatteryStatusWindow::Update(Event* event) {
  if (bad_batteries_) {
    // Starts from the present state, so events that say nothing about the connection leave the
    // line alone.
    bool shown = bad_batteries_->IsShown();
    if (event->GetCode() == uic::kCommState && !IsComm(event, COMM_STATE_COMMUNICATING)) {
      shown = false;
    } else if (IsConnection(event)) {
      std::string family;
      shown = Get(pane::kFamily, family) == ST_OK && std::atoi(family.c_str()) == pane::kFamilyPacks;
    }
    if (shown != bad_batteries_->IsShown()) bad_batteries_->SetShown(shown);
  }
  UpdateObj::Update(event);
  return ST_OK;
}

// ---- Transient status --------------------------------------------------------------------

void TransientStatusWindow::Create() {
  int left = GetCharWidth();
  auto threshold = [&](int line, const char* label, int code, const char* value, const char* units, int low,
                       int high, UnitConverter conv, int low_enable, int high_enable) {
    return Line(new QSXThresholdField(this, LineRect(line, left), 13, 6, 4, GetWindow(), code, label, value, units,
                                      low, "0", high, "0", conv, kConvertAll, low_enable, high_enable));
  };
  output_ = threshold(0, "UPS Output:", uic::kOutputVoltage, "     ", "VAC", kNoThreshold, kNoThreshold, nullptr,
                      0, 0);
  line_min_ = Line(new QSXLatchField(this, LineRect(1, left), 13, 6, 4, GetWindow(), uic::kMinLineVoltage,
                                     "Line Minimum:", "", "VAC", kLatchLowest));
  line_max_ = Line(new QSXLatchField(this, LineRect(2, left), 13, 6, 4, GetWindow(), uic::kMaxLineVoltage,
                                     "Line Maximum:", "  0.0", "VAC", kLatchHighest));
  ups_temp_ = threshold(3, "UPS Temp:", uic::kUpsTemperature, "     ", kDegreesC, kNoThreshold, kNoThreshold,
                        FormatFahrenheit1, 0, 0);
  // Code 0 leaves this row unbound, like the ambient and humidity rows below; Update binds them
  // once a connection shows that they apply.
  frequency_ = threshold(4, "Output Freq:", 0, "", "Hz", kNoThreshold, kNoThreshold, nullptr, 0, 0);
  ambient_ = threshold(5, "Ambient Temp:", 0, "", kDegreesC, pane::kAmbientLow, pane::kAmbientHigh,
                       FormatFahrenheit2, pane::kAmbientLowEnable, pane::kAmbientHighEnable);
  humidity_ = Line(new QSXThresholdField(this, LineRect(6, left), 13, 6, 4, GetWindow(), 0, "Humidity:", "", "%",
                                         pane::kHumidityLow, "0", pane::kHumidityHigh, "0", nullptr, 0,
                                         pane::kHumidityLowEnable, pane::kHumidityHighEnable));
  frequency_->SetShown(false);
  ambient_->SetShown(false);
  humidity_->SetShown(false);
  for (QSXWindow* f : std::initializer_list<QSXWindow*>{output_, line_min_, line_max_, frequency_, ups_temp_,
                                                        ambient_, humidity_}) {
    AddChild(f);
  }
  std::string units;
  ConfigGet(pane::kCfgTemperatureUnits, units);
  // Set before the windows are made, so the first drawing already has the right unit. An empty
  // text counts as Fahrenheit.
  SetTemperatureUnits(units.c_str());
  CreateChildren();
  if (QSXWindow* parent = GetParent()) {
    parent->Register(pane::kConnected, this);
    parent->Register(pane::kUnitsChanged, this);
  }
}

void TransientStatusWindow::SetTemperatureUnits(const char* text) {
  if (!ups_temp_ || !ambient_) return;
  // Letter case is ignored, and everything but "Celsius", null included, selects Fahrenheit.
  bool celsius = text && strcmpi(text, "Celsius") == 0;
  ups_temp_->SetUnits(celsius ? kDegreesC : kDegreesF);
  // Unit text and converter have to change together, or a number would stand beside the wrong
  // degree sign.
  ups_temp_->SetConverter(celsius ? nullptr : FormatFahrenheit1, kConvertAll);
  ambient_->SetUnits(celsius ? kDegreesC : kDegreesF);
  ambient_->SetConverter(celsius ? TruncateToFourChars : FormatFahrenheit1, kConvertAll);
}

void TransientStatusWindow::Shown(QSXFieldWindow* field, bool shown) {
  if (field->IsShown() != shown) field->SetShown(shown);
}

int TransientStatusWindow::Update(Event* event) {
  std::string family_text;
  int family = Get(pane::kFamily, family_text) == ST_OK ? std::atoi(family_text.c_str()) : 0;
  if (event->GetCode() == pane::kUnitsChanged) {
    SetTemperatureUnits(event->GetValue());
    QSXWindow::Paint();
  } else if (event->GetCode() == uic::kCommState && !IsComm(event, COMM_STATE_COMMUNICATING)) {
    // The rows are hidden but stay bound; their codes are set anew on the next connection event.
    Shown(frequency_, false);
    Shown(ambient_, false);
    Shown(humidity_, false);
  } else if (IsConnection(event) && frequency_) {
    // Families 7017 and 7018 get the frequency row; 7015, 7016 and an unread family, taken as 0,
    // do not.
    bool newer = family > pane::kFamilyOlderSmart;
    Shown(frequency_, newer);
    // SetCode(0) ends the field's subscription but keeps the old text, which a hidden field does
    // not draw.
    frequency_->SetCode(newer ? uic::kFrequency : 0);
    std::string accessory;
    bool present = Get(pane::kAccessoryPresent, accessory) == ST_OK && strcmpi(accessory.c_str(), "YES") == 0;
    Shown(ambient_, present);
    ambient_->SetCode(present ? uic::kAmbientTemperature : 0);
    Shown(humidity_, present);
    humidity_->SetCode(present ? uic::kHumidity : 0);
  }
  UpdateObj::Update(event);
  return ST_OK;
}
