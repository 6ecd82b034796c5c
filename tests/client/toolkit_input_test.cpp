// The toolkit's contract for the user's keyboard and focus, and for what
// fields and lists show after the program changes them. The same tests run
// on the in-memory back end and on the Motif back end, where keys are real
// ones sent through XTest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/toolkit_support.h"

namespace {

using gktest::OnEvent;
using gktest::OpenDialog;
using gktest::RunApp;
using gktest::Script;

// A fatal failure in SetUp makes googletest skip the test body, so no test tries to open windows
// without a display.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  }
};

// An E_CONTROL as a short text: "id", "id dbl", "id +focus", "id -focus".
std::string Describe(const EVENT& ev) {
  std::string s = std::to_string(ev.v.ctl.id);
  WIN_TYPE t = ev.v.ctl.ci.type;
  // The members of ci.v share storage, so the control's type decides which one may be read. Typing
  // in field 4 gives "4", entering it "4 +focus", and a double click in list 9 "9 dbl".
  if ((t == WC_EDIT || t == WC_LISTEDIT) && ev.v.ctl.ci.v.edit.focus_change)
    s += ev.v.ctl.ci.v.edit.active ? " +focus" : " -focus";
  if ((t == WC_LBOX || t == WC_LISTBUTTON) && ev.v.ctl.ci.v.lbox.dbl_click) s += " dbl";
  return s;
}

using Steps = std::vector<std::function<bool()>>;

// Opens the sample dialog; prepare runs at its E_CREATE (shown), then the
// steps run from the loop, and the dialog is closed after them. Answers the
// control events the dialog received while the steps ran.
std::vector<std::string> WithSample(std::function<void(WINDOW dlg)> prepare,
                                    std::function<Steps(WINDOW& dlg)> make_steps) {
  std::vector<std::string> got;
  bool recording = false;
  RunApp([&](WINDOW) {
    WINDOW dlg = NULL_WIN;
    // The steps are built while dlg is still NULL_WIN. They must hold it by reference and read it
    // only when they run, after the creation callback has stored the real handle.
    Steps steps = make_steps(dlg);
    // Recording starts with the first step, so events caused by creating the dialog or by prepare
    // are left out of the result.
    steps.insert(steps.begin(), [&] {
      recording = true;
      return true;
    });
    // Recording stops before the dialog is destroyed, which keeps events caused by the closing out
    // of the result too.
    steps.push_back([&] {
      recording = false;
      xvt_vobj_destroy(dlg);
      return true;
    });
    Script script(steps);
    OpenDialog(gktest::kSampleRid, [&](WINDOW d) {
      dlg = d;
      OnEvent(d, [&](WINDOW, EVENT* ev) {
        if (ev->type == E_CONTROL && recording) got.push_back(Describe(*ev));
      });
      if (prepare) prepare(d);
    });
    // Catches a dialog that closed before the last step ran, where the list of events would be cut
    // short.
    EXPECT_TRUE(script.Done());
  });
  return got;
}

WINDOW Ctl(WINDOW dlg, int id) { return xvt_win_get_ctl(dlg, id); }

// ---- Message boxes: Return, Escape, the window manager's close -------------

