// The in-memory back end: windows, controls and menus as plain data, a
// virtual clock for timers, a log of drawing operations and a rasteriser that
// paints each drawable window into its own pixel buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/toolkit/xvtl_core.h"
#include "client/toolkit/xvtl_test.h"

namespace xvtl {
namespace {

// Ascent and descent add up to a line height of 14 pixels, which sizes list rows and the natural
// heights below.
constexpr int kAscent = 11;
constexpr int kDescent = 3;
// The ground of every capture; it stays visible wherever no window or control paints over it.
constexpr uint32_t kDialogGrey = 0xD9D9D9;
// Drawing, ListTextOrigin and ListScrollBars share this margin. If one used another value,
// headings would miss their columns or a scroll bar would be reported for rows that fit.
constexpr short kListMargin = 3;  // a list row's text from the list's edges
// The drawn mark is 12 pixels wide, which leaves 4 before the label.
constexpr int kIndicator = 16;    // check box and radio button indicators

int GlyphWidth(unsigned char c) {
  if (c == ' ') return 4;
  if (std::strchr("il.,:;'|!j", c)) return 3;
  if (std::strchr("ftrI()[]", c)) return 5;
  if (c == 'm' || c == 'w') return 10;
  if (c == 'M' || c == 'W') return 11;
  if (c >= 'A' && c <= 'Z') return 9;
  return 7;
}

// The state of one menu item, kept per window and filled from the menu bar's table when the window
// is created.
struct MenuEntry {
  std::string title;
  bool enabled = true;
};

// The native side of a Win, made by the Create functions and deleted in Forget. One struct serves
// every kind: title is also the text of a field, and rows and sel matter for the list types.
struct Native {
  RCT rect{0, 0, 0, 0};  // outer: parent client coords, or screen
  std::string title;
  bool checked = false;
  std::vector<std::string> rows;
  // The index of the selected row, or -1 for none; at most one row can be selected.
  int sel = -1;
  // sel_last is the end where the caret is, so it may be smaller than sel_first. Neither is
  // clamped when stored; readers clamp to the text's length.
  int sel_first = 0, sel_last = 0;
  // Sized by Resize alone. For dialogs, controls and boxes it stays empty with pw and ph at 0, so
  // painting into them has no effect.
  std::vector<uint32_t> px;  // drawable windows: client-area pixels
  int pw = 0, ph = 0;
  std::map<MENU_TAG, MenuEntry> menu;
  std::vector<MENU_TAG> menu_order;
};

struct Op {
  XVTL_DRAW_OP op;
};

// Nothing runs by itself here: tests call the User functions, which change the data and report to
// the core, and the core's loop calls DispatchOne. Invalidations gather in updates_ and become
// update events one at a time. Time stands still until the loop has nothing else to do or Advance
// is called.
class MemBackend : public Backend {
 public:
  const char* Name() const override { return "memory"; }

  // Starts each run from a clean state with the clock at 0, so due times and drawing counts do not
  // depend on an earlier run in the same process.
  bool Open(int, char**, const XVT_CONFIG*) override {
    now_ = 0;
    timers_.clear();
    updates_.clear();
    focus_ = NULL_WIN;
    ops_.clear();
    clip_ = Clip{};
    return true;
  }
  // The drawing log and the clock are left alone, so a test can still read them after the run has
  // ended.
  void Close() override {
    timers_.clear();
    updates_.clear();
  }
  void ScreenSize(int* w, int* h) override {
    *w = 1280;
    *h = 1024;
  }

  void CreateTask(Win& task) override { task.native = new Native; }

  // Sets up the pixels before anything can be queued, since an update handler will paint into
  // them. The title is copied into a string and must not be null.
  void CreateWindow(Win& w, const RCT& rct, const char* title) override {
    Native* n = new Native;
    w.native = n;
    n->title = title;
    n->rect = rct;
    Resize(*n, rct.right - rct.left, rct.bottom - rct.top);
    Fill(*n, RCT{0, 0, static_cast<short>(n->ph), static_cast<short>(n->pw)}, 0xFFFFFF);
    // Other kinds keep an empty menu map, and for them every menu call returns false.
    if (w.kind == Kind::kTop) {
      if (const MenuBarDef* bar = FindMenuBar(w.rid)) {
        for (int m = 0; m < bar->nmenus; ++m) {
          for (int i = 0; i < bar->menus[m].nitems; ++i) {
            const MenuItemDef& it = bar->menus[m].items[i];
            // Separators have tag 0 and a null title, which must not reach the string in
            // MenuEntry.
            if (it.tag == 0) continue;
            n->menu[it.tag] = MenuEntry{it.title, true};
            n->menu_order.push_back(it.tag);
          }
        }
      }
    }
    // A pane below a hidden ancestor gets no update yet; SetVisible on that ancestor exposes it
    // later.
    if (w.kind == Kind::kPane && IsVisible(w)) QueueUpdate(w.id, nullptr);
  }

