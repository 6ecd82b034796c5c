// The toolkit's contract: what the client's windows, panes and dialogs rely
// on. The same tests run on the in-memory back end and on the Motif back end
// (under a private X server).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/client/toolkit_support.h"

namespace {

using gktest::CountEvents;
using gktest::Events;
using gktest::LastEvent;
using gktest::OnEvent;
using gktest::OnEventData;
using gktest::OpenDialog;
using gktest::RecordingHandler;
using gktest::RunApp;
using gktest::Script;

// ASSERT in SetUp keeps the test body from running when there is no display, so the reason is
// reported once instead of a row of failed checks.
class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  }
};

// Right and bottom lie just outside: Rect(10, 10, 30, 20) covers columns 10 to 29 and rows 10 to
// 19.
RCT Rect(int left, int top, int right, int bottom) {
  RCT r;
  xvt_rect_set(&r, left, top, right, bottom);
  return r;
}

// The client area is 400 by 300 pixels. The data value is stored with the window and is what
// OnEventData matches, so tests that look for a window by its data give each window its own
// number. Menu 0 makes a window without a menu bar.
WINDOW MakeTop(long data = 1, int menu = 1031) {
  RCT r = Rect(100, 100, 500, 400);
  return xvt_win_create(W_DOC, &r, "Main", menu, xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW),
                        0x93, 0x8247b, RecordingHandler, data);
}

// The rectangle is in the parent's client coordinates, also when the parent is itself a pane.
WINDOW MakePane(WINDOW parent, RCT r, long data = 2) {
  return xvt_win_create(W_NO_BORDER, &r, "", 0, parent, 0x800, 0x8045B, RecordingHandler, data);
}

int ControlEvents(WINDOW dlg) { return CountEvents(dlg, E_CONTROL); }

// A document window without menu bar, shown.
WINDOW ShownTop(long data) {
  WINDOW top = MakeTop(data, 0);
  xvt_vobj_set_visible(top, TRUE);
  return top;
}

// ---- G1: data stored before a synchronous, re-entrant E_CREATE ------------

TEST_F(Toolkit, CreateDeliversECreateInsideTheCallWithTheDataAlreadyStored) {
  // Both handlers are registered by data value, because E_CREATE arrives before xvt_win_create has
  // returned a handle to register for. If the data were stored after the event, neither handler
  // would be found and the order would lack its create entries.
  std::vector<std::string> order;
  WINDOW child = NULL_WIN, top = NULL_WIN;
  RunApp([&](WINDOW) {
    OnEventData(41, [&](WINDOW w, EVENT* ev) {
      if (ev->type != E_CREATE) return;
      order.push_back("top create");
      xvt_dwin_clear(w, COLOR_WHITE);  // drawing at creation is harmless
      // The child is made while its parent's creation is still under way, so the inner create
      // event must be finished before "child returned" is noted, and that before "top returned".
      child = MakePane(w, Rect(10, 10, 110, 60), 42);
      order.push_back(child != NULL_WIN ? "child returned" : "child failed");
    });
    OnEventData(42, [&](WINDOW, EVENT* ev) {
      if (ev->type == E_CREATE) order.push_back("child create");
    });
    top = MakeTop(41);
    order.push_back("top returned");
  });
  ASSERT_NE(top, NULL_WIN);
  EXPECT_EQ(order, (std::vector<std::string>{"top create", "child create", "child returned",
                                             "top returned"}));
  // The records outlive RunApp, so the stored data can still be checked here. The search goes by
  // handle and type, as other windows leave E_CREATE records too.
  const gktest::Rec* c = nullptr;
  for (const auto& r : Events()) {
    if (r.ev.type == E_CREATE && r.win == child) c = &r;
  }
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->data, 42);
  EXPECT_EQ(LastEvent(top, E_CREATE)->data, 41);
}

// ---- G2: dialog E_CREATE sees every control, hidden -----------------------

TEST_F(Toolkit, DialogCreateSeesEveryControlOfItsLayoutWhileHidden) {
  struct Want {
    int id;
    WIN_TYPE kind;
  };
  // One entry for each kind of control, so a layout that builds the wrong kind for an id fails
  // with that id. The bare 1 is the button that other tests click to close this dialog.
  const Want wants[] = {{gktest::kSampleLabel, WC_TEXT},     {gktest::kSampleEdit, WC_EDIT},
                        {gktest::kSamplePush, WC_PUSHBUTTON}, {gktest::kSampleCheck, WC_CHECKBOX},
                        {gktest::kSampleRadioA, WC_RADIOBUTTON}, {gktest::kSampleList, WC_LBOX},
                        {gktest::kSampleDrop, WC_LISTBUTTON}, {gktest::kSampleCombo, WC_LISTEDIT},
                        {gktest::kSampleGroup, WC_GROUPBOX},  {1, WC_PUSHBUTTON}};
  bool checked = false;
  // The handle seen by the handler and the one returned must be equal, although the dialog has
  // already been destroyed by then: the caller gets the old handle, not NULL_WIN.
  WINDOW returned = NULL_WIN, seen = NULL_WIN;
  RunApp([&](WINDOW) {
    returned = OpenDialog(
        gktest::kSampleRid,
        [&](WINDOW dlg) {
          seen = dlg;
          checked = true;
          EXPECT_FALSE(xvtl_test_is_visible(dlg));
          for (const Want& w : wants) {
            WINDOW c = xvt_win_get_ctl(dlg, w.id);
            EXPECT_NE(c, NULL_WIN) << w.id;
            EXPECT_EQ(xvt_vobj_get_type(c), w.kind) << w.id;
          }
          // Neither 0 nor 77 is an id of this layout; a lookup that finds nothing answers
          // NULL_WIN, and 0 does not stand for the dialog itself.
          EXPECT_EQ(xvt_win_get_ctl(dlg, 0), NULL_WIN);
          EXPECT_EQ(xvt_win_get_ctl(dlg, 77), NULL_WIN);
          RCT c;
          xvt_vobj_get_client_rect(dlg, &c);
          // The client rectangle starts at 0,0 wherever the dialog stands, and its size is already
          // known before the dialog is shown, so a handler can centre or arrange by it.
          EXPECT_EQ(c.top, 0);
          EXPECT_EQ(c.left, 0);
          EXPECT_GT(c.right, 200);
          EXPECT_GT(c.bottom, 100);
          EXPECT_FALSE(xvtl_test_is_visible(xvt_win_get_ctl(dlg, gktest::kSampleHidden)));
          // Destroying the dialog during its own creation leaves no modal loop to wait in, so the
          // call returns without a script having to close it.
          xvt_vobj_destroy(dlg);
        },
        false);
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(returned, seen);
  EXPECT_EQ(xvt_vobj_get_type(returned), W_NONE);  // gone once the call returned
}

// ---- G3: modal loops nest and timers keep firing ---------------------------

TEST_F(Toolkit, ModalDialogsNestAndTimersFireInsideEveryLoop) {
  // The inner dialog is opened from a handler of the outer one, so two modal loops and a handler
  // are on the stack together. The timer belongs to the task window and must tick in both. "inner
  // returned" comes before "outer closes" because the inner OpenDialog blocks until its dialog is
  // gone.
  int ticks = 0;
  std::vector<std::string> order;
  RunApp([&](WINDOW task) {
    long timer = xvt_timer_create(task, 20);
    OnEvent(task, [&](WINDOW, EVENT* ev) {
      if (ev->type == E_TIMER && ev->v.timer.id == timer) ++ticks;
    });
    int inner_seen_at = 0;
    // The script has to exist before OpenDialog is called, since that call does not return until
    // the dialog is closed, and it is the script's steps, run inside the loops, that close it. A
    // step that returns false is tried again later.
    Script script({
        [&] { return xvtl_test_find_dialog(gktest::kSampleRid) != NULL_WIN; },
        [&] { return xvtl_test_click(xvt_win_get_ctl(xvtl_test_top_modal(), gktest::kSamplePush)); },
        [&] {  // the inner dialog is open inside the outer one's handler
          // Set anew on every try until the dialog is found, so the value that remains is the tick
          // count at the moment the inner dialog was seen. The next steps wait for three ticks
          // more, then for five.
          inner_seen_at = ticks;
          return xvtl_test_find_dialog(17) != NULL_WIN;
        },
        [&] { return ticks >= inner_seen_at + 3; },
        [&] { return xvtl_test_click(xvt_win_get_ctl(xvtl_test_find_dialog(17), 1)); },
        [&] { return ticks >= inner_seen_at + 5; },
        [&] { return xvtl_test_click(xvt_win_get_ctl(xvtl_test_top_modal(), 1)); },
    });
    WINDOW outer = OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      OnEvent(dlg, [&](WINDOW d, EVENT* ev) {
        if (ev->type == E_CONTROL && ev->v.ctl.id == gktest::kSamplePush) {
          order.push_back("inner opens");
          OpenDialog(17, [&](WINDOW inner) {
            OnEvent(inner, [&](WINDOW i, EVENT* e) {
              if (e->type == E_CONTROL && e->v.ctl.id == 1) xvt_vobj_destroy(i);
            });
          });
          order.push_back("inner returned");
        } else if (ev->type == E_CONTROL && ev->v.ctl.id == 1) {
          order.push_back("outer closes");
          xvt_vobj_destroy(d);
        }
      });
    });
    order.push_back("outer returned");
    // A handle returned from a modal dialog is already stale; callers may compare it but find no
    // window behind it.
    EXPECT_EQ(xvt_vobj_get_type(outer), W_NONE);
    EXPECT_TRUE(script.Done());
    xvt_timer_destroy(timer);
  });
  EXPECT_EQ(order, (std::vector<std::string>{"inner opens", "inner returned", "outer closes",
                                             "outer returned"}));
  // Follows from the script: the outer dialog was not closed before five ticks after the inner one
  // was seen.
  EXPECT_GE(ticks, 5);
}

