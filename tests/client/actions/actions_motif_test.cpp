// The event actions, action, users and pager services dialogs on the Motif
// toolkit under a private X server: the revert question answered with real
// Escape and Return keys, real keys typed into the users' fields, real
// focus moves into the name fields, and a picture of every dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dialogs/actiondialogs.h"
#include "client/dialogs/pagerdialogs.h"
#include "client/dialogs/userdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/actions/actions_support.h"
#include "tests/client/toolkit_support.h"

namespace acttest {
namespace {

using EA = XVTEventActionsDialog;
using UD = XVTUsersDialog;
using PD = XVTPagerServicesDialog;

// Syncs first so that the picture shows what the preceding steps drew. A failed capture gives
// false, which the callers wrap in EXPECT_TRUE: the test then fails, but its remaining steps still
// run.
bool Snap(int rid, const char* name) {
  xvtl_test_sync();
  return xvtl_test_capture_png(ActionsTest::Dlg(rid), gktest::ScreenshotPath(name).c_str()) != FALSE;
}

// Holds the settings the tests start from. They go into `app` before a dialog is created, because
// the dialogs show what it answers; a test that needs other settings changes them before
// RunDialog, as the pictures test does.
class Motif : public ActionsTest {
 protected:
  Motif() {
    // The second argument is the class's current letters, the third its defaults. The two calls
    // after the loop replace the values for 2000 and 2003, so they must stay below it.
    for (int c : {2000, 1003, 2003, 2001, 1006, 1005, 1016, 2004, 3001, 1002, 3004}) Letters(c, "L", "LU");
    Letters(2000, "LUS", "LUS");
    // Low Battery lacks only the S of its defaults, so a revert shows: "LU" becomes "LUS" and the
    // shutdown box turns on.
    Letters(2003, "LU", "LUS");
    app.items[10003] = {0, "ann,bob"};
    app.items[6010] = {0, "nearbeep,farbeep"};
    // The arguments are the record code, the record's name, the item code and the value, with the
    // codes of namespace usr: here user record 6101, user ann, notification enabled.
    Answer(6101, "ann", 6002, "Yes");
    Answer(6101, "ann", 6003, "ann");
    Answer(6101, "ann", 6007, "nearbeep");
    Answer(6101, "ann", 6008, "Yes");
    Answer(6101, "ann", 6009, "ann@example.org");
    Answer(6101, "bob", 6004, "Yes");
    Answer(6101, "bob", 6005, "5551234");
    Answer(6101, "bob", 6007, "farbeep");
    // Both services answer alike. The 5, 2 and "#" come back in the record of the service that a
    // later test adds from nearbeep.
    for (const char* s : {"nearbeep", "farbeep"}) {
      Answer(10032, s, 10033, "5");
      Answer(10032, s, 10034, "2");
      Answer(10032, s, 10035, "#");
    }
  }
};

TEST_F(Motif, TheRevertQuestionIsAnsweredOnlyByWhatItsButtonsSay) {
  // Null until RunDialog calls the factory below, so `staged` may be used only inside the steps.
  // After the run the tests look at app.sent instead.
  XVTEventActionsDialog* dialog = nullptr;
  auto staged = [&] { return Canon(dialog->GetStagedGroup()); };
  RunDialog([&] { return dialog = new XVTEventActionsDialog(fe); },
            {[&] { return SelectRow(EA::kRid, EA::kIdEvents, 2); },  // Low Battery
             [&] { return Click(EA::kRid, EA::kIdRevert); },
             // Escape does not answer the question, nor reach the dialog
             // beneath it.
             [&] { return xvtl_test_top_note() != NULL_WIN && xvtl_test_key(xvtl_test_top_note(), XVTL_KEY_ESCAPE); },
             [&] {
               // Lets the Escape be handled first; without the sync the question could still be up
               // merely because the key had not arrived.
               xvtl_test_sync();
               EXPECT_NE(xvtl_test_top_note(), NULL_WIN);
               EXPECT_NE(Dlg(EA::kRid), NULL_WIN);
               // The click on Revert stages nothing by itself; only the answer does.
               EXPECT_EQ(staged(), "");
               return xvtl_test_key(xvtl_test_top_note(), XVTL_KEY_RETURN) != FALSE;
             },
             // Return is "This One": the selected class alone.
             [&] {
               // The question may still be closing. Giving false here leaves the step unfinished
               // before its expectations are judged.
               if (xvtl_test_top_note() != NULL_WIN) return false;
               // 22003 is 20000 plus the class 2003, and 10002 carries its letters: the default
               // "LUS", not the "LU" it had.
               EXPECT_EQ(staged(), "22003{10002=LUS}");
               EXPECT_TRUE(Checked(EA::kRid, EA::kIdShutdown));
               return Click(EA::kRid, EA::kIdRevert);
             },
             [&] { return xvtl_test_top_note() != NULL_WIN && xvtl_test_key(xvtl_test_top_note(), XVTL_KEY_ESCAPE); },
             [&] {
               xvtl_test_sync();
               EXPECT_NE(xvtl_test_top_note(), NULL_WIN);
               return xvtl_test_answer(xvtl_test_top_note(), 2) != FALSE;  // Cancel
             },
             [&] {
               if (xvtl_test_top_note() != NULL_WIN) return false;
               // Cancel leaves the record of the first revert as it was and adds no other class.
               EXPECT_EQ(staged(), "22003{10002=LUS}");
               EXPECT_TRUE(Snap(EA::kRid, "actions-event-actions"));
               return xvtl_test_key(Dlg(EA::kRid), XVTL_KEY_RETURN) != FALSE;
             }});
  EXPECT_EQ(app.sent, std::vector<std::string>{"22003{10002=LUS}"});
}

TEST_F(Motif, RealKeysIntoTheUsersFieldsStageWhatIsTypedAndLoadingStagesNothing) {
  XVTUsersDialog* dialog = nullptr;
  auto staged = [&] { return Canon(dialog->GetStagedGroup()); };
  RunDialog([&] { return dialog = new XVTUsersDialog(fe); },
            {[&] { return SelectRow(UD::kRid, UD::kIdUsers, 1); },
             [&] {
               // Selecting bob fills the fields from his record. The empty group shows that this
               // filling does not count as an edit.
               EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdPagerNumber)), "5551234");
               EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdService)), "farbeep");
               EXPECT_EQ(staged(), "");
               // Into the name field and out: nothing changes.
               return xvtl_test_focus(Ctl(UD::kRid, UD::kIdName)) != FALSE;
             },
             [&] {
               EXPECT_EQ(xvtl_test_focus_window(), Ctl(UD::kRid, UD::kIdName));
               EXPECT_EQ(staged(), "");
               EXPECT_FALSE(Enabled(UD::kRid, UD::kIdAdd));
               return Type(UD::kRid, UD::kIdPagerNumber, "-9x");
             },
             [&] {
               // The letter is refused as it is typed.
               EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdPagerNumber)), "5551234-9");
               // Typing appends to the loaded text: "5551234" plus "-9x" gives "5551234-9". Only
               // the changed field is staged, with 6001 naming the user it belongs to.
               EXPECT_EQ(staged(), "6101{6001=bob,6005=5551234-9}");
               EXPECT_TRUE(Snap(UD::kRid, "actions-users"));
               return Click(UD::kRid, kIdOk);
             }});
  // The user's record goes out before the name list, as two separate sends; the list is sent
  // although no name changed.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=bob,6005=5551234-9}", "10003=ann,bob"}));
}

