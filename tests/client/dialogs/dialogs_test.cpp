// Scripted sessions of the selection, password, shutdown and display
// dialogs on the in-memory toolkit, through the real front end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/dialogs/connectdialogs.h"
#include "client/dialogs/displaydialogs.h"
#include "client/dialogs/shutdowndialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "comm/unixsrvbindery.h"
#include "common/event.h"
#include "tests/client/dialogs/dialogs_support.h"
#include "tests/client/toolkit_support.h"

namespace dlgtest {
namespace {

bool Click(int rid, int id) { return xvtl_test_click(DialogTest::Ctl(rid, id)) != FALSE; }
bool Type(int rid, int id, const char* text) { return xvtl_test_type(DialogTest::Ctl(rid, id), text) != FALSE; }
bool Enabled(int rid, int id) { return xvtl_test_is_enabled(DialogTest::Ctl(rid, id)) != FALSE; }
// Tells whether the dialog accepted an action: one that was refused leaves it open.
bool IsOpen(int rid) { return DialogTest::Dlg(rid) != NULL_WIN; }

// ---- Server selection -------------------------------------------------------------

class SelectServer : public DialogTest {
 protected:
  static constexpr int kRid = XVTSelectServerDialog::kRid;
  static constexpr int kList = XVTSelectServerDialog::kIdServers;
  WINDOW List() const { return Ctl(kRid, kList); }
  void Open(std::vector<std::function<bool()>> steps) {
    RunDialog([&] { return new XVTSelectServerDialog(fe); }, std::move(steps));
  }
};

TEST_F(SelectServer, TheSearchingRowMakesWayForTheFirstServerAndDoesNotComeBack) {
  // No server is known when the dialog opens, so its one row is the searching text. Neither a
  // double click nor OK on that row may start a connection.
  Open({[&] {
          EXPECT_EQ(ListRows(List()), std::vector<std::string>{kSearchingRow});
          return xvtl_test_select_row(List(), 0, TRUE) != FALSE;  // double click: nothing
        },
        [&] {
          EXPECT_TRUE(Click(kRid, kIdOk));
          EXPECT_TRUE(IsOpen(kRid));
          // The first delivery replaces the searching row and the later ones are appended in the
          // order they arrive.
          app.Deliver(7025, "  alpha (GQ On Line)");
          app.Deliver(7025, "  beta (GQ On Line)");
          app.Deliver(7025, "  gamma (GQ On Line)");
          EXPECT_EQ(ListRows(List()), (std::vector<std::string>{"  alpha (GQ On Line)", "  beta (GQ On Line)",
                                                                "  gamma (GQ On Line)"}));
          // Selects the middle row, so that the change delivered next can show that it keeps both
          // place and selection.
          xvt_list_set_sel(List(), 1, TRUE);
          // A changed server keeps its place (and its selection).
          app.Deliver(7027, "! beta (GQ On Battery)");
          EXPECT_EQ(ListRows(List())[1], "! beta (GQ On Battery)");
          EXPECT_EQ(xvt_list_get_sel_index(List()), 1);
          // A row is matched by its host name alone: "  alpha (x)" removes "  alpha (GQ On Line)"
          // although the text in brackets differs.
          for (const char* gone : {"  alpha (x)", "! beta (y)", "  gamma (z)"}) app.Deliver(7026, gone);
          // Once a server has been shown, an emptied list stays empty instead of returning to the
          // searching row.
          EXPECT_TRUE(ListRows(List()).empty());
          app.Deliver(7027, "  nobody (GQ On Line)");  // no such host: nothing
          EXPECT_TRUE(ListRows(List()).empty());
          EXPECT_TRUE(Click(kRid, kIdOk));  // no row: nothing
          return Click(kRid, kIdCancel);
        }});
  EXPECT_TRUE(SetsOf(2001).empty());
  // A subscription left behind would have later deliveries passed on for a dialog that has already
  // been deleted.
  for (int code : {7025, 7026, 7027}) {
    EXPECT_FALSE(app.IsRegistered(code, fe)) << code;  // the dialog unsubscribed
  }
}

TEST_F(SelectServer, ADoubleClickConnectsWithThePasswordAndClosesTheDialog) {
  app.items[7019] = {0, "YES"};
  app.servers.Append(new BinderyEntry("  alpha (GQ On Line)", "127.0.0.1"));
  app.servers.Append(new BinderyEntry("! beta (GQ On Battery)", "127.0.0.1"));
  Open({[&] {
          EXPECT_EQ(ListRows(List()), (std::vector<std::string>{"  alpha (GQ On Line)", "! beta (GQ On Battery)"}));
          // When servers are known at the start, the first one is selected without any action by
          // the user.
          EXPECT_EQ(xvt_list_get_sel_index(List()), 0);
          return xvtl_test_select_row(List(), 1, TRUE) != FALSE;
        },
        // Inside the connect: the front end asks for the password. A second
        // OK reaching the selection dialog meanwhile starts nothing.
        [&] {
          // Answering false has the step tried again at a later idle time, until the prompt is
          // open.
          if (!IsOpen(XVTGetPasswordDialog::kRid)) return false;
          // The event is built by hand and dispatched straight to the selection dialog, since the
          // modal prompt lies on top of it. It stands for an OK that arrives while the connect is
          // still under way.
          EVENT ok{};
          ok.type = E_CONTROL;
          ok.v.ctl.id = kIdOk;
          ok.v.ctl.ci.type = WC_PUSHBUTTON;
          ok.v.ctl.ci.win = Ctl(kRid, kIdOk);
          DispatchWindowEvent(Dlg(kRid), &ok);
          EXPECT_TRUE(IsOpen(kRid));
          return Type(20, 3, "pw");
        },
        [&] { return xvtl_test_key(Dlg(20), XVTL_KEY_RETURN) != FALSE; }});
  // The marker in front and the state in brackets are stripped, so "! beta (GQ On Battery)"
  // becomes "beta".
  EXPECT_EQ(SetsOf(2001), std::vector<std::string>{"beta"});
  // A second connect would have prompted again and left a second empty write in this list.
  EXPECT_EQ(SetsOf(7028), (std::vector<std::string>{"", "pw"}));  // one prompt
  EXPECT_TRUE(fe->IsConnectionSettled());
}

// ---- Password -------------------------------------------------------------------

class PasswordProbe : public XVTGetPasswordDialog {
 public:
  using XVTGetPasswordDialog::XVTGetPasswordDialog;
  std::string Typed() const { return TypedPassword(); }
  // Looks at all 128 bytes and does not stop at the first zero: a wipe that merely ended the
  // string would leave the rest of the password in memory. The buffer must be at least that long.
  bool Wiped() const {
    const char* p = TypedPassword();
    for (int i = 0; i < 128; ++i) {
      if (p[i]) return false;
    }
    return true;
  }
};

class Password : public DialogTest {
 protected:
  static constexpr int kRid = XVTGetPasswordDialog::kRid;
  WINDOW Field() const { return Ctl(kRid, 3); }
};

TEST_F(Password, MaskingKeepsTheCharactersByPosition) {
  struct Step {
    const char* title;     // the field as the user left it
    const char* password;  // what the dialog holds afterwards
  };
  const std::string long64(64, 'k');
  // The rows build on one another, each starting from the password the row before it left. Once
  // "**" has cut "abc" to "ab", "***" brings no third character back, but "**x" puts a new one
  // there. A row added in the middle changes what the later ones expect.
  const Step steps[] = {
      {"a", "a"},
      {"*b", "ab"},
      {"**c", "abc"},
      {"***", "abc"},
      {"**", "ab"},    // a character deleted anywhere shortens the end
      {"***", "ab"},   // '*' keeps what the position holds: here the end
      {"**x", "abx"},
      {"", ""},
  };
  PasswordProbe* dialog = nullptr;
  // The factory also stores the dialog in `dialog`, which stays usable through the steps and the
  // callback after Run, and is dangling once RunDialog returns.
  RunDialog(
      [&] { return dialog = new PasswordProbe(fe); },
      {[&] {
         for (const Step& s : steps) {
           SCOPED_TRACE(s.title);
           xvt_vobj_set_title(Field(), s.title);
           // Calls the masking directly, because these titles are set and not typed.
           dialog->MaskInput(Field());
           EXPECT_EQ(dialog->Typed(), s.password);
           // The number of stars follows the title and not the password: for "***" over "ab" the
           // field shows three while two characters are held.
           EXPECT_EQ(Title(Field()), std::string(std::strlen(s.title), '*'));
         }
         int beeps = xvtl_test_beep_count(), before = xvtl_test_note_count();
         // At 64 characters the text is one too long. The first 63 are kept and masked, and the
         // user gets one message and one beep.
         xvt_vobj_set_title(Field(), long64.c_str());
         dialog->MaskInput(Field());
         EXPECT_EQ(dialog->Typed(), std::string(63, 'k'));
         EXPECT_EQ(Title(Field()), std::string(63, '*'));
         EXPECT_EQ(Notes(before), std::vector<std::string>{"Password must be less than 64 chars."});
         EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
         return Click(kRid, kIdCancel);
       }},
      [&](XVTDialog*) { EXPECT_TRUE(dialog->Wiped()); });
}

TEST_F(Password, TypedCharactersNeverStayOnScreenAndOkReportsThem) {
  PasswordProbe* dialog = nullptr;
  std::vector<std::string> seen;
  RunDialog([&] { return dialog = new PasswordProbe(fe); },
            {[&] {
               EXPECT_EQ(xvtl_test_focus_window(), Field());
               EXPECT_FALSE(xvtl_test_is_visible(Ctl(kRid, kIdSecondOk)));
               // The fifth key is itself a star. It reads as a position left unchanged, and since
               // nothing is held there the password ends at "s3cr"; the "t" behind it lies past
               // that end.
               for (const char* c : {"s", "3", "c", "r", "*", "t"}) {
                 Type(kRid, 3, c);
                 seen.push_back(Title(Field()));
                 int caret = -1;
                 xvtl_test_text_sel(Field(), nullptr, nullptr, &caret);
                 // Masking rewrites the title and must leave the caret at the end, or the next key
                 // would land at the wrong position.
                 EXPECT_EQ(caret, static_cast<int>(seen.back().size()));
               }
               xvtl_test_focus(Ctl(kRid, kIdOk));  // a focus move is no typing
               EXPECT_EQ(dialog->Typed(), "s3cr");    // '*' at a new position ends it
               // Deletes the sixth character and types it again. It still lies behind the end of
               // the password, so OK reports "s3cr".
               xvt_ctl_set_text_sel(Field(), 5, 6);
               Type(kRid, 3, "\bt");
               return xvtl_test_key(Dlg(kRid), XVTL_KEY_RETURN) != FALSE;
             }},
            [&](XVTDialog*) { EXPECT_TRUE(dialog->Wiped()); });
  // A title with any other character in it would mean that a typed one had stayed visible.
  for (const std::string& s : seen) EXPECT_EQ(s.find_first_not_of('*'), std::string::npos) << s;
  EXPECT_EQ(SetsOf(7028), (std::vector<std::string>{"", "s3cr"}));
  EXPECT_TRUE(fe->IsPasswordEntered());
}

TEST_F(Password, CancelAndTheWindowManagersCloseReportFalse) {
  for (bool close : {false, true}) {
    // Repeated for both ways of closing, since the first round ends with a false answer that would
    // otherwise make the second one pass by itself.
    fe->Set(40006, "TRUE");
    RunDialog([&] { return new PasswordProbe(fe); },
              {[&] { return Type(kRid, 3, "abc"); },
               [&] { return close ? xvtl_test_close(Dlg(kRid)) != FALSE : Click(kRid, kIdCancel); }});
    EXPECT_FALSE(fe->IsPasswordEntered()) << close;
  }
  // One empty write per prompt and nothing else: the typed "abc" is not sent.
  EXPECT_EQ(SetsOf(7028), (std::vector<std::string>{"", ""}));
}

// ---- Shutdown ---------------------------------------------------------------------

class Shutdown : public DialogTest {
 protected:
  Shutdown() {
    ServeShutdownItems();
    fe->SetModelId("GQ");  // a newer smart UPS: the turn-off delay may be chosen
  }
};

TEST_F(Shutdown, TheServerNameLeadsToShuttingDownNowInTheWriteOrder) {
  RunDialog([&] { return new XVTInitShutdownDialog(fe); },
            {[&] {
               EXPECT_EQ(Title(Ctl(15, 7)), "ups-host");
               return Click(15, XVTInitShutdownDialog::kIdShutDownNow);
             },
             [&] {
               EXPECT_EQ(Title(Ctl(21, 6)), "120");
               EXPECT_EQ(Title(Ctl(21, 7)), "180");
               EXPECT_TRUE(Enabled(21, 7));
               // Three backspaces remove the "120" that was served before the new delay is typed.
               return Type(21, 6, "\b\b\b45");
             },
             [&] { return xvtl_test_select_row(Ctl(21, 7), 3, FALSE) != FALSE; },
             [&] { return Click(21, XVTShutdownParametersDialog::kIdShutDownNow); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // Both delays travel in one group, and that group comes before the separate writes of 8409 and
  // 8401, so the settings have arrived when the last write does.
  EXPECT_EQ(app.set_groups[0], (Group{{8001, "45"}, {32, "600"}}));
  EXPECT_EQ(WrittenCodes(), (std::vector<int>{8001, 32, 8409, 8401}));
  EXPECT_EQ(SetsOf(8409), std::vector<std::string>{""});
  EXPECT_EQ(SetsOf(8401), std::vector<std::string>{"8402"});
}

TEST_F(Shutdown, OkInTheParametersDialogShutsNothingDown) {
  RunDialog([&] { return new XVTShutdownParametersDialog(fe); },
            {[&] { return Type(21, 6, "9"); }, [&] { return Click(21, kIdOk); }});
  // The delay was edited, but OK sends neither the change nor a shutdown; in this dialog writing
  // is left to the other button.
  EXPECT_TRUE(app.written.empty());
}

TEST_F(Shutdown, AnInvalidDelayKeepsTheParametersDialogOpenAndShutsNothingDown) {
  RunDialog([&] { return new XVTShutdownParametersDialog(fe); },
            {[&] {
               xvt_vobj_set_title(Ctl(21, 6), "12345");  // as no typing could leave it
               // Notes are counted from here, so that the check sees just what the click causes.
               int before = xvtl_test_note_count();
               // The refused value leaves the dialog open, so the step closes it with Cancel; the
               // run would not end otherwise.
               Click(21, XVTShutdownParametersDialog::kIdShutDownNow);
               EXPECT_EQ(Notes(before), std::vector<std::string>{"Value must be between 0 and 9999"});
               EXPECT_TRUE(IsOpen(21));
               return Click(21, kIdCancel);
             }});
  EXPECT_TRUE(app.written.empty());
}

TEST_F(Shutdown, TheTurnOffDelayIsFixedUnlessANewerUpsMayBeProgrammed) {
  struct Case {
    const char* model;
    const char* writable;
    bool choosable;
  };
  // Both conditions have to hold: a suitable model and a yes, in any mix of capitals. "GQ" with
  // "No" fails on the second, "GD" with "Yes" on the first.
  const Case cases[] = {
      {"GD", "Yes", false},  // older smart line (7016)
      {"QX", "Yes", false},  // simple signalling (7015)
      {nullptr, "Yes", false},
      {"GQ", "No", false},
      {"GQ", "yes", true},
      {"0Q", "YES", true},  // the bypass line (7018)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model ? c.model : "(none)") + " " + c.writable);
    fe->SetModelId(c.model);
    app.items[119] = {0, c.writable};
    // Cleared for each case, because a write of 32 left over from an earlier one would decide the
    // check at the end.
    app.written.clear();
    app.set_groups.clear();
    // The same rule is tested in the parameters dialog (21) and the schedule (10), where the delay
    // list and its labels have other ids.
    for (int rid : {21, 10}) {
      int combo = rid == 21 ? 7 : 39;
      std::vector<int> labels = rid == 21 ? std::vector<int>{5, 9} : std::vector<int>{38, 40};
      RunDialog(
          [&]() -> XVTDialog* {
            if (rid == 21) return new XVTShutdownParametersDialog(fe);
            return new XVTShutdownScheduleDialog(fe);
          },
          {[&] {
             EXPECT_EQ(Enabled(rid, combo), c.choosable) << rid;
             for (int l : labels) EXPECT_EQ(Enabled(rid, l), c.choosable) << rid << " " << l;
             if (c.choosable) {
               EXPECT_EQ(ListRows(Ctl(rid, combo)), (std::vector<std::string>{"20", "180", "300", "600"}));
               EXPECT_EQ(Title(Ctl(rid, combo)), "180");
             } else {
               // When the delay is fixed, the list shrinks to "20", the first of the four served
               // choices, and the served 180 is not shown.
               EXPECT_EQ(ListRows(Ctl(rid, combo)), std::vector<std::string>{"20"});
               EXPECT_EQ(Title(Ctl(rid, combo)), "20");
             }
             // A disabled list refuses the selection, so the helper's result must equal
             // `choosable`. When it is accepted, row 0 changes the delay from 180 to 20, and that
             // change is what gets written.
             EXPECT_EQ(xvtl_test_select_row(Ctl(rid, combo), 0, FALSE) != FALSE, c.choosable);
             return rid == 21 ? Click(21, 3) : Click(10, kIdOk);
           }});
    }
    // Looks over the writes of both dialogs together: one write of 32 from either is enough.
    bool wrote32 = false;
    for (const auto& w : app.written) wrote32 |= w.first == 32;
    EXPECT_EQ(wrote32, c.choosable);
  }
}

class Schedule : public Shutdown {
 protected:
  static constexpr int kRid = XVTShutdownScheduleDialog::kRid;
  void Open(std::vector<std::function<bool()>> steps) {
    RunDialog([&] { return new XVTShutdownScheduleDialog(fe); }, std::move(steps));
  }
};

TEST_F(Schedule, TheCheckBoxesEnableTheirPartsAndOnlyEnabledChangesAreWritten) {
  // The controls that box 5 governs; the second list holds those of box 22. A control added to
  // either part of the dialog belongs in the matching list.
  const std::vector<int> daily = {6, 13, 7, 11, 14, 15, 16, 17, 18, 19, 20, 21};
  const std::vector<int> weekly = {8, 9, 23, 10, 12, 29, 24, 30, 25, 26, 27, 28, 31, 32, 33, 34};
  Open({[&] {
          EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRid, 5)));
          EXPECT_FALSE(xvt_ctl_is_checked(Ctl(kRid, 22)));
          for (int id : daily) EXPECT_TRUE(Enabled(kRid, id)) << id;
          for (int id : weekly) EXPECT_FALSE(Enabled(kRid, id)) << id;
          EXPECT_EQ(Title(Ctl(kRid, 14)), "5");
          EXPECT_EQ(Title(Ctl(kRid, 15)), "00");
          EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRid, 17)));  // PM
          EXPECT_EQ(Title(Ctl(kRid, 24)), "Sunday");
          EXPECT_EQ(Title(Ctl(kRid, 30)), "Monday");
          // Changes 6:15 to 6:45 while the daily part is still enabled. The next step disables
          // that part, so the edit must not be sent.
          return Type(kRid, 19, "\b\b45");  // the daily wake-up minute
        },
        [&] { return Click(kRid, 5); },  // daily off: its change is not written
        [&] {
          EXPECT_FALSE(xvt_ctl_is_checked(Ctl(kRid, 5)));
          for (int id : daily) EXPECT_FALSE(Enabled(kRid, id)) << id;
          return Click(kRid, 22);
        },
        [&] {
          EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRid, 22)));
          for (int id : weekly) EXPECT_TRUE(Enabled(kRid, id)) << id;
          // Turns the served "11:00 PM" of the weekly shutdown into "11:00 AM".
          return Click(kRid, 27);  // weekly shutdown AM
        },
        [&] { return xvtl_test_select_row(Ctl(kRid, 24), 5, FALSE) != FALSE; },  // Saturday
        [&] { return Click(kRid, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // Presence is checked by reading the value and absence with count(), because reading a missing
  // code through [] would insert it.
  std::map<int, std::string> sent(app.set_groups[0].begin(), app.set_groups[0].end());
  EXPECT_EQ(sent[8012], "No");
  EXPECT_EQ(sent[8010], "Yes");
  EXPECT_EQ(sent[8009], "11:00 AM");
  EXPECT_EQ(sent[8008], "Saturday");
  EXPECT_EQ(sent.count(8016), 0u);  // disabled with its change
  EXPECT_EQ(sent.count(8011), 0u);
  EXPECT_EQ(sent.count(8001), 0u);  // never touched
  // The write of 8409 follows the group, so it must be the last one recorded.
  EXPECT_EQ(WrittenCodes().back(), 8409);
}

TEST_F(Schedule, AnHourOrMinuteOutOfRangeKeepsTheDialogOpen) {
  struct Case {
    int field;
    const char* text;
    const char* message;
  };
  const Case cases[] = {{14, "13", "Value must be between 1 and 12"},
                        {19, "60", "Value must be between 0 and 59"},
                        {14, "0", "Value must be between 1 and 12"},
                        {37, "+", nullptr}};  // "+" counts as 0: the delay accepts
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one application, so the records of the previous round have to go first.
    app.set_groups.clear();
    app.written.clear();
    // Two backspaces go ahead of the text, enough to clear a two-digit hour or minute.
    Open({[&] { return Type(kRid, c.field, std::string(2, '\b').append(c.text).c_str()); },
          [&] {
            int beeps = xvtl_test_beep_count(), before = xvtl_test_note_count();
            Click(kRid, kIdOk);
            if (c.message) {
              EXPECT_EQ(Notes(before), std::vector<std::string>{c.message});
              EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
              EXPECT_TRUE(IsOpen(kRid));
              // The refused field is left with its whole text selected, so that typing replaces
              // it: for "13" the selection runs from 0 to 2.
              int first = -1, last = -1;
              xvtl_test_text_sel(Ctl(kRid, c.field), &first, &last, nullptr);
              EXPECT_EQ(first, 0);
              EXPECT_EQ(last, static_cast<int>(std::strlen(c.text)));
              return Click(kRid, kIdCancel);
            }
            // An accepted value has closed the dialog already, so there is nothing left to click
            // and the step is done.
            EXPECT_FALSE(IsOpen(kRid));
            return true;
          }});
    // Nothing may be written exactly in those cases that expect a message.
    EXPECT_EQ(app.written.empty(), c.message != nullptr);
  }
}

