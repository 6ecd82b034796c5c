/*
 * Runs one dialog at a time inside the toolkit application and drives it with scripted steps,
 * while a recording application answers its requests and notes its writes. SetUp makes sure of a
 * display and fills the dialog registry before a test body starts. RunRig and RunDialog both end
 * in RunModal, which installs the script, builds the dialog and then blocks in Run until it
 * closes. Meanwhile events reach TestDialog, where the base handles them before the test's
 * callbacks. The records stay in `app` after the dialog is deleted, so results can be checked once
 * the run is over.
 */
#include "tests/client/dialogs/dialogs_support.h"

#include "client/toolkit/xvtl_res.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/toolkit_support.h"

namespace dlgtest {

// ---- The application's stand-in -------------------------------------------------

int RecordingApp::Set(int code, const char* value) {
  // A null value is recorded as an empty string, so the records do not tell the two apart.
  written.emplace_back(code, value ? value : "");
  // The base runs even when on_set is given: the hook replaces the status and nothing else.
  int st = StubApp::Set(code, value);
  return on_set ? on_set(code, value) : st;
}

// Unlike Set, this does not pass the values on to the base class. A group of 8001 "45" and 32
// "600" adds one entry to `set_groups` and two to `written`, in item order.
int RecordingApp::SetGroup(TransactionGroup* group) {
  Group g;
  for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
    g.emplace_back(item->GetCode(), item->GetValue() ? item->GetValue() : "");
    written.emplace_back(item->GetCode(), item->GetValue() ? item->GetValue() : "");
  }
  // Recorded before the hook or status is consulted, so a group that is answered with a failure
  // still shows up in the records.
  set_groups.push_back(g);
  return on_set_group ? on_set_group(group) : set_group_status;
}

int RecordingApp::GetGroup(TransactionGroup* group) {
  if (on_get_group) return on_get_group(group);
  // The base's own status is dropped in favour of get_group_status, which lets a test report a
  // failure although the items were filled in.
  StubApp::GetGroup(group);
  return get_group_status;
}

// ---- The test's dialog -------------------------------------------------------------

TestDialog::TestDialog(UpdateObj* parent, int rid, std::function<void(TestDialog&)> on_create,
                       std::function<void(TestDialog&, EVENT*)> on_control)
    : XVTDialog(parent, rid), on_create_(std::move(on_create)), on_control_(std::move(on_control)) {}

// The controls were built with this dialog as their parent, so they go while the callbacks and the
// base part are still alive; left to member destruction they would outlast both callbacks.
TestDialog::~TestDialog() { kept_.clear(); }

long TestDialog::HandleEvent(WINDOW win, EVENT* event) {
  // The base comes first, so that a control made at E_CREATE finds the dialog already set up and a
  // control event has been dispatched before the test sees it.
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE && on_create_) on_create_(*this);
  if (event->type == E_CONTROL) {
    if (on_control_) {
      on_control_(*this, event);
    } else if (event->v.ctl.id == kIdOk) {
      // Apply has to precede the destroy, because the controls' windows go with the dialog.
      Apply();
      xvt_vobj_destroy(win);
    } else if (event->v.ctl.id == kIdCancel) {
      xvt_vobj_destroy(win);
    }
  }
  return 0;
}