  // Control rectangles are relative to the dialog and computed from the same cell width and line
  // height as the dialog's own size, so the two always match.
  void CreateDialog(Win& dlg, std::vector<Win*>& controls) override {
    Native* n = new Native;
    dlg.native = n;
    n->title = dlg.layout->title;
    int wd = 0, ht = 0;
    DialogSize(*dlg.layout, Cw(), Lh(), &wd, &ht);
    n->rect = RCT{0, 0, static_cast<short>(ht), static_cast<short>(wd)};
    for (Win* c : controls) {
      Native* cn = new Native;
      c->native = cn;
      cn->rect = ControlRect(*c->ctl, Cw(), Lh());
      // Edit fields and list boxes start without text whatever the layout says.
      if (c->type != WC_EDIT && c->type != WC_LBOX) cn->title = c->ctl->text;
    }
  }

  // Rectangles are top, left, bottom, right, so a box is always 400 wide and 120 high, whatever
  // its text.
  void CreateNote(Win& note) override {
    Native* n = new Native;
    note.native = n;
    n->title = note.note_text;
    n->rect = RCT{400, 500, 520, 900};
  }

  // Nothing to do for the subtree as a whole, because Forget frees each window's data.
  void DestroyNative(Win&) override {}
  // Removes what refers to the window by id, the queued updates and the focus, before its data
  // goes. The focus is dropped without a report.
  void Forget(Win& w) override {
    for (auto it = updates_.begin(); it != updates_.end();) {
      // Erasing from a deque invalidates its iterators, so the loop goes on from the one erase
      // returns.
      it = it->first == w.id ? updates_.erase(it) : it + 1;
    }
    if (focus_ == w.id) focus_ = NULL_WIN;
    delete static_cast<Native*>(w.native);
    w.native = nullptr;
  }

  // IsVisible reads w.visible, so the flag has to be set before this call or a window being shown
  // would not be exposed. Hiding a window that holds the focus, itself or through a descendant,
  // clears the focus without telling the field.
  void SetVisible(Win& w, bool visible) override {
    if (!visible) {
      if (focus_ != NULL_WIN) {
        Win* f = core::Live(focus_);
        if (f && (f->id == w.id || Under(*f, w))) focus_ = NULL_WIN;
      }
      return;
    }
    // Still below a hidden ancestor: the update comes when that one is shown.
    if (!IsVisible(w)) return;
    ExposeTree(w);
  }
  // The enabled flag of the Win is all there is; IsEnabled and PaintControl read it directly.
  void SetEnabled(Win&, bool) override {}

  // A change of position alone sends nothing. A new size resizes the pixels first, then reports
  // the size, then queues the repaint, so the handler can lay out its children before they are
  // drawn.
  void Move(Win& w, const RCT& r) override {
    Native* n = N(w);
    int oldw = n->rect.right - n->rect.left, oldh = n->rect.bottom - n->rect.top;
    n->rect = r;
    int nw = r.right - r.left, nh = r.bottom - r.top;
    if (w.kind == Kind::kPane || w.kind == Kind::kTop || w.kind == Kind::kPlain) {
      if (nw != oldw || nh != oldh) {
        Resize(*n, nw, nh);
        core::SizeEvent(w.id, nw, nh);
        if (core::Live(w.id) && IsVisible(w)) ExposeTree(w);
      }
    }
  }
  // Windows have no borders here, so the client area is as large as the outer rectangle and starts
  // at 0, 0.
  RCT ClientRect(Win& w) override {
    Native* n = N(w);
    return RCT{0, 0, static_cast<short>(n->rect.bottom - n->rect.top),
               static_cast<short>(n->rect.right - n->rect.left)};
  }
  RCT OuterRect(Win& w) override { return N(w)->rect; }

  // A list box has no text of its own, hence false; other kinds return the stored title.
  bool GetTitle(Win& w, std::string* t) override {
    if (w.kind == Kind::kControl && w.type == WC_LBOX) return false;
    *t = N(w)->title;
    return true;
  }
  void SetTitle(Win& w, const char* t) override { SetField(*N(w), t); }

  void SetTextSel(Win& w, int first, int last) override {
    N(w)->sel_first = first;
    N(w)->sel_last = last;
  }
  // Puts the ends in order and clamps them. With a text of 5 characters, a stored 4 and 1 gives
  // first 1, last 4 and caret 1; a stored 0 and 99 gives 0, 5 and 5.
  bool TextSel(Win& w, int* first, int* last, int* caret) override {
    Native* n = N(w);
    int len = static_cast<int>(n->title.size());
    *first = std::min(std::min(n->sel_first, n->sel_last), len);
    *last = std::min(std::max(n->sel_first, n->sel_last), len);
    *caret = std::min(n->sel_last, len);
    return true;
  }
  bool IsChecked(Win& w) override { return N(w)->checked; }
  void SetChecked(Win& w, bool c) override { N(w)->checked = c; }