// ---- Display settings and about -------------------------------------------------

TEST(BarGraph, ChoicesFollowTheFamilyAndTheModel) {
  using V = std::vector<std::string>;
  const V two = {"Battery Voltage", "Battery Capacity"};
  const V three = {"Battery Voltage", "Battery Capacity", "Run Time Remaining"};
  const V one = {"Battery Voltage"};
  struct Case {
    int family;
    const char* model;
    V choices;
  };
  // In family 7016 the model decides: "GD", "3D" and "6H" add the capacity, while the other models
  // listed, and an empty or null one, fall back to the voltage. 7017 and 7018 offer all three,
  // 7015 and 0 none.
  const Case cases[] = {
      {7016, "GD", two},     {7016, "3A", one},  {7016, "3C", one},    {7016, "3D", two}, {7016, "6G", one},
      {7016, "6H", two},     {7016, "", one},    {7016, nullptr, one}, {7017, "GQ", three}, {7018, "0Q", three},
      {7015, "QX", {}},      {0, nullptr, {}},
  };
  for (const Case& c : cases) {
    // Streaming a null character pointer is undefined, so a missing model is printed as text
    // instead.
    EXPECT_EQ(BarGraphChoices(c.family, c.model), c.choices) << c.family << " " << (c.model ? c.model : "(null)");
  }
}

