// Scripted sessions of the users dialog and the pager services dialog on
// the in-memory toolkit, over a stand-in server that answers the users' and
// the services' records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dialogs/pagerdialogs.h"
#include "client/dialogs/recordgroups.h"
#include "client/dialogs/userdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "common/transact.h"
#include "tests/client/actions/actions_support.h"

namespace acttest {
namespace {

using UD = XVTUsersDialog;
constexpr int kRid = UD::kRid;

// Records the notices the front end hands on.
class Notices : public UpdateObj {
 public:
  // The codes are copied because the destructor needs them again: it unregisters exactly what was
  // registered here. The object must therefore go out of scope before the front end does.
  Notices(FrontEnd* fe, std::initializer_list<int> codes) : fe_(fe), codes_(codes) {
    for (int c : codes_) fe_->Register(c, this);
  }
  ~Notices() override {
    for (int c : codes_) fe_->Unregister(c, this);
  }
  int Update(Event* event) override {
    // Each notice is kept as "code=value", for example "10024=Yes". An event without a value is
    // written with nothing after the sign, since a std::string may not be built from a null
    // pointer.
    seen.push_back(std::to_string(event->GetCode()) + "=" + (event->GetValue() ? event->GetValue() : ""));
    return 0;
  }
  std::vector<std::string> seen;

 private:
  FrontEnd* fe_;
  std::vector<int> codes_;
};

// Three users that differ on purpose: ann has notification and e-mail, bob has paging, carl has
// nothing switched on. The tests lean on these differences, so a changed value here changes the
// expected texts of many of them.
class Users : public ActionsTest {
 protected:
  Users() {
    app.items[10003] = {0, "ann,bob,carl"};
    app.items[6010] = {0, "nearbeep,farbeep"};
    User("ann", "Yes", "ann", "No", "", "", "nearbeep", "Yes", "ann@example.org");
    User("bob", "No", "bob", "Yes", "5551234", "77", "farbeep", "No", "");
    User("carl", "No", "", "No", "", "", "", "No", "");
  }
  // The order of the parameters is the mapping: the eight values go to the consecutive codes 6002
  // to 6009. The notify box is 6002 and its address 6003, paging is 6004 to 6007 (box, number,
  // access code, service), and e-mail is 6008 and 6009.
  void User(const std::string& name, const char* notify, const char* address, const char* paging,
            const char* number, const char* access, const char* service, const char* mail, const char* mail_address) {
    const char* values[] = {notify, address, paging, number, access, service, mail, mail_address};
    for (int i = 0; i < 8; ++i) Answer(6101, name, 6002 + i, values[i]);
  }
  // The dialog is built inside the callback, so the pointer is set when RunDialog makes it and the
  // steps can already use it. Each step returns the result of its last click. A further step is
  // needed where that click brings up another dialog or leaves this one open after a failed send.
  void Open(std::vector<std::function<bool()>> steps) {
    RunDialog([&] { return dialog = new XVTUsersDialog(fe); }, std::move(steps));
  }
  // The edits not yet sent, as text: "" for none, otherwise code{item=value,...} with " | "
  // between the parts. This has the same form as app.sent, so staged and sent can be compared
  // directly.
  std::string Staged() const { return Canon(dialog->GetStagedGroup()); }
  // What the fields show: name, the three boxes, the two addresses, the
  // number, the access code and the service.
  static std::string Shown() {
    // The boxes come out as three letters in the order notify, paging, mail. For ann, with
    // notification and e-mail on, the text starts "ann|XOX|".
    std::string s = Title(Ctl(kRid, UD::kIdName)) + "|";
    for (int id : {UD::kIdNotify, UD::kIdPaging, UD::kIdMail}) s += Checked(kRid, id) ? "X" : "O";
    for (int id : {UD::kIdNotifyAddress, UD::kIdMailAddress, UD::kIdPagerNumber, UD::kIdAccessCode, UD::kIdService}) {
      s += "|" + Title(Ctl(kRid, id));
    }
    return s;
  }
  // Which of Add, Rename, Delete are enabled ("ARD", "-" for a disabled one).
  static std::string Buttons() {
    std::string s;
    s += Enabled(kRid, UD::kIdAdd) ? 'A' : '-';
    s += Enabled(kRid, UD::kIdRename) ? 'R' : '-';
    s += Enabled(kRid, UD::kIdDelete) ? 'D' : '-';
    return s;
  }
  // Which fields and labels are enabled, in layout order: the boxes 11, 14,
  // 22, the fields 13, 16, 18, 20, 24 and the labels 12, 15, 17, 19, 23.
  static std::string Live() {
    std::string s;
    for (int id : {11, 14, 22, 13, 16, 18, 20, 24, 12, 15, 17, 19, 23}) s += Enabled(kRid, id) ? '+' : '-';
    return s;
  }
  // Typing adds to what a field holds, so the old text is first erased with one backspace per
  // character shown. The length is read on each call because the title changes between edits.
  bool Retype(int id, const std::string& text) {
    std::string keys(Title(Ctl(kRid, id)).size(), '\b');
    return Type(kRid, id, (keys + text).c_str());
  }