// Three boxes are posted one after another, and each call blocks until the script answers its box.
// The first must stay open for two more timer ticks before it is answered, which shows that the
// box runs a loop of its own and does not stop the timers.
TEST_F(Toolkit, MessageBoxesAreModalPrintfLikeAndTimersRunWhileTheyAreOpen) {
  int ticks = 0;
  int answer_ask = -1, answer_two = -1;
  std::string seen;
  RunApp([&](WINDOW task) {
    long timer = xvt_timer_create(task, 20);
    OnEvent(task, [&](WINDOW, EVENT* ev) {
      if (ev->type == E_TIMER) ++ticks;
    });
    int at_open = -1;
    Script script({
        [&] {
          WINDOW n = xvtl_test_top_note();
          if (!n) return false;
          char buf[256];
          int kind = -1;
          EXPECT_TRUE(xvtl_test_note_text(n, &kind, buf, sizeof buf));
          EXPECT_EQ(kind, 1);
          seen = buf;
          // Taken while the box is open, so the ticks counted from here on can only have come from
          // the box's loop.
          at_open = ticks;
          return true;
        },
        [&] { return ticks >= at_open + 2; },
        [&] { return xvtl_test_answer(xvtl_test_top_note(), 0); },
        [&] { return xvtl_test_top_note() != NULL_WIN && xvtl_test_answer(xvtl_test_top_note(), 2); },
        [&] { return xvtl_test_top_note() != NULL_WIN && xvtl_test_answer(xvtl_test_top_note(), 1); },
    });
    const char* user_text = "100% sure %s";  // user text is only ever an argument
    xvt_dm_post_warning("Line one\nValue %d, text %s", 42, user_text);
    // The answer is the index of the button, counted from 0: 2 is "Cancel" here, and 1 is "Erase"
    // in the next call, whose third button is left out with a null pointer.
    answer_ask = xvt_dm_post_ask("This One", "All", "Cancel", "Revert %s?", "actions");
    answer_two = xvt_dm_post_ask("Cancel", "Erase", nullptr, "Erase the %s?", "log");
    xvt_timer_destroy(timer);
    EXPECT_TRUE(script.Done());
  });
  EXPECT_EQ(seen, "Line one\nValue 42, text 100% sure %s");
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(answer_ask, 2);
  EXPECT_EQ(answer_two, 1);
  ASSERT_EQ(xvtl_test_note_count(), 3);
  char buf[64];
  int kind = -1;
  // Boxes are numbered from 0 in the order they were posted, so 1 is the first question. It can
  // still be read after it was answered. A question has kind 3, a warning kind 1.
  ASSERT_TRUE(xvtl_test_note(1, &kind, buf, sizeof buf));
  EXPECT_EQ(kind, 3);
  EXPECT_STREQ(buf, "Revert actions?");
}

// ---- G4, G5, G6: controls notify only for the user ------------------------

TEST_F(Toolkit, ProgrammaticChangesRaiseNoControlEvents) {
  // The count is checked twice: inside the creation handler after a sync, which catches events
  // sent at once or queued, and again by the script when the dialog is shown and its loop runs,
  // which catches those sent late. Dialogs rely on this when they fill their fields without
  // marking them as changed.
  RunApp([&](WINDOW) {
    WINDOW dlg_seen = NULL_WIN;
    Script script({
        [&] {  // after showing and idling, still nothing
          EXPECT_EQ(ControlEvents(dlg_seen), 0);
          xvt_vobj_destroy(dlg_seen);
          return true;
        },
    });
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      dlg_seen = dlg;
      using namespace gktest;
      WINDOW edit = xvt_win_get_ctl(dlg, kSampleEdit);
      WINDOW radios[2] = {xvt_win_get_ctl(dlg, kSampleRadioA), xvt_win_get_ctl(dlg, kSampleRadioB)};
      xvt_vobj_set_title(edit, "typed by the program");
      xvt_ctl_set_text_sel(edit, 0, 32767);
      xvt_ctl_set_text_sel(edit, 5, 5);
      xvt_ctl_set_checked(xvt_win_get_ctl(dlg, kSampleCheck), TRUE);
      xvt_ctl_check_radio_button(radios[1], radios, 2);
      // Each list goes through adding at the end and at the front, selecting and removing. Row 1
      // is "one" when it is selected, and removing "zero" moves it to row 0, so a selection that
      // shifts by itself must stay silent as well.
      for (int id : {kSampleList, kSampleDrop, kSampleCombo}) {
        WINDOW l = xvt_win_get_ctl(dlg, id);
        xvt_list_add(l, -1, "one");
        xvt_list_add(l, -1, "two");
        xvt_list_add(l, 0, "zero");
        xvt_list_set_sel(l, 1, TRUE);
        xvt_list_rem(l, 0);
      }
      xvt_list_clear(xvt_win_get_ctl(dlg, kSampleList));
      xvt_vobj_set_title(xvt_win_get_ctl(dlg, kSampleCombo), "combo text");
      // Switching a field off and on may move the focus in a real toolkit; that too must not reach
      // the handler.
      xvt_vobj_set_enabled(edit, FALSE);
      xvt_vobj_set_enabled(edit, TRUE);
      xvtl_test_sync();
      EXPECT_EQ(ControlEvents(dlg), 0);
    });
  });
}

// The toolkit reports the click and leaves the mark as it was; changing it is the handler's task.
// A dialog that toggles in its handler would undo the user's click if the toolkit toggled as well.
// Both starting states are tried, since a toolkit that just sets the mark would pass with a box
// that was already checked.
TEST_F(Toolkit, CheckBoxesAndRadioButtonsDoNotToggleThemselves) {
  struct Case {
    int id;
    BOOLEAN initially;
  };
  const Case cases[] = {{gktest::kSampleCheck, FALSE}, {gktest::kSampleCheck, TRUE},
                        {gktest::kSampleRadioA, FALSE}, {gktest::kSampleRadioB, TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // 2 is neither TRUE nor FALSE, so a handler that was not called, or a script step that did not
    // run, fails the comparison below.
    BOOLEAN in_handler = 2, after = 2;
    RunApp([&](WINDOW) {
      WINDOW box = NULL_WIN;
      Script script({
          [&] { return xvtl_test_click(box); },
          [&] {
            after = xvt_ctl_is_checked(box);
            xvt_vobj_destroy(xvtl_test_top_modal());
            return true;
          },
      });
      OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
        box = xvt_win_get_ctl(dlg, c.id);
        xvt_ctl_set_checked(box, c.initially);
        OnEvent(dlg, [&](WINDOW, EVENT* ev) {
          // Read inside the handler, as a toolkit could toggle before the event and set the mark
          // back afterwards; the script reads it again once the click is over.
          if (ev->type == E_CONTROL && ev->v.ctl.id == c.id) in_handler = xvt_ctl_is_checked(box);
        });
      });
    });
    EXPECT_EQ(in_handler, c.initially);
    EXPECT_EQ(after, c.initially);
  }
}

