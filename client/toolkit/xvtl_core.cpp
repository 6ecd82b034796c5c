// The shared core of the toolkit: every xvt_* call, over the back end.
#include "client/toolkit/xvtl_core.h"

#include <png.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "client/toolkit/xvtl_test.h"

namespace xvtl {
namespace {

// One periodic timer. The map key in State is its id, and TimerFired uses ms to arm the back end
// again at every firing.
struct Timer {
  WINDOW win;
  long ms;
  // While this is set, further firings are armed again but not delivered, so a handler that sits
  // in a modal loop is not entered a second time.
  bool running;  // its handler is on the stack
};

// The one set of shared data behind every call. wins owns each window through a unique_ptr, so a
// Win keeps its address while the map changes, and handles are resolved through core::Live instead
// of being turned into pointers by callers.
struct State {
  Backend* be = nullptr;
  std::map<WINDOW, std::unique_ptr<Win>> wins;
  // Windows that are already dead to Live but whose memory must last a little longer: functions
  // further down the call stack may still hold a Win* to them. The outermost event loop empties it
  // between two dispatches, and the end of the run empties it once more.
  std::vector<std::unique_ptr<Win>> graveyard;
  // Starts at 1 because 0 is NULL_WIN, and is not reset between runs, so a handle kept from an
  // earlier run cannot name a new window.
  WINDOW next_id = 1;
  WINDOW task = NULL_WIN;
  WINDOW screen = NULL_WIN;
  bool running = false;
  // Set by xvt_app_destroy and acted on in the outermost RunLoop once the modal stack is empty.
  bool task_destroy_pending = false;
  bool silent = false;  // tearing down: no more events
  // Number of Quiet objects alive; above 0, ControlEvent drops what it is given.
  int suppress = 0;
  // Open dialogs and message boxes, innermost last. Only the last one accepts input, and it
  // becomes the parent of the next dialog or box.
  std::vector<WINDOW> modal;
  std::map<long, Timer> timers;
  long next_timer = 1;
  bool busy = false;
  XVTL_IDLE_HOOK idle_hook = nullptr;
  void* idle_ctx = nullptr;
  struct Posted {
    int kind;
    std::string text;
  };
  // Every message box posted, in order, also those posted while no application runs. The test
  // hooks read it, and the start of a run clears it.
  std::vector<Posted> note_log;
  int beeps = 0;
};

// The state is built on first use, so it does not depend on the order in which static objects of
// different source files are initialised.
State& S() {
  static State s;
  return s;
}

// Creates the back end on first demand and then keeps the same one, also across several runs of
// xvt_app_create.
Backend* BE() {
  State& s = S();
  if (!s.be) s.be = CreateBackend();
  return s.be;
}

// Registers a window under a fresh handle and appends it to its parent's children. The order of
// those appends is the order in which Tab, destruction and xvt_win_get_ctl later walk them. No
// native window exists yet: the caller has the back end make it and then sets created, before
// which Deliver lets only E_CREATE through.
Win* NewWin(Kind kind, WIN_TYPE type, WINDOW parent) {
  State& s = S();
  auto w = std::make_unique<Win>();
  w->id = s.next_id++;
  w->kind = kind;
  w->type = type;
  w->parent = parent;
  w->tools.pen.width = 1;
  w->tools.pen.pat = PAT_SOLID;
  w->tools.pen.style = P_SOLID;
  w->tools.pen.color = COLOR_BLACK;
  w->tools.brush.pat = PAT_SOLID;
  w->tools.brush.color = COLOR_WHITE;
  w->tools.mode = M_COPY;
  w->tools.fore_color = COLOR_BLACK;
  w->tools.back_color = COLOR_WHITE;
  w->tools.opaque_text = FALSE;
  Win* raw = w.get();
  s.wins[raw->id] = std::move(w);
  if (parent != NULL_WIN) {
    if (Win* p = core::Live(parent)) p->children.push_back(raw->id);
  }
  return raw;
}

bool Drawable(const Win* w) {
  return w && (w->kind == Kind::kPane || w->kind == Kind::kTop || w->kind == Kind::kPlain);
}

bool IsListKind(const Win* w) {
  return w && w->kind == Kind::kControl &&
         (w->type == WC_LBOX || w->type == WC_LISTBUTTON || w->type == WC_LISTEDIT);
}

bool HasText(const Win* w) {
  return w && w->kind == Kind::kControl && (w->type == WC_EDIT || w->type == WC_LISTEDIT);
}

// Is input to w allowed while modal windows are open?
bool InputAllowed(Win& w) {
  // With modal windows open, only the shell on top of the stack and what lies inside it may take
  // input. With a dialog and a message box over it, a click on the dialog's button is refused
  // until the box is gone.
  const std::vector<WINDOW>& m = S().modal;
  if (m.empty()) return true;
  Win* shell = core::Shell(w);
  return shell && shell->id == m.back();
}

// Collects the live windows below id and then id itself. A dialog with controls a, b and c gives
// a, b, c, dialog, which is what makes E_DESTROY reach children before their parent.
void Subtree(WINDOW id, std::vector<WINDOW>* out) {  // post-order
  Win* w = core::Live(id);
  if (!w) return;
  std::vector<WINDOW> kids = w->children;
  for (WINDOW c : kids) Subtree(c, out);
  out->push_back(id);
}

// Makes a handle stale: the back end forgets it, the parent and the modal stack drop it, and the
// object moves to the graveyard instead of being freed. From here on Live answers nullptr, which
// is also what ends a RunLoop waiting for this window.
void Bury(WINDOW id) {
  State& s = S();
  auto it = s.wins.find(id);
  if (it == s.wins.end()) return;
  Win* w = it->second.get();
  BE()->Forget(*w);
  if (Win* p = core::Live(w->parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), id), p->children.end());
  }
  s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), id), s.modal.end());
  s.graveyard.push_back(std::move(it->second));
  s.wins.erase(it);
}

// Destroys a window with everything below it. The order matters: mark the whole tree, tell the
// handlers while every handle still resolves, drop the timers, remove the native window, and only
// then bury the entries.
void DestroyTree(WINDOW id, bool events) {
  Win* w = core::Live(id);
  if (!w || w->destroying) return;
  std::vector<WINDOW> order;
  Subtree(id, &order);
  for (WINDOW c : order) {
    // Marked before the first handler runs, so that a handler destroying its own window, child or
    // parent within this tree finds the flag and returns, and Deliver lets nothing but E_DESTROY
    // through to these windows.
    if (Win* cw = core::Live(c)) cw->destroying = true;
  }
  if (events && !S().silent) {
    for (WINDOW c : order) {
      EVENT ev{};
      ev.type = E_DESTROY;
      core::Deliver(c, &ev);
    }
  }
  // Timers aimed at the dead windows go too.
  State& s = S();
  for (auto it = s.timers.begin(); it != s.timers.end();) {
    if (std::find(order.begin(), order.end(), it->second.win) != order.end()) {
      // Disarmed as well as erased, since the back end counts the time on its own and would
      // otherwise still fire for this id.
      BE()->DisarmTimer(it->first);
      it = s.timers.erase(it);
    } else {
      ++it;
    }
  }
  if (Win* top = core::Live(id)) BE()->DestroyNative(*top);
  for (WINDOW c : order) Bury(c);
  // A loop blocked in DispatchOne has to come back to notice that the window it waits for is gone.
  BE()->Wake();
}