class Observer : public UpdateObj {
 public:
  int Update(Event* event) override {
    // The code and value are copied out at once, so the record does not depend on the event living
    // on; a null value is noted as an empty string.
    seen.emplace_back(event->GetCode(), event->GetValue() ? event->GetValue() : "");
    return 0;
  }
  std::vector<std::pair<int, std::string>> seen;
};

class Display : public DialogTest {
 protected:
  static constexpr int kRid = XVTScreenCharDialog::kRid;
  Display()
      : DialogTest(
            "[UserInterface]\n"
            "TemperatureUnits=fahrenheit\n"
            "BARGRAPHType=Battery Capacity\n"
            "SoundEffects=Yes\n") {
    fe->Register(7020, &panes);
    fe->Register(7021, &panes);
  }
  ~Display() override {
    // `panes` is destroyed before the base class's members, so the front end must not keep a
    // pointer to it. The check on app.fe covers the case that the front end is already gone.
    if (app.fe) {
      fe->Unregister(7020, &panes);
      fe->Unregister(7021, &panes);
    }
  }
  void Open(std::vector<std::function<bool()>> steps) {
    RunDialog([&] { return new XVTScreenCharDialog(fe); }, std::move(steps));
  }
  Observer panes;
};

TEST_F(Display, TheStoredChoicesShowAndOnlyAChangeIsWrittenAndAnnounced) {
  fe->SetModelId("GQ");
  Open({[&] {
          // Stored as "fahrenheit" but shown in the list's own spelling, so the comparison ignores
          // capitals.
          EXPECT_EQ(Title(Ctl(kRid, 5)), "Fahrenheit");
          EXPECT_EQ(Title(Ctl(kRid, 6)), "Battery Capacity");
          EXPECT_EQ(ListRows(Ctl(kRid, 6)),
                    (std::vector<std::string>{"Battery Voltage", "Battery Capacity", "Run Time Remaining"}));
          EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRid, 7)));
          return xvtl_test_select_row(Ctl(kRid, 5), 0, FALSE) != FALSE;
        },
        [&] { return Click(kRid, 7); },
        [&] { return Click(kRid, 7); },  // twice: as it was, but changed
        [&] {
          EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRid, 7)));
          return Click(kRid, kIdOk);
        }});
  EXPECT_EQ(Ini(51), "Celsius");
  EXPECT_EQ(Ini(52), "Yes");
  EXPECT_EQ(Ini(152), "Battery Capacity");
  // The fixture wrote this key without spaces around the equals sign, while a rewritten line would
  // have them. Finding no such line shows that the entry was left alone, which its unchanged value
  // could not.
  EXPECT_FALSE(gktest::Contains(inst.ReadIni(), " BARGRAPHType = ")) << "rewritten without a change";
  // The observer is registered for 7020 and 7021. The units changed and are announced once; the
  // bar graph did not change, so there is no 7021.
  EXPECT_EQ(panes.seen, (std::vector<std::pair<int, std::string>>{{7020, "Celsius"}}));
  EXPECT_TRUE(app.written.empty());
}

