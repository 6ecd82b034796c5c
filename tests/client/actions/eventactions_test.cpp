// Scripted sessions of the event actions dialog and the action dialogs it
// opens, on the in-memory toolkit, over a stand-in server that answers the
// classes' records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/dialogs/actiondialogs.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/recordgroups.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/actions/actions_support.h"

namespace acttest {
namespace {

using EA = XVTEventActionsDialog;
constexpr int kRid = EA::kRid;

// The rows of the class list, by class.
int RowOf(int event_class) {
  // Must stay in step with ActionsTest::kClasses, whose order decides the rows: class 2003 is row
  // 2. A class that is not in the list gives -1, which is no row.
  static const int kOrder[] = {2000, 1003, 2003, 2001, 1006, 1005, 1016, 2004, 3001, 1002, 3004};
  for (int i = 0; i < 11; ++i) {
    if (kOrder[i] == event_class) return i;
  }
  return -1;
}

// The seven boxes in the order L A U S C P M as shown: X checked, O not
// (small letters: disabled); after a blank their buttons: + enabled, -
// disabled.
std::string Boxes() {
  static const int kIds[] = {EA::kIdLog, EA::kIdAdmins, EA::kIdUsers, EA::kIdShutdown,
                             EA::kIdCommand, EA::kIdPage, EA::kIdMail};
  std::string boxes, buttons;
  for (int id : kIds) {
    bool on = ActionsTest::Checked(kRid, id), live = ActionsTest::Enabled(kRid, id);
    boxes += on ? (live ? 'X' : 'x') : (live ? 'O' : 'o');
    // A box's button has the box's id plus one, so kIds needs the boxes alone. In "XOXxOOO
    // +-++---" the fourth box, S, is checked but fixed, while its button can still be pressed.
    buttons += ActionsTest::Enabled(kRid, id + 1) ? '+' : '-';
  }
  return boxes + " " + buttons;
}

// Every field a group's text carries, in order, as "key:field=value" (a
// plain item as "code=value"): a record sent in parts gives the same list
// as the record whole.
std::vector<std::string> Fields(const std::vector<std::string>& groups) {
  std::vector<std::string> out;
  for (const std::string& g : groups) {
    size_t pos = 0;
    while (pos < g.size()) {
      size_t end = g.find(" | ", pos);
      std::string item = g.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      // Steps over the three characters of " | ". "22000{10002=L} | 5002=Yes" yields
      // "22000:10002=L" and then "5002=Yes"; an empty group text yields nothing.
      pos = end == std::string::npos ? g.size() : end + 3;
      size_t brace = item.find('{');
      if (brace == std::string::npos) {
        out.push_back(item);
        continue;
      }
      // The 2 taken off stands for the two braces: "22000{10002=L}" has 14 characters and its
      // brace at 5, which leaves the 7 of "10002=L".
      std::string key = item.substr(0, brace), body = item.substr(brace + 1, item.size() - brace - 2);
      size_t f = 0;
      while (f < body.size()) {
        // Values hold commas of their own, as in "ann,bob", so a comma ends a field only when the
        // first digit of a code follows. Values compared through this function must not contain
        // ",1" or ",6".
        size_t comma = body.find(",1", f);  // every field code is 1xxxx or 6xxx
        size_t comma6 = body.find(",6", f);
        // npos is the largest size_t, so the smaller of the two is right even when one search, or
        // both, found nothing.
        if (comma6 < comma) comma = comma6;
        out.push_back(key + ":" + body.substr(f, comma == std::string::npos ? std::string::npos : comma - f));
        f = comma == std::string::npos ? body.size() : comma + 1;
      }
    }
  }
  return out;
}

class EventActions : public ActionsTest {
 protected:
  EventActions() {
    // Every class starts with the letter L, as server letters and as default. A test that needs
    // others calls Letters again before the dialog reads them, which replaces the table entry.
    for (int c : {2000, 1003, 2003, 2001, 1006, 1005, 1016, 2004, 3001, 1002, 3004}) Letters(c, "L", "L");
  }
  void Open(std::vector<std::function<bool()>> steps) {
    // The pointer is set when the dialog is built inside the run, so Staged and direct calls on
    // dialog belong in the steps, not before Open.
    RunDialog([&] { return dialog = new XVTEventActionsDialog(fe); }, std::move(steps));
  }
  std::string Staged() const { return Canon(dialog->GetStagedGroup()); }
  bool Show(int event_class) { return SelectRow(kRid, EA::kIdEvents, RowOf(event_class)); }