TEST_F(Input, KeysAndTheCloseOnAQuestionGiveTheDefaultOrNoAnswer) {
  struct Case {
    const char* name;
    std::vector<const char*> buttons;
    std::vector<std::string> actions;  // "return", "escape", "tab", "close", "click N"
    int answer;                        // what the question answered
  };
  // Return answers with button 0 even after Tab has moved the focus, as in "revert: Return on
  // Cancel", which gives 0 and not 2. Escape and the close leave the question open, so those cases
  // end with a click, and that click decides the answer: "erase: close" goes through close and
  // escape and then gets 1 from "click 1".
  const Case cases[] = {
      {"erase: Escape", {"Cancel", "Erase"}, {"escape", "click 0"}, 0},
      {"erase: Escape, then Erase chosen", {"Cancel", "Erase"}, {"escape", "click 1"}, 1},
      {"erase: Return", {"Cancel", "Erase"}, {"return"}, 0},
      {"erase: Return on Erase", {"Cancel", "Erase"}, {"tab", "return"}, 0},
      {"erase: close", {"Cancel", "Erase"}, {"close", "escape", "click 1"}, 1},
      {"revert: Escape", {"This One", "All", "Cancel"}, {"escape", "click 2"}, 2},
      {"revert: Return", {"This One", "All", "Cancel"}, {"return"}, 0},
      {"revert: Return on All", {"This One", "All", "Cancel"}, {"tab", "return"}, 0},
      {"revert: Return on Cancel", {"This One", "All", "Cancel"}, {"tab", "tab", "return"}, 0},
      {"revert: close", {"This One", "All", "Cancel"}, {"close", "click 1"}, 1},
      {"one button: Escape", {"Quit"}, {"escape", "click 0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No button has the number -1, so a question that was never answered can't pass for one
    // answered with button 0.
    int answer = -1;
    std::vector<std::string> labels;
    // Googletest allows one capture of stderr at a time, so each round of the loop must fetch its
    // text before the next begins. The text is expected to be empty: the toolkit may not complain
    // about any of these actions.
    testing::internal::CaptureStderr();
    RunApp([&](WINDOW) {
      WINDOW box = NULL_WIN;
      Steps steps = {[&] {
        box = xvtl_test_top_note();
        if (!box) return false;
        char buf[32];
        // The helper returns false for the first index past the last button, which ends the loop.
        // The labels have to be read here, while the box is open.
        for (int i = 0; xvtl_test_note_button(box, i, buf, sizeof buf); ++i) labels.push_back(buf);
        return true;
      }};
      for (const std::string& a : c.actions) {
        // The action is copied because the step runs after this loop has ended. The box is held by
        // reference, since the first step fills it in later.
        steps.push_back([&, a] {
          // Every action before the last finds the question still open.
          EXPECT_EQ(xvtl_test_top_note(), box) << "before " << a;
          if (a == "return") return xvtl_test_key(box, XVTL_KEY_RETURN) != FALSE;
          if (a == "escape") return xvtl_test_key(box, XVTL_KEY_ESCAPE) != FALSE;
          if (a == "tab") return xvtl_test_key(box, XVTL_KEY_TAB) != FALSE;
          if (a == "close") return xvtl_test_close(box) != FALSE;
          // What remains is "click N", and substr(6) drops the word and its space, so "click 1"
          // answers with button 1.
          return xvtl_test_answer(box, std::stoi(a.substr(6))) != FALSE;
        });
      }
      Script script(steps);
      // Unused places stay null, so a question with two buttons passes null as its third label.
      const char* b[3] = {nullptr, nullptr, nullptr};
      for (size_t i = 0; i < c.buttons.size(); ++i) b[i] = c.buttons[i];
      // The call returns only after a step has answered the box, so the script must be ready
      // before it.
      answer = xvt_dm_post_ask(b[0], b[1], b[2], "This will erase the entire %s.", "event log");
      EXPECT_TRUE(script.Done());
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(labels, std::vector<std::string>(c.buttons.begin(), c.buttons.end()));
    EXPECT_EQ(err, "");
  }
}

TEST_F(Input, ANoteIsAnsweredByReturnEscapeAndTheClose) {
  for (const char* how : {"return", "escape", "close"}) {
    SCOPED_TRACE(how);
    bool answered = false;
    std::string label;
    RunApp([&](WINDOW) {
      Script script({[&] {
        WINDOW box = xvtl_test_top_note();
        if (!box) return false;
        char buf[16], past[16];
        EXPECT_TRUE(xvtl_test_note_button(box, 0, buf, sizeof buf));
        // Index 1 must fail, which proves that the note has a single button.
        EXPECT_FALSE(xvtl_test_note_button(box, 1, past, sizeof past));
        label = buf;
        // Comparing the char pointer itself with a literal would compare addresses, so the name is
        // turned into a string first.
        std::string h = how;
        if (h == "close") return xvtl_test_close(box) != FALSE;
        return xvtl_test_key(box, h == "return" ? XVTL_KEY_RETURN : XVTL_KEY_ESCAPE) != FALSE;
      }});
      xvt_dm_post_error("Port [%s] Is Not Configured Properly", "/dev/ttyUSB0");
      // Both halves matter: the step must have run, and no note may be left on the screen.
      answered = script.Done() && xvtl_test_top_note() == NULL_WIN;
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(label, "OK");
  }
}

// ---- Dialogs: Return, Escape and Tab ---------------------------------------

TEST_F(Input, ReturnPressesTheDefaultButtonEscapeTheCancelButton) {
  using namespace gktest;
  struct Case {
    const char* name;
    int focus;       // control given the focus by the user first (0: none)
    XVTL_KEY key;
    bool list_row;   // the list has a selected row
    int disabled;    // control disabled before the key (0: none)
    std::vector<std::string> want;
  };
  // Return reaches control 1 from the field, the check box, the combo and even from Cancel. The
  // list is the exception: with a row selected it turns Return into a double click on itself ("9
  // dbl"), and without one the key does nothing. A disabled OK or Cancel gets no event, and no
  // other button takes its place.
  const Case cases[] = {
      {"Return in a field", kSampleEdit, XVTL_KEY_RETURN, false, 0, {"1"}},
      {"Return on another push button", kSamplePush, XVTL_KEY_RETURN, false, 0, {"1"}},
      {"Return on a check box", kSampleCheck, XVTL_KEY_RETURN, false, 0, {"1"}},
      {"Return on Cancel", 2, XVTL_KEY_RETURN, false, 0, {"1"}},
      {"Return in a list with a selection", kSampleList, XVTL_KEY_RETURN, true, 0, {"9 dbl"}},
      {"Return in a list without one", kSampleList, XVTL_KEY_RETURN, false, 0, {}},
      {"Return in the editable combo", kSampleCombo, XVTL_KEY_RETURN, false, 0, {"1"}},
      {"Return with OK disabled", kSampleEdit, XVTL_KEY_RETURN, false, 1, {}},
      {"Escape in a field", kSampleEdit, XVTL_KEY_ESCAPE, false, 0, {"2"}},
      {"Escape on OK", 1, XVTL_KEY_ESCAPE, false, 0, {"2"}},
      {"Escape with Cancel disabled", kSampleEdit, XVTL_KEY_ESCAPE, false, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = WithSample(
        [&](WINDOW dlg) {
          WINDOW list = Ctl(dlg, kSampleList);
          for (const char* t : {"alpha", "beta"}) xvt_list_add(list, -1, t);
          if (c.list_row) xvt_list_set_sel(list, 1, TRUE);
          // The focus is set before recording starts, so the field's own focus events can't mix
          // with the result of the key.
          if (c.focus) xvt_scr_set_focus_vobj(Ctl(dlg, c.focus));
          if (c.disabled) xvt_vobj_set_enabled(Ctl(dlg, c.disabled), FALSE);
        },
        [&](WINDOW& dlg) -> Steps {
          // A key that has no effect may report FALSE. That counts as success only where no event
          // is wanted; elsewhere it is a failed step.
          return {[&] { return xvtl_test_key(dlg, c.key) != FALSE || c.want.empty(); }};
        });
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Input, TabVisitsTheShownEnabledControlsInLayoutOrderAndWraps) {
  using namespace gktest;
  std::vector<int> order;
  auto got = WithSample(
      [&](WINDOW dlg) {
        xvt_vobj_set_enabled(Ctl(dlg, kSampleRadioB), FALSE);
        xvt_scr_set_focus_vobj(Ctl(dlg, kSampleEdit));
      },
      [&](WINDOW& dlg) -> Steps {
        Steps s;
        // Eight presses reach the other eight stops, and the ninth wraps from Cancel back to the
        // field where the focus began. This is why the field reports leaving first and getting the
        // focus last.
        for (int i = 0; i < 9; ++i) {
          s.push_back([&] {
            bool ok = xvtl_test_key(dlg, XVTL_KEY_TAB) != FALSE;
            order.push_back(xvtl_test_ctl_id(xvtl_test_focus_window()));
            return ok;
          });
        }
        return s;
      });
  // The label, the frame, the disabled radio button and the hidden button
  // are passed over; the field reports leaving and getting the focus, the
  // combo (11) reports nothing.
  EXPECT_EQ(order, (std::vector<int>{kSamplePush, kSampleCheck, kSampleRadioA, kSampleList, kSampleDrop,
                                     kSampleCombo, 1, 2, kSampleEdit}));
  EXPECT_EQ(got, (std::vector<std::string>{"4 -focus", "4 +focus"}));
}

TEST_F(Input, AShownDialogFocusesTheNamedControlOrElseItsFirstFieldQuietly) {
  using namespace gktest;
  struct Case {
    int rid;
    int named;  // given to xvt_scr_set_focus_vobj while hidden (0: none)
    int want;
  };
  // A named control wins over the default choice only if it can be shown. Naming the hidden one
  // gives the same result as naming none.
  const Case cases[] = {
      {kSampleRid, 0, kSampleEdit},
      {kSampleRid, kSampleList, kSampleList},
      {kSampleRid, kSampleHidden, kSampleEdit},  // hidden: as if none was named
      {15, 0, 1},                                // only buttons: the default one
      {17, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rid) + " " + std::to_string(c.named));
    int named = c.named;
    int focused = -1;
    int events = -1;
    RunApp([&](WINDOW) {
      WINDOW dlg = NULL_WIN;
      Script script({[&] {
        focused = xvtl_test_ctl_id(xvtl_test_focus_window());
        // Counts the control events the dialog has had since its creation, so a focus notice sent
        // while it was being shown would be found. The starting value of -1 makes a step that
        // never ran fail the check for 0.
        events = gktest::CountEvents(dlg, E_CONTROL);
        xvt_vobj_destroy(dlg);
        return true;
      }});
      OpenDialog(
          c.rid,
          [&](WINDOW d) {
            dlg = d;
            if (named) xvt_scr_set_focus_vobj(Ctl(d, named));  // while still hidden
            // The focus must be named before this line, since the test is about what a dialog does
            // with that name when it appears.
            xvt_vobj_set_visible(d, TRUE);
          },
          false);
    });
    EXPECT_EQ(focused, c.want);
    EXPECT_EQ(events, 0);
  }
}

// ---- Focus notifications -----------------------------------------------------

TEST_F(Input, OnlyTheUsersFocusMovesAreReportedAndOnlyByEditFields) {
  using namespace gktest;
  struct Case {
    const char* name;
    std::vector<std::string> actions;  // "focus N", "click N", "pick N", "program N", "hide N", "disable N"
    std::vector<std::string> want;
    int focus_after;                   // -1: not checked
  };
  // When a click takes the focus, "4 -focus" comes before the button's own "5". When the program
  // hides or disables the focused field, the focus still moves on to control 5, but no "4 -focus"
  // is sent. Handlers therefore can't count on a leaving event for each entering one.
  const Case cases[] = {
      {"into the field", {"focus 4"}, {"4 +focus"}, 4},
      {"field to push button", {"focus 4", "focus 5"}, {"4 +focus", "4 -focus"}, 5},
      {"a click takes the focus from the field", {"focus 4", "click 5"}, {"4 +focus", "4 -focus", "5"}, 5},
      {"into and out of the editable combo", {"focus 11", "focus 5"}, {}, 5},
      {"field to combo", {"focus 4", "focus 11"}, {"4 +focus", "4 -focus"}, 11},
      {"a pick in the combo", {"focus 4", "pick 11"}, {"4 +focus", "4 -focus", "11"}, 11},
      {"the program moves it", {"program 11", "program 4", "program 5"}, {}, 5},
      {"the program hides the focused field", {"focus 4", "hide 4"}, {"4 +focus"}, 5},
      {"the program disables it", {"focus 4", "disable 4"}, {"4 +focus"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int focus_after = -1;
    auto got = WithSample(
        [&](WINDOW dlg) {
          WINDOW combo = Ctl(dlg, kSampleCombo);
          for (const char* t : {"/dev/ttyS0", "/dev/ttyS1"}) xvt_list_add(combo, -1, t);
          // Starting on the check box makes "focus 4" a real move. Without it the field could
          // already have the focus, and "4 +focus" would not be sent.
          xvt_scr_set_focus_vobj(Ctl(dlg, kSampleCheck));
        },
        [&](WINDOW& dlg) -> Steps {
          Steps s;
          for (const std::string& a : c.actions) {
            s.push_back([&, a] {
              // For "focus 4" the space is at 5, giving the verb "focus" and the control 4.
              size_t sp = a.find(' ');
              std::string verb = a.substr(0, sp);
              WINDOW w = Ctl(dlg, std::stoi(a.substr(sp + 1)));
              if (verb == "focus") return xvtl_test_focus(w) != FALSE;
              if (verb == "click") return xvtl_test_click(w) != FALSE;
              if (verb == "pick") return xvtl_test_select_row(w, 1, FALSE) != FALSE;
              // The program's own actions have no result to test, so these three verbs fall
              // through to the sync and count as done.
              if (verb == "program") xvt_scr_set_focus_vobj(w);
              if (verb == "hide") xvt_vobj_set_visible(w, FALSE);
              if (verb == "disable") xvt_vobj_set_enabled(w, FALSE);
              xvtl_test_sync();
              return true;
            });
          }
          s.push_back([&] {
            focus_after = xvtl_test_ctl_id(xvtl_test_focus_window());
            return true;
          });
          return s;
        });
    EXPECT_EQ(got, c.want);
    if (c.focus_after >= 0) {
      EXPECT_EQ(focus_after, c.focus_after);
    }
  }
}

// ---- Fields: caret and selection, typing, rewriting --------------------------

TEST_F(Input, TheProgramsTextLeavesTheCaretAtTheEndAndTheSelectionReadsBack) {
  using namespace gktest;
  struct Sel {
    int first, last, caret;
    bool operator==(const Sel& o) const { return first == o.first && last == o.last && caret == o.caret; }
  };
  std::vector<Sel> got;
  WithSample(nullptr, [&](WINDOW& dlg) -> Steps {
    auto read = [&](WINDOW w) {
      Sel s{-1, -1, -1};
      EXPECT_TRUE(xvtl_test_text_sel(w, &s.first, &s.last, &s.caret));
      got.push_back(s);
    };
    // The reading lambda is copied because it is a local of the function that builds the steps and
    // is gone when they run. What it refers to, the list of results, lives in the test body and
    // outlasts them.
    return {[&, read] {
      WINDOW edit = Ctl(dlg, kSampleEdit), combo = Ctl(dlg, kSampleCombo);
      xvtl_test_focus(edit);
      // Puts the caret at the start, so that finding it at 5 afterwards shows that setting the
      // title moved it.
      xvt_ctl_set_text_sel(edit, 0, 0);
      xvt_vobj_set_title(edit, "hello");
      read(edit);                                // caret at the end, nothing selected
      xvt_ctl_set_text_sel(edit, 1, 3);
      read(edit);
      // An end past the text is cut to its length, so 32767 reads back as 5 for "hello".
      xvt_ctl_set_text_sel(edit, 0, 32767);
      read(edit);                                // the whole text
      xvt_vobj_set_title(edit, "hi");
      read(edit);                                // the selection is gone
      xvt_vobj_set_title(combo, "/dev/ttyS1");
      read(combo);
      EXPECT_FALSE(xvtl_test_text_sel(Ctl(dlg, kSampleLabel), nullptr, nullptr, nullptr));
      return true;
    }};
  });
  // Stops the test here if a reading is missing, because the lines below index the vector
  // unchecked.
  ASSERT_EQ(got.size(), 5u);
  // The extra parentheses are needed: the preprocessor would otherwise take the commas inside the
  // braces as separating macro arguments.
  EXPECT_TRUE((got[0] == Sel{5, 5, 5}));
  EXPECT_EQ(got[1].first, 1);
  EXPECT_EQ(got[1].last, 3);
  EXPECT_EQ(got[2].first, 0);
  EXPECT_EQ(got[2].last, 5);
  EXPECT_TRUE((got[3] == Sel{2, 2, 2}));
  EXPECT_TRUE((got[4] == Sel{10, 10, 10}));
}

TEST_F(Input, TypingKeepsTheCaretWhereTheHandlerPutIt) {
  // Each keystroke's handler puts the caret back at the start, so the next
  // key goes in before the text typed so far.
  std::string text;
  int caret = -1;
  WithSample(
      [&](WINDOW dlg) {
        WINDOW edit = Ctl(dlg, gktest::kSampleEdit);
        xvt_scr_set_focus_vobj(edit);
        // The window is captured by value because prepare has returned by the time keys arrive.
        // Focus events also come from this control, so they are filtered out and only edits move
        // the caret.
        OnEvent(dlg, [edit](WINDOW, EVENT* ev) {
          if (ev->type == E_CONTROL && ev->v.ctl.id == gktest::kSampleEdit && !ev->v.ctl.ci.v.edit.focus_change)
            xvt_ctl_set_text_sel(edit, 0, 0);
        });
      },
      [&](WINDOW& dlg) -> Steps {
        return {[&] { return xvtl_test_type(Ctl(dlg, gktest::kSampleEdit), "abc") != FALSE; },
                [&] {
                  char buf[16];
                  xvt_vobj_get_title(Ctl(dlg, gktest::kSampleEdit), buf, sizeof buf);
                  text = buf;
                  xvtl_test_text_sel(Ctl(dlg, gktest::kSampleEdit), nullptr, nullptr, &caret);
                  return true;
                }};
      });
  // The text grows as "a", "ba", "cba". A toolkit that moved the caret to the end after the
  // handler returned would give "abc".
  EXPECT_EQ(text, "cba");
  EXPECT_EQ(caret, 0);
}

// ---- Lists: what the field of a combo shows -----------------------------------

TEST_F(Input, ACombosFieldFollowsTheProgramsSelectionAndRemovals) {
  using namespace gktest;
  struct Case {
    int id;
    std::vector<std::string> ops;  // "sel N", "unsel N", "rem N", "clear", "title T"
    std::string want;
  };
  // The drop-down shows its selected row, so losing that row or its selection empties the field,
  // while removing row 0 keeps "beta" although its index changes. The editable combo holds text of
  // its own: a selection overwrites it, but removing, clearing or unselecting rows leaves it as it
  // was.
  const Case cases[] = {
      {kSampleDrop, {"sel 1"}, "beta"},
      {kSampleDrop, {"sel 1", "rem 1"}, ""},
      {kSampleDrop, {"sel 1", "rem 0"}, "beta"},
      {kSampleDrop, {"sel 1", "clear"}, ""},
      {kSampleDrop, {"sel 1", "unsel 1"}, ""},
      {kSampleDrop, {"sel 1", "unsel 0"}, "beta"},
      {kSampleCombo, {"sel 1"}, "beta"},
      {kSampleCombo, {"title typed", "sel 2"}, "gamma"},
      {kSampleCombo, {"sel 1", "rem 1"}, "beta"},
      {kSampleCombo, {"title typed", "clear"}, "typed"},
      {kSampleCombo, {"sel 1", "unsel 1"}, "beta"},
  };
  for (const Case& c : cases) {
    std::string trace = std::to_string(c.id);
    for (const auto& o : c.ops) trace += ", " + o;
    SCOPED_TRACE(trace);
    std::string shown;
    int caret = -1;
    auto events = WithSample(nullptr, [&](WINDOW& dlg) -> Steps {
      return {[&] {
        WINDOW l = Ctl(dlg, c.id);
        for (const char* t : {"alpha", "beta", "gamma"}) xvt_list_add(l, -1, t);
        for (const std::string& o : c.ops) {
          // Calling rfind with position 0 tests for a prefix. "unsel 1" does not begin with "sel
          // ", so each operation matches one branch.
          if (o.rfind("sel ", 0) == 0) xvt_list_set_sel(l, std::stoi(o.substr(4)), TRUE);
          if (o.rfind("unsel ", 0) == 0) xvt_list_set_sel(l, std::stoi(o.substr(6)), FALSE);
          if (o.rfind("rem ", 0) == 0) xvt_list_rem(l, std::stoi(o.substr(4)));
          if (o == "clear") xvt_list_clear(l);
          if (o.rfind("title ", 0) == 0) xvt_vobj_set_title(l, o.substr(6).c_str());
        }
        char buf[32];
        // The "(none)" keeps a failed read apart from a field that is empty, which several cases
        // expect.
        shown = xvt_vobj_get_title(l, buf, sizeof buf) ? buf : "(none)";
        if (c.id == kSampleCombo) xvtl_test_text_sel(l, nullptr, nullptr, &caret);
        return true;
      }};
    });
    EXPECT_EQ(shown, c.want);
    if (c.id == kSampleCombo) {
      // The caret must stand at the end of the text whether it came from a row or from the title:
      // 4 for "beta", 5 for "typed".
      EXPECT_EQ(caret, static_cast<int>(c.want.size()));
    }
    // Changes made by the program must not come back to it as control events.
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(Input, OnePickInAComboIsOneControlEvent) {
  using namespace gktest;
  for (int id : {static_cast<int>(kSampleDrop), static_cast<int>(kSampleCombo)}) {
    SCOPED_TRACE(id);
    std::string shown;
    auto got = WithSample(
        [&](WINDOW dlg) {
          for (const char* t : {"alpha", "beta", "gamma"}) xvt_list_add(Ctl(dlg, id), -1, t);
          xvt_scr_set_focus_vobj(Ctl(dlg, id));
        },
        [&](WINDOW& dlg) -> Steps {
          return {[&] { return xvtl_test_select_row(Ctl(dlg, id), 2, FALSE) != FALSE; },
                  [&] {
                    char buf[32];
                    xvt_vobj_get_title(Ctl(dlg, id), buf, sizeof buf);
                    shown = buf;
                    return true;
                  }};
        });
    // Picking a row changes both the selection and the field's text, yet only one event may
    // arrive. The control already has the focus from prepare, so no focus move is involved.
    EXPECT_EQ(got, (std::vector<std::string>{std::to_string(id)}));
    EXPECT_EQ(shown, "gamma");
  }
}

}  // namespace