  // Null until the first Open. Staged reads through it and so belongs inside a step.
  XVTUsersDialog* dialog = nullptr;
};

// The defaults of a new user come from its name and the service list: both addresses are the name
// in small letters with the blank as an underscore, and the service is nearbeep, the first on the
// list. The three boxes start off and are not staged.
TEST_F(Users, AddingAUserShowsAndStagesItsDefaults) {
  Open({[&] {
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "bob", "carl"}));
    EXPECT_EQ(Shown(), "ann|XOX|ann|ann@example.org|||nearbeep");
    EXPECT_EQ(Buttons(), "--D");
    Retype(UD::kIdName, "John Smith");
    // Add and Rename come alive once the field holds a name other than the selected user's, and
    // Delete goes dead. After the Add the field and the selected row agree again, so the buttons
    // return to "--D".
    EXPECT_EQ(Buttons(), "AR-");
    EXPECT_TRUE(Click(kRid, UD::kIdAdd));
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "bob", "carl", "John Smith"}));
    EXPECT_EQ(Selected(kRid, UD::kIdUsers), 3);
    EXPECT_EQ(Shown(), "John Smith|OOO|john_smith|john_smith|||nearbeep");
    EXPECT_EQ(Buttons(), "--D");
    EXPECT_EQ(Live(), "+++----------");
    EXPECT_EQ(Staged(), "6101{6001=John Smith,6003=john_smith,6007=nearbeep,6009=john_smith}");
    return Click(kRid, kIdOk);
  }});
  // The user's record goes out before the list that names the user, each as a message of its own.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=John Smith,6003=john_smith,6007=nearbeep,6009=john_smith}",
                                                "10003=ann,bob,carl,John Smith"}));
}

// Names are compared without regard to case, for Add and for Rename. A user's own name in other
// letters is refused too ("Ann" while ann is selected), whereas the very same name does nothing
// and gives no note.
TEST_F(Users, ANameAnotherUserHasIsRefusedWhateverItsCase) {
  struct Step {
    int select;  // the row selected first
    const char* name;
    int button;
    const char* note;  // "" none
  };
  const Step steps[] = {
      {0, "ANN", UD::kIdAdd, "Error: User ANN Already Exists"},
      {0, "Bob", UD::kIdAdd, "Error: User Bob Already Exists"},
      {0, "BOB", UD::kIdRename, "Error: User BOB Already Exists"},
      {0, "Ann", UD::kIdRename, "Error: User Ann Already Exists"},
      {1, "bob", UD::kIdRename, ""},
  };
  Open({[&] {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      SelectRow(kRid, UD::kIdUsers, s.select);
      Retype(UD::kIdName, s.name);
      // Notes are counted from here, so that each step sees its own and not those of earlier
      // steps.
      int notes = xvtl_test_note_count();
      // A disabled button is pressed as the dialog would press it.
      EVENT ev{};
      ev.type = E_CONTROL;
      ev.v.ctl.id = s.button;
      ev.v.ctl.ci.type = WC_PUSHBUTTON;
      ev.v.ctl.ci.win = Ctl(kRid, s.button);
      DispatchWindowEvent(Dlg(kRid), &ev);
      EXPECT_EQ(Notes(notes), *s.note ? std::vector<std::string>{s.note} : std::vector<std::string>{});
      EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "bob", "carl"}));
      EXPECT_EQ(Staged(), "");
    }
    return Click(kRid, kIdCancel);
  }});
  EXPECT_TRUE(app.sent.empty());
}