// Ends the run. The task window's handler hears E_DESTROY, then all other windows go without
// events, and clearing running at the end makes every loop return.
void Teardown() {
  State& s = S();
  // Silent first: the task window's handler may delete what every other
  // window's data points to, and whatever it destroys itself goes quietly.
  s.silent = true;
  for (auto& t : s.timers) BE()->DisarmTimer(t.first);
  s.timers.clear();
  {
    EVENT ev{};
    ev.type = E_DESTROY;
    if (Win* t = core::Live(s.task)) t->destroying = true;
    core::Deliver(s.task, &ev);
  }
  for (auto& t : s.timers) BE()->DisarmTimer(t.first);
  s.timers.clear();
  // Every window that is not the task window or the screen, top-level first.
  std::vector<WINDOW> tops;
  // Handles are collected first because DestroyTree erases entries from wins, which must not
  // happen under this iteration.
  for (auto& kv : s.wins) {
    Win* w = kv.second.get();
    if (w->id == s.task || w->id == s.screen) continue;
    if (w->parent == NULL_WIN || w->parent == s.task || w->parent == s.screen) tops.push_back(w->id);
  }
  for (WINDOW t : tops) DestroyTree(t, false);
  // Whatever is left (orphans) and the two pseudo windows.
  std::vector<WINDOW> rest;
  for (auto& kv : s.wins) rest.push_back(kv.first);
  for (WINDOW r : rest) {
    if (r == s.task || r == s.screen) continue;
    // A handle that went with one of the trees above is no longer live, and DestroyTree returns at
    // once for it.
    DestroyTree(r, false);
  }
  if (Win* t = core::Live(s.task)) BE()->DestroyNative(*t);
  // Buried directly: the task window already carries the destroying flag, so DestroyTree would
  // turn back without doing anything.
  Bury(s.task);
  Bury(s.screen);
  s.task = s.screen = NULL_WIN;
  s.running = false;
}

// Runs events in one of two ways. With a window given it is a dialog's nested loop and returns
// once that window is dead or the application has ended. With NULL_WIN it is the outermost loop,
// which alone carries out a pending end of the application.
void RunLoop(WINDOW wait_for) {
  State& s = S();
  for (;;) {
    if (wait_for != NULL_WIN) {
      if (!core::Live(wait_for) || !s.running) return;
    } else {
      if (!s.running) return;
      // A dialog or box still open means its caller has not returned, so the teardown waits until
      // the stack has unwound to this loop.
      if (s.task_destroy_pending && s.modal.empty()) {
        s.task_destroy_pending = false;
        Teardown();
        return;
      }
      // Here no dispatched handler is on the stack, so no one can still hold a pointer into the
      // graveyard. A nested loop cannot say that, and therefore leaves it alone.
      s.graveyard.clear();
    }
    BE()->DispatchOne();
  }
}

// Formats into a stack buffer and goes to the heap only for long texts. With 1024 bytes, a text of
// 1023 characters still fits beside its terminator; one of 1024 is formatted again into 1025
// bytes.
std::string Format(const char* fmt, va_list ap) {
  char small[1024];
  va_list ap2;
  // The first vsnprintf uses up ap, so the second pass needs its own copy, taken before it.
  va_copy(ap2, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  std::string out;
  // A formatting error gives an empty text, so the box still appears.
  if (n < 0) {
    out = "";
  } else if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, n);
  } else {
    std::vector<char> big(n + 1);
    vsnprintf(big.data(), big.size(), fmt, ap2);
    out.assign(big.data(), n);
  }
  va_end(ap2);
  return out;
}

// Shows a box and blocks in its own event loop until a button is recorded. The answer is the
// position in the button list. The text is logged first, so it is on record whatever happens
// afterwards.
int PostBox(NoteKind kind, std::string text, const char* b1, const char* b2, const char* b3) {
  State& s = S();
  s.note_log.push_back({kind, text});
  // Before the display is open, or after the run, there is nothing to show a box on: the text goes
  // to stderr and the caller gets the answer of the first button.
  if (!s.running) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 0;
  }
  WINDOW parent = s.modal.empty() ? s.task : s.modal.back();
  Win* n = NewWin(Kind::kNote, W_NOTE, parent);
  n->note_kind = kind;
  n->note_text = std::move(text);
  if (kind == kNoteAsk) {
    n->buttons.push_back(b1 ? b1 : "OK");
    if (b2) n->buttons.push_back(b2);
    if (b3) n->buttons.push_back(b3);
  } else {
    n->buttons.push_back("OK");
  }
  WINDOW id = n->id;
  n->created = true;
  BE()->CreateNote(*n);
  s.modal.push_back(id);
  int answer = 0;
  for (;;) {
    // Looked up afresh on each turn, because what DispatchOne runs may end the box or the
    // application. In both cases the answer stays 0.
    Win* w = core::Live(id);
    if (!w || !s.running) break;
    if (w->answer >= 0) {
      answer = w->answer;
      break;
    }
    BE()->DispatchOne();
  }
  // Removed without E_DESTROY; a box has no program handler that would want it.
  if (core::Live(id)) DestroyTree(id, false);
  s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), id), s.modal.end());
  return answer;
}

// Guard of the list calls: answers the handle, and sets out, only for a live list box, drop-down
// list or editable combo. Otherwise it answers NULL_WIN and leaves out as it was.
WINDOW CheckList(WINDOW win, Win** out) {
  Win* w = core::Live(win);
  if (!IsListKind(w)) return NULL_WIN;
  *out = w;
  return win;
}

bool TakesFocus(WIN_TYPE t) {
  switch (t) {
    case WC_PUSHBUTTON:
    case WC_CHECKBOX:
    case WC_RADIOBUTTON:
    case WC_EDIT:
    case WC_LBOX:
    case WC_LISTBUTTON:
    case WC_LISTEDIT:
      return true;
    default:
      return false;
  }
}

// A push button of dialog dlg pressed from the keyboard, when it can be.
bool PressButton(Win& dlg, int id) {
  // An id of 0 means that the layout names no such button.
  if (id == 0) return false;
  for (WINDOW c : dlg.children) {
    Win* b = core::Live(c);
    if (!b || b->ctl_id != id || b->type != WC_PUSHBUTTON) continue;
    // The button is there but cannot be pressed, so the key has no effect; no other button is
    // tried in its place.
    if (b->destroying || !BE()->IsVisible(*b) || !BE()->IsEnabled(*b)) return false;
    core::ControlEvent(c, false, false, false);
    // The loop must not go on after the event: the handler may well have destroyed the dialog, and
    // with it changed the children being walked.
    return true;
  }
  return false;
}

// The program hid or disabled the control that had the keyboard focus: the
// focus goes on to the next control, as Tab would take it, quietly.
void FocusAway(WINDOW ctl) {
  Win* w = core::Live(ctl);
  if (!w || w->kind != Kind::kControl) return;
  // The search begins at the control that lost the focus and never answers that control itself. If
  // no other control can take the focus, nothing is set here.
  WINDOW next = core::NextFocusable(w->parent, ctl, false);
  if (Win* n = core::Live(next)) {
    Quiet q;
    BE()->SetFocus(*n);
  }
}

