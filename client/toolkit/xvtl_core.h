// The toolkit's shared core: the window registry, event delivery, destroy
// order, modal loops, timers and the guard against notifications from
// programmatic changes. A back end (X through Motif, or in memory) supplies
// the native side through the Backend interface.
#ifndef GK_CLIENT_TOOLKIT_XVTL_CORE_H
#define GK_CLIENT_TOOLKIT_XVTL_CORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "client/toolkit/xvt.h"
#include "client/toolkit/xvtl_res.h"
#include "client/toolkit/xvtl_test.h"

namespace xvtl {

enum class Kind { kTask, kScreen, kTop, kPlain, kPane, kDialog, kControl, kNote };

enum NoteKind { kNoteInfo = 0, kNoteWarning = 1, kNoteError = 2, kNoteAsk = 3 };

struct Win {
  WINDOW id = NULL_WIN;
  Kind kind = Kind::kPane;
  WIN_TYPE type = W_NONE;
  WINDOW parent = NULL_WIN;
  std::vector<WINDOW> children;
  EVENT_HANDLER handler = nullptr;
  long data = 0;
  int rid = 0;              // dialog layout or menu bar
  int ctl_id = 0;           // controls
  const DlgDef* layout = nullptr;
  const CtlDef* ctl = nullptr;
  DRAW_CTOOLS tools{};
  PNT pos{0, 0};
  bool created = false;      // E_CREATE is on its way: other events may follow
  bool destroying = false;
  bool visible = false;
  bool enabled = true;
  // Dialogs: the control xvt_scr_set_focus_vobj named while it was hidden.
  WINDOW focus_request = NULL_WIN;
  // Message boxes.
  NoteKind note_kind = kNoteInfo;
  std::string note_text;
  std::vector<std::string> buttons;
  int answer = -1;
  void* native = nullptr;   // owned by the back end
};

// The clip of a repaint: a rectangle in the client coordinates of the window
// being updated (win); drawing into any other window is not clipped.
struct Clip {
  WINDOW win = NULL_WIN;
  RCT rct{0, 0, 0, 0};
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Display. Open is called by every xvt_app_create; the back end may keep
  // what it opened for the next run of the same process.
  virtual bool Open(int argc, char** argv, const XVT_CONFIG* config) = 0;
  virtual void Close() = 0;
  virtual void ScreenSize(int* width, int* height) = 0;

  // Native windows. Create* make the window hidden (panes: visible).
  virtual void CreateTask(Win& task) = 0;
  virtual void CreateWindow(Win& w, const RCT& rct, const char* title) = 0;
  virtual void CreateDialog(Win& dlg, std::vector<Win*>& controls) = 0;
  virtual void CreateNote(Win& note) = 0;
  // Destroys the native window of the top of a subtree (its descendants go
  // with it); Forget is then called for every window of the subtree.
  virtual void DestroyNative(Win& w) = 0;
  virtual void Forget(Win& w) = 0;

  virtual void SetVisible(Win& w, bool visible) = 0;
  virtual void SetEnabled(Win& w, bool enabled) = 0;
  virtual void Move(Win& w, const RCT& rct) = 0;
  virtual RCT ClientRect(Win& w) = 0;
  virtual RCT OuterRect(Win& w) = 0;
  virtual bool GetTitle(Win& w, std::string* title) = 0;
  virtual void SetTitle(Win& w, const char* title) = 0;

  virtual void SetTextSel(Win& w, int first, int last) = 0;
  virtual bool TextSel(Win& w, int* first, int* last, int* caret) = 0;
  virtual bool IsChecked(Win& w) = 0;
  virtual void SetChecked(Win& w, bool checked) = 0;

  virtual bool ListAdd(Win& w, int index, const char* text) = 0;
  virtual bool ListRem(Win& w, int index) = 0;
  virtual void ListClear(Win& w) = 0;
  virtual int ListCount(Win& w) = 0;
  virtual int ListSelIndex(Win& w) = 0;
  virtual bool ListText(Win& w, int index, std::string* text) = 0;
  virtual bool ListSetSel(Win& w, int index, bool select) = 0;
  virtual PNT ListTextOrigin(Win& w) = 0;

  virtual bool MenuSetEnabled(Win& w, MENU_TAG tag, bool enabled) = 0;
  virtual bool MenuSetTitle(Win& w, MENU_TAG tag, const char* title) = 0;
  virtual bool MenuEnabled(Win& w, MENU_TAG tag, bool* enabled) = 0;
  virtual bool MenuTitle(Win& w, MENU_TAG tag, std::string* title) = 0;
  virtual void MenuUpdate(Win& w) = 0;

