/*
 * Runs the pane tree over the toolkit: building a pane only stores its settings, CreateWindow
 * makes the window, and the E_CREATE that arrives inside it fills in handle, client rectangle and
 * font metrics before the Create hook builds children. Subscriptions, reads and writes climb
 * through the parents, while events come back down through the observers of each level. FillRect,
 * DrawLine and DrawText put temporary tools into the window and restore the pane's own afterwards.
 * Fields add three rectangles, counted in character cells, that Layout computes from the client
 * rectangle.
 */
#include "client/qsxwindow.h"

#include <cstring>

#include "common/event.h"

namespace {

// Toolkit coordinates are 16 bits wide. 40000 becomes 32767 here, where a bare cast would wrap to
// -25536 and could turn the rectangle inside out.
short Clamp16(int32_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<short>(v);
}

}  // namespace

RCT ToRct(const PaneRect& r) {
  RCT out;
  xvt_rect_set(&out, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
  return out;
}

PaneRect FromRct(const RCT& r) {
  PaneRect out;
  out.top = r.top;
  out.left = r.left;
  out.bottom = r.bottom;
  out.right = r.right;
  return out;
}

PNT ToPnt(const PanePoint& p) {
  PNT out;
  out.v = p.y;
  out.h = p.x;
  return out;
}

// CreateWindow hands the pane over as the window's data, and the destructor sets that to 0, so an
// event that arrives during destruction finds no pane and is answered with 0.
long QSXWindowEventHandler(WINDOW win, EVENT* event) {
  auto* pane = reinterpret_cast<QSXWindow*>(xvt_vobj_get_data(win));
  return pane ? pane->HandleEvent(win, event) : 0;
}

// ---- QSXWindow --------------------------------------------------------------

QSXWindow::QSXWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type,
                     const char* title, int menu_rid, long flags, EVENT_MASK mask)
    : parent_(parent),
      outer_rect_(ToRct(rect)),
      type_(type),
      title_(title),
      menu_rid_(menu_rid),
      flags_(flags),
      mask_(mask),
      parent_window_(parent_window),
      children_(std::make_unique<List>()) {
  COLOR back = parent_ ? parent_->GetColor(WINDOWCOLOR) : kRootBackColor;
  // GetColor without a parent answers tools_.back_color, so the back colour has to be set before
  // the label colour is asked for. Inside the constructor the base version runs, whatever a
  // subclass overrides.
  tools_.back_color = back;
  COLOR label = GetColor(LABELCOLOR);
  tools_.pen.width = 2;
  tools_.pen.pat = PAT_SOLID;
  tools_.pen.style = P_SOLID;
  tools_.pen.color = label;
  tools_.brush.pat = PAT_SOLID;
  tools_.brush.color = back;
  tools_.mode = M_COPY;
  tools_.fore_color = label;
  tools_.opaque_text = FALSE;
}

QSXWindow::~QSXWindow() {
  // Children go first, while this pane's window still exists, since each destroys its own window
  // in turn.
  if (children_) children_->ClearAndDelete();
  // The window goes with its pane, and hears nothing more of it.
  if (window_ != NULL_WIN) {
    xvt_vobj_set_data(window_, 0);
    xvt_vobj_destroy(window_);
  }
}

int QSXWindow::Update(Event* event) { return UpdateObj::Update(event); }

int QSXWindow::Register(int code, UpdateObj* observer) {
  // Both levels are needed: the parent sends the event only to this pane, and this pane's own list
  // takes it on to the observer.
  int st = UpdateObj::Register(code, observer);
  return parent_ ? parent_->Register(code, this) : st;
}

int QSXWindow::Unregister(int code, UpdateObj* observer) { return UpdateObj::Unregister(code, observer); }

int QSXWindow::Set(int code, const char* value) { return parent_ ? parent_->Set(code, value) : ST_OK; }

// Without a parent this reports success and leaves value untouched, so a caller should start from
// an empty string.
int QSXWindow::Get(int code, std::string& value) { return parent_ ? parent_->Get(code, value) : ST_OK; }

void QSXWindow::Paint() {
  if (window_ != NULL_WIN) {
    xvt_dwin_clear(window_, tools_.back_color);
  } else {
    InvalidateAll();
  }
}

int QSXWindow::AddChild(QSXWindow* child) {
  if (!children_) return ST_INVALID;
  children_->Append(child);
  return ST_OK;
}

WINDOW QSXWindow::CreateWindow() {
  RCT r = outer_rect_;
  WINDOW w = xvt_win_create(type_, &r, title_.Get(), menu_rid_, parent_window_, flags_, mask_,
                            QSXWindowEventHandler, reinterpret_cast<long>(this));
  window_ = w;
  return w;
}