// A dialog is being shown: the focus goes to the control the program named,
// else to the first that is not a push button (a field, list, combo or
// box), else to the default button: never by itself to a button that acts.
void FocusOnShow(Win& dlg) {
  Win* w = core::Live(dlg.focus_request);
  // A request is used up by one showing, so a later one starts from the default rule unless the
  // program asks again.
  dlg.focus_request = NULL_WIN;
  // The named control may have been hidden, disabled or destroyed since it was asked for, and then
  // the search below decides.
  if (!w || w->parent != dlg.id || !core::Focusable(*w)) {
    w = nullptr;
    Win* def = nullptr;
    for (WINDOW c : dlg.children) {
      Win* cw = core::Live(c);
      if (!cw || !core::Focusable(*cw)) continue;
      if (cw->type != WC_PUSHBUTTON) {
        w = cw;
        break;
      }
      // Only remembered here; it is used when the walk finds no other kind of focusable control. A
      // dialog with just Cancel and a default OK thus starts on OK, wherever OK stands in the
      // layout.
      if (!def && dlg.layout && cw->ctl_id == dlg.layout->default_button) def = cw;
    }
    if (!w) w = def;
  }
  if (!w) return;
  Quiet q;
  BE()->SetFocus(*w);
}

}  // namespace

// Counting instead of setting a flag lets these nest: xvt_ctl_check_radio_button holds one while
// each xvt_ctl_set_checked inside it adds another, and the count falls from 2 to 1, not to 0,
// between the calls.
Quiet::Quiet() { ++S().suppress; }
Quiet::~Quiet() { --S().suppress; }

namespace core {

// Turns a handle into its window, or nullptr for NULL_WIN and for a window already buried. After
// anything that may run a handler, look the handle up again: an old pointer still points to
// memory, but perhaps to a dead window.
Win* Live(WINDOW id) {
  if (id == NULL_WIN) return nullptr;
  State& s = S();
  auto it = s.wins.find(id);
  return it == s.wins.end() ? nullptr : it->second.get();
}

// The one place where program handlers are called, and so where the rules about who still hears
// what are kept. An event that is held back answers 0, as does a window without a handler.
long Deliver(WINDOW id, EVENT* ev) {
  State& s = S();
  // During teardown the task window's own E_DESTROY is the single event that passes.
  if (s.silent && !(ev->type == E_DESTROY && id == s.task)) return 0;
  Win* w = Live(id);
  if (!w || !w->handler) return 0;
  if (w->destroying && ev->type != E_DESTROY) return 0;
  // The back end may report sizes or repaints while it is still making a window; the handler does
  // not see them before its window is marked created.
  if (!w->created && ev->type != E_CREATE) return 0;
  EVENT_HANDLER h = w->handler;
  return h(id, ev);  // w may be gone afterwards
}

// Reports a change of a control to the handler of its parent, not to the control. Anything raised
// inside a Quiet scope is dropped first, which is how a change made by the program stays silent
// although the native control reports it like the user's own.
void ControlEvent(WINDOW ctl, bool focus_change, bool active, bool dbl_click) {
  if (Suppressed()) return;
  Win* c = Live(ctl);
  if (!c || c->kind != Kind::kControl || !InputAllowed(*c)) return;
  EVENT ev{};
  ev.type = E_CONTROL;
  ev.v.ctl.id = c->ctl_id;
  ev.v.ctl.ci.type = c->type;
  ev.v.ctl.ci.win = ctl;
  // The two halves of the union share storage, so just the one that fits the control's kind is
  // written. For buttons and boxes it stays zero.
  if (c->type == WC_EDIT || c->type == WC_LISTEDIT) {
    ev.v.ctl.ci.v.edit.focus_change = focus_change ? TRUE : FALSE;
    ev.v.ctl.ci.v.edit.active = active ? TRUE : FALSE;
  } else if (c->type == WC_LBOX || c->type == WC_LISTBUTTON) {
    ev.v.ctl.ci.v.lbox.dbl_click = dbl_click ? TRUE : FALSE;
  }
  Deliver(c->parent, &ev);
}

void CommandEvent(WINDOW win, MENU_TAG tag) {
  Win* w = Live(win);
  if (!w || !InputAllowed(*w)) return;
  EVENT ev{};
  ev.type = E_COMMAND;
  ev.v.cmd.tag = tag;
  Deliver(win, &ev);
}

// Only reports the wish to close. The window stays until its handler destroys it, so a handler
// that ignores E_CLOSE keeps it open.
void CloseEvent(WINDOW win) {
  Win* w = Live(win);
  if (!w) return;
  if (w->kind == Kind::kNote) {  // closing a box is its first (only) button
    if (w->note_kind != kNoteAsk) NoteAnswered(win, 0);
    return;
  }
  if (!InputAllowed(*w)) return;
  EVENT ev{};
  ev.type = E_CLOSE;
  Deliver(win, &ev);
}

// Not held back by an open modal window, unlike clicks and commands: a window under a dialog can
// still change its size and needs repainting, which UpdateEvent handles the same way.
void SizeEvent(WINDOW win, int width, int height) {
  EVENT ev{};
  ev.type = E_SIZE;
  ev.v.size.width = static_cast<short>(width);
  ev.v.size.height = static_cast<short>(height);
  Deliver(win, &ev);
}

void UpdateEvent(WINDOW win, const RCT& rct) {
  EVENT ev{};
  ev.type = E_UPDATE;
  ev.v.update.rct = rct;
  Deliver(win, &ev);
}

void MouseDoubleEvent(WINDOW win, int h, int v) {
  Win* w = Live(win);
  if (!w || !InputAllowed(*w)) return;
  EVENT ev{};
  ev.type = E_MOUSE_DBL;
  ev.v.mouse.where.h = static_cast<short>(h);
  ev.v.mouse.where.v = static_cast<short>(v);
  Deliver(win, &ev);
}

// Called by the back end when a period is over. A timer of 1000 ms whose handler keeps a dialog
// open for five seconds goes on being armed every second, but its ticks are dropped until the
// handler returns.
void TimerFired(long id) {
  State& s = S();
  auto it = s.timers.find(id);
  if (it == s.timers.end()) return;
  // Armed before the handler runs, so that the next period counts from this firing and not from
  // the end of the handler's work.
  BE()->ArmTimer(id, it->second.ms);
  if (it->second.running) return;  // its handler opened a modal loop
  WINDOW win = it->second.win;
  // The target is gone, so the arming just done is taken back with the entry.
  if (!Live(win)) {
    BE()->DisarmTimer(id);
    s.timers.erase(it);
    return;
  }
  it->second.running = true;
  EVENT ev{};
  ev.type = E_TIMER;
  ev.v.timer.id = id;
  Deliver(win, &ev);
  // The handler may have destroyed this very timer, which would leave the old iterator dangling.
  // Ids are not handed out twice, so an entry found here is the same timer.
  auto again = s.timers.find(id);
  if (again != s.timers.end()) again->second.running = false;
}

// Only records the choice; the loop in PostBox picks it up and removes the box. The first answer
// counts, and a second click before the loop wakes is ignored.
void NoteAnswered(WINDOW note, int button) {
  Win* w = Live(note);
  if (!w || w->kind != Kind::kNote || w->answer >= 0) return;
  if (button < 0 || button >= static_cast<int>(w->buttons.size())) return;
  w->answer = button;
  BE()->Wake();
}

bool Suppressed() { return S().suppress > 0; }

bool Focusable(Win& w) {
  return w.kind == Kind::kControl && !w.destroying && TakesFocus(w.type) && BE()->IsVisible(w) &&
         BE()->IsEnabled(w);
}

// Walks the children in a ring from the given control and answers the first other one that can
// take the focus, or NULL_WIN.
WINDOW NextFocusable(WINDOW dlg, WINDOW from, bool backwards) {
  Win* d = Live(dlg);
  if (!d) return NULL_WIN;
  const std::vector<WINDOW>& kids = d->children;
  int n = static_cast<int>(kids.size());
  if (n == 0) return NULL_WIN;
  int at = static_cast<int>(std::find(kids.begin(), kids.end(), from) - kids.begin());
  // A control that is not found leaves at equal to n. With 4 children, forwards then starts from 3
  // so that the first step reaches 0, and backwards starts from 0 so that the first step reaches
  // 3.
  if (at >= n) at = backwards ? 0 : n - 1;  // from nothing: start at the first (last)
  for (int step = 1; step <= n; ++step) {
    // The remainder of a negative number is negative in C++, hence the added n: going back from 0
    // among 4 gives -1, then 3. Steps run up to n so that the starting slot is tried too when the
    // walk began from no control.
    int i = backwards ? ((at - step) % n + n) % n : (at + step) % n;
    Win* c = Live(kids[i]);
    if (c && kids[i] != from && Focusable(*c)) return kids[i];
  }
  return NULL_WIN;
}

// Applies the keyboard rules of dialogs and message boxes. True means the key was used up; false
// means it had no effect here, as for a key pressed in a document window.
bool Key(WINDOW where, int key) {
  Win* w = Live(where);
  if (!w) return false;
  Win* top = Shell(*w);
  if (!top || top->destroying || !InputAllowed(*top)) return false;
  if (top->kind == Kind::kNote) {
    if (key == XVTL_KEY_RETURN) {
      NoteAnswered(top->id, 0);
      return true;
    }
    if (key == XVTL_KEY_ESCAPE) {
      CloseEvent(top->id);
      return true;
    }
    return false;
  }
  if (top->kind != Kind::kDialog || !top->layout) return false;
  Win* focus = w->kind == Kind::kControl ? w : nullptr;
  switch (key) {
    case XVTL_KEY_TAB:
    case kBackTab: {
      Win* next = Live(NextFocusable(top->id, focus ? focus->id : NULL_WIN, key == kBackTab));
      if (!next) return false;
      // There is no Quiet here on purpose: Tab is the user's own move, so edit fields may report
      // losing and getting the focus.
      BE()->SetFocus(*next);
      return true;
    }
    case XVTL_KEY_RETURN:
      if (focus && focus->type == WC_LBOX) {
        // Without a selected row Return does nothing in a list, and it does not fall through to
        // the default button either.
        if (BE()->ListSelIndex(*focus) < 0) return false;
        ControlEvent(focus->id, false, false, true);
        return true;
      }
      return PressButton(*top, top->layout->default_button);
    case XVTL_KEY_ESCAPE:
      return PressButton(*top, top->layout->cancel_button);
    default:
      return false;
  }
}

// Takes the watch cursor down, then runs the test hook. The answer is true only when a hook is set
// and itself answers non-zero.
bool Idle() {
  State& s = S();
  if (s.busy) {
    s.busy = false;
    BE()->ShowBusy(false);
  }
  if (s.idle_hook) return s.idle_hook(s.idle_ctx) != 0;
  return false;
}

// Climbs from a pane or control to the window that holds it, or answers w itself if it is one.
// Stopping at the first match matters, because a dialog's parent may be another dialog that must
// not take input in its place. A broken parent chain gives nullptr.
Win* Shell(Win& w) {
  Win* cur = &w;
  while (cur) {
    if (cur->kind == Kind::kTop || cur->kind == Kind::kPlain || cur->kind == Kind::kDialog ||
        cur->kind == Kind::kNote || cur->kind == Kind::kTask || cur->kind == Kind::kScreen)
      return cur;
    cur = Live(cur->parent);
  }
  return nullptr;
}

const std::vector<WINDOW>& ModalStack() { return S().modal; }

}  // namespace core
}  // namespace xvtl