void RegisterRigLayout() {
  using xvtl::CtlDef;
  // Positions and sizes share the dialog's own units: Cancel starts at 59 and is 11 wide, ending
  // at 70 within the width of 71. A new control must fit inside 71 by 25. The tables are static,
  // so the pointers handed to the toolkit stay valid.
  static const CtlDef ctls[] = {
      {101, WC_TEXT, 1, 1, 10, 2, "Fields:", true, true},
      {kRigEdit, WC_EDIT, 11, 1, 16, 2, "", true, true},
      {kRigEdit2, WC_EDIT, 28, 1, 16, 2, "", true, true},
      {kRigStatic, WC_TEXT, 46, 1, 24, 2, "A static text", true, true},
      {kRigCheck, WC_CHECKBOX, 1, 4, 20, 2, "Check box", true, true},
      {kRigRadioA, WC_RADIOBUTTON, 22, 4, 10, 2, "One", true, true},
      {kRigRadioB, WC_RADIOBUTTON, 33, 4, 10, 2, "Two", true, true},
      {kRigRadioC, WC_RADIOBUTTON, 44, 4, 10, 2, "Three", true, true},
      {102, WC_TEXT, 1, 7, 10, 2, "Time:", true, true},
      {kRigTime, WC_EDIT, 11, 7, 4, 2, "", true, true},
      {103, WC_TEXT, 15, 7, 1, 2, ":", true, true},
      {kRigTime + 1, WC_EDIT, 16, 7, 4, 2, "", true, true},
      {kRigTime + 2, WC_RADIOBUTTON, 21, 7, 6, 2, "AM", true, true},
      {kRigTime + 3, WC_RADIOBUTTON, 27, 7, 6, 2, "PM", true, true},
      {kRigDrop, WC_LISTBUTTON, 36, 7, 16, 2, "", true, true},
      {kRigCombo, WC_LISTEDIT, 53, 7, 17, 2, "", true, true},
      {kRigList, WC_LBOX, 1, 10, 18, 10, "", true, true},
      {kRigChooser, WC_LBOX, 20, 10, 18, 10, "", true, true},
      {kRigChooser + 1, WC_PUSHBUTTON, 39, 10, 12, 2, "< Add", true, true},
      {kRigChooser + 2, WC_PUSHBUTTON, 39, 13, 12, 2, "Remove >", true, true},
      {kRigChooser + 3, WC_PUSHBUTTON, 39, 16, 12, 2, "Edit...", true, true},
      {kRigChooser + 4, WC_LBOX, 52, 10, 18, 10, "", true, true},
      {kIdOk, WC_PUSHBUTTON, 47, 22, 11, 2, "OK", true, true},
      {kIdCancel, WC_PUSHBUTTON, 59, 22, 11, 2, "Cancel", true, true},
  };
  static const xvtl::DlgDef def = {kRigRid, "Every Bound Control", 71, 25, kIdOk, kIdCancel, ctls,
                                   static_cast<int>(sizeof ctls / sizeof ctls[0])};
  // Both SetUp and RunModal call this function, so the flag keeps the layout from being registered
  // twice in one process.
  static bool done = false;
  if (!done) xvtl::RegisterDialog(&def);
  done = true;
}

// ---- The fixture -------------------------------------------------------------------

const char* const DialogTest::kIni =
    "[Network]\n"
    " UseTCP = NO\n"
    "\n"
    "[UserInterface]\n"
    " SoundEffects = OFF\n";

// `config` takes its path from `inst`, which works because `inst` is declared, and so built,
// first.
DialogTest::DialogTest(const char* ini) : inst(ini), config(inst.IniPath().c_str()) {
  static char name[] = "xgridkeeper";
  static char* argv[] = {name, nullptr};
  fe = new FrontEnd(&app, 1, argv);
  app.fe = fe;  // the stand-in deletes it
}

// Members go in reverse order: `app`, and the front end with it, is destroyed before the
// configuration and the temporary installation that they use.
DialogTest::~DialogTest() = default;

void DialogTest::SetUp() {
  std::string why;
  // A failed assertion here makes the framework skip the test body, so no dialog is opened without
  // a display.
  ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  RegisterRigLayout();
  // The registry is shared by the tests of a process; clearing it first gives every test the same
  // contents.
  ClientDialogs().Clear();
  RegisterClientDialogs(ClientDialogs());
}