TEST_F(Toolkit, ControlEventsCarryIdWindowKindAndTheirFlags) {
  // Events are copied, because they are judged after the dialog is gone. The handles in them are
  // then compared as numbers and no longer used as windows.
  std::vector<EVENT> got;
  WINDOW edit = NULL_WIN, list = NULL_WIN, push = NULL_WIN, drop = NULL_WIN;
  std::string typed;
  RunApp([&](WINDOW) {
    Script script({
        [&] { return xvtl_test_click(push); },
        [&] { return xvtl_test_focus(edit); },
        [&] { return xvtl_test_type(edit, "ab"); },
        [&] { return xvtl_test_focus(push); },
        [&] { return xvtl_test_select_row(list, 1, FALSE); },
        [&] { return xvtl_test_select_row(list, 2, TRUE); },
        [&] { return xvtl_test_select_row(drop, 1, FALSE); },
        [&] {
          char buf[64];
          typed = xvt_vobj_get_title(edit, buf, sizeof buf) ? buf : "";
          xvt_vobj_destroy(xvtl_test_top_modal());
          return true;
        },
    });
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      edit = xvt_win_get_ctl(dlg, gktest::kSampleEdit);
      list = xvt_win_get_ctl(dlg, gktest::kSampleList);
      push = xvt_win_get_ctl(dlg, gktest::kSamplePush);
      drop = xvt_win_get_ctl(dlg, gktest::kSampleDrop);
      for (WINDOW l : {list, drop}) {
        // Three rows, so that the script can choose rows 1 and 2; a choice of row 0 might be
        // mistaken for a default.
        for (const char* t : {"alpha", "beta", "gamma"}) xvt_list_add(l, -1, t);
      }
      // The handler is set after the lists are filled. Filling raises no control events, so the
      // order does not change what is collected.
      OnEvent(dlg, [&](WINDOW, EVENT* ev) {
        if (ev->type == E_CONTROL) got.push_back(*ev);
      });
    });
  });
  EXPECT_EQ(typed, "ab");
  // The id is compared before the predicate runs, so a predicate that looks at edit flags is given
  // events of the edit field and not those of a list.
  auto find = [&](int id, std::function<bool(const EVENT&)> pred) {
    for (const EVENT& e : got) {
      if (e.v.ctl.id == id && pred(e)) return true;
    }
    return false;
  };
  using gktest::kSampleDrop;
  using gktest::kSampleEdit;
  using gktest::kSampleList;
  using gktest::kSamplePush;
  EXPECT_TRUE(find(kSamplePush, [&](const EVENT& e) {
    return e.v.ctl.ci.win == push && e.v.ctl.ci.type == WC_PUSHBUTTON;
  }));
  EXPECT_TRUE(find(kSampleEdit, [&](const EVENT& e) {
    // Moving the focus to the field and later to the button gives two events with focus_change
    // set: active is true on arrival and false on leaving.
    return e.v.ctl.ci.type == WC_EDIT && e.v.ctl.ci.v.edit.focus_change && e.v.ctl.ci.v.edit.active;
  }));
  EXPECT_TRUE(find(kSampleEdit, [&](const EVENT& e) {
    return e.v.ctl.ci.v.edit.focus_change && !e.v.ctl.ci.v.edit.active;
  }));
  int typing = 0;
  // The condition adds 1 when it holds. Focus events of the same field are left out, so "ab" must
  // count exactly 2; one event for the whole text would give 1.
  for (const EVENT& e : got) typing += e.v.ctl.id == kSampleEdit && !e.v.ctl.ci.v.edit.focus_change;
  EXPECT_EQ(typing, 2);  // one per keystroke
  EXPECT_TRUE(find(kSampleList, [&](const EVENT& e) { return !e.v.ctl.ci.v.lbox.dbl_click; }));
  EXPECT_TRUE(find(kSampleList, [&](const EVENT& e) { return e.v.ctl.ci.v.lbox.dbl_click; }));
  EXPECT_TRUE(find(kSampleDrop, [&](const EVENT& e) { return e.v.ctl.ci.type == WC_LISTBUTTON; }));
}

// The test click goes the way a user's click would, so it fails on a disabled or hidden control
// and raises no event. The hidden button is then shown, which proves that it exists and was
// refused for being hidden.
TEST_F(Toolkit, DisabledOrHiddenControlsCannotBeUsed) {
  RunApp([&](WINDOW) {
    Script script({
        [&] {
          WINDOW dlg = xvtl_test_top_modal();
          WINDOW push = xvt_win_get_ctl(dlg, gktest::kSamplePush);
          xvt_vobj_set_enabled(push, FALSE);
          EXPECT_FALSE(xvtl_test_is_enabled(push));
          EXPECT_FALSE(xvtl_test_click(push));
          EXPECT_FALSE(xvtl_test_click(xvt_win_get_ctl(dlg, gktest::kSampleHidden)));
          xvt_vobj_set_visible(xvt_win_get_ctl(dlg, gktest::kSampleHidden), TRUE);
          EXPECT_TRUE(xvtl_test_is_visible(xvt_win_get_ctl(dlg, gktest::kSampleHidden)));
          EXPECT_EQ(ControlEvents(dlg), 0);
          xvt_vobj_destroy(dlg);
          return true;
        },
    });
    OpenDialog(gktest::kSampleRid, nullptr);
  });
}

// ---- Texts, lists, edit selection -------------------------------------------

TEST_F(Toolkit, TitlesRoundTripLatin1AndAreCutToTheBuffer) {
  // Labels, fields, buttons, check boxes and combo boxes each store text in their own way, so each
  // kind is tried. The degree sign is one byte above 127, which a back end that treats text as
  // UTF-8 would alter or drop.
  RunApp([&](WINDOW) {
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      const char* degrees = "23\xB0" "C";
      for (int id : {gktest::kSampleLabel, gktest::kSampleEdit, gktest::kSamplePush,
                     gktest::kSampleCheck, gktest::kSampleCombo}) {
        WINDOW c = xvt_win_get_ctl(dlg, id);
        xvt_vobj_set_title(c, degrees);
        char buf[16];
        ASSERT_NE(xvt_vobj_get_title(c, buf, sizeof buf), nullptr) << id;
        EXPECT_STREQ(buf, degrees) << id;
        // Three bytes hold two characters and the closing zero, so "23" remains. The cut text is
        // terminated, and the call does not write past the size it was given.
        char small[3];
        xvt_vobj_get_title(c, small, sizeof small);
        EXPECT_STREQ(small, "23") << id;
      }
      xvt_vobj_set_title(dlg, "Retitled");
      char buf[32];
      xvt_vobj_get_title(dlg, buf, sizeof buf);
      EXPECT_STREQ(buf, "Retitled");
      xvt_vobj_destroy(dlg);
    });
  });
}

// The same steps run on a list box, a drop-down list and a combo box, since the dialogs use them
// through the same calls. An empty list has selection -1 and gives no selected text.
TEST_F(Toolkit, ListsOfEveryKindAddRemoveSelectAndCount) {
  for (int id : {gktest::kSampleList, gktest::kSampleDrop, gktest::kSampleCombo}) {
    SCOPED_TRACE(id);
    RunApp([&](WINDOW) {
      OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
        WINDOW l = xvt_win_get_ctl(dlg, id);
        char buf[128];
        EXPECT_EQ(xvt_list_get_sel_index(l), -1);
        EXPECT_FALSE(xvt_list_get_first_sel(l, buf, sizeof buf));
        // Appending b and d, then a at 0 and c at 2, gives a, b, c, d; position 99 adds e at the
        // end. Row 2 is then "c", which shows that an insertion goes before the row at its index.
        for (const char* t : {"b", "d"}) EXPECT_TRUE(xvt_list_add(l, -1, t));
        EXPECT_TRUE(xvt_list_add(l, 0, "a"));
        EXPECT_TRUE(xvt_list_add(l, 2, "c"));
        EXPECT_TRUE(xvt_list_add(l, 99, "e"));  // past the end appends
        ASSERT_EQ(xvt_list_count_all(l), 5);
        EXPECT_TRUE(xvt_list_set_sel(l, 2, TRUE));
        EXPECT_EQ(xvt_list_get_sel_index(l), 2);
        EXPECT_TRUE(xvt_list_get_first_sel(l, buf, sizeof buf));
        EXPECT_STREQ(buf, "c");
        // With five rows the last index is 4. A refused selection or removal changes nothing: "c"
        // is still selected in the checks that follow.
        EXPECT_FALSE(xvt_list_set_sel(l, 5, TRUE));
        EXPECT_FALSE(xvt_list_rem(l, 7));
        EXPECT_TRUE(xvt_list_rem(l, 0));  // the selected row moves up
        EXPECT_EQ(xvt_list_get_sel_index(l), 1);
        EXPECT_TRUE(xvt_list_get_first_sel(l, buf, sizeof buf));
        EXPECT_STREQ(buf, "c");
        // Row 1 is the selected "c" itself. Removing it leaves b, d and e with no selection; the
        // selection does not pass to a neighbour.
        EXPECT_TRUE(xvt_list_rem(l, 1));
        EXPECT_EQ(xvt_list_get_sel_index(l), -1);
        EXPECT_EQ(xvt_list_count_all(l), 3);
        // A long log must fit: 3 rows and 3000 more make 3003, so the last valid index is 3002. A
        // list with a smaller fixed limit would fail here.
        for (int i = 0; i < 3000; ++i) xvt_list_add(l, -1, "row of a long log");
        EXPECT_EQ(xvt_list_count_all(l), 3003);
        EXPECT_TRUE(xvt_list_set_sel(l, 3002, TRUE));
        EXPECT_EQ(xvt_list_get_sel_index(l), 3002);
        EXPECT_TRUE(xvt_list_clear(l));
        EXPECT_EQ(xvt_list_count_all(l), 0);
        EXPECT_EQ(xvt_list_get_sel_index(l), -1);
        xvt_vobj_destroy(dlg);
      });
    });
  }
}