  XVTEventActionsDialog* dialog = nullptr;
};

TEST_F(EventActions, ListsTheServersClassesByTheirLocalNamesEachAsItself) {
  Open({[&] {
    EXPECT_EQ(Rows(kRid, EA::kIdEvents),
              (std::vector<std::string>{"Line Fail", "Line Good", "Low Battery", "Final Shutdown", "Cancel Shutdown",
                                        "Administrative Shutdown", "Prepare For Shutdown",
                                        "Run-Time Calibration Cancelled", "Overload", "Unknown", "Unknown"}));
    EXPECT_EQ(Selected(kRid, EA::kIdEvents), 0);
    // Opening selects the first row and reads the letters of that class alone; the other ten
    // classes are not asked for until they are shown.
    EXPECT_EQ(app.reads, std::vector<std::string>{"22000//10002"});
    // The two classes without a name are two rows, each its own class.
    app.reads.clear();
    // Rows 10 and 9 are classes 3004 and 1002. Picking them in falling order makes the log show
    // 23004 before 21002, so two rows with the same text are told apart by what they read.
    SelectRow(kRid, EA::kIdEvents, 10);
    SelectRow(kRid, EA::kIdEvents, 9);
    EXPECT_EQ(app.reads, (std::vector<std::string>{"23004//10002", "21002//10002"}));
    return Click(kRid, kIdCancel);
  }});
  EXPECT_TRUE(app.sent.empty());
}

TEST_F(EventActions, WithoutClassesNothingCanBeEdited) {
  // Replaces the class list seeded by the fixture's constructor, which works because the dialog is
  // built later, in Open.
  app.items[10001] = {0, ""};
  Open({[&] {
    EXPECT_TRUE(Rows(kRid, EA::kIdEvents).empty());
    EXPECT_EQ(Boxes(), "ooooooo -------");
    EXPECT_FALSE(Enabled(kRid, EA::kIdRevert));
    return Click(kRid, kIdOk);
  }});
  EXPECT_TRUE(app.sent.empty());
}

TEST_F(EventActions, BoxesEditTheLettersOfTheSelectedClass) {
  Letters(2000, "LS");
  struct Step {
    int box;             // clicked; 0: Set(10103, "Yes") with U already there
    const char* staged;  // the class's letters afterwards
    const char* shown;
  };
  // The rows build on each other and cannot be reordered. From "LS", the users box appends U and
  // gives "LSU"; the shutdown box then takes S out and leaves "LU"; the letters keep the order in
  // which they were added.
  const Step steps[] = {
      {EA::kIdUsers, "LSU", "XOXXOOO +-++---"}, {EA::kIdShutdown, "LU", "XOXOOOO +-+----"},
      {0, "LU", "XOXOOOO +-+----"},             {EA::kIdUsers, "L", "XOOOOOO +------"},
      {EA::kIdLog, "", "OOOOOOO -------"},      {EA::kIdMail, "M", "OOOOOOX ------+"},
  };
  Open({[&] {
    EXPECT_EQ(Boxes(), "XOOXOOO +--+---");
    for (const Step& s : steps) {
      SCOPED_TRACE(s.staged);
      if (s.box) {
        EXPECT_TRUE(Click(kRid, s.box));
      } else {
        // Goes past the boxes and sets the field on the dialog itself. U is there already, so the
        // letters must stay "LU" and not become "LUU"; LoadEvent then brings the boxes up from
        // what is staged.
        dialog->Set(10103, "Yes");
        dialog->LoadEvent();
      }
      EXPECT_EQ(Staged(), std::string("22000{10002=") + s.staged + "}");
      EXPECT_EQ(Boxes(), s.shown);
    }
    // The server was asked when the class was shown and at its first edit;
    // the staged letters answer since.
    EXPECT_EQ(app.reads, (std::vector<std::string>{"22000//10002", "22000//10002"}));
    return Click(kRid, kIdOk);
  }});
  // Five clicks and one direct Set end in a single group that holds the last state, not a history
  // of the edits.
  EXPECT_EQ(app.sent, std::vector<std::string>{"22000{10002=M}"});
}

TEST_F(EventActions, EachClassKeepsItsStagedLettersAcrossSelections) {
  Letters(2000, "LS");
  Letters(1003, "LU");
  Open({[&] {
    Click(kRid, EA::kIdUsers);
    Show(1003);
    EXPECT_EQ(Boxes(), "XOXoOOO +-+----");
    Click(kRid, EA::kIdCommand);
    Show(2000);
    // Coming back to 2000 shows U from the staged "LSU"; the server's table still says "LS".
    EXPECT_EQ(Boxes(), "XOXXOOO +-++---");
    Show(1003);
    EXPECT_EQ(Boxes(), "XOXoXOO +-+-+--");
    // Two reads for each class, one when it is first shown and one at its first edit. Going back
    // to 2000 and to 1003 adds none, because the staged letters answer by then.
    EXPECT_EQ(app.reads, (std::vector<std::string>{"22000//10002", "22000//10002", "21003//10002", "21003//10002"}));
    return Click(kRid, kIdOk);
  }});
  // The records stand in the order in which the classes were first edited, not in the order they
  // were last shown.
  EXPECT_EQ(app.sent, std::vector<std::string>{"22000{10002=LSU} | 21003{10002=LUC}"});
}

TEST_F(EventActions, DisplayRulesByClassShowTheServersLetters) {
  struct Case {
    int event_class;
    const char* letters;
    const char* shown;  // L A U S C P M, then their buttons
  };
  // Compare rows of the same class to see what the server's letters change. Class 1016 has its S
  // box fixed with and without the letter, and its button free both times; class 1005 with "LUS"
  // shows S checked but fixed and its button disabled too.
  const Case cases[] = {
      // Final shutdown: only L can be edited...
      {2001, "L", "Xoooooo +------"},
      // ...but a U the server has stays visible and can be taken away.
      {2001, "LU", "XoXoooo +-+----"},
      {1006, "LU", "XOXoOOO +-+----"},
      // Low battery: S shown checked and fixed with its button free; where
      // the server has no S the box says so and can be checked again.
      {2003, "LUS", "XOXxOOO +-++---"},
      {2003, "LU", "XOXOOOO +-+----"},
      {1005, "LUS", "XOXxOOO +-+----"},
      {1005, "LU", "XOXoOOO +-+----"},
      {1016, "LUS", "XOXxOOO +-++---"},
      {1016, "L", "XOOoOOO +--+---"},
      {2004, "LS", "XOOXOOO +--+---"},
      {2004, "L", "XOOoOOO +------"},
      // Other information: no S, unless the server has one.
      {1003, "LU", "XOXoOOO +-+----"},
      {1003, "LUS", "XOXXOOO +-++---"},
      {3001, "LUS", "XOXXOOO +-++---"},
      {3001, "L", "XOOOOOO +------"},
  };
  Open({[&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.event_class) + " " + c.letters);
      Letters(c.event_class, c.letters);
      // Goes by way of another class, so that the selection really changes even when two cases in
      // a row are for the same class. Nothing is staged here, so the letters just put in the table
      // are the ones shown.
      Show(c.event_class == 2000 ? 1003 : 2000);
      Show(c.event_class);
      EXPECT_EQ(Boxes(), c.shown);
    }
    return Click(kRid, kIdCancel);
  }});
  EXPECT_TRUE(app.sent.empty());
}