TEST_F(Display, WithoutASmartUpsOnlyTheSoundCanChangeAndCancelWritesNothing) {
  fe->SetModelId("QX");
  // Keeps the complete text of the file, so that a mere change of its layout would be noticed too.
  std::string before = inst.ReadIni();
  Open({[&] {
          EXPECT_FALSE(Enabled(kRid, 5));
          EXPECT_FALSE(Enabled(kRid, 6));
          EXPECT_TRUE(Enabled(kRid, 7));
          EXPECT_TRUE(ListRows(Ctl(kRid, 6)).empty());
          return Click(kRid, 7);
        },
        [&] { return Click(kRid, kIdCancel); }});
  EXPECT_EQ(inst.ReadIni(), before);
  EXPECT_TRUE(panes.seen.empty());
}

TEST_F(Display, AnOlderModelWithoutCapacityOffersOnlyTheVoltage) {
  fe->SetModelId("3B");
  Open({[&] {
          // The stored "Battery Capacity" is not among this model's choices. The field therefore
          // starts empty with index -1, and picking row 0 counts as a change that is written and
          // announced.
          EXPECT_EQ(Title(Ctl(kRid, 6)), "");  // the stored choice is not offered
          EXPECT_EQ(xvt_list_get_sel_index(Ctl(kRid, 6)), -1);
          EXPECT_EQ(ListRows(Ctl(kRid, 6)), std::vector<std::string>{"Battery Voltage"});
          return xvtl_test_select_row(Ctl(kRid, 6), 0, FALSE) != FALSE;
        },
        [&] { return Click(kRid, kIdOk); }});
  EXPECT_EQ(Ini(152), "Battery Voltage");
  EXPECT_EQ(panes.seen, (std::vector<std::pair<int, std::string>>{{7021, "Battery Voltage"}}));
}