TEST_F(Motif, TheFocusInThePagerNameFieldKeepsTypedValuesForANewName) {
  XVTPagerServicesDialog* dialog = nullptr;
  auto staged = [&] { return Canon(dialog->GetStagedGroup()); };
  RunDialog([&] { return dialog = new XVTPagerServicesDialog(fe); },
            {[&] { return xvtl_test_focus(Ctl(PD::kRid, PD::kIdName)) != FALSE; },
             [&] {
               // Staging is off while the focus is in the name field, so what follows is not
               // written to the selected service.
               EXPECT_FALSE(dialog->StagingOn());
               return Type(PD::kRid, PD::kIdName, "2");
             },
             [&] { return Type(PD::kRid, PD::kIdAnswerDelay, "0"); },
             [&] {
               // Typed for "nearbeep2", not for nearbeep.
               EXPECT_EQ(staged(), "");
               // The "0" lands behind the loaded "5". The value is held in the dialog's working
               // text until Add gives it a service.
               EXPECT_EQ(dialog->WorkText(PD::kIdAnswerDelay), "50");
               EXPECT_TRUE(Snap(PD::kRid, "actions-pager-services"));
               return Click(PD::kRid, PD::kIdAdd);
             },
             [&] {
               // The new record takes every field as shown: the typed 50, and the 2 and "#" loaded
               // from nearbeep. No record for nearbeep is staged, so its own delay stays 5.
               EXPECT_EQ(staged(), "10032{10030=nearbeep2,10033=50,10034=2,10035=#}");
               return Click(PD::kRid, kIdOk);
             }});
  // Unlike the users, the record and the name list travel in one send, record first, with the new
  // name at the end of the list.
  EXPECT_EQ(app.sent,
            std::vector<std::string>{"10032{10030=nearbeep2,10033=50,10034=2,10035=#} | 6010=nearbeep,farbeep,nearbeep2"});
}