using namespace xvtl;

// ---- Application ------------------------------------------------------

extern "C" int xvt_app_create(int argc, char** argv, unsigned long, EVENT_HANDLER eh,
                              XVT_CONFIG* config) {
  State& s = S();
  // A second call while the loop runs is refused with the same non-zero value as a display that
  // cannot be opened.
  if (s.running) return 1;
  if (!BE()->Open(argc, argv, config)) return 1;
  // Set before E_CREATE goes out, since the task window's handler usually makes the first windows
  // and xvt_win_create refuses to work while this is false. The pending flag is reset here too, so
  // a quit asked for inside that handler is kept.
  s.running = true;
  s.silent = false;
  s.task_destroy_pending = false;
  s.busy = false;
  s.note_log.clear();
  s.beeps = 0;
  Win* screen = NewWin(Kind::kScreen, W_SCREEN, NULL_WIN);
  screen->visible = true;
  s.screen = screen->id;
  Win* task = NewWin(Kind::kTask, W_TASK, NULL_WIN);
  task->handler = eh;
  s.task = task->id;
  BE()->CreateTask(*task);
  task->created = true;
  EVENT ev{};
  ev.type = E_CREATE;
  core::Deliver(s.task, &ev);
  RunLoop(NULL_WIN);
  if (s.running) Teardown();
  s.graveyard.clear();
  // Leaves nothing of this run behind for the next one; the counters for handles and timer ids go
  // on.
  s.wins.clear();
  s.modal.clear();
  BE()->Close();
  return 0;
}

extern "C" void xvt_app_allow_quit(void) { xvt_app_destroy(); }

extern "C" void xvt_app_destroy(void) {
  State& s = S();
  if (!s.running) return;
  // Only a request: the current handler runs to its end, and the outermost loop does the teardown.
  s.task_destroy_pending = true;
  BE()->Wake();
}

// ---- Objects ----------------------------------------------------------

extern "C" long xvt_vobj_get_attr(WINDOW, long attr) {
  State& s = S();
  int w = 0, h = 0;
  switch (attr) {
    case ATTR_SCREEN_WINDOW:
      return s.screen;
    case ATTR_TASK_WINDOW:
      return s.task;
    case ATTR_SCREEN_HEIGHT:
      if (!s.running) return 0;
      BE()->ScreenSize(&w, &h);
      return h;
    case ATTR_SCREEN_WIDTH:
      if (!s.running) return 0;
      BE()->ScreenSize(&w, &h);
      return w;
    default:
      return 0;
  }
}

extern "C" void xvt_vobj_set_attr(WINDOW, long, long) {}

extern "C" long xvt_vobj_get_data(WINDOW win) {
  Win* w = core::Live(win);
  return w ? w->data : 0;
}

extern "C" void xvt_vobj_set_data(WINDOW win, long data) {
  if (Win* w = core::Live(win)) w->data = data;
}

extern "C" void xvt_vobj_set_enabled(WINDOW win, BOOLEAN enabled) {
  Win* w = core::Live(win);
  if (!w || w->destroying || w->kind == Kind::kTask || w->kind == Kind::kScreen) return;
  Quiet q;
  // Read before the control is disabled, since the back end may move the focus by itself once the
  // control cannot hold it.
  bool had_focus = !enabled && w->kind == Kind::kControl && BE()->FocusWindow() == win;
  w->enabled = enabled != FALSE;
  BE()->SetEnabled(*w, w->enabled);
  if (had_focus) FocusAway(win);
}

extern "C" void xvt_vobj_set_visible(WINDOW win, BOOLEAN visible) {
  Win* w = core::Live(win);
  if (!w || w->destroying || w->kind == Kind::kTask || w->kind == Kind::kScreen ||
      w->kind == Kind::kNote)
    return;
  Quiet q;
  bool had_focus = !visible && w->kind == Kind::kControl && BE()->FocusWindow() == win;
  // Only the change from hidden to shown places the focus. Showing a dialog that is already
  // visible leaves the user's focus where it is.
  bool showing = visible && !w->visible;
  w->visible = visible != FALSE;
  BE()->SetVisible(*w, w->visible);
  if (showing && w->kind == Kind::kDialog) FocusOnShow(*w);
  if (had_focus) FocusAway(win);
}