class About : public DialogTest {};

TEST_F(About, ShowsTheProductAndVersionAndEscapeClosesIt) {
  RunDialog([&] { return new XVTAboutBox(fe); },
            {[&] {
               EXPECT_EQ(Title(Ctl(17, 2)), "Gridkeeper OMNI for UNIX");
               EXPECT_EQ(Title(Ctl(17, 3)), "Version 4.5.3");
               return xvtl_test_key(Dlg(17), XVTL_KEY_ESCAPE) != FALSE;
             }});
  EXPECT_TRUE(app.written.empty());
}

TEST_F(About, TheFrontEndOpensEachDialogByItsResource) {
  for (int rid : {7, 10, 13, 15, 17, 20}) EXPECT_TRUE(ClientDialogs().Has(rid)) << rid;
  bool opened = false;
  gktest::RunApp([&](WINDOW) {
    // The script is set up before OpenDialog is called, because that call does not return until
    // the step has closed the dialog. RunModal is not used here, since the front end and not the
    // test builds the dialog.
    gktest::NoteAnsweringScript script({[&] {
      opened = IsOpen(17);
      return Click(17, kIdOk);
    }});
    EXPECT_EQ(fe->OpenDialog(17), ST_OK);
  });
  // Stays false if the step never ran, or ran while dialog 17 was not open.
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace dlgtest