// Compares the reported origin with the pixels that are really drawn, because headings above a
// list are aligned by this origin. The origin is relative to the list's outer rectangle, so the
// list's own position is added before comparing.
TEST_F(Toolkit, AListsTextOriginIsWhereItsRowsAreDrawn) {
  int ink_left = -1, ink_top = -1;
  RCT list{};
  PNT origin{-1, -1};
  RunApp([&](WINDOW) {
    Script script({[&] {
      WINDOW dlg = xvtl_test_top_modal();
      WINDOW l = xvt_win_get_ctl(dlg, gktest::kSampleList);
      xvt_vobj_get_outer_rect(l, &list);
      EXPECT_TRUE(xvtl_list_get_text_origin(l, &origin));
      EXPECT_FALSE(xvtl_list_get_text_origin(xvt_win_get_ctl(dlg, gktest::kSampleDrop), &origin));
      // Asked again after the call that fails, so that origin holds the list's answer whatever the
      // refused call left in it.
      EXPECT_TRUE(xvtl_list_get_text_origin(l, &origin));
      int w = 0, h = 0;
      uint32_t* px = nullptr;
      // The picture is in the dialog's client coordinates, like the list's outer rectangle, so
      // list.left and list.top can index it directly. One scan goes by columns and finds the
      // leftmost ink, the other by rows and finds the topmost.
      EXPECT_TRUE(xvtl_test_capture(dlg, &w, &h, &px));
      // The first dark pixel of the row "IIII" inside the list's border
      // (glyphs are smoothed: their stems are mid grey at least).
      for (int x = list.left + 3; px && x < list.left + 40 && ink_left < 0; ++x)
        for (int y = list.top + 3; y < list.top + 30; ++y)
          if ((px[y * w + x] & 0xFF) < 0x80) {
            ink_left = x;
            break;
          }
      for (int y = list.top + 3; px && y < list.top + 30 && ink_top < 0; ++y)
        for (int x = list.left + 3; x < list.left + 40; ++x)
          if ((px[y * w + x] & 0xFF) < 0x80) {
            ink_top = y;
            break;
          }
      xvtl_test_free(px);
      // The dialog is destroyed after the picture and the rectangle have been taken; the
      // comparison below works on the saved numbers.
      xvt_vobj_destroy(dlg);
      return true;
    }});
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      xvt_list_add(xvt_win_get_ctl(dlg, gktest::kSampleList), -1, "IIII");
      // The focus goes to the button, so that a focus mark inside the list cannot be taken for the
      // first ink of the row.
      xvt_scr_set_focus_vobj(xvt_win_get_ctl(dlg, 1));
    });
  });
  // Glyphs start at most two pixels after the text's origin.
  EXPECT_GE(ink_left, list.left + origin.h);
  // The left edge may differ by the two pixels a glyph leaves free at its side. The top gets six,
  // because a capital letter starts below the top of its text line.
  EXPECT_LE(ink_left, list.left + origin.h + 2);
  EXPECT_GE(ink_top, list.top + origin.v);
  EXPECT_LE(ink_top, list.top + origin.v + 6);
}

// Each direction is tried alone and both together, so a list that ties one bar to the other is
// caught. The bars are read by the script, once the dialog is shown, since they depend on the size
// the list has really been given.
TEST_F(Toolkit, AListShowsAScrollBarOnlyWhileItsRowsNeedIt) {
  struct Case {
    const char* name;
    int rows;         // rows of "row N"
    int wide_chars;   // length of one more row of 'W's (0: none)
    bool horizontal, vertical;
  };
  const Case cases[] = {
      {"empty", 0, 0, false, false},
      {"a few short rows", 3, 0, false, false},
      {"more rows than it shows", 40, 0, false, true},
      {"one row wider than the list", 0, 60, true, false},
      {"both", 40, 60, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting value 2 differs from both TRUE and FALSE, so a step that did not run cannot
    // pass for "no scroll bars".
    BOOLEAN h = 2, v = 2;
    RunApp([&](WINDOW) {
      Script script({[&] {
        WINDOW dlg = xvtl_test_top_modal();
        WINDOW l = xvt_win_get_ctl(dlg, gktest::kSampleList);
        EXPECT_TRUE(xvtl_test_list_scroll_bars(l, &h, &v));
        // A drop-down list is refused, and null pointers for both answers are allowed in that
        // case.
        EXPECT_FALSE(xvtl_test_list_scroll_bars(xvt_win_get_ctl(dlg, gktest::kSampleDrop), nullptr, nullptr));
        // Pictures are taken for two cases alone, the one with three rows and the one with both
        // bars; their file names are fixed, so more cases would overwrite them.
        if (c.rows == 3) xvtl_test_capture_png(dlg, gktest::ScreenshotPath("list_without_scroll_bars").c_str());
        if (c.horizontal && c.vertical) xvtl_test_capture_png(dlg, gktest::ScreenshotPath("list_with_scroll_bars").c_str());
        xvt_vobj_destroy(dlg);
        return true;
      }});
      OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
        WINDOW l = xvt_win_get_ctl(dlg, gktest::kSampleList);
        for (int i = 0; i < c.rows; ++i) xvt_list_add(l, -1, ("row " + std::to_string(i)).c_str());
        if (c.wide_chars) xvt_list_add(l, -1, std::string(c.wide_chars, 'W').c_str());
      });
    });
    EXPECT_EQ(h, c.horizontal ? TRUE : FALSE);
    EXPECT_EQ(v, c.vertical ? TRUE : FALSE);
  }
}

// A drop-down list's title is the text of its selected row, so a dialog can read the choice with
// the same call it uses for an edit field.
TEST_F(Toolkit, DropDownListShowsTheRowTheProgramSelects) {
  RunApp([&](WINDOW) {
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      WINDOW d = xvt_win_get_ctl(dlg, gktest::kSampleDrop);
      xvt_list_add(d, -1, "Celsius");
      xvt_list_add(d, -1, "Fahrenheit");
      xvt_list_set_sel(d, 1, TRUE);
      char buf[32];
      ASSERT_NE(xvt_vobj_get_title(d, buf, sizeof buf), nullptr);
      EXPECT_STREQ(buf, "Fahrenheit");
      xvt_vobj_destroy(dlg);
    });
  });
}

TEST_F(Toolkit, TextSelectionDecidesWhereTypingGoes) {
  struct Case {
    int first, last;
    const char* typed;
    const char* result;
  };
  // In "hello", 1 to 3 selects "el": the E replaces it and the L follows at the caret, giving
  // "hELlo". The bounds 4 and 1 are swapped and select "ell", which gives "h-o", and -3 to 99 is
  // cut to 0 to 5, the whole text.
  const Case cases[] = {
      {0, 32767, "x", "x"},       // select all, then type: replaces
      {5, 5, "!", "hello!"},      // caret at the end
      {0, 0, ">", ">hello"},      // caret at the start
      {1, 3, "EL", "hELlo"},      // a part
      {4, 1, "-", "h-o"},         // reversed bounds
      {-3, 99, "y", "y"},         // clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::string got;
    RunApp([&](WINDOW) {
      WINDOW edit = NULL_WIN;
      Script script({
          [&] { return xvtl_test_type(edit, c.typed); },
          [&] {
            char buf[64];
            xvt_vobj_get_title(edit, buf, sizeof buf);
            got = buf;
            xvt_vobj_destroy(xvtl_test_top_modal());
            return true;
          },
      });
      OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
        edit = xvt_win_get_ctl(dlg, gktest::kSampleEdit);
        xvt_vobj_set_title(edit, "hello");
        xvt_scr_set_focus_vobj(edit);
        // Set last, because a new title or the arriving focus could move the caret or select text.
        // It must still hold when the script types in the dialog's loop.
        xvt_ctl_set_text_sel(edit, c.first, c.last);
      });
    });
    EXPECT_EQ(got, c.result);
  }
}

TEST_F(Toolkit, AHandlerMayRewriteTheFieldItIsToldAbout) {
  // The password pattern: every keystroke is replaced by '*' at once.
  std::string shown, secret;
  // After "p" the field reads "p": the letter goes to secret[0] and the field becomes "*". The
  // next key makes it "*w", the star is skipped and w goes to secret[1]. So the secret grows while
  // the field shows nothing but stars.
  RunApp([&](WINDOW) {
    WINDOW edit = NULL_WIN;
    Script script({
        [&] { return xvtl_test_type(edit, "pw1"); },
        [&] {
          char buf[64];
          xvt_vobj_get_title(edit, buf, sizeof buf);
          shown = buf;
          xvt_vobj_destroy(xvtl_test_top_modal());
          return true;
        },
    });
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      edit = xvt_win_get_ctl(dlg, gktest::kSampleEdit);
      xvt_scr_set_focus_vobj(edit);
      OnEvent(dlg, [&](WINDOW, EVENT* ev) {
        // Focus changes come as E_CONTROL too, but carry no new text, so they are left out.
        if (ev->type != E_CONTROL || ev->v.ctl.id != gktest::kSampleEdit ||
            ev->v.ctl.ci.v.edit.focus_change)
          return;
        char buf[64];
        xvt_vobj_get_title(edit, buf, sizeof buf);
        std::string t = buf;
        for (size_t i = 0; i < t.size(); ++i) {
          if (t[i] != '*') {
            if (secret.size() <= i) secret.resize(i + 1);
            secret[i] = t[i];
            t[i] = '*';
          }
        }
        // Safe to call from the field's own handler because a title set by the program raises no
        // control event; otherwise this line would call the handler again without end.
        xvt_vobj_set_title(edit, t.c_str());
        // Puts the caret after the last star. Left at the start, the next letter would be typed in
        // front of the stars and stored at index 0.
        xvt_ctl_set_text_sel(edit, static_cast<int>(t.size()), static_cast<int>(t.size()));
      });
    });
  });
  EXPECT_EQ(shown, "***");
  EXPECT_EQ(secret, "pw1");
}

// ---- G7: timers ------------------------------------------------------------

