/*
 * Builds the main window from its panes, keeps them in place when it is resized and shows the UPS
 * panes only for smart signalling. Create measures the font, lays the panes out and creates them;
 * RefreshClientRect later moves just those that depend on the window's size. Both take their
 * rectangles from LayoutPanes, with the text width and minimum size that Create stored. Update
 * watches for a connection and then decides which panes are visible.
 */
#include "client/bridgewin.h"

#include <cstdlib>

#include "client/bargraph.h"
#include "client/msgcentre.h"
#include "client/panecodes.h"
#include "client/statpanes.h"
#include "common/event.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

// ---- Layout ---------------------------------------------------------------------------

BridgeLayout LayoutPanes(int cw, int lh, int width, int height, int time_text_width, bool at_create) {
  BridgeLayout l;
  l.server = PaneRect{2 * lh, cw, 5 * lh, 30 * cw};
  l.battery = PaneRect{6 * lh, cw, 9 * lh, 30 * cw};
  l.transient = PaneRect{10 * lh, cw, 17 * lh, 30 * cw};
  // At creation the bars get a fixed 19 lines; afterwards their bottom stays five lines above the
  // window's.
  l.bars = PaneRect{lh, 31 * cw, at_create ? 19 * lh : height - 5 * lh, width - 2 * cw + 2};
  l.message = PaneRect{height - lh - 2 * lh - 4, cw, height - lh, width - 2 * cw};
  l.time.top = l.message.top - 2 * lh - 6;
  l.time.left = l.message.left;
  l.time.bottom = l.time.top + lh;
  l.time.right = cw + time_text_width + 1;
  return l;
}

bool BelowMinimum(int width, int height, int min_width, int min_height) {
  // Strictly less, so a window of exactly the minimum size passes. Otherwise the size that
  // RefreshClientRect falls back to would be rejected again.
  return width < min_width || height < min_height;
}

PaneRect MinimumSizeRect(int min_width, int min_height, int screen_width, int screen_height) {
  PaneRect r;
  r.top = screen_height / 5;
  r.left = screen_width / 5;
  r.bottom = r.top + min_height;
  r.right = r.left + min_width;
  return r;
}

bool DecidesUpsPanes(int code, const char* value) {
  // The connected code counts whatever its value; a communication state counts only when it says
  // communicating.
  return code == pane::kConnected ||
         (code == uic::kCommState && value && std::atoi(value) == COMM_STATE_COMMUNICATING);
}

bool ShowsUpsPanes(int get_status, const char* signalling) {
  // A failed read counts as not smart, so the UPS panes are hidden.
  return get_status == ST_OK && signalling && strcmpi(signalling, "SMART") == 0;
}

// ---- BridgeWindow -----------------------------------------------------------------------

BridgeWindow::BridgeWindow(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type,
                           const char* title, int menu_rid, long flags, EVENT_MASK mask)
    : RootPane(front_end, rect, parent_window, type, title, menu_rid, flags, mask) {}

void BridgeWindow::Create() {
  xvt_dwin_clear(GetWindow(), GetBackColor());
  const int cw = GetCharWidth(), lh = GetLineHeight();
  // Derived from the font cells and needed by RefreshClientRect, which therefore does nothing of
  // its own before the window is created.
  min_width_ = kMinimumColumns * cw;
  min_height_ = kMinimumLines * lh;
  const RCT& c = GetClientRect();
  time_text_width_ = xvt_dwin_get_text_width(GetWindow(), kTimeLineSample, -1);
  BridgeLayout l = LayoutPanes(cw, lh, c.right, c.bottom, time_text_width_, true);
  WINDOW w = GetWindow();
  server_ = new ServerStatusWindow(this, l.server, w);
  server_->SetBackColor(GetColor(STATUSPANECOLOR));
  battery_ = new BatteryStatusWindow(this, l.battery, w);
  battery_->SetBackColor(GetColor(STATUSPANECOLOR));
  transient_ = new TransientStatusWindow(this, l.transient, w);
  transient_->SetBackColor(GetColor(STATUSPANECOLOR));
  bars_ = new BarGraphStatusWindow(this, l.bars, w);
  message_ = new MessageCenterWindow(this, l.message, w);
  message_->SetBackColor(GetColor(EventPANECOLOR));
  time_ = new QSXTimeWindow(this, l.time, w);
  time_->SetBackColor(GetColor(EventPANECOLOR));
  // The panes must be added before CreateChildren, which creates them as this window's children.
  for (QSXWindow* p : std::initializer_list<QSXWindow*>{transient_, server_, battery_, bars_, time_, message_}) {
    AddChild(p);
  }
  CreateChildren();
  if (GetFrontEnd()) GetFrontEnd()->Register(uic::kCommState, this);
}

