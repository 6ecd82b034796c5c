// The event actions, action, users and pager services dialogs in
// xgridkeeper on the Motif toolkit under a private X server, against the
// real daemon on the UPS simulator in a throw-away installation that both
// share (named pipes: the network is off). The dialogs are opened from the
// menus, edited with real keys and clicks, and what OK sent is read back
// from the daemon's gridkeeper.ini; each dialog leaves a picture of itself
// showing the server's values.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/actiondialogs.h"
#include "client/dialogs/pagerdialogs.h"
#include "client/dialogs/userdialogs.h"
#include "client/frontend.h"
#include "client/menus.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/actions/actions_support.h"
#include "tests/client/toolkit_support.h"
#include "tests/client/xgridkeeper_support.h"
#include "tests/server/sandbox.h"
#include "tests/client/daemon_fixture.h"
#include "tests/sim/simprocess.h"

namespace {

using gktest::IniValue;
using gktest::Sandbox;
using gktest::WaitUntil;
using EA = XVTEventActionsDialog;
using UD = XVTUsersDialog;
using PD = XVTPagerServicesDialog;
using Step = std::function<bool()>;

using acttest::ActionsTest;
WINDOW Dlg(int rid) { return ActionsTest::Dlg(rid); }
WINDOW Ctl(int rid, int id) { return ActionsTest::Ctl(rid, id); }
std::string Title(WINDOW win) { return ActionsTest::Title(win); }
std::vector<std::string> Rows(int rid, int id) { return ActionsTest::Rows(rid, id); }
bool Checked(int rid, int id) { return ActionsTest::Checked(rid, id); }

int RowOf(int rid, int id, const std::string& text) {
  std::vector<std::string> rows = Rows(rid, id);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// The user's actions; each is a failure when the user could not do it.
Step Do(const char* what, std::function<bool()> act) {
  return [=] {
    EXPECT_TRUE(act()) << what;
    return true;
  };
}
Step Click(int rid, int id) {
  return Do("a click", [=] { return xvtl_test_click(Ctl(rid, id)) != FALSE; });
}
// The field's text replaced by typing: the old one is cleared as a select
// all would, the new one arrives as real keys.
Step Retype(int rid, int id, std::string text) {
  return Do("typing", [=] {
    xvt_vobj_set_title(Ctl(rid, id), "");
    return xvtl_test_type(Ctl(rid, id), text.c_str()) != FALSE;
  });
}
Step Pick(int rid, int id, std::string row) {
  return Do("a choice", [=] {
    int at = RowOf(rid, id, row);
    return at >= 0 && xvtl_test_select_row(Ctl(rid, id), at, FALSE) != FALSE;
  });
}
Step Opened(int rid) {
  return WaitUntil("the dialog", [rid] { return Dlg(rid) != NULL_WIN; }, 30);
}
Step Snap(int rid, const char* name) {
  return Do("a picture", [=] {
    xvtl_test_sync();
    return xvtl_test_capture_png(Dlg(rid), gktest::ScreenshotPath(name).c_str()) != FALSE;
  });
}
Step Check(std::function<void()> check) {
  return [=] {
    check();
    return true;
  };
}
// Every message box is reported and answered, every dialog closed, then
// the program ends.
Step CloseEverything() {
  return [] {
    if (WINDOW note = xvtl_test_top_note()) {
      char text[512] = "";
      xvtl_test_note_text(note, nullptr, text, sizeof text);
      ADD_FAILURE() << "a message box: " << text;
      xvtl_test_answer(note, 0);
      return false;
    }
    if (WINDOW modal = xvtl_test_top_modal()) {
      ADD_FAILURE() << "a dialog left open";
      xvtl_test_close(modal);
      return false;
    }
    EXPECT_TRUE(xvtl_test_command(FrontEnd::Current()->GetMainWindowHandle(), kMenuExit));
    return true;
  };
}
Step Menu(MENU_TAG tag) {
  return Do("a menu command", [tag] { return xvtl_test_command(FrontEnd::Current()->GetMainWindowHandle(), tag); });
}

// The local names of the event classes, as the installation ships them.
std::string EventNames() {
  std::string ini = gktest::ReadFile(std::string(GK_SOURCE_PATH) + "/install/gridkeeper.ini");
  size_t at = ini.find("\n[FlexEventNames]");
  size_t end = ini.find("\n[", at + 1);
  return at == std::string::npos ? "" : ini.substr(at + 1, end == std::string::npos ? end : end - at);
}

class DialogsOnTheDaemon : public gktest::DaemonOnSimulator {
 protected:
  void Start(const std::string& settings) { StartDaemon(settings + EventNames()); }

  // The connected program runs `steps`, then ends.
  void Run(std::vector<Step> steps) {
    steps.insert(steps.begin(), WaitUntil("the connection", [] {
                   FrontEnd* fe = FrontEnd::Current();
                   return fe && fe->IsServerUp() &&
                          xvtl_test_menu_enabled(fe->GetMainWindowHandle(), kMenuEventActions);
                 }));
    steps.push_back(CloseEverything());
    gktest::RunXGridkeeperWith(std::move(steps));
  }

  std::string Ini(const std::string& section, const std::string& key) const {
    return IniValue(gktest::ReadFile(box->Inst().IniPath()), section, key);
  }
};

TEST_F(DialogsOnTheDaemon, EventActionsAndEachActionsSettingsReachTheServersConfiguration) {
  Start(
      "[EventUsers]\n Users = ann,bob\n\n[ann]\n EMailEnabled = Yes\n EMailAddress = ann@example.org\n\n"
      "[bob]\n EMailEnabled = Yes\n EMailAddress = bob@example.org\n\n"
      "[LowBattery]\n Actions = L\n\n");
  // The letters the server had for Line Fail (its defaults, in their order)
  // and those the boxes added.
  std::string letters;
  // Each action's settings: its box, the dialog, its delay field, the key
  // the server keeps the delay under, and the delay typed.
  struct Action {
    int box;
    char letter;
    int rid;
    int delay_id;
    const char* key;
    const char* delay;
    const char* picture;
  };
  const std::vector<Action> actions = {
      {EA::kIdAdmins, 'A', XVTAdminNotifyDialog::kRid, 16, "AdminNotifyDelay", "11", "daemon-notify-administrators"},
      {EA::kIdUsers, 'U', XVTUserNotifyDialog::kRid, 17, "NotifyDelay", "12", "daemon-notify-users"},
      {EA::kIdCommand, 'C', XVTRunCommandFileDialog::kRid, 6, "CommandFileDelay", "13", "daemon-command-file"},
      {EA::kIdMail, 'M', XVTSendEMailDialog::kRid, 15, "EMailDelay", "14", "daemon-e-mail"},
      {EA::kIdPage, 'P', XVTPageDialog::kRid, 13, "PageDelay", "15", "daemon-page"},
      {EA::kIdShutdown, 'S', XVTFlexShutdownDialog::kRid, 4, "ShutdownDelay", "16", "daemon-shutdown"},
  };

  std::vector<Step> in_dialog = {
      Opened(EA::kRid),
      Check([] {
        // The server's classes by their local names.
        std::vector<std::string> rows = Rows(EA::kRid, EA::kIdEvents);
        ASSERT_GT(rows.size(), 5u);
        EXPECT_NE(RowOf(EA::kRid, EA::kIdEvents, "Line Fail"), -1);
        EXPECT_EQ(RowOf(EA::kRid, EA::kIdEvents, "Unknown"), -1);
      }),
      Pick(EA::kRid, EA::kIdEvents, "Line Fail"),
      Check([&] {
        for (char c : std::string("LUS")) {
          int id = c == 'L' ? EA::kIdLog : c == 'U' ? EA::kIdUsers : EA::kIdShutdown;
          if (Checked(EA::kRid, id)) letters += c;
        }
        EXPECT_TRUE(gktest::Contains(letters, "L")) << letters;
      }),
  };
  for (const Action& a : actions) {
    // The box on (its letter added), then its settings.
    in_dialog.push_back([&, a] {
      if (!Checked(EA::kRid, a.box)) {
        EXPECT_TRUE(xvtl_test_click(Ctl(EA::kRid, a.box)));
        letters += a.letter;
      }
      return true;
    });
    in_dialog.push_back(Click(EA::kRid, a.box + 1));
    in_dialog.push_back(Opened(a.rid));
    in_dialog.push_back(Retype(a.rid, a.delay_id, a.delay));
    if (a.rid == XVTSendEMailDialog::kRid) {
      // bob chosen from the users with e-mail on, and a message.
      in_dialog.push_back(Pick(a.rid, 12, "bob"));
      in_dialog.push_back(Click(a.rid, 9));
      in_dialog.push_back(Retype(a.rid, 13, "Please check the UPS."));
    }
    in_dialog.push_back(Snap(a.rid, a.picture));
    in_dialog.push_back(Click(a.rid, kIdOk));
    in_dialog.push_back(WaitUntil("the dialog's end", [a] { return Dlg(a.rid) == NULL_WIN; }, 10));
  }
  in_dialog.push_back(Check([] {
    EXPECT_TRUE(Checked(EA::kRid, EA::kIdMail));
    EXPECT_TRUE(Checked(EA::kRid, EA::kIdPage));
  }));
  in_dialog.insert(in_dialog.end(), {
      // Low Battery shows the server's "L": the shutdown it does not do is
      // not shown as done. Revert, this one: its defaults again.
      Pick(EA::kRid, EA::kIdEvents, "Low Battery"),
      Check([] {
        EXPECT_TRUE(Checked(EA::kRid, EA::kIdLog));
        EXPECT_FALSE(Checked(EA::kRid, EA::kIdShutdown));
        EXPECT_FALSE(Checked(EA::kRid, EA::kIdUsers));
      }),
      Click(EA::kRid, EA::kIdRevert),
      WaitUntil("the revert question", [] { return xvtl_test_top_note() != NULL_WIN; }, 10),
      Do("This One", [] { return xvtl_test_answer(xvtl_test_top_note(), 0) != FALSE; }),
      Check([] { EXPECT_TRUE(Checked(EA::kRid, EA::kIdShutdown)); }),
  });
  in_dialog.push_back(Snap(EA::kRid, "daemon-event-actions"));
  in_dialog.push_back(Click(EA::kRid, kIdOk));

  std::vector<Step> steps = {Menu(kMenuEventActions)};
  // The dialog's own steps run from inside its modal loop.
  steps.insert(steps.end(), in_dialog.begin(), in_dialog.end());
  steps.push_back(WaitUntil("the dialog's end", [] { return Dlg(EA::kRid) == NULL_WIN; }, 10));
  Run(std::move(steps));

  EXPECT_EQ(Ini("LineFail", "Actions"), letters);
  for (const Action& a : actions) EXPECT_EQ(Ini("LineFail", a.key), a.delay) << a.key;
  EXPECT_EQ(Ini("LineFail", "EMailUsers"), "bob");
  EXPECT_EQ(Ini("LineFail", "EMailMessage"), "Please check the UPS.");
  // Low Battery follows its defaults again.
  EXPECT_EQ(Ini("LowBattery", "Actions"), "");
  EXPECT_FALSE(gktest::Contains(box->ErrorLog(), "Refused")) << box->ErrorLog();
}

TEST_F(DialogsOnTheDaemon, UsersAndPagerServicesReachTheServersConfiguration) {
  Start(
      "[EventUsers]\n Users = ann\n\n[ann]\n NotificationEnabled = Yes\n NotificationAddress = ann\n\n"
      "[Pager]\n Services = nearbeep\n\n[nearbeep]\n AnswerDelay = 5\n AccessCodeDelay = 2\n\n"
      "[LineFail]\n NotifyUserList = ann\n\n");
  Run({
      Menu(kMenuUsers),
      Opened(UD::kRid),
      Check([] {
        EXPECT_EQ(Rows(UD::kRid, UD::kIdUsers), std::vector<std::string>{"ann"});
        EXPECT_TRUE(Checked(UD::kRid, UD::kIdNotify));
        EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdNotifyAddress)), "ann");
      }),
      // A new user, with e-mail to an address of its own.
      Retype(UD::kRid, UD::kIdName, "carl"),
      Click(UD::kRid, UD::kIdAdd),
      Check([] {
        EXPECT_EQ(Rows(UD::kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "carl"}));
        EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdNotifyAddress)), "carl");
      }),
      Click(UD::kRid, UD::kIdNotify),
      Click(UD::kRid, UD::kIdMail),
      Retype(UD::kRid, UD::kIdMailAddress, "carl@example.org"),
      // A new paging service, with the answer delay typed for it.
      Click(UD::kRid, UD::kIdServices),
      Opened(PD::kRid),
      Check([] {
        EXPECT_EQ(Rows(PD::kRid, PD::kIdServices), std::vector<std::string>{"nearbeep"});
        EXPECT_EQ(Title(Ctl(PD::kRid, PD::kIdAnswerDelay)), "5");
      }),
      Retype(PD::kRid, PD::kIdName, "farbeep"),
      Retype(PD::kRid, PD::kIdAnswerDelay, "30"),
      Retype(PD::kRid, PD::kIdExitCode, "#"),
      Click(PD::kRid, PD::kIdAdd),
      Snap(PD::kRid, "daemon-pager-services"),
      Click(PD::kRid, kIdOk),
      WaitUntil("the dialog's end", [] { return Dlg(PD::kRid) == NULL_WIN; }, 10),
      // carl is paged through the new service.
      Click(UD::kRid, UD::kIdPaging),
      Retype(UD::kRid, UD::kIdPagerNumber, "5551234"),
      Pick(UD::kRid, UD::kIdService, "farbeep"),
      // ann becomes anna.
      Pick(UD::kRid, UD::kIdUsers, "ann"),
      Retype(UD::kRid, UD::kIdName, "anna"),
      Click(UD::kRid, UD::kIdRename),
      Pick(UD::kRid, UD::kIdUsers, "carl"),
      Snap(UD::kRid, "daemon-users"),
      Click(UD::kRid, kIdOk),
      WaitUntil("the dialog's end", [] { return Dlg(UD::kRid) == NULL_WIN; }, 10),
  });

  EXPECT_EQ(Ini("Pager", "Services"), "nearbeep,farbeep");
  EXPECT_EQ(Ini("farbeep", "AnswerDelay"), "30");
  EXPECT_EQ(Ini("farbeep", "AccessCodeDelay"), "2");
  EXPECT_EQ(Ini("farbeep", "ExitCode"), "#");
  EXPECT_EQ(Ini("EventUsers", "Users"), "anna,carl");
  EXPECT_EQ(Ini("carl", "NotificationEnabled"), "Yes");
  EXPECT_EQ(Ini("carl", "NotificationAddress"), "carl");
  EXPECT_EQ(Ini("carl", "EMailEnabled"), "Yes");
  EXPECT_EQ(Ini("carl", "EMailAddress"), "carl@example.org");
  EXPECT_EQ(Ini("carl", "PagingEnabled"), "Yes");
  EXPECT_EQ(Ini("carl", "PagerNumber"), "5551234");
  EXPECT_EQ(Ini("carl", "PagerService"), "farbeep");
  // The rename moved ann's section and the lists that named her.
  EXPECT_EQ(Ini("anna", "NotificationEnabled"), "Yes");
  EXPECT_EQ(Ini("ann", "NotificationEnabled"), "");
  EXPECT_EQ(Ini("LineFail", "NotifyUserList"), "anna");
  EXPECT_FALSE(gktest::Contains(box->ErrorLog(), "Refused")) << box->ErrorLog();
}