TEST_F(Toolkit, TimersArePeriodicWithUniqueIdsAndStopWhenDestroyed) {
  // Each timer shows one rule: a and b repeat with different periods, while once is destroyed in
  // its own first tick and may not fire again. The dialog is there to keep a loop running, and the
  // script closes it when b has fired four times.
  std::vector<long> fired;
  long a = 0, b = 0, once = 0;
  RunApp([&](WINDOW task) {
    a = xvt_timer_create(task, 15);
    b = xvt_timer_create(task, 25);
    once = xvt_timer_create(task, 10);
    OnEvent(task, [&](WINDOW, EVENT* ev) {
      if (ev->type != E_TIMER) return;
      fired.push_back(ev->v.timer.id);
      // The id is already known here, since no tick can arrive before the loop runs, and that is
      // after all three ids have been assigned.
      if (ev->v.timer.id == once) xvt_timer_destroy(once);  // inside its own first tick
    });
    Script script({
        [&] {
          int na = 0;
          for (long id : fired) na += id == a;
          // The ticks are counted from the record each time. The timer is destroyed as soon as the
          // fourth is seen, so the exact 4 below also shows that the script gets its turn between
          // two ticks.
          if (na < 4) return false;
          xvt_timer_destroy(a);
          xvt_timer_destroy(a);  // twice is harmless
          return true;
        },
        [&] {
          int nb = 0;
          for (long id : fired) nb += id == b;
          if (nb < 4) return false;
          xvt_timer_destroy(b);
          xvt_vobj_destroy(xvtl_test_top_modal());
          return true;
        },
    });
    OpenDialog(17, nullptr);
  });
  // 0 is the answer of a failed creation, so a valid id must differ from it.
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, once);
  int na = 0, nb = 0, nonce = 0;
  size_t last_a = 0, first_b_after = 0;
  for (size_t i = 0; i < fired.size(); ++i) {
    na += fired[i] == a;
    nb += fired[i] == b;
    nonce += fired[i] == once;
    if (fired[i] == a) last_a = i;
  }
  EXPECT_EQ(nonce, 1);
  EXPECT_EQ(na, 4);  // none after destroy
  EXPECT_EQ(nb, 4);
  (void)last_a;
  (void)first_b_after;
}

// The first slow tick opens a message box and stays in its loop. Further slow ticks are due every
// 10 ms meanwhile, but must not enter the handler again, or boxes would pile up; the fast timer
// goes on, as it is a different one.
TEST_F(Toolkit, ATimerWhoseTickIsStillRunningIsNotReentered) {
  int depth = 0, max_depth = 0, slow_ticks = 0, fast_ticks = 0, fast_while_open = 0;
  RunApp([&](WINDOW task) {
    // The setup function returns before the first tick, so the application has to keep its loop
    // running until the task window is destroyed in the third slow tick.
    gktest::KeepRunning();
    long slow = xvt_timer_create(task, 10);
    long fast = xvt_timer_create(task, 15);
    // slow and fast are copied because they are locals of the setup function, which has returned
    // when the ticks arrive. The counters belong to the test itself and may be captured by
    // reference.
    OnEvent(task, [&, slow, fast](WINDOW t, EVENT* ev) {
      if (ev->type != E_TIMER) return;
      if (ev->v.timer.id == fast) {
        ++fast_ticks;
        return;
      }
      ++slow_ticks;
      ++depth;
      max_depth = std::max(max_depth, depth);
      if (slow_ticks == 1) {  // this tick opens a box and waits in it
        int start = fast_ticks;
        Script script({
            [&, start] {
              // The box is answered after four fast ticks, 60 ms at the least, in which several
              // slow ticks would have come due.
              if (fast_ticks < start + 4) return false;
              fast_while_open = fast_ticks - start;
              return xvtl_test_answer(xvtl_test_top_note(), 0) != FALSE;
            },
        });
        xvt_dm_post_note("A tick opened a box");
      }
      --depth;
      // Reaching three shows that the slow timer resumes after the box is closed and is not lost.
      // Destroying the task window then ends the loop.
      if (slow_ticks == 3) {
        xvt_timer_destroy(slow);
        xvt_timer_destroy(fast);
        xvt_vobj_destroy(t);
      }
    });
  });
  EXPECT_EQ(max_depth, 1);
  EXPECT_GE(fast_while_open, 4);
  EXPECT_EQ(slow_ticks, 3);
}

// ---- G8: destroy -------------------------------------------------------------

TEST_F(Toolkit, DestroyDeliversEDestroyChildrenFirstThenTheWindowIsGone) {
  // Three nested windows are destroyed through the outermost one. The innermost hears of it first,
  // so a handler can still rely on its parent, and each window hears of it once.
  std::vector<std::string> order;
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(10);
    WINDOW pane = MakePane(top, Rect(0, 0, 100, 100), 11);
    WINDOW inner = MakePane(pane, Rect(5, 5, 50, 50), 12);
    for (WINDOW w : {top, pane, inner}) {
      OnEvent(w, [&, w](WINDOW win, EVENT* ev) {
        if (ev->type == E_DESTROY) {
          order.push_back(std::to_string(xvt_vobj_get_data(win)));  // data still there
          // Called from all three handlers while top is already being destroyed. If it were not
          // ignored, it would start again at the top and deliver E_DESTROY twice or without end.
          xvt_vobj_destroy(top);  // re-entrant destroy is ignored
        }
        (void)w;
      });
    }
    xvt_vobj_destroy(top);
    // A second destroy finds a stale handle and does nothing; a repeated event would show as an
    // extra entry in order.
    xvt_vobj_destroy(top);
    EXPECT_EQ(xvt_vobj_get_data(pane), 0);
    // Invalidating a destroyed pane must not queue an update; the sync would deliver one if it had
    // been queued.
    xvt_dwin_invalidate_rect(pane, nullptr);
    xvtl_test_sync();
    EXPECT_EQ(CountEvents(pane, E_UPDATE), 0);
  });
  EXPECT_EQ(order, (std::vector<std::string>{"12", "11", "10"}));
}

TEST_F(Toolkit, DestroyingTheTaskWindowWaitsForTheHandlerThenTearsDownSilently) {
  std::vector<std::string> order;
  // Declared outside the setup function because the handlers use these handles after it has
  // returned, and the last check reads one when the application has ended.
  WINDOW top = NULL_WIN, pane = NULL_WIN;
  int rc = RunApp([&](WINDOW task) {
    gktest::KeepRunning();
    top = MakeTop(20);
    pane = MakePane(top, Rect(0, 0, 50, 50), 21);
    // Left running on purpose: ending the application has to stop it, and with "tick" appearing
    // once in order, it has not fired again after the destroy.
    xvt_timer_create(task, 10);  // never destroyed by the program
    OnEvent(task, [&](WINDOW t, EVENT* ev) {
      if (ev->type == E_TIMER) {
        order.push_back("tick");
        // For the task window, destroy is a request. The handler runs to its end with all windows
        // intact, and the teardown follows afterwards, so code after this call may still use them.
        xvt_vobj_destroy(t);
        order.push_back("handler goes on");
        EXPECT_EQ(xvt_vobj_get_data(top), 20);  // nothing is torn down yet
      } else if (ev->type == E_DESTROY) {
        order.push_back("task destroy");
        // The handler deletes what the windows stand for and destroys one
        // itself: neither that window nor any other hears of it.
        xvt_vobj_destroy(pane);
        EXPECT_EQ(xvt_vobj_get_type(pane), W_NONE);
        // During the teardown no new timer can be made; the refusal is 0, the same answer as for a
        // bad window.
        EXPECT_EQ(xvt_timer_create(t, 10), 0);
      }
    });
    // Unlike an ordinary destroy, which tells the children first, the end of the application tells
    // the task window alone. "child destroy" must therefore be missing from order.
    for (WINDOW w : {top, pane}) {
      OnEvent(w, [&](WINDOW, EVENT* ev) {
        if (ev->type == E_DESTROY) order.push_back("child destroy");
      });
    }
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"tick", "handler goes on", "task destroy"}));
  EXPECT_EQ(xvt_vobj_get_type(top), W_NONE);
}

// A close request from the window manager is passed on as E_CLOSE and leaves the window standing;
// whether to end is the program's decision. While a modal dialog is open, the request does not
// even reach the handler.
TEST_F(Toolkit, ClosingTheMainWindowIsAnEventNotAnEnd) {
  int closes = 0, blocked_closes = -1;
  WINDOW top = NULL_WIN;
  // Declared before RunApp because it has to live on after the setup function has returned. Its
  // first step waits while top is NULL_WIN, so it cannot close the window during the blocked
  // attempt.
  Script script({
      [&] { return top != NULL_WIN && xvtl_test_close(top); },
      [&] {
        if (closes == 0) return false;
        EXPECT_NE(xvt_vobj_get_type(top), W_NONE);  // still there
        xvt_vobj_destroy(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW));
        return true;
      },
  });
  RunApp([&](WINDOW) {
    gktest::KeepRunning();
    WINDOW t = MakeTop(30);
    xvt_vobj_set_visible(t, TRUE);
    OnEvent(t, [&](WINDOW, EVENT* ev) {
      if (ev->type == E_CLOSE) ++closes;
    });
    OpenDialog(17, [&](WINDOW d) {
      xvtl_test_close(t);  // blocked while the dialog is modal
      xvtl_test_sync();
      // Noted after a sync, so that a close event that was merely queued would be counted as well.
      blocked_closes = closes;
      xvt_vobj_destroy(d);
    });
    top = t;  // from now on the script closes the main window
  });
  EXPECT_EQ(blocked_closes, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(script.Done());
}

