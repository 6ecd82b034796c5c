/*
 * Turns the event-log text pushed to the pane into two trimmed lines and draws them around an
 * etched separator. Create subscribes through the parent, Update stores the text or the lost state
 * and repaints, and Paint cuts the text into lines afresh on each call. The lost flag outranks the
 * text, so both are checked before lines are drawn.
 */
#include "client/msgcentre.h"

#include <cstdlib>
#include <cstring>

#include "client/bridgewin.h"
#include "client/panecodes.h"
#include "common/event.h"
#include "ups/sensorcodes.h"

namespace {
constexpr int kIgnoredValue = 69;  // a 5007 of a single character
constexpr int kLinesShown = 2;
constexpr int kLineGap = 3;
}  // namespace

std::vector<std::string> MessageLines(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  std::string line;
  size_t column = 0;
  for (const char* p = text; *p && lines.size() < kLinesShown; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
      continue;
    }
    // column counts from the line's start, skipped characters included, so a line of 7 characters
    // or fewer comes out empty but still counts as one of the two.
    if (column++ >= kEventIdWidth && line.size() < kMessageLineMax) line += *p;
  }
  return lines;
}

MessageCenterWindow::MessageCenterWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window)
    : QSXTextWindow(parent, rect, parent_window, kPaneType, "", 0, 0x800, 0x8065B) {}

void MessageCenterWindow::Create() {
  if (QSXWindow* parent = GetParent()) {
    parent->Register(pane::kLastEvents, this);
    parent->Register(uic::kCommState, this);
  }
}

int MessageCenterWindow::Update(Event* event) {
  const char* v = event->GetValue() ? event->GetValue() : "";
  if (event->GetCode() == pane::kLastEvents) {
    if (std::strlen(v) == 1) return kIgnoredValue;
    text_.Assign(v);
    Paint();
  } else if (event->GetCode() == uic::kCommState) {
    int state = std::atoi(v);
    if (state == COMM_STATE_COMMUNICATING) {
      // A text that came while the flag was set was stored but not drawn; this repaint brings it
      // up.
      server_lost_ = 0;
      Paint();
    } else if (state == pane::kServerLost) {
      text_.Clear();
      server_lost_ = 1;
      Paint();
    }
  }
  return ST_OK;
}

void MessageCenterWindow::Paint() {
  if (!IsCreated()) {
    InvalidateAll();
    return;
  }
  xvt_dwin_clear(GetWindow(), GetBackColor());
  const RCT& c = GetClientRect();
  const int lh = GetLineHeight();
  const int width = c.right - c.left;
  if (!server_lost_ && !text_.IsNull()) {
    // Half a character in from the frame, as the other panes' lines.
    const int left = GetCharWidth() / 2;
    // With a line height of 16 and a client top of 0, the lines lie at 0 to 16 and 19 to 35, and
    // the separator at 17 and 18, inside the gap.
    int y = 0;
    for (const std::string& line : MessageLines(text_.Get())) {
      PaneRect r{y, left, y + lh, width};
      DrawText(line.c_str(), r, GetForeColor(), kAlignLeft, GetBackColor());
      y = r.bottom + kLineGap;
    }
  }
  int16_t y1 = static_cast<int16_t>(c.top + lh + 1);
  int16_t right = static_cast<int16_t>(width + 5);
  DrawLine(PanePoint{-1, y1}, PanePoint{right, y1}, GetColor(LIGHTSHADOWCOLOR));
  DrawLine(PanePoint{-1, static_cast<int16_t>(y1 + 1)}, PanePoint{right, static_cast<int16_t>(y1 + 1)},
           GetColor(DARKSHADOWCOLOR));
}

long MessageCenterWindow::HandleEvent(WINDOW win, EVENT* event) {
  if (event->type == E_MOUSE_DBL) {
    xvt_scr_set_busy_cursor();
    if (auto* main = dynamic_cast<BridgeWindow*>(GetParent())) main->ShowEventLog();
    return 0;
  }
  return QSXTextWindow::HandleEvent(win, event);
}