  // The index must lie between 0 and the row count, which appends. A selected row at or after it
  // moves down: with row 2 selected, inserting at 2 makes it row 3. No selection (-1) is left as
  // it is.
  bool ListAdd(Win& w, int index, const char* text) override {
    Native* n = N(w);
    n->rows.insert(n->rows.begin() + index, text);
    if (n->sel >= index) ++n->sel;
    return true;
  }
  // Removing the selected row leaves none selected, and removing one above it shifts the index so
  // that the same row stays selected.
  bool ListRem(Win& w, int index) override {
    Native* n = N(w);
    n->rows.erase(n->rows.begin() + index);
    if (n->sel == index) {
      n->sel = -1;
      // A list button shows its selected row, so its text goes with the row; a list edit keeps its
      // text, which may have been typed.
      if (w.type == WC_LISTBUTTON) n->title.clear();
    } else if (n->sel > index) {
      --n->sel;
    }
    return true;
  }
  void ListClear(Win& w) override {
    N(w)->rows.clear();
    N(w)->sel = -1;
    if (w.type == WC_LISTBUTTON) N(w)->title.clear();
  }
  int ListCount(Win& w) override { return static_cast<int>(N(w)->rows.size()); }
  int ListSelIndex(Win& w) override { return N(w)->sel; }
  bool ListText(Win& w, int index, std::string* t) override {
    Native* n = N(w);
    if (index < 0 || index >= static_cast<int>(n->rows.size())) return false;
    *t = n->rows[index];
    return true;
  }
  // For selecting, the index must be an existing row. Deselecting a row that is not the selected
  // one changes nothing.
  bool ListSetSel(Win& w, int index, bool select) override {
    Native* n = N(w);
    if (select) {
      n->sel = index;
      if (w.type != WC_LBOX) SetField(*n, n->rows[index]);
    } else if (n->sel == index) {
      n->sel = -1;
      if (w.type == WC_LISTBUTTON) n->title.clear();
    }
    return true;
  }
  PNT ListTextOrigin(Win&) override { return PNT{kListMargin, kListMargin}; }

  // False when the window has no item with this tag, which includes windows without a menu bar.
  bool MenuSetEnabled(Win& w, MENU_TAG tag, bool e) override {
    auto it = N(w)->menu.find(tag);
    if (it == N(w)->menu.end()) return false;
    it->second.enabled = e;
    return true;
  }
  bool MenuSetTitle(Win& w, MENU_TAG tag, const char* t) override {
    auto it = N(w)->menu.find(tag);
    if (it == N(w)->menu.end()) return false;
    it->second.title = t;
    return true;
  }
  bool MenuEnabled(Win& w, MENU_TAG tag, bool* e) override {
    auto it = N(w)->menu.find(tag);
    if (it == N(w)->menu.end()) return false;
    *e = it->second.enabled;
    return true;
  }
  bool MenuTitle(Win& w, MENU_TAG tag, std::string* t) override {
    auto it = N(w)->menu.find(tag);
    if (it == N(w)->menu.end()) return false;
    *t = it->second.title;
    return true;
  }
  void MenuUpdate(Win&) override {}

  // Arming an id again replaces its due time. The minimum of 1 ms makes the clock move even for a
  // delay of 0, so a timer that arms itself again cannot hold time still.
  void ArmTimer(long id, long ms) override { timers_[id] = now_ + std::max(ms, 1L); }
  void DisarmTimer(long id) override { timers_.erase(id); }

  void Beep() override {}
  void ShowBusy(bool) override {}
  // Goes the same way as a user's move; keeping the reports quiet is left to the core.
  void SetFocus(Win& w) override { MoveFocus(w.id); }
  WINDOW FocusWindow() override { return focus_; }