// The new name travels in 6001 and the server's name in 6011. Of bob, robert, rob the middle name
// is never sent: the second rename replaces the first and 6011 stays bob.
TEST_F(Users, RenamingTwiceSendsOneRecordUnderTheServersName) {
  Notices notices(fe, {10004, 10020, 10024});
  Open({[&] {
    SelectRow(kRid, UD::kIdUsers, 1);
    Retype(UD::kIdName, "robert");
    Click(kRid, UD::kIdRename);
    Retype(UD::kIdName, "rob");
    Click(kRid, UD::kIdRename);
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "rob", "carl"}));
    EXPECT_EQ(Selected(kRid, UD::kIdUsers), 1);
    // Its fields are still asked for under the name the server knows.
    app.reads.clear();
    SelectRow(kRid, UD::kIdUsers, 0);
    SelectRow(kRid, UD::kIdUsers, 1);
    // A read is logged as record/name/item. Coming back to the row must ask for bob, as the server
    // has no record called rob before OK.
    EXPECT_EQ(app.reads.back(), "6101/bob/6009");
    EXPECT_EQ(Shown(), "rob|OXO|bob||5551234|77|farbeep");
    Retype(UD::kIdPagerNumber, "5550000");
    return Click(kRid, kIdOk);
  }});
  // Apart from the two names, the record holds just the field that was edited, the number. The
  // list already carries rob in bob's place.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=rob,6011=bob,6005=5550000}", "10003=ann,rob,carl"}));
  // A rename touches what all three kinds of list may show, so each of the three codes is posted,
  // once, although there were two renames.
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"10004=Yes", "10020=Yes", "10024=Yes"}));
}

// A user added in this session has no name on the server, so the record has no 6011 however often
// it is renamed. The addresses are made at the Add and do not follow a rename: they stay "dave"
// while the name ends as "Dave".
TEST_F(Users, ANewUserRenamedIsSentUnderItsLastNameAlone) {
  Open({[&] {
    Retype(UD::kIdName, "dave");
    Click(kRid, UD::kIdAdd);
    Retype(UD::kIdName, "David");
    Click(kRid, UD::kIdRename);
    Retype(UD::kIdName, "Dave");
    Click(kRid, UD::kIdRename);
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"ann", "bob", "carl", "Dave"}));
    return Click(kRid, kIdOk);
  }});
  // The server never had a "dave" to rename.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=Dave,6003=dave,6007=nearbeep,6009=dave}",
                                                "10003=ann,bob,carl,Dave"}));
}

// Deleting a user takes the name off the list but leaves a staged record for one the server knows.
// For a user added in the same session the record is dropped as well, or the server would be sent
// settings for a name it never gets.
TEST_F(Users, DeletingKeepsTheServersUsersRecordsAndForgetsNewOnes) {
  Open({[&] {
    Retype(UD::kIdNotifyAddress, "ann2");  // staged for ann
    Click(kRid, UD::kIdDelete);
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"bob", "carl"}));
    EXPECT_EQ(Selected(kRid, UD::kIdUsers), 0);  // the new first
    EXPECT_EQ(Shown(), "bob|OXO|bob||5551234|77|farbeep");
    Retype(UD::kIdName, "dave");
    Click(kRid, UD::kIdAdd);
    Retype(UD::kIdNotifyAddress, "dave2");
    Click(kRid, UD::kIdDelete);
    EXPECT_EQ(Rows(kRid, UD::kIdUsers), (std::vector<std::string>{"bob", "carl"}));
    // The rows were bob, carl, dave with dave at 2. With the last row gone the selection moves up
    // to 1, while deleting row 0 above left it at 0.
    EXPECT_EQ(Selected(kRid, UD::kIdUsers), 1);  // the one above
    EXPECT_EQ(Staged(), "6101{6001=ann,6003=ann2}");
    return Click(kRid, kIdOk);
  }});
  // The deletion itself shows in the list alone, where ann is missing. Her staged address is still
  // sent ahead of it.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=ann,6003=ann2}", "10003=bob,carl"}));
}

