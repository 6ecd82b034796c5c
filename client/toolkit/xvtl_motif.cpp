// The X back end: Motif widgets for windows, dialogs, controls and menus,
// Xlib and Xft for drawing into double-buffered panes, Xt for the loop and
// timers. The X headers stay inside this file.
#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <Xm/BulletinB.h>
#include <Xm/CascadeB.h>
#include <Xm/ComboBox.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MainW.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/toolkit/xvtl_core.h"
#include "client/toolkit/xvtl_test.h"

namespace xvtl {
namespace {

// The one font of panes, dialogs and lists: anti-aliased, proportional,
// Latin-1 complete, shipped by fonts-dejavu-core.
const char* const kFontName = "DejaVu Sans:pixelsize=13";

// Resources Xt falls back on when it finds no application defaults file for the class. A more
// specific entry wins over a general one wherever it stands in the list: push buttons get a shadow
// of 2 although "*shadowThickness" says 1, and toggles get 0. The closing nullptr ends the list
// for XtAppSetFallbackResources, which must see it before the display is opened.
const char* const kFallback[] = {
    "*background: #d8d8d5",
    "*foreground: #1c1c1c",
    "*XmTextField.background: #ffffff",
    "*XmList.background: #ffffff",
    "*XmComboBox*XmTextField.background: #ffffff",
    "*XmList.selectColor: #3d6eb4",
    "*XmList.highlightColor: #3d6eb4",
    "*XmToggleButton.selectColor: #3d6eb4",
    "*XmToggleButton.shadowThickness: 0",
    "*XmComboBox.marginHeight: 0",
    "*XmComboBox.marginWidth: 0",
    "*XmComboBox*XmTextField.marginHeight: 1",
    "*XmComboBox*XmTextField.shadowThickness: 0",
    "*XmToggleButton.fillOnSelect: True",
    "*XmToggleButton.indicatorSize: 13",
    "*XmToggleButton.highlightThickness: 1",
    "*XmPushButton.highlightThickness: 1",
    "*XmTextField.highlightThickness: 1",
    "*XmList.highlightThickness: 1",
    "*XmComboBox.highlightThickness: 1",
    "*shadowThickness: 1",
    "*XmPushButton.shadowThickness: 2",
    "*XmPushButton.marginHeight: 1",
    "*XmTextField.marginHeight: 2",
    "*XmTextField.marginWidth: 4",
    "*XmList.listMarginWidth: 3",
    "*XmList.listMarginHeight: 2",
    "*XmList.listSpacing: 1",
    "*highlightColor: #3d6eb4",
    "*enableThinThickness: True",
    "*enableEtchedInMenu: True",
    "*enableToggleVisual: True",
    "*enableToggleColor: True",
    "*enableButtonTab: True",
    "*XmMenuShell*XmPushButton.marginHeight: 3",
    "*XmMenuShell*XmPushButton.marginLeft: 6",
    "*XmMenuShell*XmPushButton.marginRight: 10",
    "*XmMenuShell*shadowThickness: 1",
    "*XmCascadeButton.marginWidth: 6",
    nullptr,
};

// Client data of one menu item. A callback gets a single pointer, and MenuCB needs both the window
// and the tag to report a command.
struct MenuCb {
  WINDOW win;
  MENU_TAG tag;
};

// Keys in dialogs and message boxes: the layer decides what Return, Escape
// and Tab do (see xvt.h), the same on every control. In a box Tab stays
// Motif's own (it moves between the buttons).
#define GK_KEYS_RETURN_ESCAPE          \
  "<Key>Return: GkKey(return)\n"       \
  "<Key>KP_Enter: GkKey(return)\n"     \
  "<Key>osfActivate: GkKey(return)\n"  \
  "<Key>Escape: GkKey(escape)\n"       \
  "<Key>osfCancel: GkKey(escape)\n"
// "#override" replaces the widgets' bindings for these keys and leaves their other bindings alone.
// There is no Tab entry here, so Tab in a box still reaches Motif.
const char kNoteKeyTranslations[] = "#override\n" GK_KEYS_RETURN_ESCAPE;
// The first matching line of a translation table wins. Without "~Shift" the Tab line would also
// match Shift+Tab, and the back-tab line below it would not be reached.
const char kKeyTranslations[] =
    "#override\n"
    "~Shift<Key>Tab: GkKey(tab)\n"
    "Shift<Key>Tab: GkKey(backtab)\n" GK_KEYS_RETURN_ESCAPE;
#undef GK_KEYS_RETURN_ESCAPE

// The widgets and drawing state behind one Win, hung from its native pointer. NewNative allocates
// it and Forget frees it. Which widget fields are set depends on the window's kind, so code that
// takes "the" widget of a window tests them in turn: shell or board, area, outer.
struct MNative {
  WINDOW id = NULL_WIN;
  Widget shell = nullptr;  // shells: top, plain, dialog, box, task
  Widget board = nullptr;  // dialog bulletin board, message box
  Widget menubar = nullptr;
  Widget area = nullptr;   // drawing area of panes, document and plain windows
  Widget w = nullptr;      // controls: the widget the calls act on
  Widget outer = nullptr;  // controls: the widget placed in the dialog
  Widget text = nullptr;   // combos: their text field
  Widget list = nullptr;   // lists and combos: the XmList
  std::string title;
  // Holds the rows in the toolkit's own encoding, including those still in pending. Count and text
  // are answered from here, so its order must match the XmList's items followed by the pending
  // ones.
  std::vector<std::string> rows;     // mirror of the list rows
  // The tail of rows that the XmList lacks so far. Anything that addresses the XmList by position
  // has to call Flush first, or its positions would not cover these rows.
  std::vector<std::string> pending;  // appended rows not yet given to Motif
  // Counted from 0, with -1 for no selection. ComboCB compares the list's current selection with
  // it to tell a real choice from a repeated callback.
  int combo_sel = -1;                // combos: the selected row as last notified or set
  // Push buttons by tag. If two items share a tag, the one built last is the one the menu calls
  // find.
  std::map<MENU_TAG, Widget> items;
  std::map<MENU_TAG, std::string> item_titles;
  std::vector<std::unique_ptr<MenuCb>> menu_cbs;
  // The index is the answer the button gives. An entry is null when the box has fewer buttons, and
  // the test calls check for that.
  Widget buttons[3] = {nullptr, nullptr, nullptr};
  // Drawing.
  Pixmap pix = 0;
  // The size pix was created with. It can differ from the widget's size until EnsurePixmap
  // compares the two and replaces the pixmap.
  int pw = 0, ph = 0;
  XftDraw* xft = nullptr;
  // Set while a series of Expose events is being gathered into exp. The last one of the series,
  // with count 0, clears it and starts the repaint.
  bool exp_any = false;
  XRectangle exp{};
  // Set while inv holds an area waiting for repaint. Further requests widen inv until InvalidateCB
  // takes it.
  bool inv_any = false;
  RCT inv{};
  // Zero when no repaint timer is queued. Forget removes a queued one, since the MNative it would
  // look for is about to go.
  XtIntervalId inv_timer = 0;
  // Server time of the press that could begin a double click, or 0 when there is none to pair
  // with.
  Time last_press = 0;
  int last_x = -100, last_y = -100;
  // The control that gets the keyboard when the dialog is mapped. MapHandler takes it and clears
  // it.
  WINDOW pending_focus = NULL_WIN;
  // Height of the menu bar, 0 without one. It is the distance from the shell's top to the client
  // area's top, and PlaceShell and OuterRect must use it in opposite directions to agree.
  int menubar_h = 0;
};

// Gives null once Forget has run, so calls that can arrive late test the result.
MNative* N(Win& w) { return static_cast<MNative*>(w.native); }

// The Win holds the new object through a plain pointer, so Forget has to delete it.
MNative* NewNative(Win& w) {
  MNative* n = new MNative;
  n->id = w.id;
  w.native = n;
  return n;
}

// Callbacks carry the window's id, not its address. One that runs after the window went looks the
// id up through core::Live and leaves when nothing is found, where an address would dangle.
XtPointer Id(WINDOW id) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)); }
WINDOW FromId(XtPointer p) { return static_cast<WINDOW>(reinterpret_cast<intptr_t>(p)); }