  // The log records the whole client area, but Paint still limits the pixels to the clip during a
  // repaint.
  void Clear(Win& w, COLOR color) override {
    Native* n = N(w);
    RCT all{0, 0, static_cast<short>(n->ph), static_cast<short>(n->pw)};
    Log(w, XVTL_OP_CLEAR, [&](XVTL_DRAW_OP& o) {
      o.rct = all;
      o.color = color;
    });
    // The mask keeps the low 24 bits, the 0x00RRGGBB form that captures use.
    Paint(w, all, color & 0xFFFFFF);
  }
  // Logged before the pen is looked at, so a line with an invisible pen still counts as an
  // operation.
  void DrawLine(Win& w, PNT from, PNT to) override {
    const DRAW_CTOOLS& t = w.tools;
    Log(w, XVTL_OP_LINE, [&](XVTL_DRAW_OP& o) {
      o.from = from;
      o.to = to;
      o.color = t.pen.color;
      o.pen_width = t.pen.width;
    });
    if (t.pen.pat == PAT_NONE || t.pen.pat == PAT_HOLLOW) return;
    // A pen of width 0 draws one pixel wide.
    int wd = std::max<int>(1, t.pen.width);
    uint32_t c = t.pen.color & 0xFFFFFF;
    if (from.v == to.v) {
      int a = std::min(from.h, to.h), b = std::max(from.h, to.h);
      // Centres the pen on the line: width 3 at v = 10 fills rows 9 to 11, and width 2 fills 9 and
      // 10. The larger end coordinate is not painted.
      int top = from.v - wd / 2;
      Paint(w, RCT{static_cast<short>(top), static_cast<short>(a), static_cast<short>(top + wd),
                   static_cast<short>(b)},
            c);
    } else if (from.h == to.h) {
      int a = std::min(from.v, to.v), b = std::max(from.v, to.v);
      int left = from.h - wd / 2;
      Paint(w, RCT{static_cast<short>(a), static_cast<short>(left), static_cast<short>(b),
                   static_cast<short>(left + wd)},
            c);
    } else {  // sloped: a plain DDA, pen width ignored
      // One pixel for each step along the longer axis, without the end point. From 0,0 to 4,2
      // (h,v) there are 4 steps, at h 0 to 3 with v 0, 0, 1, 1. Steps cannot be 0, since equal
      // points take the first branch.
      int steps = std::max(std::abs(to.h - from.h), std::abs(to.v - from.v));
      for (int i = 0; i < steps; ++i) {
        int x = from.h + (to.h - from.h) * i / steps;
        int y = from.v + (to.v - from.v) * i / steps;
        Paint(w, RCT{static_cast<short>(y), static_cast<short>(x), static_cast<short>(y + 1),
                     static_cast<short>(x + 1)},
              c);
      }
    }
  }
  void DrawRect(Win& w, const RCT& r) override {
    const DRAW_CTOOLS& t = w.tools;
    Log(w, XVTL_OP_RECT, [&](XVTL_DRAW_OP& o) {
      o.rct = r;
      o.color = t.brush.color;
      o.pen_color = t.pen.color;
      o.pen_width = t.pen.width;
    });
    // The fill comes first so that the border lies on top of it.
    if (t.brush.pat == PAT_SOLID) Paint(w, r, t.brush.color & 0xFFFFFF);
    if (t.pen.width > 0 && t.pen.pat == PAT_SOLID) {
      int p = t.pen.width;
      uint32_t c = t.pen.color & 0xFFFFFF;
      // The four edges lie inside the rectangle, because bottom and right are exclusive: the lower
      // edge starts at bottom - p.
      Paint(w, RCT{r.top, r.left, static_cast<short>(r.top + p), r.right}, c);
      Paint(w, RCT{static_cast<short>(r.bottom - p), r.left, r.bottom, r.right}, c);
      Paint(w, RCT{r.top, r.left, r.bottom, static_cast<short>(r.left + p)}, c);
      Paint(w, RCT{r.top, static_cast<short>(r.right - p), r.bottom, r.right}, c);
    }
  }
  // y is the baseline, not the top. The text need not end in a NUL, since len gives its length.
  void DrawText(Win& w, int x, int y, const char* text, int len) override {
    const DRAW_CTOOLS& t = w.tools;
    Log(w, XVTL_OP_TEXT, [&](XVTL_DRAW_OP& o) {
      o.x = x;
      o.y = y;
      o.color = t.fore_color;
      // Shortens just the logged copy, leaving room for the NUL; the pixels below show all len
      // characters.
      int n = std::min(len, static_cast<int>(sizeof o.text) - 1);
      std::memcpy(o.text, text, n);
      o.text[n] = '\0';
    });
    if (t.opaque_text) {
      Paint(w, RCT{static_cast<short>(y - kAscent), static_cast<short>(x),
                      static_cast<short>(y + kDescent), static_cast<short>(x + TextWidth(text, len))},
           t.back_color & 0xFFFFFF);
    }
    int cx = x;
    for (int i = 0; i < len; ++i) {
      int gw = GlyphWidth(static_cast<unsigned char>(text[i]));
      if (text[i] != ' ') {
        // A character is a solid block 9 pixels high ending at the baseline, with a free pixel on
        // each side: one of width 7 paints 5 columns and one of width 3 a single one. Captures
        // show where text lies, not what it says.
        Paint(w, RCT{static_cast<short>(y - kAscent + 2), static_cast<short>(cx + 1),
                        static_cast<short>(y), static_cast<short>(cx + gw - 1)},
             t.fore_color & 0xFFFFFF);
      }
      cx += gw;
    }
  }
  int TextWidth(const char* text, int len) override {
    int w = 0;
    for (int i = 0; i < len; ++i) w += GlyphWidth(static_cast<unsigned char>(text[i]));
    return w;
  }
  void FontMetrics(int* l, int* a, int* d) override {
    *l = 0;
    *a = kAscent;
    *d = kDescent;
  }
  // The request is logged even for a hidden window, but an update is queued only for a visible
  // one. A null rectangle means the whole client area.
  void Invalidate(Win& w, const RCT* r) override {
    RCT want = r ? *r : ClientRect(w);
    Log(w, XVTL_OP_INVALIDATE, [&](XVTL_DRAW_OP& o) { o.rct = want; });
    if (!IsVisible(w)) return;
    QueueUpdate(w.id, r);
  }