// Each box has its own notice: 10004 for notification, 10020 for paging and 10024 for e-mail. An
// edited address posts none, and a delete posts all three because the user may have been on any of
// those lists.
TEST_F(Users, OkTellsTheOpenActionDialogsWhichListsMayHaveChanged) {
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"e-mail", [] { Click(kRid, UD::kIdMail); }, {"10024=Yes"}},
      {"notification", [] { Click(kRid, UD::kIdNotify); }, {"10004=Yes"}},
      {"paging twice",
       [] {
         // Two clicks bring the box back to where it was, yet 10020 is still posted: a box that
         // was touched counts, without a comparison of the values.
         Click(kRid, UD::kIdPaging);
         Click(kRid, UD::kIdPaging);
       },
       {"10020=Yes"}},
      {"an address", [this] { Retype(UD::kIdNotifyAddress, "x"); }, {}},
      {"a delete", [] { Click(kRid, UD::kIdDelete); }, {"10004=Yes", "10020=Yes", "10024=Yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so seen starts empty, and the previous recorder has been
    // unregistered before this one registers.
    Notices notices(fe, {10004, 10020, 10024});
    Open({[&] {
      c.edit();
      return Click(kRid, kIdOk);
    }});
    EXPECT_EQ(notices.seen, c.posted);
  }
}

// The steps build on one another, starting from ann. Clicking notify off turns field 13 and its
// label 12 to '-'. Paging on wakes fields 16, 18, 20 and labels 15, 17, 19. Mail off ends field 24
// and label 23. The boxes themselves stay enabled as long as a user is selected.
TEST_F(Users, FieldsAreEnabledByTheirBoxesAndNothingWithoutUsers) {
  struct Step {
    int click;
    const char* live;  // as Live shows it
  };
  const Step steps[] = {
      {0, "++++---++---+"},  // ann: notification and e-mail
      {UD::kIdNotify, "+++----+----+"},
      {UD::kIdPaging, "+++-++++-++++"},
      {UD::kIdMail, "+++-+++--+++-"},
  };
  Open({[&] {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.click);
      if (s.click) Click(kRid, s.click);
      EXPECT_EQ(Live(), s.live);
    }
    return Click(kRid, kIdCancel);
  }});
  // An empty list leaves no row to edit: the boxes, fields and labels are dead and the focus goes
  // to the name field. A typed name then enables Add, but not Rename, which needs a selected user.
  app.items[10003] = {0, ""};
  Open({[&] {
    EXPECT_TRUE(Rows(kRid, UD::kIdUsers).empty());
    EXPECT_EQ(Live(), "-------------");
    EXPECT_EQ(xvtl_test_focus_window(), Ctl(kRid, UD::kIdName));
    EXPECT_EQ(Buttons(), "---");
    Type(kRid, UD::kIdName, "eve");
    EXPECT_EQ(Buttons(), "A--");
    return Click(kRid, kIdCancel);
  }});
}

// Entering and leaving the name field must not count as an edit. The final check also shows that
// OK sends the user list even when nothing is staged, but no user record.
TEST_F(Users, MovingTheFocusToTheNameFieldChangesNothing) {
  Open({[&] {
    SelectRow(kRid, UD::kIdUsers, 1);
    std::string shown = Shown(), buttons = Buttons();
    EXPECT_TRUE(xvtl_test_focus(Ctl(kRid, UD::kIdName)));
    EXPECT_TRUE(xvtl_test_focus(Ctl(kRid, UD::kIdPagerNumber)));
    EXPECT_TRUE(xvtl_test_focus(Ctl(kRid, UD::kIdName)));
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(Buttons(), buttons);
    EXPECT_EQ(Staged(), "");
    return Click(kRid, kIdOk);
  }});
  EXPECT_EQ(app.sent, std::vector<std::string>{"10003=ann,bob,carl"});
}