TEST_F(DialogsOnTheDaemon, AUserTheServerRefusesIsReportedKeptAndSentOnceRenamed) {
  Start("[EventUsers]\n Users = ann\n\n");
  Run({
      Menu(kMenuUsers),
      Opened(UD::kRid),
      // A name the server does not take for a section.
      Retype(UD::kRid, UD::kIdName, "John Smith"),
      Click(UD::kRid, UD::kIdAdd),
      Click(UD::kRid, UD::kIdMail),
      Retype(UD::kRid, UD::kIdMailAddress, "jsmith@example.org"),
      Click(UD::kRid, kIdOk),
      WaitUntil("the refusal", [] { return xvtl_test_top_note() != NULL_WIN; }, 20),
      Do("the refusal's text", [] {
        char text[512] = "";
        xvtl_test_note_text(xvtl_test_top_note(), nullptr, text, sizeof text);
        EXPECT_TRUE(gktest::Contains(text, "The server refused the settings of User [John Smith].")) << text;
        xvtl_test_sync();
        EXPECT_TRUE(xvtl_test_capture_png(xvtl_test_top_note(), gktest::ScreenshotPath("daemon-users-refused").c_str()));
        return xvtl_test_answer(xvtl_test_top_note(), 0) != FALSE;
      }),
      // The dialog stays with everything in it; the user renames.
      Check([] {
        EXPECT_NE(Dlg(UD::kRid), NULL_WIN);
        EXPECT_EQ(Rows(UD::kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "John Smith"}));
        EXPECT_EQ(Title(Ctl(UD::kRid, UD::kIdMailAddress)), "jsmith@example.org");
      }),
      Retype(UD::kRid, UD::kIdName, "jsmith"),
      Click(UD::kRid, UD::kIdRename),
      Click(UD::kRid, kIdOk),
      WaitUntil("the dialog's end", [] { return Dlg(UD::kRid) == NULL_WIN; }, 10),
  });
  EXPECT_EQ(Ini("EventUsers", "Users"), "ann,jsmith");
  EXPECT_EQ(Ini("jsmith", "EMailEnabled"), "Yes");
  EXPECT_EQ(Ini("jsmith", "EMailAddress"), "jsmith@example.org");
  EXPECT_EQ(Ini("jsmith", "NotificationAddress"), "john_smith");
}

}  // namespace