  // Handles one thing per call in a fixed order: a queued update, then the idle hook, then the
  // earliest timer. Time moves forward only when the first two have nothing to do.
  void DispatchOne() override {
    if (!updates_.empty()) {
      auto u = updates_.front();
      updates_.pop_front();
      RunUpdate(u.first, u.second);
      return;
    }
    if (core::Idle()) return;
    // The idle hook may have invalidated something, and that is painted before the clock moves.
    if (!updates_.empty()) return;
    if (!timers_.empty()) {
      auto first = std::min_element(timers_.begin(), timers_.end(),
                                    [](const auto& a, const auto& b) {
                                      // Timers due at the same time fire in order of id, so runs
                                      // are repeatable.
                                      return a.second != b.second ? a.second < b.second
                                                                  : a.first < b.first;
                                    });
      long id = first->first;
      // The clock jumps to the due time instead of waiting; max keeps it from going back for a
      // timer that is already overdue.
      now_ = std::max(now_, first->second);
      // Removed before it fires, so the handler can arm the same id again without the new entry
      // being erased.
      timers_.erase(first);
      core::TimerFired(id);
      return;
    }
    // With no update, idle work or timer left, no event can ever arrive, so the run stops with a
    // message instead of hanging.
    std::fprintf(stderr, "toolkit (memory): the event loop waits for something that never comes\n");
    std::abort();
  }
  // DispatchOne never blocks here, so there is nothing to wake.
  void Wake() override {}
  void RequestIdle() override {}
  // Also runs updates that handlers queue meanwhile, so a handler that invalidates its own window
  // on every update would keep this loop going.
  void Sync() override {
    while (!updates_.empty()) {
      auto u = updates_.front();
      updates_.pop_front();
      RunUpdate(u.first, u.second);
    }
  }

  // The id is copied first because moving the focus can run a handler that destroys the control.
  // The check mark is not touched; changing it is up to the program.
  bool UserClick(Win& c) override {
    WINDOW id = c.id;
    MoveFocus(id);  // a click gives the control the focus first
    core::ControlEvent(id, false, false, false);
    return true;
  }
  // Types one character at a time with a report after each, as a user would. A selection is
  // replaced: "abc" with 1 to 2 selected and x typed becomes "axc" with the caret at 2.
  bool UserType(Win& c, const char* text) override {
    for (const char* p = text; *p; ++p) {
      Win* w = core::Live(c.id);
      if (!w) return false;
      Native* n = N(*w);
      int a = std::min(n->sel_first, n->sel_last), b = std::max(n->sel_first, n->sel_last);
      a = std::min(a, static_cast<int>(n->title.size()));
      b = std::min(b, static_cast<int>(n->title.size()));
      if (*p == '\b') {
        // With nothing selected, a backspace takes the character before the caret; at the start of
        // the text it removes nothing but is still reported.
        if (a == b && a > 0) --a;
        n->title.erase(a, b - a);
      } else {
        n->title.replace(a, b - a, 1, *p);
        ++a;
      }
      n->sel_first = n->sel_last = a;
      core::ControlEvent(c.id, false, false, false);
    }
    return true;
  }
  bool UserFocus(Win& c) override {
    MoveFocus(c.id);
    return true;
  }
  // The row must exist, as it is used as an index unchecked. The control is looked up again after
  // the focus move, whose handlers may have destroyed it.
  bool UserSelectRow(Win& c, int row, bool dbl) override {
    WINDOW id = c.id;
    MoveFocus(id);
    Win* w = core::Live(id);
    if (!w) return false;
    Native* n = N(*w);
    n->sel = row;
    if (w->type != WC_LBOX) SetField(*n, n->rows[row]);
    core::ControlEvent(id, false, false, false);
    // A double click arrives after the plain selection, and just for list boxes that survived the
    // first report.
    if (dbl && w->type == WC_LBOX && core::Live(id)) core::ControlEvent(id, false, false, true);
    return true;
  }
  bool UserCommand(Win& w, MENU_TAG tag) override {
    core::CommandEvent(w.id, tag);
    return true;
  }
  // Only reports the wish to close; the window stays until the program destroys it.
  bool UserClose(Win& w) override {
    core::CloseEvent(w.id);
    return true;
  }
  bool UserDoubleClick(Win& w, int h, int v) override {
    core::MouseDoubleEvent(w.id, h, v);
    return true;
  }
  bool UserAnswer(Win& note, int button) override {
    core::NoteAnswered(note.id, button);
    return true;
  }
  // The key goes to the control with the focus if it lies in this top-level window, otherwise to
  // the window itself.
  bool UserKey(Win& top, XVTL_KEY key) override {
    Win* f = core::Live(focus_);
    core::Key(f && core::Shell(*f) == &top ? focus_ : top.id, key);
    return true;
  }
  // Walks up to the nearest top-level window and stops there, so a hidden parent of a dialog does
  // not hide the dialog. Message boxes, the task and the screen always count as visible.
  bool IsVisible(Win& w) override {
    for (Win* cur = &w; cur; cur = core::Live(cur->parent)) {
      if (cur->kind == Kind::kTask || cur->kind == Kind::kScreen || cur->kind == Kind::kNote)
        return true;
      if (!cur->visible) return false;
      if (cur->kind == Kind::kTop || cur->kind == Kind::kPlain || cur->kind == Kind::kDialog)
        return true;
    }
    return false;
  }
  bool IsEnabled(Win& w) override { return w.enabled; }