  virtual void ArmTimer(long id, long ms) = 0;
  virtual void DisarmTimer(long id) = 0;

  virtual void Beep() = 0;
  virtual void ShowBusy(bool busy) = 0;
  // Moves the keyboard focus for the program (the core keeps it quiet) or
  // for the user (the field that loses or gets it reports the move).
  virtual void SetFocus(Win& w) = 0;
  virtual WINDOW FocusWindow() = 0;

  // Drawing, in the window's client coordinates, through the tools of w.
  virtual void Clear(Win& w, COLOR color) = 0;
  virtual void DrawLine(Win& w, PNT from, PNT to) = 0;
  virtual void DrawRect(Win& w, const RCT& rct) = 0;
  virtual void DrawText(Win& w, int x, int y, const char* text, int len) = 0;
  virtual int TextWidth(const char* text, int len) = 0;
  virtual void FontMetrics(int* leading, int* ascent, int* descent) = 0;
  virtual void Invalidate(Win& w, const RCT* rct) = 0;

  // The loop. DispatchOne handles one event or timer, blocking while there
  // is none; it calls Core::Idle when it runs out of input. Wake makes a
  // blocked DispatchOne return.
  virtual void DispatchOne() = 0;
  virtual void Wake() = 0;
  virtual void RequestIdle() = 0;
  // Processes what is pending without blocking.
  virtual void Sync() = 0;

  // Test hooks: user actions.
  virtual bool UserClick(Win& ctl) = 0;
  virtual bool UserType(Win& ctl, const char* text) = 0;
  virtual bool UserFocus(Win& ctl) = 0;
  virtual bool UserSelectRow(Win& ctl, int row, bool dbl) = 0;
  virtual bool UserCommand(Win& w, MENU_TAG tag) = 0;
  virtual bool UserClose(Win& w) = 0;
  virtual bool UserDoubleClick(Win& pane, int h, int v) = 0;
  virtual bool UserAnswer(Win& note, int button) = 0;
  // A key on a shown top-level window (document, plain, dialog or box).
  virtual bool UserKey(Win& top, XVTL_KEY key) = 0;
  virtual bool IsVisible(Win& w) = 0;
  virtual bool IsEnabled(Win& w) = 0;
  // Pixels of a window and what lies on it (0x00RRGGBB).
  virtual bool Capture(Win& w, int* width, int* height, std::vector<uint32_t>* pixels) = 0;
  virtual bool NaturalSize(Win& ctl, int* width, int* height) = 0;
  // Which scroll bars a list box shows now.
  virtual void ListScrollBars(Win& list, bool* horizontal, bool* vertical) = 0;
  virtual bool NoteButton(Win& note, int index, std::string* label) = 0;
};

// Link-time choice: each back-end library defines it.
Backend* CreateBackend();

// What the back ends call back into.
namespace core {
Win* Live(WINDOW id);
long Deliver(WINDOW id, EVENT* ev);
// A user action on a control; the event gets the control's id, window, kind.
void ControlEvent(WINDOW ctl, bool focus_change, bool active, bool dbl_click);
void CommandEvent(WINDOW win, MENU_TAG tag);
void CloseEvent(WINDOW win);
void SizeEvent(WINDOW win, int width, int height);
void UpdateEvent(WINDOW win, const RCT& rct);
void MouseDoubleEvent(WINDOW win, int h, int v);
void TimerFired(long id);
void NoteAnswered(WINDOW note, int button);
// A key the user pressed (the three of xvtl_test.h, and Shift+Tab as
// kBackTab); where is the control with the keyboard focus, or
// the top-level window when no control has it. Return, Escape and Tab act as
// xvt.h says; true when the key did something.
constexpr int kBackTab = 100;
bool Key(WINDOW where, int key);
// The next (or previous) control of dialog dlg after from that can take the
// keyboard focus, in layout order and wrapping; from NULL_WIN gives the first.
WINDOW NextFocusable(WINDOW dlg, WINDOW from, bool backwards);
// Whether a control can take the keyboard focus now.
bool Focusable(Win& w);
// True while the program itself changes a control (no notifications).
bool Suppressed();
// Run by the loop when it has nothing to do; true when the test's idle hook
// asked to be called again at once.
bool Idle();
// The top-level window (document, plain, dialog, message box) of w.
Win* Shell(Win& w);
// The open modal windows, innermost last.
const std::vector<WINDOW>& ModalStack();
}  // namespace core

// Guard for programmatic changes, usable by the back ends.
struct Quiet {
  Quiet();
  ~Quiet();
};

}  // namespace xvtl

#endif