TEST_F(EventActions, UncheckingAFixedBoxsLetterLeavesItFixed) {
  Letters(2001, "LU");
  Open({[&] {
    Show(2001);
    EXPECT_TRUE(Click(kRid, EA::kIdUsers));
    // The U box goes from X to o, unchecked and disabled in one step: a letter taken away from
    // final shutdown cannot be put back by its box.
    EXPECT_EQ(Boxes(), "Xoooooo +------");
    EXPECT_EQ(Staged(), "22001{10002=L}");
    return Click(kRid, kIdCancel);
  }});
}

TEST_F(EventActions, RevertAsksAndDoesWhatTheAnswerSays) {
  struct Case {
    int answer;
    const char* staged;
  };
  // The answer is the index of the button in the note: 0 is "This One", 1 is "All", 2 is "Cancel".
  const Case cases[] = {
      {0, "22003{10002=LUS}"},
      // All: every class, also those never shown, but one whose defaults
      // could not be read.
      {1,
       "22000{10002=LUS} | 21003{10002=LU} | 22003{10002=LUS} | 22001{10002=LU} | 21006{10002=LU} | "
       "21005{10002=LUS} | 21016{10002=LUS} | 22004{10002=L} | 23001{10002=LUS} | 21002{10002=L}"},
      {2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    app.reads.clear();
    for (auto [cls, def] : std::vector<std::pair<int, const char*>>{{2000, "LUS"}, {1003, "LU"}, {2003, "LUS"},
                                                                    {2001, "LU"}, {1006, "LU"}, {1005, "LUS"},
                                                                    {1016, "LUS"}, {2004, "L"}, {3001, "LUS"},
                                                                    {1002, "L"}, {3004, "LU"}}) {
      // The server's letters are empty while the defaults are not, so letters that turn up in the
      // staged group can have come only from the defaults.
      Letters(cls, "", def);
    }
    // Reading the defaults of 3004 answers 5, which is why the expected text for "All" has ten
    // records for eleven classes.
    app.failing.insert({23004, "", 10040});
    Open({[&] {
            Show(2003);
            return Click(kRid, EA::kIdRevert);
          },
          [&] {
            // The question is looked for in a step of its own, after the click, and is answered by
            // the test because the run leaves questions to the steps.
            WINDOW note = xvtl_test_top_note();
            char text[256] = "", b[3][32] = {};
            int kind = 0;
            xvtl_test_note_text(note, &kind, text, sizeof text);
            for (int i = 0; i < 3; ++i) xvtl_test_note_button(note, i, b[i], sizeof b[i]);
            EXPECT_EQ(kind, 3);
            EXPECT_STREQ(text, "Do you want to revert the actions for\nTHIS EVENT or ALL EVENTS?");
            EXPECT_EQ(std::vector<std::string>(b, b + 3), (std::vector<std::string>{"This One", "All", "Cancel"}));
            return xvtl_test_answer(note, c.answer) != FALSE;
          },
          [&] {
            EXPECT_EQ(Staged(), c.staged);
            // Class 2003 is still the one shown. Its default "LUS" gives the fixed S of low
            // battery; after "Cancel" the boxes show the server's empty letters.
            EXPECT_EQ(Boxes(), c.answer == 2 ? "OOOOOOO -------" : "XOXxOOO +-++---");
            return Click(kRid, kIdCancel);
          }});
    // Leaving the dialog with Cancel drops the reverts as well; they were staged, not sent.
    EXPECT_TRUE(app.sent.empty());
  }
}

// ---- The action dialogs ------------------------------------------------------------

class ActionDialogs : public EventActions {
 protected:
  ActionDialogs() {
    // Overrides the "L" set by the base constructor, which has run before this one. With all seven
    // letters the buttons beside the boxes are enabled, so the tests can open any action dialog of
    // class 2000.
    Letters(2000, "LAUSCPM");
    Answer(22000, "", 10004, "ann,bob,");
    Answer(22000, "", 10005, "ann");
    Answer(22000, "", 10010, "All,Some");
    Answer(22000, "", 10011, "All");
    Answer(22000, "", 10015, "No");
    Answer(22000, "", 10020, "ann,");
    Answer(22000, "", 10024, "bob,");
    Answer(22000, "", 10025, "bob");
  }
};

TEST_F(ActionDialogs, OkStagesTheChangedFieldsAndCancelNothing) {
  struct Case {
    int button;
    int rid;
    int field;
    const char* typed;
    const char* staged;  // after OK
  };
  // OK may stage more than the typed field. The users row types 5 into 10014 but also stages the
  // type and the repeat setting, and the page row stages 10021 empty, a field for which the table
  // has no answer.
  const Case cases[] = {
      {EA::kIdAdmins + 1, XVTAdminNotifyDialog::kRid, 16, "45", "22000{10005=ann,10007=45}"},
      {EA::kIdUsers + 1, XVTUserNotifyDialog::kRid, 17, "5", "22000{10011=All,10014=5,10015=No}"},
      {EA::kIdCommand + 1, XVTRunCommandFileDialog::kRid, 4, "/opt/run.sh", "22000{10018=/opt/run.sh}"},
      {EA::kIdMail + 1, XVTSendEMailDialog::kRid, 13, "Hello", "22000{10025=bob,10026=Hello}"},
      {EA::kIdPage + 1, XVTPageDialog::kRid, 15, "123#", "22000{10021=,10023=123#}"},
      {EA::kIdShutdown + 1, XVTFlexShutdownDialog::kRid, 4, "90", "22000{10017=90}"},
  };
  for (const Case& c : cases) {
    for (int close : {kIdCancel, kIdOk}) {
      SCOPED_TRACE(std::to_string(c.rid) + (close == kIdOk ? " OK" : " Cancel"));
      app.sent.clear();
      Open({[&] { return Click(kRid, c.button); },
            [&] {
              // The event's name stands in control 9 of dialog 26, in control 7 of dialog 25 and
              // in control 4 of the others.
              EXPECT_EQ(Title(Ctl(c.rid, c.rid == 26 ? 9 : c.rid == 25 ? 7 : 4)), "Line Fail");
              EXPECT_TRUE(Type(c.rid, c.field, c.typed));
              return Click(c.rid, close);
            },
            [&] {
              EXPECT_EQ(Staged(), close == kIdOk ? c.staged : "");
              return Click(kRid, kIdOk);
            }});
      // The event actions dialog is closed with OK in both rounds, so after a Cancel in the action
      // dialog the empty list shows that nothing was staged, not merely that nothing was sent.
      EXPECT_EQ(app.sent, close == kIdOk ? std::vector<std::string>{c.staged} : std::vector<std::string>{});
    }
  }
}

TEST_F(ActionDialogs, ReopeningShowsWhatWasStagedAndTheServerIsAskedForTheRest) {
  Answer(22000, "", 10006, "Power is out");
  Open({[&] { return Click(kRid, EA::kIdAdmins + 1); },
        [&] {
          Type(30, 16, "45");
          return Click(30, kIdOk);
        },
        [&] { return Click(kRid, EA::kIdAdmins + 1); },
        [&] {
          // "45" exists in the staged group alone, as the table has no 10007; the text checked
          // next was never staged and comes from the server.
          EXPECT_EQ(Title(Ctl(30, 16)), "45");
          EXPECT_EQ(Title(Ctl(30, 15)), "Power is out");
          EXPECT_EQ(Rows(30, 10), std::vector<std::string>{"ann"});
          // The right answer is a difference: 10004 allows "ann,bob," and 10005 has chosen ann,
          // which leaves bob to choose from.
          EXPECT_EQ(Rows(30, 14), std::vector<std::string>{"bob"});
          return Click(30, kIdCancel);
        },
        [&] { return Click(kRid, kIdCancel); }});
  EXPECT_TRUE(app.sent.empty());
}

TEST_F(ActionDialogs, TheNotifyTypesAreTheRecognisedWordsOnly) {
  struct Case {
    const char* allowed;
    std::vector<int> shown;
    const char* server_type;
    int checked;         // -1 none
    const char* staged;  // the type staged: the allowed word
  };
  // The ids in shown follow the first appearance of each recognised word:
  // "Domain,All,Domain,Some,All" gives 7, 6, 8, with repeats dropped. Case does not matter for a
  // match, but the staged word is spelled as in the allowed list, so "Some" from the server is
  // staged as "SOME" where that is what is allowed. With "Foo" alone there is no button, and no
  // type is staged.
  const Case cases[] = {
      {"Domain,All,Domain,Some,All", {7, 6, 8}, "domain", 7, "22000{10011=Domain,10015=No}"},
      {"All,Some", {6, 8}, "Some", 8, "22000{10011=Some,10012=,10015=No}"},
      {"all,Foo,SOME", {6, 8}, "Some", 8, "22000{10011=SOME,10012=,10015=No}"},
      {"Some", {8}, "Some", 8, "22000{10011=Some,10012=,10015=No}"},
      {"Foo", {}, "All", -1, "22000{10015=No}"},
  };
  // Where the three buttons stand when all are shown (the first case): the
  // shown ones take the first of these places, with no gap between them.
  std::vector<int> places;
  auto left = [](int id) {
    RCT r;
    xvt_vobj_get_outer_rect(Ctl(23, id), &r);
    return static_cast<int>(r.left);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    Answer(22000, "", 10010, c.allowed);
    Answer(22000, "", 10011, c.server_type);
    app.sent.clear();
    Open({[&] { return Click(kRid, EA::kIdUsers + 1); },
          [&] {
            std::vector<int> shown;
            for (int id : {6, 7, 8}) {
              if (Visible(23, id)) shown.push_back(id);
            }
            std::vector<int> expected = c.shown;
            // The visible buttons are gathered by rising id, whereas the case lists them in the
            // order of the allowed words, so a copy is sorted for this comparison.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
            // Filled once, from the first case, which must therefore remain one that shows all
            // three buttons.
            if (places.empty()) {
              for (int id : {6, 7, 8}) places.push_back(left(id));
            }
            // Checks the closing up: with "Some" alone, button 8 must stand where button 6 stood
            // in the first case.
            for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(left(shown[i]), places[i]) << shown[i];
            for (int id : {6, 7, 8}) EXPECT_EQ(Checked(23, id), id == c.checked) << id;
            return Click(23, kIdOk);
          },
          [&] { return Click(kRid, kIdOk); }});
    // Compared unsorted, so this also holds the order in which the function returns the ids.
    EXPECT_EQ(NotifyTypeButtonsFor(c.allowed).ids, c.shown);
    EXPECT_EQ(app.sent, std::vector<std::string>{c.staged});
  }
}

TEST_F(ActionDialogs, TheUsersAndTheIntervalFollowTheirRadioButtons) {
  Answer(22000, "", 10012, "bob");
  Answer(22000, "", 10016, "60");
  struct Step {
    int click;
    bool users, interval;
  };
  // Each click works on the state the one before left, and 0 looks at the dialog as opened. Button
  // 8 frees the users and 19 the interval; 6 locks the users again without touching the interval,
  // and 18 locks the interval.
  const Step steps[] = {
      {0, false, false}, {8, true, false}, {19, true, true}, {6, false, true}, {18, false, false},
  };
  Open({[&] { return Click(kRid, EA::kIdUsers + 1); },
        [&] {
          for (const Step& s : steps) {
            SCOPED_TRACE(s.click);
            if (s.click) {
              EXPECT_TRUE(Click(23, s.click));
            }
            for (int id : {10, 13, 14}) EXPECT_EQ(Enabled(23, id), s.users) << id;
            EXPECT_EQ(Enabled(23, 20), s.interval);
            EXPECT_EQ(Enabled(23, 22), s.interval);
          }
          EXPECT_EQ(Title(Ctl(23, 20)), "60");  // kept while disabled
          // The steps ended on type 6, with the users locked. Choosing 8 again makes the staged
          // group carry the users, while repeat stays off from the last step.
          Click(23, 8);
          return Click(23, kIdOk);
        },
        [&] { return Click(kRid, kIdOk); }});
  // The users are staged with "Some"; the interval not while repeat is "No".
  EXPECT_EQ(app.sent, std::vector<std::string>{"22000{10011=Some,10012=bob,10015=No}"});
}

TEST_F(ActionDialogs, FieldsRefuseWhatTheyMayNotHold) {
  int beeps = 0, notes = 0;
  Open({[&] { return Click(kRid, EA::kIdPage + 1); },
        [&] {
          beeps = xvtl_test_beep_count();
          Type(24, 15, "12a");
          // The letter is refused as it is typed, with one beep, and the digits before it stay.
          EXPECT_EQ(Title(Ctl(24, 15)), "12");
          EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
          // Eleven digits pass while typing because they are digits; the value is above
          // 2147483647, and that is found at OK.
          Type(24, 13, "99999999999");
          // Counted just before OK, so that Notes(notes) in the next step returns what this click
          // posted and nothing older.
          notes = xvtl_test_note_count();
          return Click(24, kIdOk);
        },
        [&] {
          // The delay's range note was shown and the dialog stayed open.
          EXPECT_EQ(Notes(notes), std::vector<std::string>{"Value must be between 0 and 2147483647"});
          EXPECT_NE(Dlg(24), NULL_WIN);
          return Click(24, kIdCancel);
        },
        [&] { return Click(kRid, kIdCancel); }});
}

TEST_F(ActionDialogs, TheChooserFollowsTheUsersDialog) {
  app.items[10003] = {0, "ann,bob"};
  app.items[6010] = {0, ""};
  Answer(6101, "ann", 6002, "Yes");
  Answer(6101, "bob", 6002, "No");
  Answer(22000, "", 10004, "ann,");
  Open({[&] { return Click(kRid, EA::kIdAdmins + 1); },
        [&] {
          EXPECT_EQ(Rows(30, 14), std::vector<std::string>{});  // ann is chosen already
          return Click(30, 13);                                  // the chooser's users button
        },
        [&] {
          SelectRow(27, 6, 1);
          EXPECT_TRUE(Click(27, 11));  // bob is notified from now on
          // The server does not work out 10004 from the user records it is sent, so the test
          // changes the answer itself, before OK closes the users dialog.
          Answer(22000, "", 10004, "ann,bob,");
          return Click(27, kIdOk);
        },
        [&] {
          EXPECT_EQ(Dlg(27), NULL_WIN);
          // The open chooser has taken up bob without being reopened, and ann, chosen before, has
          // kept her place.
          EXPECT_EQ(Rows(30, 14), std::vector<std::string>{"bob"});
          EXPECT_EQ(Rows(30, 10), std::vector<std::string>{"ann"});
          return Click(30, kIdOk);
        },
        [&] { return Click(kRid, kIdOk); }});
  // The users dialog sends its own two groups when it is closed; the event group follows later,
  // with the OK of the event actions dialog.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=bob,6002=Yes}", "10003=ann,bob", "22000{10005=ann}"}));
  // The chooser must have given up its watch on 10004 when it closed; an observer left behind
  // would show here as a count above 0.
  EXPECT_EQ(fe->GetDispatcher()->ObserverCount(10004), 0);
}

// ---- Sending -------------------------------------------------------------------------

TEST_F(EventActions, ALargeGroupTravelsInMessagesTheLinkCarriesInOrder) {
  const std::string text(127, 'm');
  struct Case {
    int fail_at;
    bool in_item;
  };
  // Three runs: nothing fails, the second group fails in the send, and the third group is
  // delivered but refused through the status of its first item.
  for (const Case& c : {Case{-1, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.fail_at);
    app.sent.clear();
    app.sent_chars.clear();
    app.fail_at = c.fail_at;
    app.fail_in_item = c.in_item;
    std::string staged;
    int notes = 0;
    std::vector<std::function<bool()>> steps = {[&] {
      // Every class three long messages; one class a record too long for
      // any message by itself; one plain item.
      for (int row = 0; row < 11; ++row) {
        SelectRow(kRid, EA::kIdEvents, row);
        for (int code : {10006, 10013, 10026}) dialog->Set(code, text.c_str());
        // Row 4 ends up with nine texts of 127 characters, 1143 in values alone, so its record has
        // to be split between messages.
        if (row == 4) {
          for (int code : {10018, 10012, 10005, 10021, 10025, 10008}) dialog->Set(code, text.c_str());
        }
      }
      dialog->Set(5002, "Yes");
      // Copied before OK as the measure for the rest of the test, since the dialog takes out of
      // its staged group what has reached the server.
      staged = Staged();
      notes = xvtl_test_note_count();
      return Click(kRid, kIdOk);
    }};
    if (c.fail_at >= 0) {
      // One group more than the index of the failing one: sending stops at the first failure and
      // does not try the groups behind it.
      steps.push_back([&] {
        // Reported; what did not reach the server is still staged.
        EXPECT_EQ(app.sent.size(), static_cast<size_t>(c.fail_at + 1));
        std::vector<std::string> posted = Notes(notes);
        EXPECT_EQ(posted.size(), 1u);
        // A request that failed on its way, or one the server refused.
        const char* said =
            c.in_item ? "The server refused the event actions." : "Unable to send the event actions to the server";
        EXPECT_TRUE(!posted.empty() && posted[0].find(said) != std::string::npos) << (posted.empty() ? "" : posted[0]);
        // Leaves out the last group, the failed one, which counts as not delivered in either way
        // of failing.
        std::vector<std::string> through(app.sent.begin(), app.sent.end() - 1);
        std::vector<std::string> all = Fields(through), rest = Fields({Staged()});
        all.insert(all.end(), rest.begin(), rest.end());
        // What got through, followed by what is still staged, must equal the original field by
        // field, which rules out a loss, a repeat and a change of order.
        EXPECT_EQ(all, Fields({staged}));
        // No group has index -1, so the second OK sends the remainder without a failure.
        app.fail_at = -1;
        return Click(kRid, kIdOk);
      });
    }
    Open(std::move(steps));
    // Guards the test itself: if everything fitted into a few messages, the checks on splitting
    // would prove little.
    EXPECT_GT(app.sent.size(), 5u);
    for (size_t n : app.sent_chars) EXPECT_LE(n, static_cast<size_t>(kMaxRequestChars));
    // Everything reached the server once, in the order it was staged.
    std::vector<std::string> through;
    for (size_t i = 0; i < app.sent.size(); ++i) {
      // The failed group is skipped because its fields were sent again after the second OK.
      // Comparing through Fields keeps the result free of where the records were cut.
      if (static_cast<int>(i) != c.fail_at) through.push_back(app.sent[i]);
    }
    EXPECT_EQ(Fields(through), Fields({staged}));
  }
}

}  // namespace
}  // namespace acttest