  // Pending updates run first so that the picture is current. Dialogs are painted from their
  // controls' state, message boxes stay plain grey, and other windows are put together from their
  // pixel buffers.
  bool Capture(Win& w, int* width, int* height, std::vector<uint32_t>* out) override {
    Sync();
    Native* n = N(w);
    *width = n->rect.right - n->rect.left;
    *height = n->rect.bottom - n->rect.top;
    if (*width <= 0 || *height <= 0) return false;
    out->assign(static_cast<size_t>(*width) * *height, kDialogGrey);
    if (w.kind == Kind::kDialog) {
      // A negative value means no separator. Otherwise it is two rows, dark above white, to look
      // engraved.
      int sep = SeparatorY(*w.layout, Lh());
      for (int y = sep; sep >= 0 && y < std::min(sep + 2, *height); ++y)
        for (int x = 0; x < *width; ++x) (*out)[static_cast<size_t>(y) * *width + x] = y == sep ? 0x9A9A9A : 0xFFFFFF;
      for (WINDOW c : w.children) {
        Win* cw = core::Live(c);
        if (cw && cw->visible) PaintControl(*cw, *width, *height, out);
      }
      return true;
    }
    if (w.kind == Kind::kNote) return true;
    Compose(w, 0, 0, *width, *height, out);
    return true;
  }

  // Rows are drawn from the list's edges in by the margin (PaintControl); a bar
  // is counted as soon as that area cannot hold them.
  void ListScrollBars(Win& c, bool* horizontal, bool* vertical) override {
    Native* n = N(c);
    int wide = 0;
    for (const std::string& row : n->rows) wide = std::max(wide, TextWidth(row.data(), static_cast<int>(row.size())));
    // Counts whole rows only: a list 76 pixels high has 76 - 6 = 70 left, room for 5 rows of 14,
    // so a sixth row brings the vertical bar. One bar does not reduce the space counted for the
    // other.
    int shown = (n->rect.bottom - n->rect.top - 2 * kListMargin) / Lh();
    *horizontal = wide > n->rect.right - n->rect.left - 2 * kListMargin;
    *vertical = static_cast<int>(n->rows.size()) > shown;
  }

  // The size a control needs for its current text, for comparing with the size its layout gives
  // it.
  bool NaturalSize(Win& c, int* width, int* height) override {
    const std::string& t = N(c)->title;
    int tw = TextWidth(t.data(), static_cast<int>(t.size()));
    int lh = Lh();
    switch (c.type) {
      case WC_PUSHBUTTON: {
        bool row = false;
        // Buttons of the button row get wider and higher margins. "OK" is 18 pixels wide, so it
        // needs 42 by 30 there and 34 by 22 elsewhere.
        if (Win* d = core::Live(c.parent)) row = d->layout && InButtonRow(*d->layout, *c.ctl);
        *width = tw + (row ? 24 : 16);
        *height = lh + (row ? 16 : 8);
        return true;
      }
      case WC_CHECKBOX:
      case WC_RADIOBUTTON:
        *width = kIndicator + tw + 2;
        *height = lh + 4;
        return true;
      case WC_TEXT:
        *width = tw + 4;
        *height = lh + 4;
        return true;
      case WC_GROUPBOX:
        *width = tw + 16;
        *height = lh + 2;
        return true;
      // Fields and lists have no size that follows from their text, so they report the one they
      // have.
      default: {
        RCT r = N(c)->rect;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return true;
      }
    }
  }
  // The index is not checked and must name one of the box's buttons.
  bool NoteButton(Win& note, int index, std::string* label) override {
    *label = note.buttons[index];
    return true;
  }

  // Test hooks of the memory back end alone.
  long Now() const { return now_; }
  // Fires the timers due up to the target in order of time, with the clock at each one's due time.
  // One that arms itself again every 10 ms fires at 10, 20 and 30 for an advance of 35, and the
  // clock ends at 35. Updates and the idle hook are not run here.
  void Advance(long ms) {
    long target = now_ + ms;
    for (;;) {
      auto first = std::min_element(timers_.begin(), timers_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
      if (first == timers_.end() || first->second > target) break;
      long id = first->first;
      now_ = first->second;
      timers_.erase(first);
      core::TimerFired(id);
    }
    now_ = target;
  }
  std::vector<XVTL_DRAW_OP>& Ops() { return ops_; }

 private:
  // Valid between the window's Create call and Forget, which sets the pointer back to null.
  static Native* N(Win& w) { return static_cast<Native*>(w.native); }
  // The average width of a cell: X is 9 pixels wide, so this gives 9.
  int Cw() { return TextWidth("XXXX", 4) / 4; }
  int Lh() { return kAscent + kDescent; }

  // Looks at the ancestors only; a window is not under itself, which is why SetVisible compares
  // the ids as well.
  static bool Under(Win& w, Win& ancestor) {
    for (Win* cur = core::Live(w.parent); cur; cur = core::Live(cur->parent)) {
      if (cur->id == ancestor.id) return true;
    }
    return false;
  }

  // Only edit fields report focus moves (quiet when the program moves it).
  void MoveFocus(WINDOW to) {
    // No report when the focus stays where it is. Otherwise focus_ changes before the reports, so
    // a handler that asks sees the new owner; the old field is told first, then the new one.
    if (focus_ == to) return;
    WINDOW from = focus_;
    focus_ = to;
    Win* f = core::Live(from);
    if (f && f->type == WC_EDIT) core::ControlEvent(from, true, false, false);
    // Looked up only now, because the handler for the lost focus may have destroyed the target.
    Win* t = core::Live(to);
    if (t && t->type == WC_EDIT) core::ControlEvent(to, true, true, false);
  }

  // A field's text replaced: nothing selected, the caret at the end.
  static void SetField(Native& n, const std::string& text) {
    n.title = text;
    n.sel_first = n.sel_last = static_cast<int>(n.title.size());
  }

  // Drawing into w: clipped when w is the window being repainted.
  void Paint(Win& w, RCT r, uint32_t c) {
    // The intersection can turn out empty or reversed; Fill's loops then do not run.
    if (clip_.win == w.id) {
      r.top = std::max(r.top, clip_.rct.top);
      r.left = std::max(r.left, clip_.rct.left);
      r.bottom = std::min(r.bottom, clip_.rct.bottom);
      r.right = std::min(r.right, clip_.rct.right);
    }
    Fill(*N(w), r, c);
  }

  // Keeps the pixels that fall in both sizes and makes the rest white. Negative sizes count as 0.
  static void Resize(Native& n, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFFFFFF);
    for (int y = 0; y < std::min(h, n.ph); ++y)
      for (int x = 0; x < std::min(w, n.pw); ++x) px[y * w + x] = n.px[y * n.pw + x];
    n.px.swap(px);
    n.pw = w;
    n.ph = h;
  }

