// The window framework of the client: a tree of panes, each a toolkit child
// window and an observer object at once.
//
// Two roads run through the tree. Upward: a pane reads, writes and
// subscribes to items by calling Get, Set and Register on itself; each is
// passed to the parent pane, up to the root pane, which hands it to the
// front end. Downward: events arrive at the root from the front end and
// every pane hands them to the observers registered with it for the event's
// code (its child panes), which redraw.
//
// QSXWindow is the base of every pane (child list, colours, drawing),
// QSXTextWindow adds aligned text, QSXGraphicsWindow is the base of the bar
// graphs, and QSXFieldWindow is one line of label, value and units bound to
// one item code.
#ifndef GK_CLIENT_QSXWINDOW_H
#define GK_CLIENT_QSXWINDOW_H

#include <cstdint>
#include <memory>
#include <string>

#include "client/toolkit/xvt.h"
#include "common/obj.h"
#include "common/qlist.h"
#include "common/updateobj.h"

// A pane's rectangle in pixels of its parent's client area.
struct PaneRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
};

struct PanePoint {
  int16_t x = 0, y = 0;
};

// The 15 colours of the client's palette ([UserInterface] of the local
// gridkeeper.ini, items 300 to 314).
enum PaletteIndex : int {
  INDICATORCOLOR = 0,
  BORDERCOLOR = 1,
  TICKCOLOR = 2,
  INRANGECOLOR = 3,
  OUTOFRANGECOLOR = 4,
  DataCOLOR = 5,
  LABELCOLOR = 6,
  DISABLEDCOLOR = 7,
  WINDOWCOLOR = 8,
  LIGHTSHADOWCOLOR = 9,
  DARKSHADOWCOLOR = 10,
  STATUSPANECOLOR = 11,
  EventPANECOLOR = 12,
  ErrorCOLOR = 13,
  WARNINGCOLOR = 14,
};
constexpr int kPaletteSize = 15;

// The back colour of a pane that has no parent to take it from.
constexpr COLOR kRootBackColor = 0x0AC0C0C0u;

// Text alignments of QSXTextWindow::DrawText.
enum TextAlign : int { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

// Window type, flags and event mask of the panes built in this framework.
constexpr WIN_TYPE kPaneType = W_NO_BORDER;
constexpr long kFieldFlags = 0x810;
constexpr EVENT_MASK kFieldMask = 0x8045B;

// The toolkit's rectangle and point for a pane's.
RCT ToRct(const PaneRect& r);
PaneRect FromRct(const RCT& r);
PNT ToPnt(const PanePoint& p);

class QSXWindow : public UpdateObj {
 public:
  // Stores the arguments (the title copied) and sets the drawing tools; the
  // toolkit window is made later by CreateWindow. The back colour is the
  // parent's WINDOWCOLOR, or kRootBackColor without a parent.
  QSXWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type, const char* title,
            int menu_rid, long flags, EVENT_MASK mask);
  // Deletes every child pane, then destroys the window.
  ~QSXWindow() override;

  // The observers registered with this pane for the event's code get it.
  int Update(Event* event) override;
  // Registers with this pane, then this pane with the parent; answers the
  // parent's result (this pane's own without a parent).
  int Register(int code, UpdateObj* observer) override;
  // This pane only: what was registered further up stays.
  int Unregister(int code, UpdateObj* observer) override;
  // The parent's.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  // Clears the window with the back colour (invalidates without a window).
  virtual void Paint();
  virtual WINDOW GetWindow() const { return window_; }
  virtual WINDOW GetParentWindow() const { return parent_window_; }
  virtual QSXWindow* GetParent() const { return parent_; }
  virtual int NullQuery() { return 0; }
  // Run at E_CREATE; subclasses build and create their child panes here.
  virtual void Create() {}
  // Appends a pane, which this one then owns. 35 without a child list.
  virtual int AddChild(QSXWindow* child);
  virtual List* GetChildren() const { return children_.get(); }
  virtual int GetChildCount() const { return children_ ? children_->Count() : 0; }
  // Makes the toolkit window (E_CREATE arrives inside); answers the handle.
  virtual WINDOW CreateWindow();
  // CreateWindow of every child in list order; 0.
  virtual int CreateChildren();
  virtual void Show();
  virtual void Hide();
  // Busy count up (on) or down (never below 0), then the parent's.
  virtual void SetBusy(bool on);
  virtual int GetBusyCount() const { return busy_count_; }
  // E_CREATE, E_SIZE, E_UPDATE; everything else is the subclasses'. 0.
  virtual long HandleEvent(WINDOW win, EVENT* event);
  virtual int GetCharWidth() const { return char_width_; }
  virtual int GetLineHeight() const { return ascent_ + descent_ + leading_; }
  virtual int GetDescent() const { return descent_; }
  // The palette colour: the parent's, or this pane's back colour at the root.
  virtual COLOR GetColor(PaletteIndex index);
  // New outer rectangle; with a window it is moved, cleared and invalidated.
  virtual void Move(const PaneRect& rect);
  virtual void RefreshClientRect();
  // The window's outer rectangle; all zero without a window.
  virtual void GetOuterRect(PaneRect& rect) const;
  virtual void SetBackColor(COLOR color);
  virtual void SetForeColor(COLOR color);
  // A bevel around the child's outer rectangle, drawn in this pane.
  virtual void DrawChildBevel(QSXWindow* child, bool raised);
  // Two lines on each side around rect: light above and left when raised.
  virtual void DrawBevel(const PaneRect& rect, bool raised);
  virtual bool IsCreated() const { return window_ != NULL_WIN; }
  virtual void InvalidateAll() { InvalidateRect(nullptr); }
  // nullptr: the whole window. Nothing without a window.
  virtual void InvalidateRect(const PaneRect* rect);
  virtual int FillRect(const PaneRect& rect, COLOR color);
  virtual int DrawLine(const PanePoint& from, const PanePoint& to, COLOR color);
  virtual void MeasureCharWidth();
  virtual void LoadFontMetrics();