void RunModal(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps, bool leave_questions,
              const std::function<void(XVTDialog*)>& after_run) {
  // Both flags live outside the callback. If the application never got as far as calling it, `ran`
  // would stay false and fail the test, which would otherwise pass without having checked
  // anything.
  bool ran = false, done = false;
  gktest::RunApp([&](WINDOW) {
    RegisterRigLayout();
    // The script must exist before Run, since Run returns only after the steps have closed the
    // dialog.
    gktest::NoteAnsweringScript script(std::move(steps), leave_questions);
    std::unique_ptr<XVTDialog> dialog(make());
    EXPECT_EQ(dialog->Run(), ST_OK);
    if (after_run) after_run(dialog.get());
    ran = true;
    done = script.Done();
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(done) << "not every step ran";
  EXPECT_EQ(xvtl_test_top_modal(), NULL_WIN);
}

void DialogTest::RunDialog(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps,
                           const std::function<void(XVTDialog*)>& after_run) {
  RunModal(make, std::move(steps), false, after_run);
}

void DialogTest::RunRig(std::function<void(TestDialog&)> on_create, std::vector<std::function<bool()>> steps,
                        std::function<void(TestDialog&, EVENT*)> on_control) {
  // The callbacks are captured by reference and copied into the dialog when it is built, which
  // happens before RunDialog returns.
  RunDialog([&] { return new TestDialog(fe, kRigRid, on_create, on_control); }, std::move(steps));
}

WINDOW DialogTest::Dlg(int rid) { return xvtl_test_find_dialog(rid); }

WINDOW DialogTest::Ctl(int rid, int id) { return xvt_win_get_ctl(Dlg(rid), id); }

std::string DialogTest::Title(WINDOW win) {
  char buf[512] = "";
  xvt_vobj_get_title(win, buf, sizeof buf);
  return buf;
}

std::vector<std::string> DialogTest::Notes(int first) {
  std::vector<std::string> out;
  // Passing the note count taken before an action yields just the new notes: with 3 before and 4
  // after, one text comes back.
  for (int i = first; i < xvtl_test_note_count(); ++i) {
    int kind = 0;
    char buf[512] = "";
    xvtl_test_note(i, &kind, buf, sizeof buf);
    out.emplace_back(buf);
  }
  return out;
}

// Rows are read by selecting them one by one, so the selection is moved and has to be put back.
// With row 1 of three selected, the loop ends on row 2 and row 1 is selected again.
std::vector<std::string> DialogTest::ListRows(WINDOW list) {
  std::vector<std::string> rows;
  int n = xvt_list_count_all(list);
  int sel = xvt_list_get_sel_index(list);
  std::string field = Title(list);
  for (int i = 0; i < n; ++i) {
    xvt_list_set_sel(list, i, TRUE);
    char buf[300] = "";
    xvt_list_get_first_sel(list, buf, sizeof buf);
    rows.emplace_back(buf);
  }
  if (sel >= 0) {
    xvt_list_set_sel(list, sel, TRUE);
  } else if (n > 0) {
    // Nothing was selected at the start, so the row the loop ended on is deselected. In an
    // editable list the loop has also overwritten the text field, which is why its title was saved
    // beforehand.
    xvt_list_set_sel(list, n - 1, FALSE);
    if (xvt_vobj_get_type(list) == WC_LISTEDIT) xvt_vobj_set_title(list, field.c_str());
  }
  return rows;
}

void DialogTest::ServeShutdownItems() {
  const std::pair<int, const char*> items[] = {
      {2001, "ups-host"}, {8001, "120"},      {32, "180"},       {89, "20,180,300,600"}, {119, "Yes"},
      {8012, "Yes"},      {8011, "5:00 PM"},  {8016, "6:15 AM"}, {8010, "No"},           {8009, "11:00 PM"},
      {8014, "7:30 AM"},  {8013, "Monday"},   {8008, "Sunday"},
  };
  // Plain assignment replaces an earlier entry, so a test that wants a different answer must set
  // it after this call.
  for (const auto& item : items) app.items[item.first] = {0, item.second};
}

std::string DialogTest::Ini(int code) {
  std::string value;
  ConfigGet(Cfg(code), value);
  return value;
}

std::vector<int> DialogTest::WrittenCodes() const {
  std::vector<int> codes;
  for (const auto& w : app.written) codes.push_back(w.first);
  return codes;
}

}  // namespace dlgtest