// The choices are refilled when 6010 arrives, while the service shown for bob stays farbeep and
// nothing is staged. Without that, a list from the server would look like an edit by the user. The
// 10033 and 10034 answers are what the services dialog later shows for nearbeep.
TEST_F(Users, TheServiceChoicesFollowTheServersListWhenItChanges) {
  Answer(10032, "nearbeep", 10033, "3");
  Answer(10032, "nearbeep", 10034, "1");
  Open({[&] {
    SelectRow(kRid, UD::kIdUsers, 1);  // bob, on farbeep
    app.Deliver(6010, "nearbeep,farbeep");
    EXPECT_EQ(Rows(kRid, UD::kIdService), (std::vector<std::string>{"nearbeep", "farbeep"}));
    EXPECT_EQ(Title(Ctl(kRid, UD::kIdService)), "farbeep");
    app.Deliver(6010, "metro,farbeep,nearbeep");
    EXPECT_EQ(Rows(kRid, UD::kIdService), (std::vector<std::string>{"metro", "farbeep", "nearbeep"}));
    EXPECT_EQ(Title(Ctl(kRid, UD::kIdService)), "farbeep");
    EXPECT_EQ(Staged(), "");
    return Click(kRid, UD::kIdServices);
  },
        // The pager services dialog adds a service (with the values of the
        // one it showed); its OK tells the users dialog.
        [&] {
          // The length is taken while this step runs, since the second dialog does not exist when
          // the steps are written down.
          std::string keys(Title(Ctl(28, 4)).size(), '\b');
          Type(28, 4, (keys + "beeper").c_str());
          Click(28, 5);
          return Click(28, kIdOk);
        },
        [&] {
          // The rows are now the list the services dialog sent. It started from app.items, which
          // still holds nearbeep and farbeep, so the delivered metro is not among them.
          EXPECT_EQ(Rows(kRid, UD::kIdService), (std::vector<std::string>{"nearbeep", "farbeep", "beeper"}));
          return Click(kRid, kIdCancel);
        }});
  // The services dialog sends the record and the list together in one message, unlike the users
  // dialog. Cancel in the users dialog adds nothing to it.
  EXPECT_EQ(app.sent, (std::vector<std::string>{"10032{10030=beeper,10033=3,10034=1,10035=} | 6010=nearbeep,farbeep,beeper"}));
  // Once closed, the dialog must leave no registration for 6010 behind.
  EXPECT_FALSE(app.IsRegistered(6010, fe));
}

TEST_F(Users, AFailedSendIsReportedAndTheRestIsKeptForTheNextOk) {
  // Sends are counted from 0, so ann's record gets through and bob's is the one that fails.
  app.fail_at = 1;
  Notices notices(fe, {10004, 10020, 10024});
  int notes = 0;
  Open({[&] {
          Click(kRid, UD::kIdMail);
          SelectRow(kRid, UD::kIdUsers, 1);
          Click(kRid, UD::kIdMail);
          notes = xvtl_test_note_count();
          return Click(kRid, kIdOk);
        },
        [&] {
          EXPECT_EQ(Notes(notes),
                    std::vector<std::string>{"Error (35): Unable to send the settings of User [bob] to the server.\n"
                                             "What was not sent is kept: press OK to try again, or Cancel to discard "
                                             "it."});
          // What was sent leaves the staged group at once, so ann's record is not repeated. The
          // list stays behind with bob's record because the sending stops at the first failure.
          EXPECT_EQ(Staged(), "6101{6001=bob,6008=Yes} | 10003=ann,bob,carl");
          // What got through may have changed the lists already.
          EXPECT_EQ(notices.seen, std::vector<std::string>{"10024=Yes"});
          app.fail_at = -1;
          return Click(kRid, kIdOk);
        }});
  EXPECT_EQ(app.sent, (std::vector<std::string>{"6101{6001=ann,6008=No}", "6101{6001=bob,6008=Yes}",
                                                "6101{6001=bob,6008=Yes}", "10003=ann,bob,carl"}));
  // Each OK posts its own notice, the failed one for ann's change and the second for bob's.
  EXPECT_EQ(notices.seen, (std::vector<std::string>{"10024=Yes", "10024=Yes"}));
}

TEST_F(Users, AUserListThatWouldNotTravelIsRefused) {
  // As many names as one message carries, to the last character.
  std::string many;
  // Each name is 24 equal letters and a "0", 25 characters in all, and the loop ends when one more
  // with its comma would not fit. The nines then fill what is left by lengthening the last name.
  // From there a single further character is too much, so ",zed" is refused. The count is also the
  // number of rows expected below.
  int count = 0;
  for (; PlainItemFits(10003, many + "," + std::string(25, 'x')); ++count) {
    many += (many.empty() ? "" : ",") + std::string(24, static_cast<char>('a' + count % 26)) + "0";
  }
  while (PlainItemFits(10003, many + "9")) many += "9";
  app.items[10003] = {0, many};
  Open({[&] {
    int notes = xvtl_test_note_count();
    Retype(UD::kIdName, "zed");
    Click(kRid, UD::kIdAdd);
    Retype(UD::kIdName, std::string(30, 'q'));
    Click(kRid, UD::kIdRename);
    EXPECT_EQ(Notes(notes),
              (std::vector<std::string>{
                  "Error: Unable to Add User [zed]: the user list would be too long to send to the server",
                  "Error: Unable to Rename User [" + std::string(30, 'q') +
                      "]: the user list would be too long to send to the server"}));
    EXPECT_EQ(Rows(kRid, UD::kIdUsers).size(), static_cast<size_t>(count));
    // The check comes before anything is staged, so a refused Add or Rename leaves rows and staged
    // group as they were and the dialog can still be closed with OK.
    EXPECT_EQ(Staged(), "");
    return Click(kRid, kIdOk);
  }});
  // The list as it was still travels.
  EXPECT_EQ(app.sent, std::vector<std::string>{"10003=" + many});
}