  COLOR GetBackColor() const { return tools_.back_color; }
  COLOR GetForeColor() const { return tools_.fore_color; }
  const DRAW_CTOOLS& GetTools() const { return tools_; }
  const RCT& GetClientRect() const { return client_rect_; }

 protected:
  // Writes this pane's own drawing tools to its window.
  void RestoreTools();
  DRAW_CTOOLS& Tools() { return tools_; }
  void SetPenWidth(short width) { tools_.pen.width = width; }

 private:
  WINDOW window_ = NULL_WIN;
  QSXWindow* parent_;
  RCT client_rect_{0, 0, 0, 0};
  DRAW_CTOOLS tools_{};
  RCT outer_rect_;
  WIN_TYPE type_;
  NullableText title_;
  int menu_rid_;
  long flags_;
  EVENT_MASK mask_;
  WINDOW parent_window_;
  std::unique_ptr<List> children_;  // QSXWindow*, owned
  int32_t busy_count_ = 0;
  int char_width_ = 0;
  int ascent_ = 0, descent_ = 0, leading_ = 0;
};

// The toolkit event handler of every pane: the pane is the window's data.
long QSXWindowEventHandler(WINDOW win, EVENT* event);

class QSXTextWindow : public QSXWindow {
 public:
  using QSXWindow::QSXWindow;

  // One line of text in rect: its top is the line's top, x by alignment
  // (left, right, centred; a centred text wider than rect starts left of
  // it). A back colour of 0 keeps the tools' own.
  virtual void DrawText(const char* text, const PaneRect& rect, COLOR color, int alignment, COLOR back_color);
};

// The base of the bar graphs.
class QSXGraphicsWindow : public QSXTextWindow {
 public:
  using QSXTextWindow::QSXTextWindow;
};

// One line of label, value and units bound to one item code. Widths are in
// character cells; the value begins one cell after the label and the units
// one cell after the value.
class QSXFieldWindow : public QSXTextWindow {
 public:
  // Registers `code` with the parent and shows its current value; a given
  // `value` replaces what was read. Every field also hears 207 through the
  // parent, to blank itself while the server or its UPS is unreachable.
  QSXFieldWindow(QSXWindow* parent, const PaneRect& rect, int label_width, int value_width, int units_width,
                 WINDOW parent_window, int code, const char* label, const char* value, const char* units);
  ~QSXFieldWindow() override;

  // The field's own code sets the value; 207 = 301, 381 or 383 blanks it;
  // then the observers get the event.
  int Update(Event* event) override;
  void Paint() override;
  void Create() override { Layout(); }
  void Move(const PaneRect& rect) override;
  int NullQuery() override { return 0; }
  // Store the colours (the value's follow when they were the same) without
  // writing them to the window.
  void SetBackColor(COLOR color) override;
  void SetForeColor(COLOR color) override;

  virtual void Layout();
  virtual void SetValueBackColor(COLOR color) { value_back_color_ = color; }
  virtual void SetValueColor(COLOR color) { value_color_ = color; }
  virtual void DrawLabel();
  virtual void DrawValue();
  virtual void DrawUnits();
  virtual void SetLabel(const char* text);
  // NULL counts as ""; an unchanged value is not redrawn. 0.
  virtual int SetValue(const char* text);
  virtual int SetUnits(const char* text);
  virtual int SetLabelWidth(int chars);
  virtual int SetValueWidth(int chars);
  virtual int SetUnitsWidth(int chars);
  // Unregisters the old code, registers the new one with the parent and
  // shows its value; the last Register or Unregister result (0 for none).
  virtual int SetCode(int code);
  virtual void SetShown(bool shown);
  virtual void Enable();
  virtual void Disable();

  // In place: "007.5" -> "7.5", "00.5" -> "0.5", "000" -> "0".
  static void StripLeadingZeros(char* text);

  int GetCode() const { return code_; }
  const char* GetLabel() const { return label_.Get(); }
  const char* GetValue() const { return value_.Get(); }
  const char* GetUnits() const { return units_.Get(); }
  bool IsShown() const { return shown_ != 0; }
  bool IsEnabled() const { return enabled_ != 0; }
  void SetValueAlignment(int alignment) { value_alignment_ = alignment; }
  const PaneRect& LabelRect() const { return label_rect_; }
  const PaneRect& ValueRect() const { return value_rect_; }
  const PaneRect& UnitsRect() const { return units_rect_; }
  COLOR GetValueColor() const { return value_color_; }
  COLOR GetValueBackColor() const { return value_back_color_; }

 private:
  int32_t code_ = 0;
  int32_t shown_ = 1;
  int32_t enabled_ = 1;
  int32_t label_width_, value_width_, units_width_;
  NullableText label_, value_, units_;
  COLOR value_back_color_;
  COLOR value_color_;
  int32_t value_alignment_ = kAlignLeft;
  PaneRect label_rect_, value_rect_, units_rect_;
};

#endif