// ---- G9, G10: geometry, sizes, updates ----------------------------------------

TEST_F(Toolkit, ChildRectanglesAreInParentCoordinatesAndSizeChangesSendESize) {
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(40);
    RCT client = Rect(200, 150, 700, 450);
    // For a document window the rectangle means the client area, without frame or menu bar: 200 to
    // 700 and 150 to 450 give a client size of 500 by 300, and the outer rectangle reads back the
    // same numbers.
    xvt_vobj_move(top, &client);
    RCT r;
    xvt_vobj_get_outer_rect(top, &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 150);
    EXPECT_EQ(r.right, 700);
    EXPECT_EQ(r.bottom, 450);
    xvt_vobj_get_client_rect(top, &r);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 300);
    // Read without a sync in between: the size event has been delivered by the time the move
    // returns.
    const gktest::Rec* sz = LastEvent(top, E_SIZE);
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(sz->ev.v.size.width, 500);
    EXPECT_EQ(sz->ev.v.size.height, 300);

    WINDOW pane = MakePane(top, Rect(10, 20, 110, 70), 41);
    xvt_vobj_get_outer_rect(pane, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 70);
    // Counted from here, since creating the pane may already have sent a size event.
    int sizes = CountEvents(pane, E_SIZE);
    RCT moved = Rect(30, 40, 130, 90);  // same size: no E_SIZE
    xvt_vobj_move(pane, &moved);
    EXPECT_EQ(CountEvents(pane, E_SIZE), sizes);
    // The position stays and the size grows from 100 by 50 to 200 by 100, which gives one more
    // E_SIZE. The client rectangle shows the size from 0,0, the outer one the place in the parent.
    RCT bigger = Rect(30, 40, 230, 140);
    xvt_vobj_move(pane, &bigger);
    EXPECT_EQ(CountEvents(pane, E_SIZE), sizes + 1);
    xvt_vobj_get_client_rect(pane, &r);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 100);
    xvt_vobj_get_outer_rect(pane, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);

    OpenDialog(17, [&](WINDOW d) {
      RCT c, o;
      xvt_vobj_get_client_rect(d, &c);
      // Keeps the dialog's own client size and changes its place alone. As with a document window,
      // the position read back is that of the client area and not of the frame around it.
      RCT at = Rect(300, 200, 300 + c.right, 200 + c.bottom);
      xvt_vobj_move(d, &at);
      xvt_vobj_get_outer_rect(d, &o);
      EXPECT_EQ(o.left, 300);
      EXPECT_EQ(o.top, 200);
      xvt_vobj_destroy(d);
    });
  });
}

// Two invalidations before the loop runs are merged into one update. Code may therefore invalidate
// freely after each change without painting several times, but must not expect the new picture on
// return.
TEST_F(Toolkit, InvalidateGivesOneLaterUpdate) {
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(50);
    xvt_vobj_set_visible(top, TRUE);
    WINDOW pane = MakePane(top, Rect(0, 0, 100, 100), 51);
    // Showing the windows causes updates of its own; they are delivered here, before counting
    // begins.
    xvtl_test_sync();
    int before = CountEvents(pane, E_UPDATE);
    RCT strip = Rect(10, 10, 20, 20);
    xvt_dwin_invalidate_rect(pane, &strip);
    xvt_dwin_invalidate_rect(pane, nullptr);
    EXPECT_EQ(CountEvents(pane, E_UPDATE), before);  // never synchronous
    xvtl_test_sync();
    EXPECT_EQ(CountEvents(pane, E_UPDATE), before + 1);
  });
}

// The log holds the rectangle of each call as it was made, before updates are merged, so it can
// show what a pane asked for even when one update covers it all. No sync is needed before reading
// it.
TEST_F(Toolkit, InvalidationsAreLoggedInMemory) {
  if (std::string(xvtl_test_backend()) != "memory") GTEST_SKIP() << "the drawing log is the memory back end's";
  std::vector<RCT> logged;
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(55);
    xvt_vobj_set_visible(top, TRUE);
    WINDOW pane = MakePane(top, Rect(0, 0, 100, 60), 56);
    xvtl_test_sync();
    // Drops what creation and the first update left in the log, so that the two calls below are
    // the pane's only invalidations in it.
    xvtl_test_draw_reset();
    RCT strip = Rect(10, 20, 90, 30);
    xvt_dwin_invalidate_rect(pane, &strip);
    xvt_dwin_invalidate_rect(pane, nullptr);
    for (int i = 0; i < xvtl_test_draw_count(); ++i) {
      XVTL_DRAW_OP op;
      ASSERT_TRUE(xvtl_test_draw_op(i, &op));
      if (op.op == XVTL_OP_INVALIDATE && op.win == pane) logged.push_back(op.rct);
    }
  });
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].left, 10);
  EXPECT_EQ(logged[0].top, 20);
  EXPECT_EQ(logged[0].right, 90);
  EXPECT_EQ(logged[0].bottom, 30);
  EXPECT_EQ(logged[1].right, 100);  // NULL: the client rectangle
  EXPECT_EQ(logged[1].bottom, 60);
}

// While a handles its update, its drawing is limited to the invalid strip, but drawing into b from
// the same handler is not. A clip kept for all windows would leave most of b white.
TEST_F(Toolkit, ARepaintClipsOnlyTheWindowBeingUpdated) {
  const COLOR kRed = XVT_MAKE_COLOR(255, 0, 0), kBlue = XVT_MAKE_COLOR(0, 0, 255);
  uint32_t a_in = 0, a_out = 0, b_corner = 0, b_far = 0;
  RunApp([&](WINDOW) {
    WINDOW top = ShownTop(57);
    WINDOW a = MakePane(top, Rect(0, 0, 100, 60), 58);
    WINDOW b = MakePane(top, Rect(120, 0, 220, 60), 59);
    xvtl_test_sync();
    xvt_dwin_clear(a, COLOR_WHITE);
    xvt_dwin_clear(b, COLOR_WHITE);
    xvtl_test_sync();
    // Off during the first updates, as these cover the whole pane and would paint it red entirely.
    bool painting = false;
    OnEvent(a, [&](WINDOW w, EVENT* ev) {
      if (ev->type != E_UPDATE || !painting) return;
      xvt_dwin_clear(w, kRed);  // clipped to the strip
      xvt_dwin_clear(b, kBlue);  // another window: all of it
    });
    painting = true;
    RCT strip = Rect(10, 10, 30, 30);
    xvt_dwin_invalidate_rect(a, &strip);
    xvtl_test_sync();
    // Switched off before the pictures are taken, so that an update caused by capturing cannot
    // paint again.
    painting = false;
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    ASSERT_TRUE(xvtl_test_capture(a, &w, &h, &px));
    // Column 20, row 20 lies within the strip 10 to 30, and column 80, row 50 outside it. Pixels
    // are stored row by row, and the mask removes the byte above red, green and blue.
    a_in = px[20 * w + 20] & 0xFFFFFF;
    a_out = px[50 * w + 80] & 0xFFFFFF;
    xvtl_test_free(px);
    ASSERT_TRUE(xvtl_test_capture(b, &w, &h, &px));
    // The first and last pixel of b, opposite corners, stand for the whole pane.
    b_corner = px[0] & 0xFFFFFF;
    b_far = px[(h - 1) * w + w - 1] & 0xFFFFFF;
    xvtl_test_free(px);
  });
  EXPECT_EQ(a_in, 0xFF0000u);
  EXPECT_EQ(a_out, 0xFFFFFFu);
  EXPECT_EQ(b_corner, 0x0000FFu);
  EXPECT_EQ(b_far, 0x0000FFu);
}

// The pane is created with an event mask of 0, yet the double click must reach its handler, with
// the position in the pane's own coordinates: 30,40 and not 50,60 as seen from the parent.
TEST_F(Toolkit, EveryPaneHearsDoubleClicksWhateverItsMask) {
  const gktest::Rec* got = nullptr;
  WINDOW pane = NULL_WIN;
  RunApp([&](WINDOW) {
    WINDOW top = ShownTop(61);
    RCT r = Rect(20, 20, 220, 120);
    pane = xvt_win_create(W_NO_BORDER, &r, "", 0, top, 0, 0, RecordingHandler, 62);  // mask 0
    xvtl_test_sync();
    EXPECT_TRUE(xvtl_test_double_click(pane, 30, 40));
    xvtl_test_sync();
    got = LastEvent(pane, E_MOUSE_DBL);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ev.v.mouse.where.h, 30);
    EXPECT_EQ(got->ev.v.mouse.where.v, 40);
  });
}

// Runs with and without a menu bar and expects the same picture, 300 by 200. If the bar were
// included, the height would grow and the first pixel would not be the green of the client area.
TEST_F(Toolkit, ADocumentWindowIsCapturedAsItsClientArea) {
  for (int menu : {1031, 0}) {
    SCOPED_TRACE(menu);
    int w = 0, h = 0;
    uint32_t corner = 0;
    RunApp([&](WINDOW) {
      WINDOW top = MakeTop(63, menu);
      RCT r = Rect(200, 150, 500, 350);
      xvt_vobj_move(top, &r);
      xvt_vobj_set_visible(top, TRUE);
      xvtl_test_sync();
      xvt_dwin_clear(top, XVT_MAKE_COLOR(0, 128, 0));
      uint32_t* px = nullptr;
      ASSERT_TRUE(xvtl_test_capture(top, &w, &h, &px));
      corner = px[0] & 0xFFFFFF;  // no menu bar above the client area
      xvtl_test_free(px);
    });
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(corner, 0x008000u);
  }
}