// ---- Pager services ------------------------------------------------------------------

using PD = XVTPagerServicesDialog;

// alpha has other values (5 and "#") than beta and gamma (8 and "*9"), so the fields show whether
// a change of row was followed.
class Services : public ActionsTest {
 protected:
  Services() {
    app.items[6010] = {0, "alpha,beta,gamma"};
    for (const char* s : {"alpha", "beta", "gamma"}) {
      Answer(10032, s, 10033, std::string(s) == "alpha" ? "5" : "8");
      Answer(10032, s, 10034, "2");
      Answer(10032, s, 10035, std::string(s) == "alpha" ? "#" : "*9");
    }
  }
  void Open(std::vector<std::function<bool()>> steps) {
    RunDialog([&] { return dialog = new XVTPagerServicesDialog(fe); }, std::move(steps));
  }
  std::string Staged() const { return Canon(dialog->GetStagedGroup()); }
  static std::string Shown() {
    std::string s;
    for (int id : {PD::kIdName, PD::kIdAnswerDelay, PD::kIdAccessDelay, PD::kIdExitCode}) {
      s += (s.empty() ? "" : "|") + Title(Ctl(PD::kRid, id));
    }
    return s;
  }
  static bool Retype(int id, const std::string& text) {
    std::string keys(Title(Ctl(PD::kRid, id)).size(), '\b');
    return Type(PD::kRid, id, (keys + text).c_str());
  }

  XVTPagerServicesDialog* dialog = nullptr;
};

// One dialog runs through all the steps, so each row of the table starts from the state the one
// before left. Moving or removing a step changes what the later ones expect.
TEST_F(Services, AddRenameDeleteAndTheValuesThatTravelWithThem) {
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* rows;
    const char* shown;
    const char* staged;
  };
  const Step steps[] = {
      {"start", [] {}, "alpha,beta,gamma", "alpha|5|2|#", ""},
      // Values typed for a new name wait for it and go with the Add; alpha
      // keeps its own.
      {"new name, values, add",
       [] {
         Retype(PD::kIdName, "delta");
         Retype(PD::kIdAnswerDelay, "30");
         Click(PD::kRid, PD::kIdAdd);
       },
       "alpha,beta,gamma,delta", "delta|30|2|#", "10032{10030=delta,10033=30,10034=2,10035=#}"},
      // A rename takes the values the fields show.
      {"rename beta",
       [] {
         SelectRow(PD::kRid, PD::kIdServices, 1);
         Retype(PD::kIdName, "bravo");
         Click(PD::kRid, PD::kIdRename);
       },
       "alpha,bravo,gamma,delta", "bravo|8|2|*9",
       "10032{10030=delta,10033=30,10034=2,10035=#} | 10032{10030=bravo,10031=beta,10033=8,10034=2,10035=*9}"},
      {"own name in other letters",
       [] {
         // BRAVO matches bravo when case is ignored, so the rename is refused with the one note
         // expected below. The field keeps the typed text, while rows and staged records do not
         // change.
         Retype(PD::kIdName, "BRAVO");
         Click(PD::kRid, PD::kIdRename);
       },
       "alpha,bravo,gamma,delta", "BRAVO|8|2|*9",
       "10032{10030=delta,10033=30,10034=2,10035=#} | 10032{10030=bravo,10031=beta,10033=8,10034=2,10035=*9}"},
      {"delete the new one",
       [] {
         // delta was added in this session, so its staged record goes with it. It was the last
         // row, and the selection moves up to gamma.
         SelectRow(PD::kRid, PD::kIdServices, 3);
         Click(PD::kRid, PD::kIdDelete);
       },
       "alpha,bravo,gamma", "gamma|8|2|*9", "10032{10030=bravo,10031=beta,10033=8,10034=2,10035=*9}"},
      {"delete the first",
       [] {
         SelectRow(PD::kRid, PD::kIdServices, 0);
         Click(PD::kRid, PD::kIdDelete);
       },
       "bravo,gamma", "bravo|8|2|*9", "10032{10030=bravo,10031=beta,10033=8,10034=2,10035=*9}"},
  };
  Notices notices(fe, {6010});
  int notes = 0;
  Open({[&] {
    notes = xvtl_test_note_count();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.act();
      std::string rows;
      for (const std::string& r : Rows(PD::kRid, PD::kIdServices)) rows += (rows.empty() ? "" : ",") + r;
      EXPECT_EQ(rows, s.rows);
      EXPECT_EQ(Shown(), s.shown);
      EXPECT_EQ(Staged(), s.staged);
    }
    EXPECT_EQ(Notes(notes), std::vector<std::string>{"Error: Service BRAVO Already Exists"});
    return Click(PD::kRid, kIdOk);
  }});
  // alpha's deletion is visible only as its absence from the list. The renamed service carries its
  // old name in 10031 and all three values, though none of them was edited.
  EXPECT_EQ(app.sent, (std::vector<std::string>{
                          "10032{10030=bravo,10031=beta,10033=8,10034=2,10035=*9} | 6010=bravo,gamma"}));
  // Here the notice carries the new list itself, not a plain "Yes".
  EXPECT_EQ(notices.seen, std::vector<std::string>{"6010=bravo,gamma"});
}