void BridgeWindow::RefreshClientRect() {
  QSXWindow::RefreshClientRect();
  if (!IsCreated()) return;
  const RCT& c = GetClientRect();
  // A window that is too small is moved to the minimum size, a fifth of the screen in from the top
  // left, and nothing is laid out for the rejected size.
  if (BelowMinimum(c.right - c.left, c.bottom - c.top, min_width_, min_height_)) {
    RCT screen{0, 0, 0, 0};
    xvt_vobj_get_client_rect(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), &screen);
    RCT r = ToRct(MinimumSizeRect(min_width_, min_height_, screen.right - screen.left, screen.bottom - screen.top));
    xvt_vobj_move(GetWindow(), &r);
    return;
  }
  if (!bars_ || !message_) return;
  const int cw = GetCharWidth(), lh = GetLineHeight();
  BridgeLayout l = LayoutPanes(cw, lh, c.right, c.bottom, time_text_width_, false);
  // Server, battery and transient panes aren't moved, as their rectangles don't depend on width or
  // height.
  bars_->Move(l.bars);
  message_->Move(l.message);
  time_->Move(l.time);
  xvt_dwin_clear(GetWindow(), GetBackColor());
  InvalidateAll();
}

void BridgeWindow::Paint() {
  if (!IsCreated()) {
    InvalidateAll();
    return;
  }
  xvt_dwin_clear(GetWindow(), GetBackColor());
  // The bars pane is left out; each bar draws its own bevel.
  for (QSXWindow* p : std::initializer_list<QSXWindow*>{server_, battery_, transient_, message_, time_}) {
    if (p) DrawChildBevel(p, false);
  }
  if (message_) {
    PaneRect m;
    message_->GetOuterRect(m);
    // The text is placed by its baseline, so taking off the descent keeps its lowest strokes three
    // pixels above the message pane.
    xvt_dwin_draw_text(GetWindow(), m.left, m.top - GetDescent() - 3, kEventsCaption, -1);
  }
}

void BridgeWindow::ShowUpsPanes(bool show) {
  // Repeated connection events with the same answer cause no hiding or showing. Server, message
  // and time panes are not affected.
  if (show == ups_panes_shown_) return;
  ups_panes_shown_ = show;
  for (QSXWindow* p : std::initializer_list<QSXWindow*>{battery_, transient_, bars_}) {
    if (!p) continue;
    if (show) {
      p->Show();
    } else {
      p->Hide();
    }
  }
}

int BridgeWindow::Update(Event* event) {
  if (DecidesUpsPanes(event->GetCode(), event->GetValue())) {
    std::string signalling;
    int st = Get(pane::kSignalling, signalling);
    // `signalling` is judged together with the read's status, so a failed read never shows the
    // panes.
    ShowUpsPanes(ShowsUpsPanes(st, signalling.c_str()));
  }
  return UpdateObj::Update(event);
}

int BridgeWindow::ShowEventLog() { return GetFrontEnd() ? GetFrontEnd()->ShowEventLog() : ST_OK; }

QSXWindow* MakeBridgeWindow(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window) {
  // Returns a bare new window; Create is not called here.
  return new BridgeWindow(front_end, rect, parent_window, kMainWindowType, kApplicationName, kMenuBarRid,
                          kMainWindowFlags, kMainWindowMask);
}