  // Clamps to the buffer, so callers may pass rectangles that reach outside the window.
  static void Fill(Native& n, RCT r, uint32_t c) {
    int top = std::max<int>(r.top, 0), left = std::max<int>(r.left, 0);
    int bottom = std::min<int>(r.bottom, n.ph), right = std::min<int>(r.right, n.pw);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n.px[static_cast<size_t>(y) * n.pw + x] = c;
  }

  // Zeroes the whole record first, so fields that do not apply to this kind of operation read as
  // 0.
  template <typename F>
  void Log(Win& w, XVTL_OP_KIND kind, F fill) {
    XVTL_DRAW_OP o;
    std::memset(&o, 0, sizeof o);
    o.win = w.id;
    o.op = kind;
    fill(o);
    ops_.push_back(o);
  }

  // Keeps at most one entry per window by growing it to the bounding rectangle: 0,0,10,10 and
  // 20,20,30,30 become 0,0,30,30. The entry keeps its place in the queue.
  void QueueUpdate(WINDOW id, const RCT* r) {
    Win* w = core::Live(id);
    if (!w) return;
    RCT all = ClientRect(*w);
    RCT want = r ? *r : all;
    for (auto& u : updates_) {
      if (u.first == id) {
        u.second.top = std::min(u.second.top, want.top);
        u.second.left = std::min(u.second.left, want.left);
        u.second.bottom = std::max(u.second.bottom, want.bottom);
        u.second.right = std::max(u.second.right, want.right);
        return;
      }
    }
    updates_.push_back({id, want});
  }

  // Queues a window before the panes in it, so parents are repainted before their children.
  void ExposeTree(Win& w) {
    if (w.kind == Kind::kPane || w.kind == Kind::kTop || w.kind == Kind::kPlain) QueueUpdate(w.id, nullptr);
    std::vector<WINDOW> kids = w.children;
    for (WINDOW c : kids) {
      Win* cw = core::Live(c);
      if (cw && cw->visible && cw->kind == Kind::kPane) ExposeTree(*cw);
    }
  }

  // Sets the clip for the time of the handler. The old one is restored afterwards because a
  // handler can call Sync and so run another update inside this one.
  void RunUpdate(WINDOW id, RCT r) {
    Win* w = core::Live(id);
    if (!w) return;
    Clip saved = clip_;
    clip_.win = id;
    clip_.rct = r;
    core::UpdateEvent(id, r);
    clip_ = saved;
  }

  // Copies a window at its offset in the picture and then its visible panes over it, adding up the
  // offsets on the way down. Panes are cut at the edge of the picture, not at that of their
  // parent.
  void Compose(Win& w, int ox, int oy, int W, int H, std::vector<uint32_t>* out) {
    Native* n = N(w);
    for (int y = 0; y < n->ph; ++y) {
      int ty = oy + y;
      if (ty < 0 || ty >= H) continue;
      for (int x = 0; x < n->pw; ++x) {
        int tx = ox + x;
        if (tx < 0 || tx >= W) continue;
        (*out)[static_cast<size_t>(ty) * W + tx] = n->px[static_cast<size_t>(y) * n->pw + x];
      }
    }
    for (WINDOW c : w.children) {
      Win* cw = core::Live(c);
      if (!cw || !cw->visible || cw->kind != Kind::kPane) continue;
      Native* cn = N(*cw);
      Compose(*cw, ox + cn->rect.left, oy + cn->rect.top, W, H, out);
    }
  }