extern "C" void xvt_vobj_move(WINDOW win, RCT* rct) {
  Win* w = core::Live(win);
  if (!w || !rct || w->destroying || w->kind == Kind::kTask || w->kind == Kind::kScreen ||
      w->kind == Kind::kNote)
    return;
  RCT r = *rct;
  // A reversed rectangle becomes an empty one at its left or top edge: left 50 and right 30 give
  // right 50, a width of 0. The caller's rectangle is not touched, as r is a copy.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  Quiet q;
  BE()->Move(*w, r);
}

extern "C" RCT* xvt_vobj_get_client_rect(WINDOW win, RCT* rct) {
  if (!rct) return rct;
  *rct = RCT{0, 0, 0, 0};
  Win* w = core::Live(win);
  if (!w) return rct;
  // Neither has an area of its own, so both answer with the size of the screen.
  if (w->kind == Kind::kScreen || w->kind == Kind::kTask) {
    int sw = 0, sh = 0;
    BE()->ScreenSize(&sw, &sh);
    rct->bottom = static_cast<short>(sh);
    rct->right = static_cast<short>(sw);
    return rct;
  }
  *rct = BE()->ClientRect(*w);
  return rct;
}

extern "C" RCT* xvt_vobj_get_outer_rect(WINDOW win, RCT* rct) {
  if (!rct) return rct;
  *rct = RCT{0, 0, 0, 0};
  Win* w = core::Live(win);
  if (!w) return rct;
  if (w->kind == Kind::kScreen || w->kind == Kind::kTask) return xvt_vobj_get_client_rect(win, rct);
  *rct = BE()->OuterRect(*w);
  return rct;
}

extern "C" char* xvt_vobj_get_title(WINDOW win, char* buf, long size) {
  if (!buf || size <= 0) return nullptr;
  buf[0] = '\0';
  Win* w = core::Live(win);
  if (!w || w->kind == Kind::kScreen) return nullptr;
  std::string t;
  if (!BE()->GetTitle(*w, &t)) return nullptr;
  // Cut to leave room for the terminator: a buffer of 5 bytes receives "Batt" of "Battery".
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, t.data(), n);
  buf[n] = '\0';
  return buf;
}

extern "C" void xvt_vobj_set_title(WINDOW win, const char* title) {
  Win* w = core::Live(win);
  if (!w || w->destroying || w->kind == Kind::kScreen || w->kind == Kind::kNote) return;
  Quiet q;
  BE()->SetTitle(*w, title ? title : "");
}

extern "C" void xvt_vobj_destroy(WINDOW win) {
  Win* w = core::Live(win);
  if (!w || w->destroying) return;
  if (w->kind == Kind::kScreen) return;
  if (w->kind == Kind::kTask) {
    // The task window stands for the application, so destroying it is a request to quit and not an
    // immediate removal.
    xvt_app_destroy();
    return;
  }
  if (w->kind == Kind::kNote) return;  // boxes end by their buttons
  Quiet q;
  DestroyTree(win, true);
}

extern "C" WIN_TYPE xvt_vobj_get_type(WINDOW win) {
  Win* w = core::Live(win);
  return w ? w->type : W_NONE;
}

extern "C" RCT* xvt_rect_set(RCT* rct, short left, short top, short right, short bottom) {
  if (!rct) return rct;
  rct->left = left;
  rct->top = top;
  rct->right = right;
  rct->bottom = bottom;
  return rct;
}

// ---- Windows and dialogs ----------------------------------------------

extern "C" WINDOW xvt_win_create(WIN_TYPE type, RCT* rct, const char* title, int menu_rid,
                                 WINDOW parent, long, EVENT_MASK, EVENT_HANDLER eh,
                                 long app_data) {
  State& s = S();
  // Refused during teardown as well, so the task window's E_DESTROY handler cannot open new
  // windows.
  if (!s.running || s.silent) return NULL_WIN;
  Kind kind;
  switch (type) {
    case W_DOC:
      kind = Kind::kTop;
      break;
    case W_PLAIN:
      kind = Kind::kPlain;
      break;
    case W_NO_BORDER:
      kind = Kind::kPane;
      break;
    default:
      return NULL_WIN;
  }
  Win* p = core::Live(parent);
  if (kind == Kind::kPane) {
    // A pane needs a live parent that can be drawn in, that is a pane, a document or a plain
    // window; dialogs and controls cannot hold one.
    if (!Drawable(p)) return NULL_WIN;
  } else {
    parent = s.task;  // top-level windows hang off the task window
  }
  RCT r = rct ? *rct : RCT{0, 0, 100, 100};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  Win* w = NewWin(kind, type, parent);
  w->handler = eh;
  w->data = app_data;  // before E_CREATE: handlers find their object here
  w->rid = kind == Kind::kTop ? menu_rid : 0;
  w->visible = kind == Kind::kPane;
  WINDOW id = w->id;
  BE()->CreateWindow(*w, r, title ? title : "");
  // From here on the handler may receive other events, also those its own E_CREATE work sets off.
  if (Win* again = core::Live(id)) again->created = true;
  EVENT ev{};
  ev.type = E_CREATE;
  core::Deliver(id, &ev);
  // The handler may have destroyed the window during E_CREATE, and the caller must not get a dead
  // handle.
  return core::Live(id) ? id : NULL_WIN;
}

extern "C" WINDOW xvt_win_get_ctl(WINDOW dlg, int ctl_id) {
  Win* d = core::Live(dlg);
  if (!d || d->kind != Kind::kDialog) return NULL_WIN;
  // If a layout gives the same id twice, the control that comes first wins.
  for (WINDOW c : d->children) {
    Win* cw = core::Live(c);
    if (cw && cw->kind == Kind::kControl && cw->ctl_id == ctl_id) return c;
  }
  return NULL_WIN;
}

extern "C" WINDOW xvt_dlg_create_res(WIN_TYPE type, int rid, EVENT_MASK, EVENT_HANDLER eh,
                                     long app_data) {
  State& s = S();
  if (!s.running || s.silent || type != W_MODAL) return NULL_WIN;
  const DlgDef* def = FindDialog(rid);
  if (!def) {
    std::fprintf(stderr, "toolkit: no dialog layout %d\n", rid);
    return NULL_WIN;
  }
  // Hangs below the innermost modal window, so that a dialog opened from a dialog belongs to it
  // and goes when it is torn down.
  WINDOW parent = s.modal.empty() ? s.task : s.modal.back();
  Win* d = NewWin(Kind::kDialog, W_MODAL, parent);
  d->handler = eh;
  d->data = app_data;
  d->rid = rid;
  d->layout = def;
  WINDOW id = d->id;
  std::vector<Win*> ctls;
  for (int i = 0; i < def->nctls; ++i) {
    const CtlDef& c = def->ctls[i];
    Win* cw = NewWin(Kind::kControl, c.kind, id);
    cw->ctl_id = c.id;
    // Points into the layout itself, not to a copy, so the layout data has to outlive the dialog.
    cw->ctl = &c;
    cw->visible = c.visible;
    cw->enabled = c.enabled;
    ctls.push_back(cw);
  }
  d = core::Live(id);
  {
    // Filling in the starting texts and states must not look like the user's changes.
    Quiet q;
    BE()->CreateDialog(*d, ctls);
  }
  // On the stack before E_CREATE, so that a message box posted by that handler gets this dialog as
  // its parent and returns input to it afterwards.
  s.modal.push_back(id);
  d->created = true;
  for (Win* c : ctls) c->created = true;
  EVENT ev{};
  ev.type = E_CREATE;
  core::Deliver(id, &ev);
  // Blocks the caller, while events go on being dispatched. The dialog starts hidden, so its
  // handler has to show it; if E_CREATE has already destroyed it, the loop returns at once.
  RunLoop(id);
  s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), id), s.modal.end());
  return id;
}