int QSXWindow::CreateChildren() {
  if (!children_) return ST_OK;
  for (Node* n = children_->Head(); n; n = n->next) static_cast<QSXWindow*>(n->element)->CreateWindow();
  return ST_OK;
}

void QSXWindow::Show() {
  if (window_ != NULL_WIN) xvt_vobj_set_visible(window_, TRUE);
  if (!children_) return;
  for (Node* n = children_->Head(); n; n = n->next) static_cast<QSXWindow*>(n->element)->Show();
}

void QSXWindow::Hide() {
  if (window_ != NULL_WIN) xvt_vobj_set_visible(window_, FALSE);
  if (!children_) return;
  for (Node* n = children_->Head(); n; n = n->next) static_cast<QSXWindow*>(n->element)->Hide();
}

// The call climbs to the root, so an ancestor stays busy while a pane below it is; each
// SetBusy(true) needs its SetBusy(false).
void QSXWindow::SetBusy(bool on) {
  if (on) {
    ++busy_count_;
  } else if (busy_count_ > 0) {
    --busy_count_;
  }
  if (parent_) parent_->SetBusy(on);
}

long QSXWindow::HandleEvent(WINDOW win, EVENT* event) {
  switch (event->type) {
    case E_CREATE:
      // The order matters: the calls below work on window_, and Create comes last because
      // subclasses place their children by the character width, line height and client rectangle
      // measured here.
      window_ = win;
      RefreshClientRect();
      xvt_vobj_set_data(win, reinterpret_cast<long>(this));
      xvt_dwin_set_draw_ctools(win, &tools_);
      MeasureCharWidth();
      LoadFontMetrics();
      xvt_dwin_clear(win, tools_.back_color);
      Create();
      break;
    case E_SIZE:
      RefreshClientRect();
      break;
    case E_UPDATE:
      SetBusy(true);
      Paint();
      SetBusy(false);
      break;
    default:
      break;
  }
  return 0;
}

COLOR QSXWindow::GetColor(PaletteIndex index) { return parent_ ? parent_->GetColor(index) : tools_.back_color; }

void QSXWindow::Move(const PaneRect& rect) {
  outer_rect_ = ToRct(rect);
  if (window_ == NULL_WIN) return;
  RCT r = outer_rect_;
  xvt_vobj_move(window_, &r);
  xvt_dwin_clear(window_, tools_.back_color);
  InvalidateAll();
}

void QSXWindow::RefreshClientRect() { xvt_vobj_get_client_rect(window_, &client_rect_); }