TEST_F(Services, NoServicesAndANewOne) {
  // The server's "No" stands for an empty list and must not turn up as a service of that name.
  app.items[6010] = {0, "No"};
  Open({[&] {
    EXPECT_TRUE(Rows(PD::kRid, PD::kIdServices).empty());
    for (int id : {PD::kIdAnswerDelay, PD::kIdAccessDelay, PD::kIdExitCode, PD::kIdAdd, PD::kIdRename,
                   PD::kIdDelete}) {
      EXPECT_FALSE(Enabled(PD::kRid, id)) << id;
    }
    Type(PD::kRid, PD::kIdName, "metro");
    EXPECT_TRUE(Enabled(PD::kRid, PD::kIdAdd));
    EXPECT_FALSE(Enabled(PD::kRid, PD::kIdRename));
    Click(PD::kRid, PD::kIdAdd);
    EXPECT_TRUE(Enabled(PD::kRid, PD::kIdAnswerDelay));
    return Click(PD::kRid, kIdOk);
  }});
  // With no service to take values from, the new one starts with both delays at 0 and an empty
  // exit code.
  EXPECT_EQ(app.sent, std::vector<std::string>{"10032{10030=metro,10033=0,10034=0,10035=} | 6010=metro"});
}

TEST_F(Services, TheFocusInTheNameFieldKeepsValuesForANewNameButLosesNone) {
  Open({[&] {
    // Into the name field and out again: the values typed now are still
    // alpha's, for its name is what the field shows.
    EXPECT_TRUE(xvtl_test_focus(Ctl(PD::kRid, PD::kIdName)));
    // Staging is off while the name field has the focus, because the name there may be about to
    // change. It must come back for values typed under an unchanged name, or the exit code typed
    // next would be lost.
    EXPECT_FALSE(dialog->StagingOn());
    Retype(PD::kIdExitCode, "42#");
    EXPECT_EQ(Staged(), "10032{10030=alpha,10035=42#}");
    // A new name: the values typed wait for it.
    Retype(PD::kIdName, "omega");
    Retype(PD::kIdAccessDelay, "4");
    EXPECT_EQ(Staged(), "10032{10030=alpha,10035=42#}");
    // The typed delay is held in the dialog's working values, not under alpha. The Add then
    // collects them for omega: 5 as alpha showed it, 4 as typed, and the "42#" still in the field.
    EXPECT_EQ(dialog->WorkText(PD::kIdAccessDelay), "4");
    Click(PD::kRid, PD::kIdAdd);
    EXPECT_TRUE(dialog->StagingOn());
    return Click(PD::kRid, kIdOk);
  }});
  EXPECT_EQ(app.sent, (std::vector<std::string>{"10032{10030=alpha,10035=42#} | "
                                                "10032{10030=omega,10033=5,10034=4,10035=42#} | "
                                                "6010=alpha,beta,gamma,omega"}));
}

}  // namespace
}  // namespace acttest