// ---- Message boxes ----------------------------------------------------

#define XVTL_POST_BOX(name, kind)               \
  extern "C" void name(const char* fmt, ...) {  \
    va_list ap;                                 \
    va_start(ap, fmt);                          \
    std::string t = Format(fmt ? fmt : "", ap); \
    va_end(ap);                                 \
    PostBox(kind, t, nullptr, nullptr, nullptr); \
  }
// Each of the three formats its arguments once and hands over plain text, so a percent sign in an
// argument is not read as a format again. A NULL format gives an empty box.
XVTL_POST_BOX(xvt_dm_post_note, kNoteInfo)
XVTL_POST_BOX(xvt_dm_post_warning, kNoteWarning)
XVTL_POST_BOX(xvt_dm_post_error, kNoteError)

extern "C" int xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string t = Format(fmt ? fmt : "", ap);
  va_end(ap);
  return PostBox(kNoteAsk, t, b1, b2, b3);
}

// ---- Controls and lists -----------------------------------------------

extern "C" void xvt_ctl_set_text_sel(WINDOW win, int first, int last) {
  Win* w = core::Live(win);
  if (!HasText(w) || w->destroying) return;
  std::string t;
  BE()->GetTitle(*w, &t);
  int len = static_cast<int>(t.size());
  // Both ends are clamped and then put in order: on a text of 4 characters, 0 to 32767 selects all
  // four, and 3 to 1 selects the same as 1 to 3.
  first = std::max(0, std::min(first, len));
  last = std::max(0, std::min(last, len));
  if (last < first) std::swap(first, last);
  Quiet q;
  BE()->SetTextSel(*w, first, last);
}

extern "C" BOOLEAN xvt_ctl_is_checked(WINDOW win) {
  Win* w = core::Live(win);
  if (!w || w->kind != Kind::kControl || (w->type != WC_CHECKBOX && w->type != WC_RADIOBUTTON))
    return FALSE;
  return BE()->IsChecked(*w) ? TRUE : FALSE;
}

extern "C" void xvt_ctl_set_checked(WINDOW win, BOOLEAN checked) {
  Win* w = core::Live(win);
  if (!w || w->destroying || w->kind != Kind::kControl ||
      (w->type != WC_CHECKBOX && w->type != WC_RADIOBUTTON))
    return;
  Quiet q;
  BE()->SetChecked(*w, checked != FALSE);
}

extern "C" void xvt_ctl_check_radio_button(WINDOW win, WINDOW* wins, int count) {
  Quiet q;
  for (int i = 0; wins && i < count; ++i) {
    // The others are cleared first and win is checked last, so no two buttons of the group are on
    // together. Win itself is skipped, and a NULL array just checks it.
    if (wins[i] != win) xvt_ctl_set_checked(wins[i], FALSE);
  }
  xvt_ctl_set_checked(win, TRUE);
}

extern "C" BOOLEAN xvt_list_add(WINDOW win, int index, const char* text) {
  Win* w = nullptr;
  if (!CheckList(win, &w) || w->destroying) return FALSE;
  int n = BE()->ListCount(*w);
  // A negative index and one past the end both append: on a list of 3 rows, -1 and 9 become 3.
  // Removing and selecting, in contrast, refuse an index that names no row.
  if (index < 0 || index > n) index = n;
  Quiet q;
  return BE()->ListAdd(*w, index, text ? text : "") ? TRUE : FALSE;
}