void QSXWindow::GetOuterRect(PaneRect& rect) const {
  if (window_ == NULL_WIN) {
    rect = PaneRect{};
    return;
  }
  RCT r{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(window_, &r);
  rect = FromRct(r);
}

void QSXWindow::SetBackColor(COLOR color) {
  tools_.back_color = color;
  if (window_ != NULL_WIN) RestoreTools();
}

void QSXWindow::SetForeColor(COLOR color) {
  tools_.fore_color = color;
  if (window_ != NULL_WIN) RestoreTools();
}

void QSXWindow::DrawChildBevel(QSXWindow* child, bool raised) {
  PaneRect r;
  child->GetOuterRect(r);
  DrawBevel(r, raised);
}

void QSXWindow::DrawBevel(const PaneRect& r, bool raised) {
  // For a rectangle from 10,10 to 50,30 the lines run at y 8 and 9 above, x 8 and 9 on the left, y
  // 30 and 31 below and x 50 and 51 on the right. The second colour is drawn last and wins where
  // the sides meet.
  COLOR first = GetColor(raised ? LIGHTSHADOWCOLOR : DARKSHADOWCOLOR);
  COLOR second = GetColor(raised ? DARKSHADOWCOLOR : LIGHTSHADOWCOLOR);
  auto line = [this](int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLOR c) {
    PanePoint from{static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
    PanePoint to{static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
    DrawLine(from, to, c);
  };
  // Top and left, in the first colour.
  line(r.left - 2, r.top - 2, r.right + 1, r.top - 2, first);
  line(r.left - 2, r.top - 1, r.right, r.top - 1, first);
  line(r.left - 2, r.top - 1, r.left - 2, r.bottom + 1, first);
  line(r.left - 1, r.top - 1, r.left - 1, r.bottom + 1, first);
  // Bottom and right, in the second.
  line(r.left, r.bottom, r.right + 1, r.bottom, second);
  line(r.left - 1, r.bottom + 1, r.right + 1, r.bottom + 1, second);
  line(r.right, r.top, r.right, r.bottom + 1, second);
  line(r.right + 1, r.top - 1, r.right + 1, r.bottom + 1, second);
  RestoreTools();
}

void QSXWindow::InvalidateRect(const PaneRect* rect) {
  if (window_ == NULL_WIN) return;
  if (!rect) {
    xvt_dwin_invalidate_rect(window_, nullptr);
    return;
  }
  RCT r = ToRct(*rect);
  xvt_dwin_invalidate_rect(window_, &r);
}

int QSXWindow::FillRect(const PaneRect& rect, COLOR color) {
  DRAW_CTOOLS t = tools_;
  // The border takes the fill colour, so no frame in the pane's pen colour shows. There is no
  // check for a window here; the caller has to make sure of one.
  t.pen.width = 0;
  t.pen.color = color;
  t.brush.pat = PAT_SOLID;
  t.brush.color = color;
  xvt_dwin_set_draw_ctools(window_, &t);
  RCT r = ToRct(rect);
  xvt_dwin_draw_rect(window_, &r);
  RestoreTools();
  return 0;
}

int QSXWindow::DrawLine(const PanePoint& from, const PanePoint& to, COLOR color) {
  xvt_dwin_draw_set_pos(window_, ToPnt(from));
  DRAW_CTOOLS t = tools_;
  t.pen.color = color;
  xvt_dwin_set_draw_ctools(window_, &t);
  xvt_dwin_draw_line(window_, ToPnt(to));
  RestoreTools();
  return 0;
}

// This average is the cell that field widths and margins are counted in. The division drops the
// remainder: 34 pixels for the four give 8.
void QSXWindow::MeasureCharWidth() { char_width_ = xvt_dwin_get_text_width(window_, "XXXX", 4) / 4; }

void QSXWindow::LoadFontMetrics() {
  if (window_ == NULL_WIN) return;
  xvt_dwin_get_font_metrics(window_, &leading_, &ascent_, &descent_);
}

void QSXWindow::RestoreTools() { xvt_dwin_set_draw_ctools(window_, &tools_); }

// ---- QSXTextWindow ----------------------------------------------------------

void QSXTextWindow::DrawText(const char* text, const PaneRect& rect, COLOR color, int alignment,
                             COLOR back_color) {
  if (!text) return;
  DRAW_CTOOLS t{};
  xvt_dwin_get_draw_ctools(GetWindow(), &t);
  t.fore_color = color;
  if (back_color != 0) t.back_color = back_color;
  xvt_dwin_set_draw_ctools(GetWindow(), &t);
  // The toolkit draws text from its baseline. With leading 2, ascent 12 and descent 4 the line
  // height is 18, so a rect at top 0 gets its baseline at 14.
  int y = rect.top + GetLineHeight() - GetDescent();
  int x = rect.left;
  if (alignment == kAlignRight || alignment == kAlignCentre) {
    int width = xvt_dwin_get_text_width(GetWindow(), text, -1);
    // A text 40 wide in a rect 100 wide starts 30 in when centred; one 140 wide starts 20 before
    // the left edge.
    x = alignment == kAlignRight ? rect.right - width : rect.left + (rect.right - rect.left - width) / 2;
  }
  xvt_dwin_draw_text(GetWindow(), x, y, text, -1);
  RestoreTools();
}

// ---- QSXFieldWindow ---------------------------------------------------------

QSXFieldWindow::QSXFieldWindow(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width,
                               int units_width, WINDOW parent_window, int code, const char* label,
                               const char* value, const char* units)
    : QSXTextWindow(parent, rect, parent_window, kPaneType, "", 0, kFieldFlags, kFieldMask),
      label_width_(label_width),
      value_width_(value_width),
      units_width_(units_width),
      label_(label),
      value_back_color_(GetBackColor()),
      value_color_(GetColor(DataCOLOR)) {
  // Runs before any subclass exists: the value read here is shown as it
  // comes; the subclass formats the next one.
  SetCode(code);
  if (value) SetValue(value);
  units_.Assign(units);
  value_alignment_ = kAlignLeft;
  if (parent) parent->Register(207, this);
}

QSXFieldWindow::~QSXFieldWindow() = default;

int QSXFieldWindow::Update(Event* event) {
  const char* v = event->GetValue() ? event->GetValue() : "";
  // A subclass may store formatted text, in which case the raw value can differ on repeats too,
  // and SetValue's own comparison stops the redraw.
  if (event->GetCode() == code_ && (value_.IsNull() || std::strcmp(value_.Get(), v) != 0)) SetValue(v);
  if (event->GetCode() == 207 && (!std::strcmp(v, "301") || !std::strcmp(v, "381") || !std::strcmp(v, "383"))) {
    if (!value_.IsNull()) {
      // The blank is stored, not just drawn, so the same reading counts as a change when it comes
      // back.
      SetValue("");
      Paint();
    }
  }
  return UpdateObj::Update(event);
}

void QSXFieldWindow::Paint() {
  if (!IsCreated()) {
    InvalidateAll();
    return;
  }
  xvt_dwin_clear(GetWindow(), GetBackColor());
  DrawLabel();
  DrawValue();
  DrawUnits();
}

void QSXFieldWindow::Move(const PaneRect& rect) {
  QSXWindow::Move(rect);
  Layout();
}

void QSXFieldWindow::SetBackColor(COLOR color) {
  // Compared before the new colour is stored: a value background that was set apart, as for a
  // warning, stays as it is.
  if (value_back_color_ == GetBackColor()) value_back_color_ = color;
  Tools().back_color = color;
}

void QSXFieldWindow::SetForeColor(COLOR color) {
  if (value_color_ == GetForeColor()) value_color_ = color;
  Tools().fore_color = color;
}

void QSXFieldWindow::Layout() {
  int cw = GetCharWidth();
  const RCT& c = GetClientRect();
  // With cells of 8 pixels, widths 11, 8 and 4 and a client area from 0, the label runs to 88, the
  // value from 96 to 152 and the units from 160 to 184. The gap cell is taken out of each width,
  // so 8 value cells leave 7 to draw in.
  label_rect_ = PaneRect{c.top, c.left, c.bottom, c.left + cw * label_width_};
  value_rect_ = PaneRect{c.top, label_rect_.right + cw, c.bottom, label_rect_.right + cw * value_width_};
  units_rect_ = PaneRect{c.top, value_rect_.right + cw, c.bottom, value_rect_.right + cw * units_width_};
}

void QSXFieldWindow::DrawLabel() {
  if (label_.IsNull() || !IsCreated() || !shown_) return;
  FillRect(label_rect_, GetBackColor());
  DrawText(label_.Get(), label_rect_, GetColor(enabled_ ? LABELCOLOR : DISABLEDCOLOR), kAlignRight, GetBackColor());
}

void QSXFieldWindow::DrawValue() {
  if (value_.IsNull() || !IsCreated() || !shown_ || !enabled_) return;
  FillRect(value_rect_, value_back_color_);
  DrawText(value_.Get(), value_rect_, value_color_, value_alignment_, value_back_color_);
}

void QSXFieldWindow::DrawUnits() {
  if (units_.IsNull() || !IsCreated() || !shown_) return;
  FillRect(units_rect_, GetBackColor());
  DrawText(units_.Get(), units_rect_, GetColor(enabled_ ? LABELCOLOR : DISABLEDCOLOR), kAlignLeft, GetBackColor());
}

void QSXFieldWindow::SetLabel(const char* text) {
  label_.Assign(text);
  DrawLabel();
}

int QSXFieldWindow::SetValue(const char* text) {
  if (!text) text = "";
  // A null value_ means that none is held yet, so a first empty text still goes through and is
  // stored.
  if (!value_.IsNull() && value_.Str() == text) return ST_OK;
  value_.Assign(text);
  DrawValue();
  return ST_OK;
}

int QSXFieldWindow::SetUnits(const char* text) {
  units_.Assign(text);
  DrawUnits();
  return ST_OK;
}

int QSXFieldWindow::SetLabelWidth(int chars) {
  label_width_ = chars;
  Layout();
  return ST_OK;
}

int QSXFieldWindow::SetValueWidth(int chars) {
  value_width_ = chars;
  Layout();
  return ST_OK;
}

int QSXFieldWindow::SetUnitsWidth(int chars) {
  units_width_ = chars;
  Layout();
  return ST_OK;
}

int QSXFieldWindow::SetCode(int code) {
  if (code == code_) return ST_OK;
  int st = ST_OK;
  QSXWindow* parent = GetParent();
  if (code_ != 0 && parent) st = parent->Unregister(code_, this);
  code_ = code;
  if (code_ != 0 && parent) {
    st = parent->Register(code_, this);
    std::string value;
    // When the read fails, the previous text stays until the first event for the new code.
    if (Get(code_, value) == ST_OK) SetValue(value.c_str());
  }
  return st;
}

void QSXFieldWindow::SetShown(bool shown) {
  shown_ = shown ? 1 : 0;
  // Paint clears the window even for a field not shown, which is what wipes its old text; the
  // window itself stays in place.
  if (IsCreated()) Paint();
}

void QSXFieldWindow::Enable() {
  enabled_ = 1;
  if (IsCreated()) Paint();
}

void QSXFieldWindow::Disable() {
  enabled_ = 0;
  if (IsCreated()) Paint();
}

void QSXFieldWindow::StripLeadingZeros(char* text) {
  if (!text) return;
  size_t skip = 0;
  while (text[skip] == '0') ++skip;
  // The last zero stays when no digit follows it. In "00.5" skip is 2 at the point and drops to 1,
  // leaving "0.5"; in "000" it is 3 at the end and drops to 2, leaving "0".
  if (skip > 0 && (text[skip] == '.' || text[skip] == '\0')) --skip;
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}