// ---- G11: busy cursor --------------------------------------------------------

TEST_F(Toolkit, TheBusyCursorDropsByItselfWhenTheLoopIsIdle) {
  // The program sets the cursor and does not reset it; it drops when the loop has nothing left to
  // do. The flags start with the values that fail, so a script step that did not run is noticed.
  bool during = false, after = true;
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(60);
    xvt_vobj_set_visible(top, TRUE);
    xvt_scr_set_busy_cursor();
    during = xvtl_test_is_busy();
    Script script({[&] {
      after = xvtl_test_is_busy();
      xvt_vobj_destroy(xvtl_test_top_modal());
      return true;
    }});
    OpenDialog(17, nullptr);
  });
  EXPECT_TRUE(during);
  EXPECT_FALSE(after);
}

// ---- G12: text and metrics ----------------------------------------------------

TEST_F(Toolkit, TextIsDrawnAtItsBaselineInAProportionalFontThatFitsTheLabels) {
  // Draws "XXXX" and finds the box around its dark pixels, then compares that box with the
  // reported metrics. Layouts are computed from these metrics, so a difference would cut text off
  // or let it overlap.
  int leading = -1, ascent = 0, descent = 0;
  // The limits start inside out, so the first dark pixel sets all four. If nothing is drawn,
  // ink_right stays -1 and fails its lower bound.
  int ink_top = 1000, ink_bottom = -1, ink_left = 1000, ink_right = -1;
  int cw = 0, label = 0, narrow = 0;
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(70, 0);
    xvt_vobj_set_visible(top, TRUE);
    WINDOW pane = MakePane(top, Rect(0, 0, 200, 60), 71);
    xvt_dwin_get_font_metrics(pane, &leading, &ascent, &descent);
    cw = xvt_dwin_get_text_width(pane, "XXXX", 4) / 4;
    label = xvt_dwin_get_text_width(pane, "Last UPS Self Test:", -1);
    narrow = xvt_dwin_get_text_width(pane, "iiii", -1);
    // With a count of 4 just the first four characters are measured, and -1 means the whole
    // string. The remainder restores what the division by 4 cut off: a width of 30 gives cw 7, and
    // 28 + 2 is 30 again.
    EXPECT_EQ(xvt_dwin_get_text_width(pane, "XXXX and more", 4), cw * 4 + xvt_dwin_get_text_width(pane, "XXXX", 4) % 4);
    xvtl_test_sync();
    DRAW_CTOOLS t;
    xvt_dwin_get_draw_ctools(pane, &t);
    t.fore_color = COLOR_BLACK;
    // Without a background the text leaves the white of the clear, so that the dark pixels are
    // glyphs alone.
    t.opaque_text = FALSE;
    xvt_dwin_set_draw_ctools(pane, &t);
    xvt_dwin_clear(pane, COLOR_WHITE);
    // 20 is the left edge and 40 the baseline, not the top: the letters stand above row 40.
    xvt_dwin_draw_text(pane, 20, 40, "XXXX", -1);
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    ASSERT_TRUE(xvtl_test_capture(pane, &w, &h, &px));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = px[y * w + x];
        if ((p & 0xFF) < 0x80) {
          ink_top = std::min(ink_top, y);
          ink_bottom = std::max(ink_bottom, y);
          ink_left = std::min(ink_left, x);
          ink_right = std::max(ink_right, x);
        }
      }
    xvtl_test_free(px);
  });
  EXPECT_EQ(leading, 0);
  EXPECT_GT(ascent, 6);
  EXPECT_GT(descent, 0);
  EXPECT_LT(ink_bottom, 40);              // nothing below the baseline for "X"
  EXPECT_GE(ink_top, 40 - ascent);        // and nothing above the ascent
  EXPECT_GE(ink_left, 20);
  EXPECT_LE(ink_right, 20 + cw * 4);
  EXPECT_GE(ink_right, 20 + cw * 3);      // the measured width is the drawn one
  EXPECT_LT(narrow, cw * 4);              // proportional
  EXPECT_LE(label, 15 * cw);              // a 19-character label fits 15 cells
}

// ---- Drawing ----------------------------------------------------------------------

uint32_t At(const uint32_t* px, int w, int x, int y) { return px[y * w + x] & 0xFFFFFF; }

// Draws one rectangle without and one with an outline, and looks at the pixels on both sides of
// the edges. Neighbouring panes and bars share edges, so one pixel too many would paint over the
// next one.
TEST_F(Toolkit, RectanglesFillWithTheBrushAndOutlineWithThePen) {
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(80, 0);
    xvt_vobj_set_visible(top, TRUE);
    WINDOW pane = MakePane(top, Rect(0, 0, 100, 80), 81);
    xvtl_test_sync();
    xvt_dwin_clear(pane, XVT_MAKE_COLOR(204, 204, 204));
    DRAW_CTOOLS t;
    xvt_dwin_get_draw_ctools(pane, &t);
    t.brush.pat = PAT_SOLID;
    t.brush.color = XVT_MAKE_COLOR(0, 255, 0);
    t.pen.pat = PAT_SOLID;
    t.pen.color = XVT_MAKE_COLOR(255, 0, 0);
    // Width 0 means no outline at all, not the thinnest line: the corner pixel at 10,10 must be
    // green, although the pen is solid and red.
    t.pen.width = 0;
    xvt_dwin_set_draw_ctools(pane, &t);
    RCT fill = Rect(10, 10, 30, 20);
    xvt_dwin_draw_rect(pane, &fill);
    t.pen.width = 1;
    // The low three bytes give pure blue; the byte above them must not change what is drawn.
    t.brush.color = 0x0A0000FFu;  // the standard-colour byte is ignored
    // Changing t has no effect by itself; the pane uses the tools last set, so they are set again
    // before the second rectangle.
    xvt_dwin_set_draw_ctools(pane, &t);
    RCT framed = Rect(40, 10, 60, 30);
    xvt_dwin_draw_rect(pane, &framed);
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    ASSERT_TRUE(xvtl_test_capture(pane, &w, &h, &px));
    EXPECT_EQ(At(px, w, 10, 10), 0x00FF00u);
    EXPECT_EQ(At(px, w, 29, 19), 0x00FF00u);
    EXPECT_EQ(At(px, w, 30, 19), 0xCCCCCCu);  // right and bottom are exclusive
    EXPECT_EQ(At(px, w, 29, 20), 0xCCCCCCu);
    EXPECT_EQ(At(px, w, 40, 10), 0xFF0000u);  // outline inside the rectangle
    EXPECT_EQ(At(px, w, 59, 29), 0xFF0000u);
    EXPECT_EQ(At(px, w, 50, 20), 0x0000FFu);
    xvtl_test_free(px);
  });
}

// A line covers its start but not its end: from 10 to 30 it paints columns 10 to 29. Round or
// projecting ends would darken column 9 or 30, which the table checks.
TEST_F(Toolkit, LinesHaveButtCapsAndThePenWidth) {
  RunApp([&](WINDOW) {
    WINDOW top = MakeTop(90, 0);
    xvt_vobj_set_visible(top, TRUE);
    WINDOW pane = MakePane(top, Rect(0, 0, 100, 80), 91);
    xvtl_test_sync();
    xvt_dwin_clear(pane, COLOR_WHITE);
    DRAW_CTOOLS t;
    xvt_dwin_get_draw_ctools(pane, &t);
    t.pen.pat = PAT_SOLID;
    t.pen.color = COLOR_BLACK;
    t.pen.width = 2;
    xvt_dwin_set_draw_ctools(pane, &t);
    PNT a = {20, 10}, b = {20, 30};  // v, h: horizontal at v = 20
    xvt_dwin_draw_set_pos(pane, a);
    xvt_dwin_draw_line(pane, b);
    // Width 2 paints columns 49 and 50, the one before the coordinate and the coordinate itself,
    // and rows 40 to 59.
    PNT c = {40, 50}, d = {60, 50};  // vertical at h = 50
    xvt_dwin_draw_set_pos(pane, c);
    xvt_dwin_draw_line(pane, d);
    t.pen.width = 1;
    xvt_dwin_set_draw_ctools(pane, &t);
    // With width 1 just row 70 is painted, in columns 10 to 19; rows 69 and 71 stay white.
    PNT e = {70, 10}, f = {70, 20};
    xvt_dwin_draw_set_pos(pane, e);
    xvt_dwin_draw_line(pane, f);
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    ASSERT_TRUE(xvtl_test_capture(pane, &w, &h, &px));
    struct P {
      int x, y;
      uint32_t c;
    };
    const P want[] = {
        {10, 19, 0}, {10, 20, 0}, {29, 20, 0}, {30, 20, 0xFFFFFF}, {9, 20, 0xFFFFFF},
        {10, 18, 0xFFFFFF}, {10, 21, 0xFFFFFF},                                  // width 2: v-1, v
        {49, 40, 0}, {50, 59, 0}, {50, 60, 0xFFFFFF}, {48, 45, 0xFFFFFF}, {51, 45, 0xFFFFFF},
        {10, 70, 0}, {19, 70, 0}, {20, 70, 0xFFFFFF}, {10, 69, 0xFFFFFF}, {10, 71, 0xFFFFFF},
    };
    for (const P& p : want) EXPECT_EQ(At(px, w, p.x, p.y), p.c) << p.x << "," << p.y;
    xvtl_test_free(px);
  });
}