extern "C" BOOLEAN xvt_list_rem(WINDOW win, int index) {
  Win* w = nullptr;
  if (!CheckList(win, &w) || w->destroying) return FALSE;
  if (index < 0 || index >= BE()->ListCount(*w)) return FALSE;
  Quiet q;
  return BE()->ListRem(*w, index) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvt_list_clear(WINDOW win) {
  Win* w = nullptr;
  if (!CheckList(win, &w) || w->destroying) return FALSE;
  Quiet q;
  BE()->ListClear(*w);
  return TRUE;
}

extern "C" int xvt_list_count_all(WINDOW win) {
  Win* w = nullptr;
  if (!CheckList(win, &w)) return 0;
  return BE()->ListCount(*w);
}

extern "C" BOOLEAN xvt_list_get_first_sel(WINDOW win, char* buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  Win* w = nullptr;
  if (!CheckList(win, &w)) return FALSE;
  // The index is asked for first, so a row with an empty text still answers TRUE and can be told
  // from no selection.
  int sel = BE()->ListSelIndex(*w);
  if (sel < 0) return FALSE;
  std::string t;
  if (!BE()->ListText(*w, sel, &t)) return FALSE;
  if (buf && size > 0) {
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
  }
  return TRUE;
}

extern "C" int xvt_list_get_sel_index(WINDOW win) {
  Win* w = nullptr;
  if (!CheckList(win, &w)) return -1;
  return BE()->ListSelIndex(*w);
}

extern "C" BOOLEAN xvt_list_set_sel(WINDOW win, int index, BOOLEAN select) {
  Win* w = nullptr;
  if (!CheckList(win, &w) || w->destroying) return FALSE;
  if (index < 0 || index >= BE()->ListCount(*w)) return FALSE;
  Quiet q;
  return BE()->ListSetSel(*w, index, select != FALSE) ? TRUE : FALSE;
}

// ---- Menus ------------------------------------------------------------

extern "C" void xvt_menu_set_item_enabled(WINDOW win, MENU_TAG tag, BOOLEAN enabled) {
  Win* w = core::Live(win);
  if (!w || w->kind != Kind::kTop || w->destroying) return;
  BE()->MenuSetEnabled(*w, tag, enabled != FALSE);
}

extern "C" void xvt_menu_set_item_title(WINDOW win, MENU_TAG tag, const char* title) {
  Win* w = core::Live(win);
  if (!w || w->kind != Kind::kTop || w->destroying) return;
  BE()->MenuSetTitle(*w, tag, title ? title : "");
}

extern "C" void xvt_menu_update(WINDOW win) {
  Win* w = core::Live(win);
  if (!w || w->kind != Kind::kTop || w->destroying) return;
  BE()->MenuUpdate(*w);
}

// ---- Timers -----------------------------------------------------------

extern "C" long xvt_timer_create(WINDOW win, long interval_ms) {
  State& s = S();
  Win* w = core::Live(win);
  if (!w || w->destroying || s.silent || interval_ms < 0) return 0;
  long id = s.next_timer++;
  // Entered before the back end is armed, since TimerFired ignores ids that are not in the map.
  s.timers[id] = Timer{win, interval_ms, false};
  BE()->ArmTimer(id, interval_ms);
  return id;
}

extern "C" void xvt_timer_destroy(long id) {
  State& s = S();
  auto it = s.timers.find(id);
  if (it == s.timers.end()) return;
  // Allowed inside the timer's own handler: TimerFired looks the id up again afterwards and finds
  // nothing.
  s.timers.erase(it);
  BE()->DisarmTimer(id);
}

// ---- Screen -----------------------------------------------------------

extern "C" void xvt_scr_beep(void) {
  // Counted even without a running application, so a test can check for the beep without hearing
  // it.
  ++S().beeps;
  if (S().running) BE()->Beep();
}

extern "C" void xvt_scr_set_busy_cursor(void) {
  State& s = S();
  if (!s.running || s.silent) return;
  if (!s.busy) BE()->ShowBusy(true);
  s.busy = true;
  // Asked for on every call, because Idle is what takes the cursor down again.
  BE()->RequestIdle();
}

extern "C" void xvt_scr_set_focus_vobj(WINDOW win) {
  Win* w = core::Live(win);
  if (!w || w->destroying || w->kind != Kind::kControl) return;
  Win* dlg = core::Live(w->parent);
  // A hidden dialog cannot take the focus yet, so the wish is kept and FocusOnShow honours it; the
  // last call before the showing wins.
  if (dlg && dlg->kind == Kind::kDialog && !dlg->visible) {
    dlg->focus_request = win;  // given when the dialog is shown
    return;
  }
  if (!core::Focusable(*w)) return;
  Quiet q;
  BE()->SetFocus(*w);
}

// ---- Drawing ----------------------------------------------------------

extern "C" void xvt_dwin_clear(WINDOW win, COLOR color) {
  Win* w = core::Live(win);
  if (!Drawable(w) || w->destroying) return;
  BE()->Clear(*w, color);
}

extern "C" DRAW_CTOOLS* xvt_dwin_get_draw_ctools(WINDOW win, DRAW_CTOOLS* tools) {
  if (!tools) return tools;
  Win* w = core::Live(win);
  if (!w) {
    std::memset(tools, 0, sizeof *tools);
    return tools;
  }
  *tools = w->tools;
  return tools;
}

extern "C" void xvt_dwin_set_draw_ctools(WINDOW win, DRAW_CTOOLS* tools) {
  Win* w = core::Live(win);
  if (!w || !tools) return;
  // The tools are kept with the window and nothing is drawn or sent here; the later drawing calls
  // pass the window along with them.
  w->tools = *tools;
}

extern "C" void xvt_dwin_invalidate_rect(WINDOW win, RCT* rct) {
  Win* w = core::Live(win);
  if (!Drawable(w) || w->destroying) return;
  BE()->Invalidate(*w, rct);
}

extern "C" void xvt_dwin_draw_set_pos(WINDOW win, PNT pnt) {
  if (Win* w = core::Live(win)) w->pos = pnt;
}

extern "C" void xvt_dwin_draw_line(WINDOW win, PNT pnt) {
  Win* w = core::Live(win);
  if (!w) return;
  PNT from = w->pos;
  // The position moves on even when nothing can be drawn, so chained calls keep their path: from h
  // 10 to h 50 and then down to v 20, the second line starts at h 50.
  w->pos = pnt;
  if (!Drawable(w) || w->destroying) return;
  BE()->DrawLine(*w, from, pnt);
}

extern "C" void xvt_dwin_draw_rect(WINDOW win, RCT* rct) {
  Win* w = core::Live(win);
  if (!Drawable(w) || !rct || w->destroying) return;
  BE()->DrawRect(*w, *rct);
}

extern "C" void xvt_dwin_draw_text(WINDOW win, int x, int y, const char* text, int len) {
  Win* w = core::Live(win);
  if (!Drawable(w) || !text || w->destroying) return;
  // A negative length means up to the terminator. Any other length is taken as given, so it must
  // not reach past the end of the text.
  int n = len < 0 ? static_cast<int>(std::strlen(text)) : len;
  BE()->DrawText(*w, x, y, text, n);
}

extern "C" BOOLEAN xvtl_list_get_text_origin(WINDOW win, PNT* pnt) {
  Win* w = core::Live(win);
  if (!pnt || !w || w->kind != Kind::kControl || w->type != WC_LBOX) return FALSE;
  *pnt = BE()->ListTextOrigin(*w);
  return TRUE;
}

extern "C" int xvt_dwin_get_text_width(WINDOW, const char* text, int len) {
  if (!text || !S().running) return 0;
  int n = len < 0 ? static_cast<int>(std::strlen(text)) : len;
  // The window plays no part, as the back end measures with one font.
  return BE()->TextWidth(text, n);
}

extern "C" void xvt_dwin_get_font_metrics(WINDOW win, int* leading, int* ascent, int* descent) {
  int l = 0, a = 0, d = 0;
  if (S().running && core::Live(win)) BE()->FontMetrics(&l, &a, &d);
  if (leading) *leading = l;
  if (ascent) *ascent = a;
  if (descent) *descent = d;
}

// ---- Test hooks shared by both back ends ------------------------------

extern "C" const char* xvtl_test_backend(void) { return BE()->Name(); }

extern "C" void xvtl_test_on_idle(XVTL_IDLE_HOOK hook, void* ctx) {
  State& s = S();
  s.idle_hook = hook;
  s.idle_ctx = ctx;
  if (hook && s.running) BE()->RequestIdle();
}

extern "C" void xvtl_test_sync(void) {
  if (S().running) BE()->Sync();
}

extern "C" WINDOW xvtl_test_find_dialog(int rid) {
  const std::vector<WINDOW>& m = S().modal;
  // Searched from the top, so of two open dialogs with the same layout the inner one is found.
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    Win* w = core::Live(*it);
    if (w && w->kind == Kind::kDialog && w->rid == rid) return *it;
  }
  return NULL_WIN;
}

extern "C" WINDOW xvtl_test_top_note(void) {
  const std::vector<WINDOW>& m = S().modal;
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    Win* w = core::Live(*it);
    if (w && w->kind == Kind::kNote) return *it;
  }
  return NULL_WIN;
}

extern "C" WINDOW xvtl_test_top_modal(void) {
  const std::vector<WINDOW>& m = S().modal;
  return m.empty() ? NULL_WIN : m.back();
}

namespace {
// Lets a test act only where a user could: on a live, shown and enabled control in the window that
// currently accepts input.
Win* Usable(WINDOW ctl) {
  Win* w = core::Live(ctl);
  if (!w || w->destroying || w->kind != Kind::kControl || !InputAllowed(*w)) return nullptr;
  if (!BE()->IsEnabled(*w) || !BE()->IsVisible(*w)) return nullptr;
  return w;
}
}  // namespace