// A picture of each action dialog, opened from the event actions dialog.
TEST_F(Motif, PicturesOfTheActionDialogs) {
  // Turns on every action, so the six boxes whose settings are opened below are already checked; L
  // has no dialog among the shots.
  Letters(2000, "LAUSCPM");
  // 22000 is 20000 plus class 2000, and the name is empty because these settings belong to the
  // class. The lists under 10004, 10020 and 10024 end in a comma, the form UserManager::UsersWith
  // produces.
  Answer(22000, "", 10004, "ann,bob,carl,");
  Answer(22000, "", 10005, "ann");
  Answer(22000, "", 10006, "#HOSTNAME# is on battery");
  Answer(22000, "", 10007, "10");
  Answer(22000, "", 10010, "All,Domain,Some");
  Answer(22000, "", 10011, "Some");
  Answer(22000, "", 10012, "bob");
  Answer(22000, "", 10013, "#HOSTNAME# is on battery");
  Answer(22000, "", 10014, "5");
  Answer(22000, "", 10015, "Yes");
  Answer(22000, "", 10016, "60");
  Answer(22000, "", 10017, "120");
  Answer(22000, "", 10018, "/usr/lib/gridkeeper/onbattery.sh");
  Answer(22000, "", 10019, "0");
  Answer(22000, "", 10020, "ann,bob,");
  Answer(22000, "", 10021, "bob");
  Answer(22000, "", 10022, "10");
  Answer(22000, "", 10023, "200000");
  Answer(22000, "", 10024, "ann,carl,");
  Answer(22000, "", 10025, "carl");
  Answer(22000, "", 10026, "Please check the UPS.");
  Answer(22000, "", 10027, "10");
  struct Shot {
    int button, rid;
    const char* name;
  };
  // Each settings button has the id of its action's box plus one.
  const Shot shots[] = {
      {EA::kIdAdmins + 1, XVTAdminNotifyDialog::kRid, "actions-notify-administrators"},
      {EA::kIdUsers + 1, XVTUserNotifyDialog::kRid, "actions-notify-users"},
      {EA::kIdCommand + 1, XVTRunCommandFileDialog::kRid, "actions-command-file"},
      {EA::kIdMail + 1, XVTSendEMailDialog::kRid, "actions-e-mail"},
      {EA::kIdPage + 1, XVTPageDialog::kRid, "actions-page"},
      {EA::kIdShutdown + 1, XVTFlexShutdownDialog::kRid, "actions-shutdown"},
  };
  std::vector<std::function<bool()>> steps;
  // `s` must stay a reference: the steps capture it and run after the loop, when it still refers
  // to an element of `shots`. A copy made per iteration would be gone by then.
  for (const Shot& s : shots) {
    steps.push_back([&s] { return Click(EA::kRid, s.button); });
    steps.push_back([&s] {
      // The dialog may not be up yet, so nothing is captured or clicked until it is.
      if (Dlg(s.rid) == NULL_WIN) return false;
      EXPECT_TRUE(Snap(s.rid, s.name));
      return Click(s.rid, kIdCancel);
    });
  }
  steps.push_back([] { return Click(EA::kRid, kIdCancel); });
  RunDialog([&] { return new XVTEventActionsDialog(fe); }, std::move(steps));
  // Every dialog was left by Cancel, so merely opening and showing the settings must send nothing.
  EXPECT_TRUE(app.sent.empty());
}

}  // namespace
}  // namespace acttest
