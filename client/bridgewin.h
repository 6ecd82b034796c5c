// The main window's content: the root of the pane tree. It lays out the
// server, battery and transient status panes, the bar graphs, the line with
// the server's time and the message centre in character cells of its font,
// keeps a minimum size, shows the UPS panes only while the server's UPS uses
// smart signalling, and frames the panes. Everything else a root pane does
// (the road to the front end, colours, the close box, menu commands) it
// takes from RootPane.
#ifndef GK_CLIENT_BRIDGEWIN_H
#define GK_CLIENT_BRIDGEWIN_H

#include "client/frontend.h"
#include "client/qsxwindow.h"

class ServerStatusWindow;
class BatteryStatusWindow;
class TransientStatusWindow;
class BarGraphStatusWindow;
class QSXTimeWindow;
class MessageCenterWindow;

// ---- Layout ---------------------------------------------------------------------------

// The minimum client size in character cells.
constexpr int kMinimumColumns = 65;
constexpr int kMinimumLines = 24;
// The time line is as wide as this text (with a pixel to spare).
constexpr const char kTimeLineSample[] = "X99/99/99  99:99X";
constexpr const char kEventsCaption[] = "Last Two Events:";

struct BridgeLayout {
  PaneRect server, battery, transient, bars, time, message;
};
// The panes' rectangles in a client area of width x height for a cell of
// cw x lh and the time line's text width. At creation the bar graphs end
// at line 19; afterwards five lines above the client bottom.
BridgeLayout LayoutPanes(int cw, int lh, int width, int height, int time_text_width, bool at_create);

// Whether a client area is smaller than the minimum.
bool BelowMinimum(int width, int height, int min_width, int min_height);
// Where a window smaller than the minimum goes: the minimum size at a fifth
// of the screen's width and height.
PaneRect MinimumSizeRect(int min_width, int min_height, int screen_width, int screen_height);

// Whether an event decides the UPS panes' visibility (7008, or 207 = 302),
// and what it decides from the server's signalling type and its read.
bool DecidesUpsPanes(int code, const char* value);
bool ShowsUpsPanes(int get_status, const char* signalling);

// ---- The window -----------------------------------------------------------------------

class BridgeWindow : public RootPane {
 public:
  BridgeWindow(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type, const char* title,
               int menu_rid, long flags, EVENT_MASK mask);

  // 7008 and 207 = 302 show or hide the UPS panes; every event goes on to
  // the panes.
  int Update(Event* event) override;
  // The frames around the panes and the message centre's caption.
  void Paint() override;
  void Create() override;
  // Keeps the minimum size and lays the panes out again.
  void RefreshClientRect() override;
  // The event-log viewer (the message centre's double click).
  virtual int ShowEventLog();

  int GetMinimumWidth() const { return min_width_; }
  int GetMinimumHeight() const { return min_height_; }
  ServerStatusWindow* ServerStatus() const { return server_; }
  BatteryStatusWindow* BatteryStatus() const { return battery_; }
  TransientStatusWindow* TransientStatus() const { return transient_; }
  BarGraphStatusWindow* BarGraphs() const { return bars_; }
  QSXTimeWindow* TimeLine() const { return time_; }
  MessageCenterWindow* MessageCenter() const { return message_; }
  // Whether the UPS panes are shown (they are until a connection decides).
  bool UpsPanesShown() const { return ups_panes_shown_; }

 private:
  void ShowUpsPanes(bool show);

  int32_t min_width_ = 0, min_height_ = 0;
  int time_text_width_ = 0;
  ServerStatusWindow* server_ = nullptr;
  BatteryStatusWindow* battery_ = nullptr;
  TransientStatusWindow* transient_ = nullptr;
  BarGraphStatusWindow* bars_ = nullptr;
  QSXTimeWindow* time_ = nullptr;
  MessageCenterWindow* message_ = nullptr;
  bool ups_panes_shown_ = true;
};

// The main window's maker for SetMainWindowMaker.
QSXWindow* MakeBridgeWindow(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window);

#endif