  // A simplified picture from the control's state, in the dialog's coordinates. It is drawn anew
  // for each capture and stored nowhere.
  void PaintControl(Win& c, int W, int H, std::vector<uint32_t>* out) {
    Native* n = N(c);
    auto box = [&](RCT r, uint32_t col) {
      for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, H); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, W); ++x)
          (*out)[static_cast<size_t>(y) * W + x] = col;
    };
    RCT r = n->rect;
    // Disabled controls differ only in the lighter colour of their text.
    uint32_t ink = c.enabled ? 0x000000 : 0x8C8C8C;
    switch (c.type) {
      case WC_EDIT:
      case WC_LBOX:
      case WC_LISTEDIT:
      case WC_LISTBUTTON:
        box(r, 0x808080);
        box(RCT{static_cast<short>(r.top + 1), static_cast<short>(r.left + 1),
                static_cast<short>(r.bottom - 1), static_cast<short>(r.right - 1)},
            c.type == WC_LISTBUTTON ? 0xE8E8E8 : 0xFFFFFF);
        break;
      case WC_PUSHBUTTON:
        box(r, 0x808080);
        box(RCT{r.top, r.left, static_cast<short>(r.bottom - 1), static_cast<short>(r.right - 1)},
            0xF0F0F0);
        break;
      case WC_CHECKBOX:
      case WC_RADIOBUTTON:
        box(RCT{static_cast<short>(r.top + 6), r.left, static_cast<short>(r.top + 18),
                static_cast<short>(r.left + 12)},
            n->checked ? 0x2060C0 : 0xFFFFFF);
        break;
      case WC_GROUPBOX:
        // Just the top line of the frame is drawn.
        box(RCT{static_cast<short>(r.top + 6), r.left, static_cast<short>(r.top + 7), r.right},
            0x9A9A9A);
        break;
      default:
        break;
    }
    auto glyphs = [&](int x, int y, const std::string& t) {  // y: the baseline
      for (unsigned char ch : t) {
        int gw = GlyphWidth(ch);
        if (ch != ' ')
          box(RCT{static_cast<short>(y - kAscent + 2), static_cast<short>(x + 1), static_cast<short>(y),
                  static_cast<short>(x + gw - 1)},
              ink);
        x += gw;
      }
    };
    if (c.type == WC_LBOX) {
      int y = r.top + kListMargin + kAscent;
      for (const std::string& row : n->rows) {
        // Stops at the first row that would not fit whole, in keeping with the count in
        // ListScrollBars.
        if (y + kDescent > r.bottom - kListMargin) break;
        glyphs(r.left + kListMargin, y, row);
        y += Lh();
      }
      return;
    }
    int x = r.left + (c.type == WC_CHECKBOX || c.type == WC_RADIOBUTTON ? kIndicator : 3);
    // Centres the text by its ascent: in a control 28 pixels high the baseline is at (28 + 11) / 2
    // = 19.
    glyphs(x, r.top + (r.bottom - r.top + kAscent) / 2, n->title);
  }

  long now_ = 0;
  std::map<long, long> timers_;  // id -> due
  // Windows waiting for a repaint, oldest first, by id so that a window destroyed meanwhile is
  // simply not found.
  std::deque<std::pair<WINDOW, RCT>> updates_;
  WINDOW focus_ = NULL_WIN;
  // Grows with every drawing call until a test resets it or a new run opens.
  std::vector<XVTL_DRAW_OP> ops_;
  Clip clip_;
};

// The concrete back end for the test functions below, which need calls that Backend does not have.
// Null until CreateBackend has run.
MemBackend* g_mem = nullptr;

}  // namespace

Backend* CreateBackend() {
  g_mem = new MemBackend;
  return g_mem;
}

}  // namespace xvtl

// xvtl_test_backend is called before g_mem is read, here and in the functions below; the null test
// covers the case that no memory back end exists.
extern "C" long xvtl_test_now_ms(void) {
  xvtl_test_backend();
  return xvtl::g_mem ? xvtl::g_mem->Now() : 0;
}

// Zero and negative values are ignored, so the clock never runs backwards.
extern "C" void xvtl_test_advance_ms(long ms) {
  xvtl_test_backend();
  if (xvtl::g_mem && ms > 0) xvtl::g_mem->Advance(ms);
}

extern "C" int xvtl_test_draw_count(void) {
  xvtl_test_backend();
  return xvtl::g_mem ? static_cast<int>(xvtl::g_mem->Ops().size()) : 0;
}

// Copies the record, so it stays valid after a reset. On a null pointer or an index out of range
// it returns FALSE and leaves op as it was.
extern "C" BOOLEAN xvtl_test_draw_op(int index, XVTL_DRAW_OP* op) {
  xvtl_test_backend();
  if (!xvtl::g_mem || !op || index < 0 || index >= static_cast<int>(xvtl::g_mem->Ops().size()))
    return FALSE;
  *op = xvtl::g_mem->Ops()[index];
  return TRUE;
}

// The next operation gets index 0 again, so a test can look at one step on its own.
extern "C" void xvtl_test_draw_reset(void) {
  xvtl_test_backend();
  if (xvtl::g_mem) xvtl::g_mem->Ops().clear();
}