extern "C" BOOLEAN xvtl_test_click(WINDOW ctl) {
  Win* w = Usable(ctl);
  if (!w || (w->type != WC_PUSHBUTTON && w->type != WC_CHECKBOX && w->type != WC_RADIOBUTTON))
    return FALSE;
  return BE()->UserClick(*w) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_type(WINDOW ctl, const char* text) {
  Win* w = Usable(ctl);
  if (!w || !HasText(w) || !text) return FALSE;
  // A user has to move into a field before typing, so the focus events come first. Their handlers
  // may disable or destroy the field, hence the second check.
  if (BE()->FocusWindow() != ctl) {
    BE()->UserFocus(*w);
    if (!(w = Usable(ctl))) return FALSE;
  }
  return BE()->UserType(*w, text) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_focus(WINDOW ctl) {
  Win* w = Usable(ctl);
  if (!w || !TakesFocus(w->type)) return FALSE;
  return BE()->UserFocus(*w) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_select_row(WINDOW ctl, int row, BOOLEAN dbl_click) {
  Win* w = Usable(ctl);
  if (!w || !IsListKind(w) || row < 0 || row >= BE()->ListCount(*w)) return FALSE;
  return BE()->UserSelectRow(*w, row, dbl_click != FALSE) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_command(WINDOW win, MENU_TAG tag) {
  Win* w = core::Live(win);
  if (!w || w->kind != Kind::kTop || !InputAllowed(*w)) return FALSE;
  bool enabled = false;
  // An unknown tag and a disabled item are both refused, as neither could be picked by hand.
  if (!BE()->MenuEnabled(*w, tag, &enabled) || !enabled) return FALSE;
  return BE()->UserCommand(*w, tag) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_close(WINDOW win) {
  Win* w = core::Live(win);
  if (!w || w->destroying) return FALSE;
  if (w->kind != Kind::kTop && w->kind != Kind::kPlain && w->kind != Kind::kDialog &&
      w->kind != Kind::kNote)
    return FALSE;
  return BE()->UserClose(*w) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_double_click(WINDOW pane, int h, int v) {
  Win* w = core::Live(pane);
  if (!Drawable(w) || !InputAllowed(*w)) return FALSE;
  return BE()->UserDoubleClick(*w, h, v) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_answer(WINDOW note, int button) {
  Win* w = core::Live(note);
  if (!w || w->kind != Kind::kNote || button < 0 || button >= static_cast<int>(w->buttons.size()))
    return FALSE;
  return BE()->UserAnswer(*w, button) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_key(WINDOW win, XVTL_KEY key) {
  Win* w = core::Live(win);
  if (!w) return FALSE;
  Win* top = core::Shell(*w);
  if (!top || top->destroying || !InputAllowed(*top)) return FALSE;
  if (top->kind != Kind::kTop && top->kind != Kind::kPlain && top->kind != Kind::kDialog &&
      top->kind != Kind::kNote)
    return FALSE;
  if (!BE()->IsVisible(*top)) return FALSE;
  if (key != XVTL_KEY_RETURN && key != XVTL_KEY_ESCAPE && key != XVTL_KEY_TAB) return FALSE;
  return BE()->UserKey(*top, key) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_is_enabled(WINDOW win) {
  Win* w = core::Live(win);
  return w && BE()->IsEnabled(*w) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_is_visible(WINDOW win) {
  Win* w = core::Live(win);
  return w && BE()->IsVisible(*w) ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_menu_enabled(WINDOW win, MENU_TAG tag) {
  Win* w = core::Live(win);
  bool e = false;
  return w && w->kind == Kind::kTop && BE()->MenuEnabled(*w, tag, &e) && e ? TRUE : FALSE;
}

extern "C" BOOLEAN xvtl_test_menu_title(WINDOW win, MENU_TAG tag, char* buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  Win* w = core::Live(win);
  std::string t;
  if (!w || w->kind != Kind::kTop || !BE()->MenuTitle(*w, tag, &t)) return FALSE;
  if (buf && size > 0) {
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
  }
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_is_busy(void) { return S().busy ? TRUE : FALSE; }

extern "C" WINDOW xvtl_test_focus_window(void) { return S().running ? BE()->FocusWindow() : NULL_WIN; }

extern "C" int xvtl_test_beep_count(void) { return S().beeps; }

extern "C" int xvtl_test_ctl_id(WINDOW ctl) {
  Win* w = core::Live(ctl);
  return w ? w->ctl_id : 0;
}

extern "C" int xvtl_test_rid(WINDOW dlg) {
  Win* w = core::Live(dlg);
  return w ? w->rid : 0;
}

extern "C" BOOLEAN xvtl_test_text_sel(WINDOW ctl, int* first, int* last, int* caret) {
  Win* w = core::Live(ctl);
  if (!HasText(w)) return FALSE;
  int f = 0, l = 0, c = 0;
  if (!BE()->TextSel(*w, &f, &l, &c)) return FALSE;
  if (first) *first = f;
  if (last) *last = l;
  if (caret) *caret = c;
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_natural_size(WINDOW ctl, int* width, int* height) {
  Win* w = core::Live(ctl);
  if (!w || w->kind != Kind::kControl) return FALSE;
  int cw = 0, ch = 0;
  if (!BE()->NaturalSize(*w, &cw, &ch)) return FALSE;
  if (width) *width = cw;
  if (height) *height = ch;
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_list_scroll_bars(WINDOW list, BOOLEAN* horizontal, BOOLEAN* vertical) {
  Win* w = core::Live(list);
  if (!w || w->kind != Kind::kControl || w->type != WC_LBOX) return FALSE;
  // Outstanding work is settled first, so the answer reflects the rows added just before.
  BE()->Sync();
  bool h = false, v = false;
  BE()->ListScrollBars(*w, &h, &v);
  if (horizontal) *horizontal = h ? TRUE : FALSE;
  if (vertical) *vertical = v ? TRUE : FALSE;
  return TRUE;
}

extern "C" int xvtl_test_note_count(void) { return static_cast<int>(S().note_log.size()); }

namespace {
// Copies with truncation and a terminator; a missing or empty buffer is left alone, so callers may
// ask for the other results only.
void CopyOut(const std::string& t, char* buf, int size) {
  if (!buf || size <= 0) return;
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, t.data(), n);
  buf[n] = '\0';
}
}  // namespace

extern "C" BOOLEAN xvtl_test_note(int index, int* kind, char* buf, int size) {
  const auto& log = S().note_log;
  if (index < 0 || index >= static_cast<int>(log.size())) return FALSE;
  if (kind) *kind = log[index].kind;
  CopyOut(log[index].text, buf, size);
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_note_text(WINDOW note, int* kind, char* buf, int size) {
  Win* w = core::Live(note);
  if (!w || w->kind != Kind::kNote) return FALSE;
  if (kind) *kind = w->note_kind;
  CopyOut(w->note_text, buf, size);
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_note_button(WINDOW note, int index, char* buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  Win* w = core::Live(note);
  if (!w || w->kind != Kind::kNote || index < 0 || index >= static_cast<int>(w->buttons.size()))
    return FALSE;
  std::string label;
  if (!BE()->NoteButton(*w, index, &label)) return FALSE;
  CopyOut(label, buf, size);
  return TRUE;
}

extern "C" BOOLEAN xvtl_test_capture(WINDOW win, int* width, int* height, uint32_t** pixels) {
  Win* w = core::Live(win);
  if (!w || !width || !height || !pixels) return FALSE;
  std::vector<uint32_t> px;
  int cw = 0, ch = 0;
  // The outputs are written only after everything has succeeded. The pixels are then a malloc
  // block that belongs to the caller, to be given back with xvtl_test_free.
  if (!BE()->Capture(*w, &cw, &ch, &px) || cw <= 0 || ch <= 0) return FALSE;
  *pixels = static_cast<uint32_t*>(std::malloc(px.size() * sizeof(uint32_t)));
  if (!*pixels) return FALSE;
  std::memcpy(*pixels, px.data(), px.size() * sizeof(uint32_t));
  *width = cw;
  *height = ch;
  return TRUE;
}

extern "C" void xvtl_test_free(void* p) { std::free(p); }

extern "C" BOOLEAN xvtl_test_capture_png(WINDOW win, const char* path) {
  int w = 0, h = 0;
  uint32_t* px = nullptr;
  if (!path || !xvtl_test_capture(win, &w, &h, &px)) return FALSE;
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::free(px);
    return FALSE;
  }
  bool ok = false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before the setjmp: an error inside libpng jumps back there, and such a jump must not
  // pass over the construction of an object with a destructor.
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  // A libpng error returns here with a non-zero value, skips the block and leaves ok false. The
  // cleanup below runs either way, and a partly written file stays on disk.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Unpacks one pixel into three bytes, red first: 0x00FF8000 at x = 2 writes FF, 80 and 00
        // to bytes 6, 7 and 8 of the row.
        uint32_t p = px[static_cast<size_t>(y) * w + x];
        row[x * 3] = (p >> 16) & 0xFF;
        row[x * 3 + 1] = (p >> 8) & 0xFF;
        row[x * 3 + 2] = p & 0xFF;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  std::free(px);
  return ok ? TRUE : FALSE;
}