// The outer pane is cleared after the inner one, so without clipping its yellow would cover the
// blue. Panes can thus be repainted in any order.
TEST_F(Toolkit, ParentsDoNotPaintOverTheirChildPanes) {
  RunApp([&](WINDOW) {
    WINDOW top = ShownTop(100);
    WINDOW outer = MakePane(top, Rect(10, 10, 210, 110), 101);
    WINDOW inner = MakePane(outer, Rect(20, 20, 60, 60), 102);
    xvtl_test_sync();
    xvt_dwin_clear(inner, XVT_MAKE_COLOR(0, 0, 255));
    xvt_dwin_clear(outer, XVT_MAKE_COLOR(255, 255, 0));
    int w = 0, h = 0;
    uint32_t* px = nullptr;
    xvtl_test_capture_png(top, gktest::ScreenshotPath("parent_child").c_str());
    ASSERT_TRUE(xvtl_test_capture(outer, &w, &h, &px));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // The inner pane takes up 20 to 59 in both directions: 30,30 and its last pixel 59,59 stay
    // blue, while 5,5 and 70,70 belong to the outer pane and are yellow.
    EXPECT_EQ(At(px, w, 5, 5), 0xFFFF00u);
    EXPECT_EQ(At(px, w, 30, 30), 0x0000FFu);
    EXPECT_EQ(At(px, w, 59, 59), 0x0000FFu);
    EXPECT_EQ(At(px, w, 70, 70), 0xFFFF00u);
    xvtl_test_free(px);
  });
}

// ---- G13: menus by tag ------------------------------------------------------------

TEST_F(Toolkit, MenuEntriesAreAddressedByTagOnTheWindowThatOwnsTheBar) {
  // A command arrives at the window that owns the menu bar and not at the task window. Tags
  // missing from the two expected entries matter too: the disabled 1036 was tried and must not
  // appear.
  std::vector<int> commands;
  RunApp([&](WINDOW task) {
    WINDOW top = MakeTop(110);
    xvt_vobj_set_visible(top, TRUE);
    OnEvent(top, [&](WINDOW, EVENT* ev) {
      if (ev->type == E_COMMAND) commands.push_back(ev->v.cmd.tag);
    });
    EXPECT_TRUE(xvtl_test_menu_enabled(top, 1036));
    xvt_menu_set_item_enabled(top, 1036, FALSE);
    // The new title is given while the entry is disabled; its tag stays the same, so the program
    // goes on using 1036 whatever the entry is called.
    xvt_menu_set_item_title(top, 1036, "Cancel Server Shutdown");
    xvt_menu_set_item_enabled(top, 4242, FALSE);  // unknown tags are ignored
    xvt_menu_update(top);
    EXPECT_FALSE(xvtl_test_menu_enabled(top, 1036));
    char buf[64];
    EXPECT_TRUE(xvtl_test_menu_title(top, 1036, buf, sizeof buf));
    EXPECT_STREQ(buf, "Cancel Server Shutdown");
    EXPECT_FALSE(xvtl_test_command(top, 1036));  // disabled: the user cannot choose it
    EXPECT_TRUE(xvtl_test_command(top, 1054));
    EXPECT_TRUE(xvtl_test_command(top, 32009));
    // An unknown tag reads as disabled. Changing it before had no effect on other entries, as the
    // commands above still worked.
    EXPECT_FALSE(xvtl_test_menu_enabled(top, 4242));
    EXPECT_EQ(CountEvents(task, E_COMMAND), 0);
  });
  EXPECT_EQ(commands, (std::vector<int>{1054, 32009}));
}

// ---- G14: NULL_WIN everywhere -----------------------------------------------------

TEST_F(Toolkit, NullAndStaleHandlesAreHarmlessEverywhere) {
  // Callers may keep a handle after its window is gone, so every call has to accept it. Calls
  // without a check are here to show that they return; those with one fix the neutral answer: 0,
  // FALSE, NULL_WIN, -1 or an empty text.
  RunApp([&](WINDOW) {
    WINDOW stale = MakePane(MakeTop(120), Rect(0, 0, 10, 10), 121);
    xvt_vobj_destroy(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW));  // refused
    EXPECT_NE(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), 0);
    // The parent was created inside another call and its handle not kept, so it is found again by
    // its data value 120. Destroying it makes the pane's handle stale without destroying the pane
    // directly.
    WINDOW parent_of_stale = NULL_WIN;
    for (const auto& r : Events()) {
      if (r.ev.type == E_CREATE && r.data == 120) parent_of_stale = r.win;
    }
    xvt_vobj_destroy(parent_of_stale);
    // Three ways to be invalid: no window, a window that existed, and a number that was not given
    // out in this test.
    for (WINDOW w : {NULL_WIN, stale, static_cast<WINDOW>(987654)}) {
      // Filled with numbers other than 0, so that the check of r.right shows that the call cleared
      // the rectangle and did not just leave it alone.
      RCT r = Rect(1, 2, 3, 4);
      char buf[8] = "x";
      PNT p = {1, 1};
      DRAW_CTOOLS t;
      WINDOW arr[2] = {w, w};
      EXPECT_EQ(xvt_vobj_get_data(w), 0);
      xvt_vobj_set_data(w, 5);
      xvt_vobj_set_enabled(w, TRUE);
      xvt_vobj_set_visible(w, TRUE);
      xvt_vobj_move(w, &r);
      xvt_vobj_get_client_rect(w, &r);
      EXPECT_EQ(r.right, 0);
      xvt_vobj_get_outer_rect(w, &r);
      EXPECT_EQ(xvt_vobj_get_title(w, buf, sizeof buf), nullptr);
      // The buffer held "x" before; a failed call returns null but still empties the text, so a
      // caller that ignores the result does not show old characters.
      EXPECT_STREQ(buf, "");
      xvt_vobj_set_title(w, "t");
      xvt_vobj_destroy(w);
      EXPECT_EQ(xvt_vobj_get_type(w), W_NONE);
      EXPECT_EQ(xvt_win_get_ctl(w, 1), NULL_WIN);
      xvt_ctl_set_text_sel(w, 0, 1);
      EXPECT_FALSE(xvt_ctl_is_checked(w));
      xvt_ctl_set_checked(w, TRUE);
      xvt_ctl_check_radio_button(w, arr, 2);
      EXPECT_FALSE(xvt_list_add(w, -1, "a"));
      EXPECT_FALSE(xvt_list_rem(w, 0));
      EXPECT_FALSE(xvt_list_clear(w));
      EXPECT_EQ(xvt_list_count_all(w), 0);
      EXPECT_FALSE(xvt_list_get_first_sel(w, buf, sizeof buf));
      EXPECT_EQ(xvt_list_get_sel_index(w), -1);
      EXPECT_FALSE(xvt_list_set_sel(w, 0, TRUE));
      xvt_menu_set_item_enabled(w, 1033, TRUE);
      xvt_menu_set_item_title(w, 1033, "x");
      xvt_menu_update(w);
      EXPECT_EQ(xvt_timer_create(w, 10), 0);
      xvt_scr_set_focus_vobj(w);
      xvt_dwin_clear(w, 0);
      xvt_dwin_get_draw_ctools(w, &t);
      xvt_dwin_set_draw_ctools(w, &t);
      xvt_dwin_invalidate_rect(w, nullptr);
      xvt_dwin_draw_set_pos(w, p);
      xvt_dwin_draw_line(w, p);
      xvt_dwin_draw_rect(w, &r);
      xvt_dwin_draw_text(w, 0, 0, "t", -1);
      // All three start at 1 for the same reason: the ascent must come back as 0 and not keep what
      // the caller had in it.
      int l = 1, a = 1, d = 1;
      xvt_dwin_get_font_metrics(w, &l, &a, &d);
      EXPECT_EQ(a, 0);
      EXPECT_FALSE(xvtl_test_click(w));
    }
    // 0 is what a failed creation returns, so destroying it must be allowed without a check first;
    // a negative id is treated alike.
    xvt_timer_destroy(0);
    xvt_timer_destroy(-5);
    xvt_vobj_set_attr(NULL_WIN, ATTR_APP_OPTION, 0);
  });
}

// The size is fixed for both back ends, so the private X server has to run with a screen of 1280
// by 1024, or this test fails. Screen window and task window answer the same width, so a dialog
// can be centred by either.
TEST_F(Toolkit, ScreenAndTaskWindowAnswerTheScreenSize) {
  RunApp([&](WINDOW task) {
    EXPECT_EQ(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW), task);
    long sw = xvt_vobj_get_attr(task, ATTR_SCREEN_WIDTH);
    long sh = xvt_vobj_get_attr(task, ATTR_SCREEN_HEIGHT);
    EXPECT_EQ(sw, 1280);
    EXPECT_EQ(sh, 1024);
    RCT r;
    xvt_vobj_get_client_rect(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), &r);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);
    xvt_vobj_get_outer_rect(task, &r);
    EXPECT_EQ(r.right, sw);
  });
}

}  // namespace