// Motif renders compound strings through Xft as UTF-8; the toolkit's texts
// are ISO-8859-1.
std::string Utf8(const std::string& latin1) {
  std::string out;
  // The spare room covers a few accented letters, each of which grows to two bytes; a longer
  // result simply reallocates.
  out.reserve(latin1.size() + 8);
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The code is split into its top two bits and its low six. For 0xE9 the bytes are 0xC0 | 3 =
      // 0xC3 and 0x80 | 0x29 = 0xA9. Two bytes are enough, as no Latin-1 code is above 0xFF.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The way back from Utf8. A null pointer gives an empty string, and a character beyond 0xFF
// becomes one '?', so the euro sign's three bytes shrink to a single character.
std::string Latin1(const char* utf8) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  while (*p) {
    unsigned cp = *p++;
    // The lead byte tells how many continuation bytes follow, and the next line strips its length
    // marks. For C3 A9, more is 1 and cp becomes 3; the loop then makes 3 << 6 | 0x29 = 0xE9.
    int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (cp >= 0x80) cp &= more == 3 ? 0x07 : more == 2 ? 0x0F : 0x1F;
    // Stops at the first byte that is not a continuation byte. The terminating zero is such a
    // byte, so a sequence cut short at the end of the text does not carry p past it.
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) cp = cp << 6 | (*p++ & 0x3F);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

// Motif returns an allocated copy of the text in UTF-8, which has to be freed with XtFree once it
// is converted.
std::string FieldText(Widget tf) {
  char* s = XmTextFieldGetString(tf);
  std::string t = Latin1(s);
  XtFree(s);
  return t;
}

// XmTextFieldSetString runs the field's value-changed callbacks like typing does. They end in
// Raise, which drops them while core::Suppressed() holds. CreateControl avoids them by setting the
// first text before it adds the callback.
void SetFieldText(Widget tf, const std::string& latin1) {
  std::string t = Utf8(latin1);
  XmTextFieldSetString(tf, const_cast<char*>(t.c_str()));
}

// A field's text replaced by the program: nothing selected, caret at the end.
void SetFieldEnd(Widget tf, const std::string& latin1) {
  SetFieldText(tf, latin1);
  XmTextFieldClearSelection(tf, XtLastTimestampProcessed(XtDisplay(tf)));
  XmTextFieldSetInsertionPosition(tf, XmTextFieldGetLastPosition(tf));
}

// Builds a compound string the caller must free with XmStringFree. Each line becomes one segment
// with a separator between them: "A\nB" gives A, separator, B. Empty text still gives one empty
// segment, so the result is not null. The tag matches the one rendition made in Open, which is how
// the segments find their font.
XmString Xms(const std::string& latin1) {
  std::string text = Utf8(latin1);
  XmString out = nullptr;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    XmString seg = XmStringCreate(const_cast<char*>(line.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    if (out) {
      // XmStringConcat returns a new string and leaves its arguments alone, so both inputs and the
      // intermediate result are freed on each round.
      XmString sep = XmStringSeparatorCreate();
      XmString a = XmStringConcat(out, sep);
      XmString b = XmStringConcat(a, seg);
      XmStringFree(out);
      XmStringFree(sep);
      XmStringFree(a);
      XmStringFree(seg);
      out = b;
    } else {
      out = seg;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The widget takes its own copy of the label, so the string is freed right after the call.
void SetLabel(Widget w, const std::string& text) {
  XmString s = Xms(text);
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// The back end over one X display. Xt and Motif callbacks are static functions that reach the
// object through self_. Drawing goes into a pixmap per window and is recorded as a dirty
// rectangle, which FlushAll copies to the screen. Appended list rows are held back in the same way
// until the loop is idle or something needs them.
class MotifBackend : public Backend {
 public:
  const char* Name() const override { return "motif"; }

  // The display, font, actions and dispatchers are set up once and survive Close, so a later call
  // only renews the application name. If no display can be opened, dpy_ stays null and false is
  // returned.
  bool Open(int argc, char** argv, const XVT_CONFIG* config) override {
    if (!dpy_) {
      // Text fields edit in UTF-8 (the layer converts from and to its
      // ISO-8859-1 at their boundary); everything else stays as it was.
      if (!setlocale(LC_CTYPE, "C.UTF-8") || !XSupportsLocale()) setlocale(LC_CTYPE, "C");
      XSetLocaleModifiers("");
      XtToolkitInitialize();
      app_ = XtCreateApplicationContext();
      XtAppSetFallbackResources(app_, const_cast<String*>(kFallback));
      std::string cls = "Grdkeepr";
      if (config && config->base_appl_name && *config->base_appl_name) {
        cls = config->base_appl_name;
        // X class names begin with a capital by convention, so a base name "demo" gives the class
        // "Demo". The shells are created with this class, and resource entries can be written
        // against it.
        cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
      }
      class_ = cls;
      int ac = argc;
      // XtOpenDisplay removes the options it recognises from the count and the array it is given.
      // It works on copies here, so the program's own argv keeps its entries.
      std::vector<char*> av(argv, argv + argc);
      av.push_back(nullptr);
      dpy_ = XtOpenDisplay(app_, nullptr, config && config->base_appl_name ? config->base_appl_name : "grdkeepr",
                           class_.c_str(), nullptr, 0, &ac, av.data());
      // Without a display the program tells its user: nothing here, so
      // that its line is the only one.
      if (!dpy_) return false;
      // Xlib's default handler ends the process on a protocol error. This one prints the error and
      // lets the program go on.
      XSetErrorHandler(&MotifBackend::XError);
      screen_ = DefaultScreen(dpy_);
      font_ = XftFontOpenName(dpy_, screen_, kFontName);
      // The second name lets fontconfig choose any sans face. If that fails too, font_ is null,
      // and the text calls test for it: nothing is drawn and widths are 0.
      if (!font_) font_ = XftFontOpenName(dpy_, screen_, "sans:pixelsize=13");
      // Renditions need a widget of the display: a shell kept for the life
      // of the process, never shown.
      font_shell_ = XtVaAppCreateShell("fonts", class_.c_str(), applicationShellWidgetClass, dpy_,
                                       XmNmappedWhenManaged, False, nullptr);
      XmRendition r[1];
      Arg args[4];
      int n = 0;
      XtSetArg(args[n], XmNfontType, XmFONT_IS_XFT), n++;
      XtSetArg(args[n], XmNxftFont, font_), n++;
      r[0] = XmRenditionCreate(font_shell_, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), args, n);
      // The table keeps its own copy of the rendition, so the local one can be freed. render_
      // itself is kept and handed to each shell, whose children inherit it.
      render_ = XmRenderTableAddRenditions(nullptr, r, 1, XmMERGE_REPLACE);
      XmRenditionFree(r[0]);
      watch_ = XCreateFontCursor(dpy_, XC_watch);
      wm_delete_ = XmInternAtom(dpy_, const_cast<char*>("WM_DELETE_WINDOW"), False);
      wm_protocols_ = XmInternAtom(dpy_, const_cast<char*>("WM_PROTOCOLS"), False);
      // The name must be the one used in the translation strings, because Xt connects the two by
      // name.
      static XtActionsRec actions[] = {{const_cast<char*>("GkKey"), &MotifBackend::KeyAction}};
      XtAppAddActions(app_, actions, XtNumber(actions));
      // Both tables are parsed once and shared by the dialogs and boxes created later.
      keys_ = XtParseTranslationTable(kKeyTranslations);
      note_keys_ = XtParseTranslationTable(kNoteKeyTranslations);
      // Every event goes through Dispatch, which knows whether the user's
      // own input is being handled and delivers the text fields' deferred
      // notifications once their widget is done with the event.
      for (int type = KeyPress; type < LASTEvent; ++type)
        base_dispatch_[type] = XtSetEventDispatcher(dpy_, type, &MotifBackend::Dispatch);
    }
    appl_name_ = config && config->appl_name ? config->appl_name : "Gridkeeper";
    return true;
  }

  // Destroys the task shell, and with it the shells created below it. Sync then lets the resulting
  // events be handled. The display connection, font, GC and colour caches are kept for the next
  // Open.
  void Close() override {
    if (task_shell_) {
      XtDestroyWidget(task_shell_);
      task_shell_ = nullptr;
      Sync();
    }
    timers_.clear();
    dirty_.clear();
  }

  void ScreenSize(int* w, int* h) override {
    *w = DisplayWidth(dpy_, screen_);
    *h = DisplayHeight(dpy_, screen_);
  }

  // ---- Windows -----------------------------------------------------------

  void CreateTask(Win& task) override {
    // The task shell is realized at 1 by 1 pixel but not mapped. It exists as the parent of the
    // window shells, and ParentShell falls back on it for dialogs without a parent window of their
    // own.
    MNative* n = NewNative(task);
    task_shell_ = XtVaAppCreateShell(appl_name_.c_str(), class_.c_str(), applicationShellWidgetClass, dpy_,
                                     XmNmappedWhenManaged, False, XmNwidth, 1, XmNheight, 1,
                                     XmNbuttonRenderTable, render_, XmNlabelRenderTable, render_,
                                     XmNtextRenderTable, render_, nullptr);
    XtRealizeWidget(task_shell_);
    n->shell = task_shell_;
    widgets_[task_shell_] = task.id;
  }

  // A pane becomes a drawing area inside its parent's drawing area. Top and plain windows get a
  // popup shell of their own, with a Motif main window in between when there is a menu bar. The
  // shell is realized here but not shown; SetVisible pops it up.
  void CreateWindow(Win& w, const RCT& r, const char* title) override {
    MNative* n = NewNative(w);
    n->title = title;
    // X refuses windows of zero width or height, so an empty or reversed rectangle is raised to
    // one pixel each way.
    int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
    if (w.kind == Kind::kPane) {
      Win* p = core::Live(w.parent);
      Widget parent = p ? N(*p)->area : nullptr;
      // The MNative stays attached with no widget in it. The drawing calls test area and do
      // nothing for such a pane.
      if (!parent) return;
      n->area = XtVaCreateWidget("pane", xmDrawingAreaWidgetClass, parent, XmNx, r.left, XmNy, r.top,
                                 XmNwidth, width, XmNheight, height, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                 XmNborderWidth, 0, XmNshadowThickness, 0, XmNhighlightThickness, 0,
                                 XmNtraversalOn, False, XmNresizePolicy, XmRESIZE_NONE, nullptr);
      HookArea(w, n->area);
      XtManageChild(n->area);
      // A child managed under a realized parent gets its X window at once. Under an unrealized one
      // the pixmap comes later, when Ready or SetVisible finds the window realized.
      if (XtIsRealized(n->area)) AreaRealized(*n);
      return;
    }
    n->shell = XtVaCreatePopupShell(w.kind == Kind::kTop ? "main" : "window", topLevelShellWidgetClass,
                                    task_shell_, XmNtitle, title, XmNiconName, title, XmNdeleteResponse,
                                    XmDO_NOTHING, XtNwaitForWm, False, XmNbuttonRenderTable, render_,
                                    XmNlabelRenderTable, render_, XmNtextRenderTable, render_, XmNx, r.left,
                                    XmNy, r.top, nullptr);
    widgets_[n->shell] = w.id;
    // With XmNdeleteResponse set to XmDO_NOTHING, a close request from the window manager has no
    // effect of its own. It is only reported, and the core decides whether the window goes.
    XmAddWMProtocolCallback(n->shell, wm_delete_, &MotifBackend::CloseCB, Id(w.id));
    XtAddEventHandler(n->shell, StructureNotifyMask, False, &MotifBackend::MapHandler, Id(w.id));
    Widget parent = n->shell;
    bool menus = w.kind == Kind::kTop && FindMenuBar(w.rid);
    if (menus) {
      Widget main = XtVaCreateManagedWidget("mainWindow", xmMainWindowWidgetClass, n->shell,
                                            XmNshadowThickness, 0, XmNmainWindowMarginWidth, 0,
                                            XmNmainWindowMarginHeight, 0, XmNspacing, 0,
                                            XmNshowSeparator, False, nullptr);
      n->menubar = XmCreateMenuBar(main, const_cast<char*>("menuBar"), nullptr, 0);
      BuildMenu(w, *n);
      XtManageChild(n->menubar);
      parent = main;
    }
    n->area = XtVaCreateWidget("area", xmDrawingAreaWidgetClass, parent, XmNwidth, width, XmNheight, height,
                               XmNmarginWidth, 0, XmNmarginHeight, 0, XmNshadowThickness, 0,
                               XmNhighlightThickness, 0, XmNtraversalOn, False, XmNresizePolicy,
                               XmRESIZE_NONE, nullptr);
    HookArea(w, n->area);
    XtManageChild(n->area);
    // The main window has to be told which child is the menu bar and which is the work area before
    // it can stack them. The drawing area's parent is that main window here.
    if (menus) XtVaSetValues(XtParent(n->area), XmNmenuBar, n->menubar, XmNworkWindow, n->area, nullptr);
    // Realizing comes before the measurements below: the pixmap needs an X window, and the menu
    // bar has its final height only after the geometry has been settled.
    XtRealizeWidget(n->shell);
    AreaRealized(*n);
    if (menus) {
      Dimension mh = 0;
      XtVaGetValues(n->menubar, XmNheight, &mh, nullptr);
      n->menubar_h = mh;
    }
    // This needs menubar_h, which is why it comes last: the shell is made higher by the bar so
    // that the client area keeps the size asked for.
    if (w.kind == Kind::kTop) PlaceShell(*n, r);
  }

  // Builds the shell, the board, the separator and the controls, all from the layout measured in
  // font cells. The board is left unmanaged, because managing the child of a dialog shell pops the
  // shell up; SetVisible does that when the dialog is to be seen.
  void CreateDialog(Win& dlg, std::vector<Win*>& controls) override {
    MNative* n = NewNative(dlg);
    const DlgDef& def = *dlg.layout;
    n->title = def.title;
    int width = 0, height = 0;
    DialogSize(def, Cw(), Lh(), &width, &height);
    n->shell = XtVaCreatePopupShell("dialog", xmDialogShellWidgetClass, ParentShell(dlg), XmNtitle, def.title,
                                    XmNdeleteResponse, XmDO_NOTHING, XmNallowShellResize, False,
                                    XtNwaitForWm, False, XmNbuttonRenderTable, render_, XmNlabelRenderTable,
                                    render_, XmNtextRenderTable, render_, nullptr);
    widgets_[n->shell] = dlg.id;
    XmAddWMProtocolCallback(n->shell, wm_delete_, &MotifBackend::CloseCB, Id(dlg.id));
    XtAddEventHandler(n->shell, StructureNotifyMask, False, &MotifBackend::MapHandler, Id(dlg.id));
    // Without XmNautoUnmanage False the board would take itself down whenever one of its buttons
    // is pressed. Without XmNdefaultPosition False it would centre itself over its parent and
    // override the position set by Move.
    n->board = XtVaCreateWidget("board", xmBulletinBoardWidgetClass, n->shell, XmNdialogStyle,
                                XmDIALOG_FULL_APPLICATION_MODAL, XmNautoUnmanage, False, XmNnoResize, True,
                                XmNdefaultPosition, False, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                XmNresizePolicy, XmRESIZE_NONE, XmNwidth, width, XmNheight, height,
                                XmNshadowThickness, 0, XmNbuttonRenderTable, render_, XmNlabelRenderTable,
                                render_, XmNtextRenderTable, render_, nullptr);
    widgets_[n->board] = dlg.id;
    // No default or cancel button of the board's own: Return and Escape are
    // the layer's (kKeyTranslations), and the default button keeps its
    // emphasis wherever the focus is.
    int sep = SeparatorY(def, Lh());
    // A negative row means the layout has no separator.
    if (sep >= 0) {
      XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, n->board, XmNx, 0, XmNy, sep, XmNwidth, width,
                              XmNheight, 2, XmNmargin, 0, XmNseparatorType, XmSHADOW_ETCHED_IN,
                              XmNtraversalOn, False, nullptr);
    }
    for (Win* c : controls) CreateControl(*c, def, n->board);
    // The walk reaches only children that exist already, so it has to follow the creation of the
    // controls.
    OverrideKeys(n->board, keys_);
  }

  // The layer's keys on every widget of a dialog or box: X delivers a key to
  // the window under the pointer, and Xt does not always pass it on to the
  // widget with the focus (KeyAction does).
  static void OverrideKeys(Widget w, XtTranslations keys) {
    // Gadgets have no translations of their own and are passed over. A shell met on the way is
    // left alone with everything below it.
    if (!XtIsWidget(w) || XtIsShell(w)) return;
    XtOverrideTranslations(w, keys);
    if (!XtIsComposite(w)) return;
    WidgetList kids = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
    // The children resource points at the parent's own array, so the recursion runs over a copy
    // that stays put whatever the parent does with its list.
    std::vector<Widget> copy(kids, kids + count);
    for (Widget k : copy) OverrideKeys(k, keys);
  }

  // Builds the box and shows it at once, since managing the message box at the end pops up its
  // shell. The answer comes back through AnswerCB. A note kind that matches none of the three
  // tests below is shown as information.
  void CreateNote(Win& note) override {
    MNative* n = NewNative(note);
    unsigned char type = XmDIALOG_INFORMATION;
    if (note.note_kind == kNoteWarning) type = XmDIALOG_WARNING;
    if (note.note_kind == kNoteError) type = XmDIALOG_ERROR;
    if (note.note_kind == kNoteAsk) type = XmDIALOG_QUESTION;
    Widget parent = ParentShell(note);
    n->shell = XtVaCreatePopupShell("box", xmDialogShellWidgetClass, parent, XmNtitle, appl_name_.c_str(),
                                    XmNdeleteResponse, XmDO_NOTHING, XtNwaitForWm, False, XmNallowShellResize, True,
                                    XmNbuttonRenderTable, render_, XmNlabelRenderTable, render_,
                                    XmNtextRenderTable, render_, nullptr);
    widgets_[n->shell] = note.id;
    XmAddWMProtocolCallback(n->shell, wm_delete_, &MotifBackend::CloseCB, Id(note.id));
    XtAddEventHandler(n->shell, StructureNotifyMask, False, &MotifBackend::MapHandler, Id(note.id));
    XmString msg = Xms(note.note_text);
    n->board = XtVaCreateWidget("message", xmMessageBoxWidgetClass, n->shell, XmNdialogType, type,
                                XmNmessageString, msg, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL,
                                XmNdefaultButtonType, XmDIALOG_NONE,
                                XmNautoUnmanage, False, XmNbuttonRenderTable, render_, XmNlabelRenderTable,
                                render_, XmNtextRenderTable, render_, XmNmarginWidth, 12, XmNmarginHeight,
                                10, nullptr);
    XmStringFree(msg);
    // The box's own three buttons carry the answers 0, 1 and 2. The box has
    // no default button of its own (so no button takes over the default as
    // the focus moves) and its keys are the layer's: Return answers the
    // first button, Escape is the window manager's close, which answers
    // only a box whose one button is OK.
    const unsigned char kids[3] = {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON};
    for (int i = 0; i < 3; ++i) {
      n->buttons[i] = XmMessageBoxGetChild(n->board, kids[i]);
      if (i < static_cast<int>(note.buttons.size())) {
        SetLabel(n->buttons[i], note.buttons[i]);
        XtVaSetValues(n->buttons[i], XmNdefaultButtonShadowThickness, 1, XmNshowAsDefault, i == 0 ? 1 : 0, nullptr);
        // The client data packs the id and the button into one number. For note 7 and button 2 it
        // is 7 * 4 + 2 = 30, and AnswerCB gets back 30 / 4 = 7 and 30 % 4 = 2. The factor must
        // stay above the highest button index.
        XtAddCallback(n->buttons[i], XmNactivateCallback, &MotifBackend::AnswerCB,
                      reinterpret_cast<XtPointer>(static_cast<intptr_t>(note.id * 4 + i)));
      } else {
        // Motif creates all three buttons itself, so the surplus ones are hidden, not destroyed,
        // and their entries cleared.
        XtUnmanageChild(n->buttons[i]);
        n->buttons[i] = nullptr;
      }
    }
    OverrideKeys(n->board, note_keys_);  // buttons that are gadgets take theirs through the box
    XtVaSetValues(n->board, XmNinitialFocus, n->buttons[0], nullptr);
    // Centred on the screen, whatever the window it belongs to.
    XtVaSetValues(n->board, XmNdefaultPosition, False, nullptr);
    XtWidgetGeometry pref;
    std::memset(&pref, 0, sizeof pref);
    // Asks for the size the box would like with its final text and labels, before it is shown.
    // With 300 by 120 wanted on a 1920 by 1080 screen, it is placed at (1920 - 300) / 2 = 810 and
    // (1080 - 120) / 2 = 480. Small boxes are widened to 240 and raised to 80.
    XtQueryGeometry(n->board, nullptr, &pref);
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    int bw = std::max<int>(pref.width, 240), bh = std::max<int>(pref.height, 80);
    XtVaSetValues(n->shell, XmNx, (sw - bw) / 2, XmNy, (sh - bh) / 2, XmNwidth, bw, XmNheight, bh, nullptr);
    XtVaSetValues(n->board, XmNwidth, bw, XmNheight, bh, nullptr);
    XtManageChild(n->board);
  }

  // Removes the widgets but keeps the MNative, which Forget frees later. Destroying the outermost
  // widget takes its children along: the shell if there is one, otherwise a control's outer widget
  // or a pane's area.
  void DestroyNative(Win& w) override {
    MNative* n = N(w);
    if (!n) return;
    Widget top = n->shell ? n->shell : (n->outer ? n->outer : n->area);
    if (w.kind == Kind::kTask) top = nullptr;  // Close destroys it
    if (top) XtDestroyWidget(top);
    // As a window manager would: the keyboard goes back to the modal window
    // below the one that went.
    if (w.kind == Kind::kDialog || w.kind == Kind::kNote) {
      const std::vector<WINDOW>& m = core::ModalStack();
      // Goes down from the top of the modal stack, passing over the window that is leaving and
      // those without a shell. The first one that remains is the only candidate, and the walk ends
      // there even if it cannot take the focus.
      for (auto it = m.rbegin(); it != m.rend(); ++it) {
        Win* below = core::Live(*it);
        if (*it == w.id || !below || !N(*below) || !N(*below)->shell) continue;
        if (XtIsRealized(N(*below)->shell)) {
          XWindowAttributes a;
          // Setting the focus to a window that is not viewable is an X error, so the map state is
          // asked first.
          if (XGetWindowAttributes(dpy_, XtWindow(N(*below)->shell), &a) && a.map_state == IsViewable)
            XSetInputFocus(dpy_, XtWindow(N(*below)->shell), RevertToParent, CurrentTime);
        }
        break;
      }
    }
  }

  // Ends the MNative's life. The timer goes first, then the Xft drawing before the pixmap it draws
  // on. Several widgets can map to one id (a combo has its box and its text field), so the table
  // is searched by value.
  void Forget(Win& w) override {
    MNative* n = N(w);
    if (!n) return;
    if (n->inv_timer) XtRemoveTimeOut(n->inv_timer);
    if (n->xft) XftDrawDestroy(n->xft);
    if (n->pix) XFreePixmap(dpy_, n->pix);
    for (auto it = widgets_.begin(); it != widgets_.end();) {
      it = it->second == w.id ? widgets_.erase(it) : std::next(it);
    }
    dirty_.erase(w.id);
    delete n;
    w.native = nullptr;
  }

  // The unit shown or hidden differs by kind: top and plain windows pop their shell up or down,
  // while a dialog manages its board, which moves the shell with it. Notes and the task are left
  // alone, since CreateNote shows a box itself.
  void SetVisible(Win& w, bool visible) override {
    MNative* n = N(w);
    if (!n) return;
    switch (w.kind) {
      case Kind::kTop:
      case Kind::kPlain:
        if (visible) {
          XtPopup(n->shell, XtGrabNone);
        } else {
          XtPopdown(n->shell);
        }
        break;
      case Kind::kDialog:
        if (visible) {
          // This has to come before the frames are lowered, because the controls get their X
          // windows only when the dialog is realized.
          XtManageChild(n->board);
          // Frames are decoration: below the controls they surround.
          for (WINDOW c : w.children) {
            Win* cw = core::Live(c);
            if (cw && cw->type == WC_GROUPBOX && N(*cw) && XtIsRealized(N(*cw)->outer))
              XLowerWindow(dpy_, XtWindow(N(*cw)->outer));
          }
        } else {
          XtUnmanageChild(n->board);
        }
        break;
      case Kind::kPane:
        if (visible) {
          XtManageChild(n->area);
          // A pane created under an unrealized parent may have its X window only now, so its
          // background and pixmap are set up here.
          if (XtIsRealized(n->area)) AreaRealized(*n);
        } else {
          XtUnmanageChild(n->area);
        }
        break;
      case Kind::kControl:
        if (visible) {
          XtManageChild(n->outer);
        } else {
          XtUnmanageChild(n->outer);
        }
        break;
      default:
        break;
    }
  }

  void SetEnabled(Win& w, bool enabled) override {
    MNative* n = N(w);
    if (!n) return;
    // Sensitivity passes down to child widgets, so setting it on the outermost widget of the
    // control also covers a list's scroll bars or a frame's title.
    Widget t = n->outer ? n->outer : (n->area ? n->area : n->board);
    if (t) XtSetSensitive(t, enabled ? True : False);
  }

  // For top and plain windows the rectangle means the client area, and PlaceShell adds the menu
  // bar. The other kinds take it as it is, panes and controls relative to their parent.
  void Move(Win& w, const RCT& r) override {
    MNative* n = N(w);
    if (!n) return;
    int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
    switch (w.kind) {
      case Kind::kTop:
      case Kind::kPlain:
        PlaceShell(*n, r);
        break;
      case Kind::kDialog:
        XtConfigureWidget(n->shell, r.left, r.top, width, height, 0);
        break;
      case Kind::kPane:
        XtConfigureWidget(n->area, r.left, r.top, width, height, 0);
        break;
      case Kind::kControl:
        XtConfigureWidget(n->outer, r.left, r.top, width, height, 0);
        break;
      default:
        break;
    }
  }

  // The origin is 0, 0 and only the size varies. RCT is filled in the order top, left, bottom,
  // right, so height comes before width.
  RCT ClientRect(Win& w) override {
    MNative* n = N(w);
    Widget t = nullptr;
    if (n) t = n->area ? n->area : (n->board ? n->board : n->outer);
    if (!t) return RCT{0, 0, 0, 0};
    Dimension width = 0, height = 0;
    XtVaGetValues(t, XmNwidth, &width, XmNheight, &height, nullptr);
    return RCT{0, 0, static_cast<short>(height), static_cast<short>(width)};
  }

  // Position on the screen for windows and dialogs, position within the parent for panes and
  // controls. The size is that of the area or board; for a window with a frame the position comes
  // from its shell.
  RCT OuterRect(Win& w) override {
    MNative* n = N(w);
    if (!n) return RCT{0, 0, 0, 0};
    Widget t = nullptr;
    bool screen = false;
    switch (w.kind) {
      case Kind::kTop:
      case Kind::kPlain:
        t = n->area;
        screen = true;
        break;
      case Kind::kDialog:
      case Kind::kNote:
        t = n->board;
        screen = true;
        break;
      case Kind::kPane:
        t = n->area;
        break;
      case Kind::kControl:
        t = n->outer;
        break;
      default:
        return RCT{0, 0, 0, 0};
    }
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(t, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
    if (screen) {
      if (w.kind == Kind::kDialog || w.kind == Kind::kNote) {
        XtVaGetValues(n->shell, XmNx, &x, XmNy, &y, nullptr);
      } else {
        Position sx = 0, sy = 0;
        // The client area starts below the menu bar, so the bar's height is added back. A window
        // asked to be at top 100 with a bar of 28 has its shell at 72, and this returns 72 + 28 =
        // 100.
        XtVaGetValues(n->shell, XmNx, &sx, XmNy, &sy, nullptr);
        x = sx;
        y = static_cast<Position>(sy + n->menubar_h);
      }
    }
    return RCT{y, x, static_cast<short>(y + height), static_cast<short>(x + width)};
  }

  // Fields and combos answer with what their text field holds now, including what the user typed;
  // other windows answer with the stored title. A list box has no text, so it gives false and
  // leaves *t as it was.
  bool GetTitle(Win& w, std::string* t) override {
    MNative* n = N(w);
    if (!n) return false;
    if (w.kind == Kind::kControl) {
      switch (w.type) {
        case WC_LBOX:
          return false;
        case WC_EDIT:
        case WC_LISTEDIT:
        case WC_LISTBUTTON: {
          *t = FieldText(w.type == WC_EDIT ? n->w : n->text);
          return true;
        }
        default:
          break;
      }
    }
    *t = n->title;
    return true;
  }

  // The title is stored first for all kinds, as NaturalSize measures from it. Fields and combos
  // also get it as their text, with the caret at the end. A frame passes it to its title label and
  // a list box shows nothing.
  void SetTitle(Win& w, const char* t) override {
    MNative* n = N(w);
    if (!n) return;
    n->title = t;
    switch (w.kind) {
      case Kind::kTop:
      case Kind::kPlain:
      case Kind::kDialog:
        XtVaSetValues(n->shell, XmNtitle, t, XmNiconName, t, nullptr);
        break;
      case Kind::kControl:
        switch (w.type) {
          case WC_EDIT:
            SetFieldEnd(n->w, t);
            break;
          case WC_LISTEDIT:
          case WC_LISTBUTTON:
            SetFieldEnd(n->text, t);
            break;
          case WC_LBOX:
            break;
          case WC_GROUPBOX:
            if (n->w) SetLabel(n->w, t);
            break;
          default:
            SetLabel(n->w, t);
        }
        break;
      default:
        break;
    }
  }

  void SetTextSel(Win& w, int first, int last) override {
    Widget tf = w.type == WC_EDIT ? N(w)->w : N(w)->text;
    if (!tf) return;
    // An empty range only places the caret. Otherwise the range is selected and the caret put at
    // its end.
    if (first == last) {
      XmTextFieldClearSelection(tf, XtLastTimestampProcessed(dpy_));
      XmTextFieldSetInsertionPosition(tf, first);
    } else {
      XmTextFieldSetSelection(tf, first, last, XtLastTimestampProcessed(dpy_));
      XmTextFieldSetInsertionPosition(tf, last);
    }
  }

  bool TextSel(Win& w, int* first, int* last, int* caret) override {
    Widget tf = w.type == WC_EDIT ? N(w)->w : N(w)->text;
    if (!tf) return false;
    XmTextPosition l = 0, r = 0;
    *caret = static_cast<int>(XmTextFieldGetInsertionPosition(tf));
    // A selection counts only if it has some length. Otherwise both ends are reported at the
    // caret, which is the form SetTextSel takes for a bare caret.
    if (XmTextFieldGetSelectionPosition(tf, &l, &r) && l < r) {
      *first = static_cast<int>(l);
      *last = static_cast<int>(r);
    } else {
      *first = *last = *caret;
    }
    return true;
  }

  bool IsChecked(Win& w) override { return XmToggleButtonGetState(N(w)->w) != False; }
  // The last argument keeps Motif from running the value-changed callbacks, so a state set by the
  // program is not reported as a click.
  void SetChecked(Win& w, bool c) override { XmToggleButtonSetState(N(w)->w, c ? True : False, False); }

  // ---- Lists ---------------------------------------------------------------

  bool ListAdd(Win& w, int index, const char* text) override {
    MNative* n = N(w);
    // Appending is the batched path: the row goes into the mirror and the queue, and Motif sees
    // all queued rows in one call from Flush. Filling a list of 500 rows this way costs one list
    // update, not 500.
    if (index == static_cast<int>(n->rows.size())) {
      n->rows.push_back(text);
      n->pending.push_back(text);
      lists_pending_.insert(w.id);
      RequestIdle();
      return true;
    }
    // Queued rows must be in the XmList before a row goes between them, or the position would lie
    // past its end.
    Flush(w);
    n->rows.insert(n->rows.begin() + index, text);
    XmString s = Xms(text);
    // Motif counts list positions from 1 and takes 0 as the end, so row 0 is inserted at position
    // 1.
    XmListAddItemUnselected(n->list, s, index + 1);
    XmStringFree(s);
    NoteComboSel(w);
    return true;
  }

  // The index must name an existing row, since both the mirror and the XmList are changed without
  // a test.
  bool ListRem(Win& w, int index) override {
    Flush(w);
    MNative* n = N(w);
    // Asked before the row is deleted, because afterwards the list no longer tells. The drop-down
    // list's field is cleared when its own row goes, as it would otherwise show a row that does
    // not exist.
    bool was_selected = ListSelIndex(w) == index;
    n->rows.erase(n->rows.begin() + index);
    XmListDeletePos(n->list, index + 1);
    if (was_selected && w.type == WC_LISTBUTTON) SetFieldText(n->text, "");
    NoteComboSel(w);
    return true;
  }

  void ListClear(Win& w) override {
    MNative* n = N(w);
    // The queue is dropped, not flushed. If it were kept, the next Flush would put rows back into
    // the cleared list.
    n->pending.clear();
    n->rows.clear();
    XmListDeleteAllItems(n->list);
    if (w.type == WC_LISTBUTTON) SetFieldText(n->text, "");
    NoteComboSel(w);
  }

  int ListCount(Win& w) override { return static_cast<int>(N(w)->rows.size()); }

  // Gives the first selected row counted from 0, so Motif's position 3 is row 2, or -1 for none.
  // Motif allocates the position array, which is freed here.
  int ListSelIndex(Win& w) override {
    MNative* n = N(w);
    int* pos = nullptr;
    int count = 0;
    int sel = -1;
    if (XmListGetSelectedPos(n->list, &pos, &count) && count > 0) sel = pos[0] - 1;
    if (pos) XtFree(reinterpret_cast<char*>(pos));
    return sel;
  }

  bool ListText(Win& w, int index, std::string* t) override {
    MNative* n = N(w);
    if (index < 0 || index >= static_cast<int>(n->rows.size())) return false;
    *t = n->rows[index];
    return true;
  }

  // Selects or deselects a row without notifying, scrolls it into view and copies it into a
  // combo's field. Queued rows go to the XmList first so that the position exists there. The index
  // must be a valid row, as it is used on the mirror directly.
  bool ListSetSel(Win& w, int index, bool select) override {
    Flush(w);
    MNative* n = N(w);
    if (!select) {
      // A drop-down list shows its selected row: none, nothing shown.
      bool was_selected = ListSelIndex(w) == index;
      XmListDeselectPos(n->list, index + 1);
      if (was_selected && w.type == WC_LISTBUTTON) SetFieldText(n->text, "");
      NoteComboSel(w);
      return true;
    }
    XmListSelectPos(n->list, index + 1, False);
    int top = 1, visible = 1;
    XtVaGetValues(n->list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    // Scrolls only when the row is out of sight. With top 5 and 8 visible rows, positions 5 to 12
    // show: row 3 (position 4) moves to the top, and row 12 (position 13, equal to 5 + 8) moves to
    // the bottom.
    if (index + 1 < top) {
      XmListSetPos(n->list, index + 1);
    } else if (index + 1 >= top + visible) {
      XmListSetBottomPos(n->list, index + 1);
    }
    if (w.type == WC_LISTBUTTON || w.type == WC_LISTEDIT) SetFieldEnd(n->text, n->rows[index]);
    NoteComboSel(w);
    return true;
  }

  // A combo's selection as the program left it: its selection callbacks
  // count only when the user's input moved it from there.
  void NoteComboSel(Win& w) {
    if (w.type == WC_LISTBUTTON || w.type == WC_LISTEDIT) N(w)->combo_sel = ListSelIndex(w);
  }

  PNT ListTextOrigin(Win& w) override {
    MNative* n = N(w);
    Position x = 0, y = 0;
    Dimension hl = 0, sh = 0, mw = 0, mh = 0;
    // The first row's text starts inside the highlight border, the shadow and the list's margin,
    // so all three are added to the list's own position.
    XtVaGetValues(n->list, XmNx, &x, XmNy, &y, XmNhighlightThickness, &hl, XmNshadowThickness, &sh,
                  XmNlistMarginWidth, &mw, XmNlistMarginHeight, &mh, nullptr);
    return PNT{static_cast<short>(y + hl + sh + mh), static_cast<short>(x + hl + sh + mw)};
  }

  // ---- Menus -------------------------------------------------------------------

  bool MenuSetEnabled(Win& w, MENU_TAG tag, bool e) override {
    auto it = N(w)->items.find(tag);
    if (it == N(w)->items.end()) return false;
    XtSetSensitive(it->second, e ? True : False);
    return true;
  }
  bool MenuSetTitle(Win& w, MENU_TAG tag, const char* t) override {
    auto it = N(w)->items.find(tag);
    if (it == N(w)->items.end()) return false;
    // Changes the widget and the stored copy together. MenuTitle answers from the copy and would
    // otherwise return the old title.
    SetLabel(it->second, t);
    N(w)->item_titles[tag] = t;
    return true;
  }
  bool MenuEnabled(Win& w, MENU_TAG tag, bool* e) override {
    auto it = N(w)->items.find(tag);
    if (it == N(w)->items.end()) return false;
    *e = XtIsSensitive(it->second) != False;
    return true;
  }
  bool MenuTitle(Win& w, MENU_TAG tag, std::string* t) override {
    auto it = N(w)->item_titles.find(tag);
    if (it == N(w)->item_titles.end()) return false;
    *t = it->second;
    return true;
  }
  // Changes to menu items go to their widgets directly, so all that is left to do is send the
  // queued requests to the server.
  void MenuUpdate(Win&) override { XFlush(dpy_); }

  // ---- Timers and screen ----------------------------------------------------

  void ArmTimer(long id, long ms) override {
    // A timer armed again replaces the earlier one of the same id. An Xt timeout fires once, so a
    // repeating timer needs a new ArmTimer after each firing.
    DisarmTimer(id);
    timers_[id] = XtAppAddTimeOut(app_, static_cast<unsigned long>(std::max(ms, 1L)), &MotifBackend::TimerCB,
                                  reinterpret_cast<XtPointer>(id));
  }
  void DisarmTimer(long id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    XtRemoveTimeOut(it->second);
    timers_.erase(it);
  }

  void Beep() override { XBell(dpy_, 0); }

  // Sets the cursor on each realized shell; windows inside inherit it unless they define their
  // own. The flush sends it to the server at once, without waiting for the loop to turn.
  void ShowBusy(bool busy) override {
    for (auto& kv : widgets_) {
      Widget s = kv.first;
      if (!XtIsShell(s) || !XtIsRealized(s)) continue;
      if (busy) {
        XDefineCursor(dpy_, XtWindow(s), watch_);
      } else {
        XUndefineCursor(dpy_, XtWindow(s));
      }
    }
    XFlush(dpy_);
  }

  void SetFocus(Win& w) override {
    Win* shell = core::Shell(w);
    if (shell && shell->kind == Kind::kDialog) {
      // Motif cannot move the focus into a dialog that is not shown yet, so the wish is noted here
      // and MapHandler carries it out. In a visible dialog the focus moves at once as well.
      N(*shell)->pending_focus = w.id;
      if (!shell->visible) return;
    }
    XmProcessTraversal(N(w)->w, XmTRAVERSE_CURRENT);
  }

  // Answers for the topmost modal window only, and gives NULL_WIN when there is none. The focus
  // widget may be an inner part of a control, so the walk goes up to the nearest widget in
  // widgets_. If that is the board, the dialog's own id comes back.
  WINDOW FocusWindow() override {
    const std::vector<WINDOW>& m = core::ModalStack();
    Widget any = nullptr;
    if (!m.empty()) {
      if (Win* t = core::Live(m.back())) any = N(*t)->board;
    }
    if (!any) return NULL_WIN;
    Widget f = XmGetFocusWidget(any);
    for (Widget cur = f; cur; cur = XtParent(cur)) {
      auto it = widgets_.find(cur);
      if (it != widgets_.end()) return it->second;
    }
    return NULL_WIN;
  }

  // ---- Drawing -------------------------------------------------------------------

  void Clear(Win& w, COLOR color) override {
    MNative* n = Ready(w);
    if (!n) return;
    XSetForeground(dpy_, gc_, Pixel(color));
    // While a repaint of this window runs, the GC is clipped, so the fill stays inside the
    // rectangle being repainted although the whole pixmap is asked for.
    XFillRectangle(dpy_, n->pix, gc_, 0, 0, n->pw, n->ph);
    Dirty(w.id, 0, 0, n->pw, n->ph);
  }

  void DrawLine(Win& w, PNT from, PNT to) override {
    MNative* n = Ready(w);
    const DRAW_CTOOLS& t = w.tools;
    if (!n || t.pen.pat == PAT_NONE || t.pen.pat == PAT_HOLLOW) return;
    int wd = std::max<int>(1, t.pen.width);
    XSetForeground(dpy_, gc_, Pixel(t.pen.color));
    // Straight lines are filled as boxes, which fixes the pixels they cover. A horizontal line
    // from 10 to 20 at height 5 with width 3 covers columns 10 to 19 and rows 4 to 6. The end
    // point is left out, so a line between two equal points draws nothing.
    if (from.v == to.v) {
      int a = std::min(from.h, to.h), b = std::max(from.h, to.h);
      Box(w, a, from.v - wd / 2, b - a, wd);
    } else if (from.h == to.h) {
      int a = std::min(from.v, to.v), b = std::max(from.v, to.v);
      Box(w, from.h - wd / 2, a, wd, b - a);
    } else {
      XSetLineAttributes(dpy_, gc_, wd, LineSolid, CapButt, JoinMiter);
      XDrawLine(dpy_, n->pix, gc_, from.h, from.v, to.h, to.v);
      // A slanted thick line reaches past the box of its end points, so the dirty area is widened
      // by the pen width on each side.
      Dirty(w.id, std::min(from.h, to.h) - wd, std::min(from.v, to.v) - wd, std::abs(to.h - from.h) + 2 * wd,
            std::abs(to.v - from.v) + 2 * wd);
    }
  }

  void DrawRect(Win& w, const RCT& r) override {
    MNative* n = Ready(w);
    if (!n) return;
    const DRAW_CTOOLS& t = w.tools;
    int width = r.right - r.left, height = r.bottom - r.top;
    // The brush is applied first, so the border drawn afterwards lies on top of it.
    if (t.brush.pat == PAT_SOLID) {
      XSetForeground(dpy_, gc_, Pixel(t.brush.color));
      Box(w, r.left, r.top, width, height);
    }
    // The border stays inside the rectangle. For one 50 high with a pen of 2, the bottom bar
    // covers rows 48 and 49, because right and bottom are exclusive. Other pen patterns than solid
    // leave the border out.
    if (t.pen.width > 0 && t.pen.pat == PAT_SOLID) {
      int p = t.pen.width;
      XSetForeground(dpy_, gc_, Pixel(t.pen.color));
      Box(w, r.left, r.top, width, p);
      Box(w, r.left, r.bottom - p, width, p);
      Box(w, r.left, r.top, p, height);
      Box(w, r.right - p, r.top, p, height);
    }
  }

  void DrawText(Win& w, int x, int y, const char* text, int len) override {
    MNative* n = Ready(w);
    if (!n || !font_) return;
    const DRAW_CTOOLS& t = w.tools;
    int width = TextWidth(text, len);
    // y is the baseline, so the background box starts at the ascent above it and covers one full
    // line height, whatever letters the text has.
    if (t.opaque_text) {
      XSetForeground(dpy_, gc_, Pixel(t.back_color));
      Box(w, x, y - font_->ascent, width, font_->ascent + font_->descent);
    }
    // XftDrawString8 takes each byte as one character code, so Latin-1 text goes in unconverted,
    // unlike the texts given to Motif. Its clip belongs to the XftDraw and not to the GC, which is
    // why Update sets both.
    XftDrawString8(n->xft, XftCol(t.fore_color), font_, x, y, reinterpret_cast<const FcChar8*>(text), len);
    // Glyphs can reach a little past their advance width, for example in slanted shapes. The two
    // extra pixels on each side bring those edges to the screen too.
    Dirty(w.id, x - 2, y - font_->ascent - 2, width + 4, font_->ascent + font_->descent + 4);
  }

  int TextWidth(const char* text, int len) override {
    if (!font_ || len <= 0) return 0;
    XGlyphInfo g;
    XftTextExtents8(dpy_, font_, reinterpret_cast<const FcChar8*>(text), len, &g);
    // This is the advance to the next character, not the width of the ink, so trailing blanks
    // count.
    return g.xOff;
  }

  void FontMetrics(int* l, int* a, int* d) override {
    *l = 0;
    *a = font_ ? font_->ascent : 0;
    *d = font_ ? font_->descent : 0;
  }

  // Records what needs repainting and leaves the drawing to the loop: a zero timer calls
  // InvalidateCB. Calls before it runs widen one rectangle and share that timer, so a burst of
  // them leads to a single update. A null rectangle means the whole client area.
  void Invalidate(Win& w, const RCT* r) override {
    MNative* n = N(w);
    if (!n || !n->area || !XtIsRealized(n->area)) return;
    RCT all = ClientRect(w);
    RCT want = r ? *r : all;
    if (n->inv_any) {
      n->inv.top = std::min(n->inv.top, want.top);
      n->inv.left = std::min(n->inv.left, want.left);
      n->inv.bottom = std::max(n->inv.bottom, want.bottom);
      n->inv.right = std::max(n->inv.right, want.right);
    } else {
      n->inv = want;
      n->inv_any = true;
    }
    if (!n->inv_timer) n->inv_timer = XtAppAddTimeOut(app_, 0, &MotifBackend::InvalidateCB, Id(w.id));
  }

  // ---- The loop ---------------------------------------------------------------------

  // When nothing is pending the program is idle: pictures go to the screen,
  // batched rows to their lists, and the core gets its idle turn; then the
  // loop blocks for the next event or timer.
  void DispatchOne() override {
    // With something pending the flush is skipped and the event handled first, so pictures catch
    // up when the queue is empty. If the idle turn reports work, the call returns without blocking
    // and the next one looks again. Otherwise a second flush sends what the idle turn drew, since
    // the next line may block for long.
    if (!XtAppPending(app_)) {
      FlushAll();
      if (core::Idle()) return;
      FlushAll();
    }
    XtAppProcessEvent(app_, XtIMAll);
  }

  void Wake() override {
    // A timeout of zero makes a blocked XtAppProcessEvent return. The flag keeps more than one
    // from being queued, and WakeCB clears it. Before Open there is no application context to
    // wake.
    if (!wake_pending_ && app_) {
      wake_pending_ = true;
      XtAppAddTimeOut(app_, 0, &MotifBackend::WakeCB, this);
    }
  }

  // Nothing to do: DispatchOne flushes whenever no event is pending, and the callers have already
  // put their work into dirty_ or lists_pending_.
  void RequestIdle() override {}

  // Brings the screen and the program to rest. Each round sends the output, waits for the server
  // to handle it, and then handles the events and timers that came of it; a round without any ends
  // the loop.
  void Sync() override {
    for (int round = 0; round < 50; ++round) {
      FlushAll();
      XSync(dpy_, False);
      int handled = 0;
      // Both limits, 50 rounds and 2000 events in each, keep a timer that rearms itself or a
      // repaint that causes another from holding the caller forever.
      while (handled < 2000) {
        XtInputMask m = XtAppPending(app_) & (XtIMXEvent | XtIMTimer);
        if (!m) break;
        XtAppProcessEvent(app_, m);
        ++handled;
      }
      if (handled == 0) break;
    }
    FlushAll();
    XSync(dpy_, False);
  }

  // ---- The user, for tests -------------------------------------------------------

  bool UserClick(Win& c) override {
    FocusShell(c);
    return ClickWidget(N(c)->outer, 1);
  }

  // Real keystrokes. A character the keyboard map lacks is put on a spare
  // key first, as an input method would produce it.
  bool UserType(Win& c, const char* text) override {
    FocusShell(c);
    // Only the id is kept across the keystrokes. A key may close the dialog and take the control
    // with it, so the id is looked up again before each character.
    WINDOW id = c.id;
    for (const char* p = text; *p; ++p) {
      if (!core::Live(id)) return false;
      unsigned char ch = static_cast<unsigned char>(*p);
      // For Latin-1 characters the keysym has the same value as the character code, so the byte is
      // used directly. Backspace and newline are named keys and are mapped by hand.
      PressKey(ch == '\b' ? XK_BackSpace : ch == '\n' ? XK_Return : static_cast<KeySym>(ch));
    }
    return true;
  }

  bool UserFocus(Win& c) override {
    FocusShell(c);
    WINDOW id = c.id;
    // The scope marks the focus move as the user's own. Without it Raise would drop the focus
    // notifications, as it does for moves made by the program.
    Scope scope(this, true);
    if (Win* w = core::Live(id)) XmProcessTraversal(N(*w)->w, XmTRAVERSE_CURRENT);
    return true;
  }

  bool UserSelectRow(Win& c, int row, bool dbl) override {
    FocusShell(c);
    // Rows still queued are not in the XmList, so neither the selection nor the row's bounds could
    // be found for them.
    Flush(c);
    WINDOW id = c.id;
    if (c.type != WC_LBOX) {
      // The popup list of a combo: the user takes the combo, then chooses
      // the row as the list's own selection does (the combo updates its
      // text and notifies).
      {
        Scope scope(this, true);
        XmProcessTraversal(N(c)->w, XmTRAVERSE_CURRENT);
        // True makes the list notify as for a pick with the mouse. ComboCB accepts it because the
        // scope counts as user input; its notification goes out when the inner block closes,
        // before Sync.
        if (Win* w = core::Live(id)) XmListSelectPos(N(*w)->list, row + 1, True);
      }
      Sync();
      return true;
    }
    MNative* n = N(c);
    int top = 1, visible = 1;
    XtVaGetValues(n->list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    // A row out of sight has no place on the screen to click, so it is scrolled to the top first.
    // Sync then lets the list settle before its bounds are read.
    if (row + 1 < top || row + 1 >= top + visible) XmListSetPos(n->list, row + 1);
    Sync();
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    if (!XmListPosToBounds(n->list, row + 1, &x, &y, &w, &h)) return false;
    int rx = 0, ry = 0;
    RootXY(n->list, x + w / 2, y + h / 2, &rx, &ry);
    ClickAt(rx, ry, dbl ? 2 : 1);
    return true;
  }

  bool UserKey(Win& top, XVTL_KEY key) override {
    FocusShell(top);
    PressKey(key == XVTL_KEY_RETURN ? XK_Return : key == XVTL_KEY_ESCAPE ? XK_Escape : XK_Tab);
    return true;
  }

  // Runs the item's activate callback directly, without opening the menu on the screen. MenuCB
  // does not look at the call data, but the structure is filled as Motif would do it.
  bool UserCommand(Win& w, MENU_TAG tag) override {
    auto it = N(w)->items.find(tag);
    if (it == N(w)->items.end()) return false;
    XmPushButtonCallbackStruct cbs;
    std::memset(&cbs, 0, sizeof cbs);
    cbs.reason = XmCR_ACTIVATE;
    cbs.click_count = 1;
    XtCallCallbacks(it->second, XmNactivateCallback, &cbs);
    return true;
  }

  // Sends the message a window manager sends when its close button is used. It takes the same way
  // in through CloseCB, so the core is asked and may keep the window open.
  bool UserClose(Win& w) override {
    MNative* n = N(w);
    if (!n || !n->shell || !XtIsRealized(n->shell)) return false;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(n->shell);
    ev.xclient.message_type = wm_protocols_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(wm_delete_);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, XtWindow(n->shell), False, NoEventMask, &ev);
    Sync();
    return true;
  }

  bool UserDoubleClick(Win& w, int h, int v) override {
    MNative* n = N(w);
    if (!n || !n->area || !XtIsRealized(n->area)) return false;
    Sync();
    int rx = 0, ry = 0;
    RootXY(n->area, h, v, &rx, &ry);
    // The two clicks come at one point with no delay between them, so InputCB sees them within its
    // time and distance limits and reports a double click.
    ClickAt(rx, ry, 2);
    return true;
  }

  bool UserAnswer(Win& note, int button) override {
    MNative* n = N(note);
    if (!n || button < 0 || button > 2 || !n->buttons[button]) return false;
    FocusShell(note);
    return ClickWidget(n->buttons[button], 1);
  }

  bool NoteButton(Win& note, int index, std::string* label) override {
    MNative* n = N(note);
    if (!n || index < 0 || index > 2 || !n->buttons[index]) return false;
    XmString s = nullptr;
    // Asking a label for its string returns a copy, and XmStringUnparse allocates the text made
    // from it, so both are freed here.
    XtVaGetValues(n->buttons[index], XmNlabelString, &s, nullptr);
    if (!s) return false;
    char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XmStringFree(s);
    *label = Latin1(text);
    XtFree(text);
    return true;
  }

  void ListScrollBars(Win& c, bool* horizontal, bool* vertical) override {
    // The list shows its scroll bars as its rows need them, so queued rows have to be in place
    // before the bars are looked at.
    Flush(c);
    Widget h = nullptr, v = nullptr;
    XtVaGetValues(N(c)->outer, XmNhorizontalScrollBar, &h, XmNverticalScrollBar, &v, nullptr);
    *horizontal = h && XtIsManaged(h);
    *vertical = v && XtIsManaged(v);
  }

  // Measures what the control would need for its title, whatever size the layout gave it. It
  // creates a throwaway widget of the same class and look on the dialog's board, where it inherits
  // the same fonts. Fields, lists and combos have no such measure here and report their present
  // size.
  bool NaturalSize(Win& c, int* width, int* height) override {
    MNative* n = N(c);
    Win* d = core::Live(c.parent);
    if (!n || !c.ctl || !d || !d->layout || !N(*d)) return false;
    WidgetClass wc = nullptr;
    XmString label = Xms(n->title);
    Arg args[8];
    int na = 0;
    XtSetArg(args[na], XmNlabelString, label), na++;
    XtSetArg(args[na], XmNrecomputeSize, True), na++;
    switch (c.type) {
      case WC_PUSHBUTTON:
        wc = xmPushButtonWidgetClass;
        ButtonLook(args, &na, *d->layout, *c.ctl);
        break;
      case WC_CHECKBOX:
      case WC_RADIOBUTTON:
        wc = xmToggleButtonWidgetClass;
        XtSetArg(args[na], XmNindicatorType, c.type == WC_CHECKBOX ? XmN_OF_MANY : XmONE_OF_MANY_ROUND), na++;
        break;
      case WC_TEXT:
        wc = xmLabelWidgetClass;
        LabelLook(args, &na, *c.ctl);
        break;
      case WC_GROUPBOX:
        wc = xmLabelWidgetClass;
        break;
      default: {
        XmStringFree(label);
        RCT r = OuterRect(c);
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return true;
      }
    }
    // The probe is not managed, so the board does not lay it out or show it. A Motif label
    // computes its size on creation when none is given, and that size is read before the probe is
    // destroyed.
    Widget probe = XtCreateWidget("probe", wc, N(*d)->board, args, na);
    XmStringFree(label);
    Dimension pw = 0, ph = 0;
    XtVaGetValues(probe, XmNwidth, &pw, XmNheight, &ph, nullptr);
    XtDestroyWidget(probe);
    *width = pw;
    *height = ph;
    if (c.type == WC_GROUPBOX) {
      // The title with its spacing inside the frame's shadows, and the row
      // from the frame's top to the title's bottom.
      Dimension spacing = 0, shadow = 0, th = 0;
      Position ty = 0;
      // The spacing and the frame's shadow count on both sides. A title 60 wide with spacing 6 and
      // shadow 2 needs 60 + 2 * 8 = 76.
      XtVaGetValues(n->w, XmNchildHorizontalSpacing, &spacing, XmNy, &ty, XmNheight, &th, nullptr);
      XtVaGetValues(n->outer, XmNshadowThickness, &shadow, nullptr);
      *width = pw + 2 * (spacing + shadow);
      *height = ty + th;
    }
    return true;
  }

  // Walks up the parents until it meets a window that stands by itself. One hidden link on the way
  // makes the result false, even if the window itself is marked visible. A chain that ends without
  // such a window also gives false.
  bool IsVisible(Win& w) override {
    for (Win* cur = &w; cur; cur = core::Live(cur->parent)) {
      if (cur->kind == Kind::kTask || cur->kind == Kind::kScreen || cur->kind == Kind::kNote) return true;
      if (!cur->visible) return false;
      if (cur->kind == Kind::kTop || cur->kind == Kind::kPlain || cur->kind == Kind::kDialog) return true;
    }
    return false;
  }

  bool IsEnabled(Win& w) override {
    MNative* n = N(w);
    if (!n) return false;
    Widget t = n->outer ? n->outer : (n->area ? n->area : n->board);
    return t && XtIsSensitive(t);
  }

  // Reads the pixels from the root window, so the result is what the screen shows there, including
  // anything lying on top. The part outside the screen is cut off. Pixels come row by row as
  // 0xRRGGBB.
  bool Capture(Win& w, int* width, int* height, std::vector<uint32_t>* out) override {
    MNative* n = N(w);
    if (!n) return false;
    Widget t = n->shell ? n->shell : (n->area ? n->area : n->outer);
    if (w.kind == Kind::kTop || w.kind == Kind::kPlain) t = n->area;  // the client area
    if (!t || !XtIsRealized(t)) return false;
    // Drawing still waiting in pixmaps has to reach the screen before it is read.
    Sync();
    Window root = RootWindow(dpy_, screen_), child = 0;
    int rx = 0, ry = 0;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy_, XtWindow(t), &attr) || attr.map_state != IsViewable) return false;
    XTranslateCoordinates(dpy_, XtWindow(t), root, 0, 0, &rx, &ry, &child);
    int sw = DisplayWidth(dpy_, screen_), sh = DisplayHeight(dpy_, screen_);
    int x0 = std::max(rx, 0), y0 = std::max(ry, 0);
    // XGetImage fails if the rectangle leaves the screen, so both corners are clamped and an empty
    // remainder is turned away.
    int x1 = std::min(rx + attr.width, sw), y1 = std::min(ry + attr.height, sh);
    if (x1 <= x0 || y1 <= y0) return false;
    XImage* img = XGetImage(dpy_, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    if (!img) return false;
    *width = x1 - x0;
    *height = y1 - y0;
    out->resize(static_cast<size_t>(*width) * *height);
    Visual* vis = DefaultVisual(dpy_, screen_);
    // Moves one colour channel down to bit 0 and stretches it to 0 to 255. With the mask 0xF800
    // the shift is 11 and the mask becomes 31, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    // The early return for an empty mask also keeps the loop below from running endlessly.
    auto channel = [](unsigned long p, unsigned long mask) -> uint32_t {
      if (!mask) return 0;
      int shift = 0;
      while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      unsigned long v = (p >> shift) & mask;
      return static_cast<uint32_t>(v * 255 / mask);
    };
    for (int y = 0; y < *height; ++y) {
      for (int x = 0; x < *width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        (*out)[static_cast<size_t>(y) * *width + x] = channel(p, vis->red_mask) << 16 |
                                                      channel(p, vis->green_mask) << 8 |
                                                      channel(p, vis->blue_mask);
      }
    }
    XDestroyImage(img);
    return true;
  }

 private:
  // Width and height of the layout cell. The dialog's size, its separator and its controls are all
  // computed from these two, so they line up only while the same values are used throughout.
  int Cw() { return TextWidth("XXXX", 4) / 4; }
  int Lh() { return font_ ? font_->ascent + font_->descent : 14; }

  static int XError(Display* d, XErrorEvent* e) {
    char text[128];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "toolkit: X error %s (request %d)\n", text, e->request_code);
    return 0;
  }

  // Dialogs and boxes hang below their parent window's shell when it has one. Otherwise the task
  // shell takes its place.
  Widget ParentShell(Win& w) {
    Win* p = core::Live(w.parent);
    if (p && N(*p) && N(*p)->shell) return N(*p)->shell;
    return task_shell_;
  }

  // The rectangle is that of the client area, and the shell must be higher by the menu bar. With
  // top 100, height 400 and a bar of 28 the shell goes to 72 and is 428 high. The top is held at
  // 0, so a window asked for near the upper edge sits lower than asked.
  void PlaceShell(MNative& n, const RCT& r) {
    int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
    int y = std::max(0, r.top - n.menubar_h);
    XtConfigureWidget(n.shell, r.left, y, width, height + n.menubar_h, 0);
  }

  // Creates a pulldown menu and its cascade button for each menu of the definition, then the
  // items. Items are recorded by tag so that the menu calls can find them.
  void BuildMenu(Win& w, MNative& n) {
    const MenuBarDef* bar = FindMenuBar(w.rid);
    if (!bar) return;
    for (int m = 0; m < bar->nmenus; ++m) {
      const MenuDef& md = bar->menus[m];
      Widget pull = XmCreatePulldownMenu(n.menubar, const_cast<char*>("pulldown"), nullptr, 0);
      XmString t = Xms(md.title);
      Widget cascade = XtVaCreateManagedWidget("cascade", xmCascadeButtonWidgetClass, n.menubar, XmNlabelString, t,
                                               XmNsubMenuId, pull, XmNrenderTable, render_, nullptr);
      XmStringFree(t);
      if (md.mnemonic) XtVaSetValues(cascade, XmNmnemonic, static_cast<KeySym>(md.mnemonic), nullptr);
      // Motif puts the help menu at the far end of the bar.
      if (md.help) XtVaSetValues(n.menubar, XmNmenuHelpWidget, cascade, nullptr);
      for (int i = 0; i < md.nitems; ++i) {
        const MenuItemDef& it = md.items[i];
        // Tag 0 marks a separator. It gets no callback and no entry in items, so the menu calls do
        // not find it.
        if (it.tag == 0) {
          XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, pull, XmNseparatorType,
                                  XmSHADOW_ETCHED_IN, nullptr);
          continue;
        }
        XmString s = Xms(it.title);
        Widget b = XtVaCreateManagedWidget("item", xmPushButtonWidgetClass, pull, XmNlabelString, s,
                                           XmNrenderTable, render_, nullptr);
        XmStringFree(s);
        if (it.mnemonic) XtVaSetValues(b, XmNmnemonic, static_cast<KeySym>(it.mnemonic), nullptr);
        // The callback keeps the address of this object. It is allocated by itself, so its address
        // holds while the vector grows, and it lives as long as the MNative.
        n.menu_cbs.push_back(std::make_unique<MenuCb>(MenuCb{w.id, it.tag}));
        XtAddCallback(b, XmNactivateCallback, &MotifBackend::MenuCB, n.menu_cbs.back().get());
        n.items[it.tag] = b;
        n.item_titles[it.tag] = it.title;
      }
    }
  }

  // The buttons of the button row keep room for the default button's
  // emphasis, so that their faces line up; only the default button shows it.
  void ButtonLook(Arg* args, int* na, const DlgDef& def, const CtlDef& d) {
    bool row = InButtonRow(def, d);
    // Three arguments are appended here. CreateControl's array of 4 is then full with its label,
    // so a fourth one here needs a larger array there.
    XtSetArg(args[*na], XmNdefaultButtonShadowThickness, row ? 1 : 0), ++*na;
    XtSetArg(args[*na], XmNshowAsDefault, row && d.id == def.default_button ? 1 : 0), ++*na;
    XtSetArg(args[*na], XmNmarginHeight, row ? 2 : 1), ++*na;
  }

  // Static texts start where their cell does (a heading at its column, a
  // label flush with the field below it); a one-cell text (the colon
  // between two fields) is centred in its cell.
  static void LabelLook(Arg* args, int* na, const CtlDef& d) {
    XtSetArg(args[*na], XmNmarginWidth, 0), ++*na;
    XtSetArg(args[*na], XmNalignment, d.w == 1 ? XmALIGNMENT_CENTER : XmALIGNMENT_BEGINNING), ++*na;
  }

  // Creates the widget for one control. Two fields matter to the other methods: w is the widget
  // that acts and takes the focus, and outer is the one placed, shown and disabled. They differ
  // for lists and group boxes and are otherwise the same.
  void CreateControl(Win& c, const DlgDef& def, Widget board) {
    MNative* n = NewNative(c);
    const CtlDef& d = *c.ctl;
    RCT r = ControlRect(d, Cw(), Lh());
    Dimension width = static_cast<Dimension>(std::max(1, r.right - r.left));
    Dimension height = static_cast<Dimension>(std::max(1, r.bottom - r.top));
    n->title = d.text ? d.text : "";
    XmString label = Xms(n->title);
    switch (c.type) {
      case WC_PUSHBUTTON: {
        Arg args[4];
        int na = 0;
        XtSetArg(args[na], XmNlabelString, label), na++;
        ButtonLook(args, &na, def, d);
        n->w = XtCreateWidget("button", xmPushButtonWidgetClass, board, args, na);
        XtAddCallback(n->w, XmNactivateCallback, &MotifBackend::ActivateCB, Id(c.id));
        break;
      }
      case WC_CHECKBOX:
      case WC_RADIOBUTTON:
        n->w = XtVaCreateWidget("toggle", xmToggleButtonWidgetClass, board, XmNlabelString, label,
                                XmNindicatorType,
                                c.type == WC_CHECKBOX ? XmN_OF_MANY : XmONE_OF_MANY_ROUND,
                                XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
        XtAddCallback(n->w, XmNvalueChangedCallback, &MotifBackend::ToggleCB, Id(c.id));
        break;
      case WC_TEXT: {
        Arg args[4];
        int na = 0;
        XtSetArg(args[na], XmNlabelString, label), na++;
        LabelLook(args, &na, d);
        n->w = XtCreateWidget("label", xmLabelWidgetClass, board, args, na);
        break;
      }
      case WC_EDIT:
        n->w = XtVaCreateWidget("field", xmTextFieldWidgetClass, board, nullptr);
        // The text goes in before the callback is added, so filling the field does not count as a
        // change. The stored title is emptied below, since the field itself holds the text from
        // now on.
        SetFieldText(n->w, n->title);
        XtAddCallback(n->w, XmNvalueChangedCallback, &MotifBackend::TextCB, Id(c.id));
        XtAddCallback(n->w, XmNfocusCallback, &MotifBackend::FocusCB, Id(c.id));
        XtAddCallback(n->w, XmNlosingFocusCallback, &MotifBackend::FocusCB, Id(c.id));
        n->title.clear();
        break;
      case WC_LBOX: {
        Arg args[4];
        int na = 0;
        XtSetArg(args[na], XmNselectionPolicy, XmBROWSE_SELECT), na++;
        // The list keeps its layout's size and shows each scroll bar only
        // while its rows need it (a static policy would show the horizontal
        // one under every list, even one whose rows all fit).
        XtSetArg(args[na], XmNlistSizePolicy, XmCONSTANT), na++;
        XtSetArg(args[na], XmNscrollBarDisplayPolicy, XmAS_NEEDED), na++;
        // Motif returns the list, while its parent is the scrolled window that also holds the
        // bars. That parent becomes outer, so it is what gets the layout's rectangle.
        n->list = XmCreateScrolledList(board, const_cast<char*>("list"), args, na);
        n->w = n->list;
        n->outer = XtParent(n->list);
        XtAddCallback(n->list, XmNbrowseSelectionCallback, &MotifBackend::ListCB, Id(c.id));
        XtAddCallback(n->list, XmNdefaultActionCallback, &MotifBackend::ListCB, Id(c.id));
        XtManageChild(n->list);
        break;
      }
      case WC_LISTBUTTON:
      case WC_LISTEDIT: {
        Arg args[2];
        int na = 0;
        XtSetArg(args[na], XmNvisibleItemCount, 8), na++;
        n->w = c.type == WC_LISTBUTTON ? XmCreateDropDownList(board, const_cast<char*>("combo"), args, na)
                                       : XmCreateDropDownComboBox(board, const_cast<char*>("combo"), args, na);
        // The combo creates its list and text field itself, and the row and text calls work on
        // these two.
        XtVaGetValues(n->w, XmNlist, &n->list, XmNtextField, &n->text, nullptr);
        XtAddCallback(n->w, XmNselectionCallback, &MotifBackend::ComboCB, Id(c.id));
        // Only the editable combo reports typing. In the drop-down list the text changes with the
        // selection, which ComboCB reports.
        if (c.type == WC_LISTEDIT) XtAddCallback(n->text, XmNvalueChangedCallback, &MotifBackend::TextCB, Id(c.id));
        widgets_[n->text] = c.id;
        n->title.clear();
        break;
      }
      case WC_GROUPBOX: {
        n->outer = XtVaCreateWidget("group", xmFrameWidgetClass, board, XmNshadowType, XmSHADOW_ETCHED_IN,
                                    XmNtraversalOn, False, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
        n->w = XtVaCreateManagedWidget("title", xmLabelWidgetClass, n->outer, XmNlabelString, label,
                                       XmNchildType, XmFRAME_TITLE_CHILD, XmNchildHorizontalSpacing, 6,
                                       nullptr);
        break;
      }
      default:
        n->w = XtVaCreateWidget("label", xmLabelWidgetClass, board, XmNlabelString, label, nullptr);
    }
    XmStringFree(label);
    // Set here for the types that have a single widget, so the lines below can place and show them
    // all alike.
    if (!n->outer) n->outer = n->w;
    widgets_[n->w] = c.id;
    widgets_[n->outer] = c.id;
    if (c.type == WC_PUSHBUTTON || c.type == WC_CHECKBOX || c.type == WC_RADIOBUTTON || c.type == WC_TEXT) {
      // Otherwise a label would resize itself to each new text and leave the rectangle the layout
      // gave it.
      XtVaSetValues(n->w, XmNrecomputeSize, False, nullptr);
    }
    XtVaSetValues(n->outer, XmNx, r.left, XmNy, r.top, XmNwidth, width, XmNheight, height, nullptr);
    if (!d.enabled) XtSetSensitive(n->outer, False);
    // Managing comes last, when position, size and sensitivity are set, so the control does not
    // appear and then move.
    if (d.visible) XtManageChild(n->outer);
  }

  // Shared by panes and windows. The table entry lets a walk up the widget tree find the window,
  // and the callbacks carry only the id.
  void HookArea(Win& w, Widget area) {
    widgets_[area] = w.id;
    XtAddCallback(area, XmNexposeCallback, &MotifBackend::ExposeCB, Id(w.id));
    XtAddCallback(area, XmNresizeCallback, &MotifBackend::ResizeCB, Id(w.id));
    XtAddCallback(area, XmNinputCallback, &MotifBackend::InputCB, Id(w.id));
  }

  // A drawing area got its X window: no server background (the pixmap
  // covers everything), and a pixmap of its size.
  void AreaRealized(MNative& n) {
    if (!n.area || !XtIsRealized(n.area)) return;
    XSetWindowBackgroundPixmap(dpy_, XtWindow(n.area), None);
    EnsurePixmap(n);
  }

  // Gives the area a pixmap of its present size. When the size changed, the new one starts white
  // and takes over the old picture from the top left: from 200 by 100 to 300 by 80, an area of 200
  // by 80 is kept. It returns at once when nothing changed, so each drawing call can afford it.
  void EnsurePixmap(MNative& n) {
    if (!n.area || !XtIsRealized(n.area)) return;
    Dimension width = 1, height = 1;
    XtVaGetValues(n.area, XmNwidth, &width, XmNheight, &height, nullptr);
    int w = std::max<int>(1, width), h = std::max<int>(1, height);
    if (n.pix && n.pw == w && n.ph == h) return;
    // One GC serves all pixmaps, since they share the default depth. It is made on first use
    // because X needs an existing drawable for it.
    if (!gc_) gc_ = XCreateGC(dpy_, XtWindow(n.area), 0, nullptr);
    Pixmap pix = XCreatePixmap(dpy_, XtWindow(n.area), w, h, DefaultDepth(dpy_, screen_));
    // A resize can come in the middle of a repaint. The fill and the copy must cover the whole
    // pixmap, so the clip is lifted first.
    ClipGC(NULL_WIN);
    XSetForeground(dpy_, gc_, WhitePixel(dpy_, screen_));
    XFillRectangle(dpy_, pix, gc_, 0, 0, w, h);
    if (n.pix) {
      XCopyArea(dpy_, n.pix, pix, gc_, 0, 0, std::min(w, n.pw), std::min(h, n.ph), 0, 0);
      XFreePixmap(dpy_, n.pix);
    }
    // An XftDraw is bound to its drawable, so it cannot be carried over to the new pixmap.
    if (n.xft) XftDrawDestroy(n.xft);
    n.pix = pix;
    n.pw = w;
    n.ph = h;
    n.xft = XftDrawCreate(dpy_, pix, DefaultVisual(dpy_, screen_), DefaultColormap(dpy_, screen_));
    // The new XftDraw starts without a clip. If this window is being repainted, the rectangle is
    // put back, or text would run outside it.
    if (clip_win_ == n.id) XftDrawSetClipRectangles(n.xft, 0, 0, &clip_, 1);
  }

  // A drawable window ready for drawing, with the shared GC clipped for it:
  // to the repaint's rectangle while it is the window being updated, not at
  // all otherwise.
  MNative* Ready(Win& w) {
    MNative* n = N(w);
    if (!n || !n->area || !XtIsRealized(n->area)) return nullptr;
    EnsurePixmap(*n);
    if (!n->pix) return nullptr;
    ClipGC(w.id);
    return n;
  }

  // Brings the GC's clip to what the given window needs and remembers it, so that a run of drawing
  // calls on one window sends no clip requests after the first. NULL_WIN asks for no clip.
  void ClipGC(WINDOW for_win) {
    bool clip = for_win != NULL_WIN && for_win == clip_win_;
    if (!gc_ || (gc_clipped_ == clip && (!clip || gc_clip_win_ == for_win))) return;
    if (clip) {
      XSetClipRectangles(dpy_, gc_, 0, 0, &clip_, 1, Unsorted);
    } else {
      XSetClipMask(dpy_, gc_, None);
    }
    gc_clipped_ = clip;
    gc_clip_win_ = for_win;
  }

  // Uses the GC as it stands, so the caller must have gone through Ready and set the foreground.
  void Box(Win& w, int x, int y, int width, int height) {
    MNative* n = N(w);
    // X takes the sizes as unsigned numbers, so a negative one would turn into a huge rectangle.
    if (width <= 0 || height <= 0) return;
    XFillRectangle(dpy_, n->pix, gc_, x, y, width, height);
    Dirty(w.id, x, y, width, height);
  }

  // Notes that part of the pixmap is newer than the screen. Each window has one rectangle, cut to
  // the pixmap and grown to hold all that is added: (10, 10) sized 20 by 20 and (50, 0) sized 10
  // by 10 become (10, 0) sized 50 by 30.
  void Dirty(WINDOW id, int x, int y, int w, int h) {
    Win* win = core::Live(id);
    if (!win) return;
    MNative* n = N(*win);
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(n->pw, x + w), y1 = std::min(n->ph, y + h);
    if (x1 <= x0 || y1 <= y0) return;
    auto it = dirty_.find(id);
    if (it == dirty_.end()) {
      dirty_[id] = XRectangle{static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(x1 - x0),
                              static_cast<unsigned short>(y1 - y0)};
    } else {
      XRectangle& r = it->second;
      // The far edges are worked out before x and y move, since width and height are relative to
      // the old corner.
      int rx1 = std::max<int>(r.x + r.width, x1), ry1 = std::max<int>(r.y + r.height, y1);
      r.x = static_cast<short>(std::min<int>(r.x, x0));
      r.y = static_cast<short>(std::min<int>(r.y, y0));
      r.width = static_cast<unsigned short>(rx1 - r.x);
      r.height = static_cast<unsigned short>(ry1 - r.y);
    }
    RequestIdle();
  }

  void FlushWindow(WINDOW id) {
    auto it = dirty_.find(id);
    if (it == dirty_.end()) return;
    XRectangle r = it->second;
    // The entry goes before the tests below, so a window that is gone or has no pixmap leaves
    // nothing behind in the table.
    dirty_.erase(it);
    Win* w = core::Live(id);
    if (!w) return;
    MNative* n = N(*w);
    if (!n || !n->pix || !XtIsRealized(n->area)) return;
    // The dirty rectangle may reach outside the area of a repaint in progress, so the copy must
    // run without a clip.
    ClipGC(NULL_WIN);
    XCopyArea(dpy_, n->pix, XtWindow(n->area), gc_, r.x, r.y, r.width, r.height, r.x, r.y);
  }

  void FlushAll() {
    std::vector<WINDOW> ids;
    // FlushWindow erases from dirty_, so the ids are gathered first and the table is not changed
    // while it is being walked.
    for (auto& kv : dirty_) ids.push_back(kv.first);
    for (WINDOW id : ids) FlushWindow(id);
    for (WINDOW id : lists_pending_) {
      if (Win* w = core::Live(id)) Flush(*w);
    }
    lists_pending_.clear();
    if (dpy_) XFlush(dpy_);
  }

  // Hands the queued rows to Motif in one call; position 0 appends them. The list copies the
  // items, so the strings are freed here. Nothing happens when the queue is empty, which lets the
  // list calls use it freely.
  void Flush(Win& w) {
    MNative* n = N(w);
    if (!n || n->pending.empty() || !n->list) return;
    std::vector<XmString> items;
    items.reserve(n->pending.size());
    for (const std::string& s : n->pending) items.push_back(Xms(s));
    Quiet q;
    XmListAddItemsUnselected(n->list, items.data(), static_cast<int>(items.size()), 0);
    for (XmString s : items) XmStringFree(s);
    n->pending.clear();
  }

  // Sets (or, with NULL, drops) the clip of window id's own Xft drawing.
  void ClipXft(WINDOW id, const XRectangle* r) {
    Win* w = core::Live(id);
    MNative* n = w ? N(*w) : nullptr;
    if (!n || !n->xft) return;
    if (r) {
      XftDrawSetClipRectangles(n->xft, 0, 0, r, 1);
    } else {
      XftDrawSetClip(n->xft, nullptr);
    }
  }

  // E_UPDATE of one window: its drawing is clipped to the rectangle while
  // the handler runs; repaints may nest (a handler that opens a box).
  void Update(WINDOW id, const RCT& rct) {
    Win* w = core::Live(id);
    if (!w || !Ready(*w)) return;
    WINDOW saved = clip_win_;
    XRectangle saved_rect = clip_;
    // The window being repainted around this one loses its Xft clip while the inner repaint runs.
    // Its rectangle is kept in saved_rect and set again at the end.
    ClipXft(saved, nullptr);
    clip_win_ = id;
    clip_ = XRectangle{rct.left, rct.top, static_cast<unsigned short>(std::max(0, rct.right - rct.left)),
                       static_cast<unsigned short>(std::max(0, rct.bottom - rct.top))};
    ClipXft(id, &clip_);
    // This pair stands for "clipped, for no window". ClipGC then finds a mismatch for any request,
    // whether clipped or not, and sets the clip anew. Without it, a second repaint of the same
    // window would keep the old rectangle.
    gc_clip_win_ = NULL_WIN;  // the GC follows at the next drawing
    gc_clipped_ = true;
    core::UpdateEvent(id, rct);
    ClipXft(id, nullptr);
    clip_win_ = saved;
    clip_ = saved_rect;
    ClipXft(saved, &clip_);
    ClipGC(NULL_WIN);
    // The handler may have destroyed the window, so the id is looked up again.
    if (core::Live(id)) {
      // The whole rectangle is marked, even where the handler drew nothing. The window has no
      // server background, so exposed pixels get their content only from this copy.
      Dirty(id, rct.left, rct.top, rct.right - rct.left, rct.bottom - rct.top);
      FlushWindow(id);
    }
  }

  // The server's pixel value for a colour, asked for once and then kept. The upper byte of COLOR
  // is ignored. If the server cannot allocate the colour, black is used and remembered in its
  // place.
  unsigned long Pixel(COLOR c) {
    uint32_t rgb = c & 0xFFFFFF;
    auto it = pixels_.find(rgb);
    if (it != pixels_.end()) return it->second;
    XColor xc;
    // Multiplying by 257 spreads 8 bits over 16: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080. A
    // plain shift would leave full white short of the maximum.
    xc.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    xc.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    xc.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    xc.flags = DoRed | DoGreen | DoBlue;
    unsigned long p = BlackPixel(dpy_, screen_);
    if (XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &xc)) p = xc.pixel;
    pixels_[rgb] = p;
    return p;
  }

  XftColor* XftCol(COLOR c) {
    uint32_t rgb = c & 0xFFFFFF;
    auto it = xft_colors_.find(rgb);
    if (it != xft_colors_.end()) return &it->second;
    XRenderColor rc;
    rc.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    rc.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    rc.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    rc.alpha = 0xFFFF;
    XftColor xc;
    XftColorAllocValue(dpy_, DefaultVisual(dpy_, screen_), DefaultColormap(dpy_, screen_), &rc, &xc);
    // The pointer goes into a std::map, whose entries stay in place as others are added, so it
    // remains valid.
    return &(xft_colors_[rgb] = xc);
  }

  // As clicking the window's title would: its shell gets the keyboard.
  void FocusShell(Win& w) {
    Win* top = core::Shell(w);
    MNative* n = top ? N(*top) : nullptr;
    if (!n || !n->shell || !XtIsRealized(n->shell)) return;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // When the shell has the keyboard already, nothing is sent, and the control that has the focus
    // inside it keeps it.
    if (focus == XtWindow(n->shell)) return;
    XSetInputFocus(dpy_, XtWindow(n->shell), RevertToParent, CurrentTime);
    Sync();
  }

  // One key pressed and released through XTest, with Shift where the
  // keyboard map needs it; then everything it caused is handled. However
  // long this process is kept from running between the press and the
  // release, the server must not repeat the key: its repeat is off for the
  // stroke.
  void PressKey(KeySym ks) {
    KeyCode kc = XKeysymToKeycode(dpy_, ks);
    bool shift = false;
    // The keycode found may carry the symbol on its plain or on its shifted level. For 'A' it is
    // the key of 'a' with Shift. A symbol found on neither level is treated like one the map
    // lacks.
    if (kc && XkbKeycodeToKeysym(dpy_, kc, 0, 0) != ks) {
      if (XkbKeycodeToKeysym(dpy_, kc, 0, 1) == ks) {
        shift = true;
      } else {
        kc = 0;
      }
    }
    if (!kc) kc = SpareKey(ks);
    if (!kc) return;
    KeyCode shift_kc = XKeysymToKeycode(dpy_, XK_Shift_L);
    XKeyboardState state;
    XGetKeyboardControl(dpy_, &state);
    // The server reports the repeat setting as one bit per key: key 38 is bit 6 of byte 4. Only a
    // key that did repeat is switched off and on again, so one set not to repeat stays that way.
    bool repeats = (state.auto_repeats[kc / 8] & (1 << (kc % 8))) != 0;
    if (repeats) SetKeyRepeat(kc, false);
    if (shift) FakeKey(shift_kc, true);
    FakeKey(kc, true);
    FakeKey(kc, false);
    if (shift) FakeKey(shift_kc, false);
    if (repeats) SetKeyRepeat(kc, true);
    Sync();
  }

  void SetKeyRepeat(KeyCode kc, bool on) {
    XKeyboardControl kb;
    kb.key = kc;
    kb.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(dpy_, KBKey | KBAutoRepeatMode, &kb);
  }

  // A keycode without symbols, given ks for the keystrokes that need it.
  KeyCode SpareKey(KeySym ks) {
    // The search runs once, from the highest keycode down, and takes the first key with no symbol
    // in any position. If there is none, 0 is returned and PressKey does nothing.
    if (!spare_key_) {
      int lo = 0, hi = 0, per = 0;
      XDisplayKeycodes(dpy_, &lo, &hi);
      KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(lo), hi - lo + 1, &per);
      for (int kc = hi; map && kc >= lo && !spare_key_; --kc) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(kc - lo) * per + i] == NoSymbol;
        if (empty) spare_key_ = static_cast<KeyCode>(kc);
      }
      if (map) XFree(map);
      if (!spare_key_) return 0;
    }
    if (spare_sym_ != ks) {
      // The symbol is put on both levels, so it comes out the same whether Shift is down or not.
      KeySym syms[2] = {ks, ks};
      XChangeKeyboardMapping(dpy_, spare_key_, 2, syms, 1);
      XSync(dpy_, False);
      // The program has to handle the server's mapping notice before the key arrives. Otherwise Xt
      // would translate the keycode with the old map.
      Sync();
      spare_sym_ = ks;
    }
    return spare_key_;
  }

  // Clicks the middle of the widget. It gives false for one that is not realized or not managed,
  // since that has no place on the screen.
  bool ClickWidget(Widget w, int clicks) {
    if (!w || !XtIsRealized(w) || !XtIsManaged(w)) return false;
    Sync();
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    int rx = 0, ry = 0;
    RootXY(w, width / 2, height / 2, &rx, &ry);
    ClickAt(rx, ry, clicks);
    return true;
  }

  // Where a point of a widget is on the screen, as the server has it.
  void RootXY(Widget w, int x, int y, int* rx, int* ry) {
    if (!XtIsWidget(w)) {  // a gadget draws in its parent's window
      Position gx = 0, gy = 0;
      XtVaGetValues(w, XmNx, &gx, XmNy, &gy, nullptr);
      x += gx;
      y += gy;
    }
    Window child = 0;
    // XtWindowOfObject gives the window of the nearest ancestor that has one. For a gadget that is
    // its parent's window, which is why its own offset was added above.
    XTranslateCoordinates(dpy_, XtWindowOfObject(w), RootWindow(dpy_, screen_), x, y, rx, ry, &child);
  }

  // Faked input with no delay is taken by the server while it handles the
  // request that fakes it, so a round trip after it is enough: the events it
  // made are then in the queue, ahead of the reply. Nothing here waits on
  // the clock.
  void ClickAt(int x, int y, int clicks) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XSync(dpy_, False);
    for (int i = 0; i < clicks; ++i) {
      for (bool down : {true, false}) {
        XTestFakeButtonEvent(dpy_, 1, down ? True : False, 0);
        XSync(dpy_, False);
      }
    }
    Sync();
  }

  // A key pressed or released, taken by the server (see ClickAt).
  void FakeKey(KeyCode kc, bool down) {
    XTestFakeKeyEvent(dpy_, kc, down ? True : False, 0);
    XSync(dpy_, False);
  }

  // ---- Callbacks -----------------------------------------------------------------

  static MotifBackend* Self() { return self_; }

  static void CloseCB(Widget, XtPointer id, XtPointer) { core::CloseEvent(FromId(id)); }

  static void MapHandler(Widget w, XtPointer id, XEvent* ev, Boolean*) {
    // The focus can be given only to a window that is mapped, so this waits for the server's
    // notice. Other structure events, such as moves, are of no interest.
    if (ev->type != MapNotify) return;
    // No window manager need be there: give a newly shown window the
    // keyboard focus, as one would.
    XSetInputFocus(XtDisplay(w), XtWindow(w), RevertToParent, CurrentTime);
    Win* win = core::Live(FromId(id));
    if (win && win->kind == Kind::kDialog) {
      WINDOW f = N(*win)->pending_focus;
      // Taken once: when the dialog is hidden and shown again, the focus is not forced back to
      // this control.
      N(*win)->pending_focus = NULL_WIN;
      if (Win* fw = core::Live(f)) {
        Quiet q;
        XmProcessTraversal(N(*fw)->w, XmTRAVERSE_CURRENT);
      }
    }
  }

  static void MenuCB(Widget, XtPointer p, XtPointer) {
    MenuCb* m = static_cast<MenuCb*>(p);
    // Both fields are read before the call begins. The handler may close the window, and its
    // MNative owns the object m points to.
    core::CommandEvent(m->win, m->tag);
  }

  static void ActivateCB(Widget, XtPointer id, XtPointer) { core::ControlEvent(FromId(id), false, false, false); }

  static void ToggleCB(Widget w, XtPointer id, XtPointer call) {
    if (core::Suppressed()) return;
    // The dialog decides the state: put the user's change back first.
    XmToggleButtonCallbackStruct* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
    {
      Quiet q;
      // cbs->set is the state after the click, so the opposite is the one before it. A box clicked
      // on is switched off again, the dialog is told, and it turns the box on with SetChecked if
      // it agrees.
      XmToggleButtonSetState(w, cbs->set ? False : True, False);
    }
    core::ControlEvent(FromId(id), false, false, false);
  }

  // Text fields and combos notify once their widget is done with the event
  // (see Raise): a handler that rewrites the field or places the caret has
  // the last word.
  static void TextCB(Widget, XtPointer id, XtPointer) { Self()->Raise(FromId(id), false, false); }

  static void FocusCB(Widget, XtPointer id, XtPointer call) {
    XmAnyCallbackStruct* cbs = static_cast<XmAnyCallbackStruct*>(call);
    // One function serves gaining and losing the focus; the reason in the call data tells which.
    Self()->Raise(FromId(id), true, cbs->reason == XmCR_FOCUS);
  }

  static void ListCB(Widget, XtPointer id, XtPointer call) {
    XmListCallbackStruct* cbs = static_cast<XmListCallbackStruct*>(call);
    // The list gives one reason for a plain selection and another for a double click or the
    // activating key, and the last argument passes that on.
    core::ControlEvent(FromId(id), false, false, cbs->reason == XmCR_DEFAULT_ACTION);
  }

  // A combo box also calls its selection callbacks when the keyboard focus
  // leaves it, whether or not anything was chosen: only the user's input
  // that moved its selection is a change.
  static void ComboCB(Widget, XtPointer id, XtPointer) {
    MotifBackend* b = Self();
    Win* w = core::Live(FromId(id));
    if (!w || !b->user_) return;
    int sel = b->ListSelIndex(*w);
    if (sel == N(*w)->combo_sel) return;
    // Stored before the notification is raised, so a further callback for the same row compares
    // equal and is dropped.
    N(*w)->combo_sel = sel;
    b->Raise(FromId(id), false, false);
  }

  static void AnswerCB(Widget, XtPointer p, XtPointer) {
    intptr_t v = reinterpret_cast<intptr_t>(p);
    core::NoteAnswered(static_cast<WINDOW>(v / 4), static_cast<int>(v % 4));
  }

  // Bound to the keys by the translation tables, with the key's name as its parameter. Any name
  // other than the first three counts as back-tab. The walk up from the focus widget ends at the
  // first one listed in widgets_, a control or else the dialog or box itself.
  static void KeyAction(Widget w, XEvent*, String* params, Cardinal* nparams) {
    if (!nparams || *nparams < 1) return;
    std::string what = params[0];
    int key = what == "return" ? XVTL_KEY_RETURN
              : what == "escape" ? XVTL_KEY_ESCAPE
              : what == "tab"    ? XVTL_KEY_TAB
                                 : core::kBackTab;
    MotifBackend* b = Self();
    // The key is the focus widget's, whichever widget it reached.
    Widget focus = XmGetFocusWidget(w);
    for (Widget cur = focus ? focus : w; cur; cur = XtParent(cur)) {
      auto it = b->widgets_.find(cur);
      if (it != b->widgets_.end()) {
        core::Key(it->second, key);
        return;
      }
    }
  }

  // Every X event: whether it is the user's own input, and the text fields'
  // notifications it raised, delivered when it has been handled.
  static Boolean Dispatch(XEvent* ev) {
    // The scope spans the previous dispatcher's whole run, so callbacks raised while a widget
    // handles the event are held until it has finished. Pointer motion and crossing events do not
    // count as input. The array has an entry for each core event type, filled in Open.
    MotifBackend* b = Self();
    int type = ev->type;
    bool input = type == KeyPress || type == KeyRelease || type == ButtonPress || type == ButtonRelease;
    Scope scope(b, input);
    return b->base_dispatch_[type](ev);
  }

  // While a scope is open, notifications of text fields and combos wait in
  // it; closing it delivers them in order. A focus move counts only inside
  // the user's own input; the same change raised twice in one scope (a pick
  // in a combo changes its text and selects) is delivered once.
  struct Pending {
    // One notification held back. active is meaningful only with focus set and tells gaining from
    // losing.
    WINDOW ctl;
    bool focus, active;
  };
  struct Scope {
    Scope(MotifBackend* b, bool user) : b_(b), saved_(b->user_) {
      b->user_ = user;
      b->scopes_.emplace_back();
    }
    ~Scope() {
      // The queue is taken off the stack and user_ restored before anything is delivered. A
      // handler may run a loop of its own or raise new notifications, which must go to the scope
      // around this one, and focus moves it makes itself must not pass for the user's.
      std::vector<Pending> due = std::move(b_->scopes_.back());
      b_->scopes_.pop_back();
      b_->user_ = saved_;
      for (const Pending& p : due) core::ControlEvent(p.ctl, p.focus, p.active, false);
    }
    MotifBackend* b_;
    bool saved_;
  };

  void Raise(WINDOW ctl, bool focus, bool active) {
    if (core::Suppressed() || (focus && !user_)) return;
    // Outside of an event, as when the program changes a field from its own code, there is nothing
    // to wait for and the notification goes out at once.
    if (scopes_.empty()) {
      core::ControlEvent(ctl, focus, active, false);
      return;
    }
    std::vector<Pending>& q = scopes_.back();
    for (const Pending& p : q) {
      // Two text changes of one control merge, while gaining and losing the focus stay separate
      // entries because their active flags differ.
      if (p.ctl == ctl && p.focus == focus && (!focus || p.active == active)) return;
    }
    q.push_back(Pending{ctl, focus, active});
  }

  // Gathers a series of Expose events into one bounding rectangle and repaints when the last has
  // come. e.count is the number still to follow, so a value above 0 means wait.
  static void ExposeCB(Widget, XtPointer id, XtPointer call) {
    XmDrawingAreaCallbackStruct* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    Win* w = core::Live(FromId(id));
    if (!w || !N(*w) || !cbs->event || cbs->event->type != Expose) return;
    MNative* n = N(*w);
    XExposeEvent& e = cbs->event->xexpose;
    if (!n->exp_any) {
      n->exp = XRectangle{static_cast<short>(e.x), static_cast<short>(e.y), static_cast<unsigned short>(e.width),
                          static_cast<unsigned short>(e.height)};
      n->exp_any = true;
    } else {
      // As in Dirty, the far edges are computed from the old corner before it moves.
      int x1 = std::max(n->exp.x + n->exp.width, e.x + e.width), y1 = std::max(n->exp.y + n->exp.height, e.y + e.height);
      n->exp.x = static_cast<short>(std::min<int>(n->exp.x, e.x));
      n->exp.y = static_cast<short>(std::min<int>(n->exp.y, e.y));
      n->exp.width = static_cast<unsigned short>(x1 - n->exp.x);
      n->exp.height = static_cast<unsigned short>(y1 - n->exp.y);
    }
    if (e.count > 0) return;
    // Cleared before the repaint, so exposures handled while it runs begin a new rectangle.
    n->exp_any = false;
    RCT r{n->exp.y, n->exp.x, static_cast<short>(n->exp.y + n->exp.height),
          static_cast<short>(n->exp.x + n->exp.width)};
    Self()->Update(w->id, r);
  }

  static void InvalidateCB(XtPointer id, XtIntervalId*) {
    Win* w = core::Live(FromId(id));
    if (!w || !N(*w)) return;
    MNative* n = N(*w);
    // The timer has fired and its id is no longer valid. Clearing it and inv_any before the
    // repaint lets a handler that invalidates again queue a new one.
    n->inv_timer = 0;
    if (!n->inv_any) return;
    n->inv_any = false;
    Self()->Update(w->id, n->inv);
  }

  static void ResizeCB(Widget area, XtPointer id, XtPointer) {
    Win* w = core::Live(FromId(id));
    if (!w || !N(*w)) return;
    // The pixmap follows first, so a handler that draws in answer to the size event draws at the
    // new size.
    Self()->EnsurePixmap(*N(*w));
    Dimension width = 0, height = 0;
    XtVaGetValues(area, XmNwidth, &width, XmNheight, &height, nullptr);
    core::SizeEvent(w->id, width, height);
  }

  // Makes double clicks out of button presses, as X reports only single ones. A first press is
  // just remembered; a second one soon enough and less than 5 pixels away, both across and down,
  // is reported.
  static void InputCB(Widget, XtPointer id, XtPointer call) {
    XmDrawingAreaCallbackStruct* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    Win* w = core::Live(FromId(id));
    if (!w || !N(*w) || !cbs->event || cbs->event->type != ButtonPress) return;
    MNative* n = N(*w);
    XButtonEvent& b = cbs->event->xbutton;
    unsigned long limit = static_cast<unsigned long>(XtGetMultiClickTime(b.display));
    bool dbl = n->last_press != 0 && b.time - n->last_press <= limit && std::abs(b.x - n->last_x) < 5 &&
               std::abs(b.y - n->last_y) < 5;
    if (dbl) {
      // The pair is used up, so a third quick press starts a new one: three presses give one
      // double click, not two.
      n->last_press = 0;
      core::MouseDoubleEvent(w->id, b.x, b.y);
    } else {
      n->last_press = b.time;
      n->last_x = b.x;
      n->last_y = b.y;
    }
  }

  static void TimerCB(XtPointer p, XtIntervalId*) {
    long id = static_cast<long>(reinterpret_cast<intptr_t>(p));
    // Removed before the handler runs. A handler that arms the same timer again would otherwise
    // have its new entry erased here.
    Self()->timers_.erase(id);
    core::TimerFired(id);
  }

  // The work was done by waking the loop; only the flag needs resetting so that the next Wake can
  // queue a timeout.
  static void WakeCB(XtPointer p, XtIntervalId*) { static_cast<MotifBackend*>(p)->wake_pending_ = false; }

 public:
  // The one instance the static callbacks work on, set by CreateBackend before any widget exists.
  static MotifBackend* self_;

 private:
  XtAppContext app_ = nullptr;
  Display* dpy_ = nullptr;
  int screen_ = 0;
  std::string class_;
  std::string appl_name_;
  Widget task_shell_ = nullptr;
  Widget font_shell_ = nullptr;
  XftFont* font_ = nullptr;
  XmRenderTable render_ = nullptr;
  Cursor watch_ = 0;
  Atom wm_delete_ = 0, wm_protocols_ = 0;
  GC gc_ = nullptr;
  // From widget to window id. One window can have several entries, and inner widgets without one
  // are resolved by walking up their parents.
  std::map<Widget, WINDOW> widgets_;
  std::map<long, XtIntervalId> timers_;
  // Per window, the part of its pixmap that the screen does not show yet.
  std::map<WINDOW, XRectangle> dirty_;
  // Windows whose lists have queued rows. An id may outlive its window or its queue; FlushAll
  // looks each one up and Flush returns on an empty queue.
  std::set<WINDOW> lists_pending_;
  std::map<uint32_t, unsigned long> pixels_;
  std::map<uint32_t, XftColor> xft_colors_;
  bool wake_pending_ = false;
  XtTranslations keys_ = nullptr, note_keys_ = nullptr;
  // The dispatchers that were in place before, by event type. Dispatch passes each event on to
  // them.
  XtEventDispatchProc base_dispatch_[LASTEvent] = {};
  bool user_ = false;                       // the user's own input is being handled
  std::vector<std::vector<Pending>> scopes_;
  KeyCode spare_key_ = 0;
  KeySym spare_sym_ = NoSymbol;
  WINDOW clip_win_ = NULL_WIN;  // the window whose E_UPDATE runs, and its rectangle
  XRectangle clip_{};
  bool gc_clipped_ = false;     // what the shared GC's clip is set to
  WINDOW gc_clip_win_ = NULL_WIN;
};

MotifBackend* MotifBackend::self_ = nullptr;

}  // namespace

Backend* CreateBackend() {
  // A further call would replace the instance the static callbacks use, so the program is expected
  // to hold on to the first one.
  MotifBackend::self_ = new MotifBackend;
  return MotifBackend::self_;
}

}  // namespace xvtl

// The virtual clock and the drawing log are the memory back end's alone.
extern "C" long xvtl_test_now_ms(void) { return 0; }
extern "C" void xvtl_test_advance_ms(long) {}
extern "C" int xvtl_test_draw_count(void) { return 0; }
// Returns FALSE without touching the record, so the caller must test the result before reading it.
extern "C" BOOLEAN xvtl_test_draw_op(int, XVTL_DRAW_OP*) { return FALSE; }
extern "C" void xvtl_test_draw_reset(void) {}
