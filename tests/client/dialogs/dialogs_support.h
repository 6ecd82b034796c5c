// The dialogs' test rig: the real front end over a stand-in for the client
// application that also records the Set groups it is sent; a dialog of the
// test's own whose controls are made by the test; a run of one dialog inside
// the toolkit application with steps from the loop's idle time (message
// boxes answered first); and a layout with one control of each kind the
// framework binds.
#ifndef GK_TESTS_CLIENT_DIALOGS_DIALOGS_SUPPORT_H
#define GK_TESTS_CLIENT_DIALOGS_DIALOGS_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/dialogs/controls.h"
#include "client/dialogs/dialog.h"
#include "client/frontend.h"
#include "common/config.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/support/tempinstall.h"

namespace dlgtest {

// One group the application was sent: (code, value) per item.
using Group = std::vector<std::pair<int, std::string>>;

class RecordingApp : public gktest::StubApp {
 public:
  int Set(int code, const char* value) override;
  int SetGroup(TransactionGroup* group) override;
  int GetGroup(TransactionGroup* group) override;

  std::vector<Group> set_groups;
  // Every write in the order it arrived: each Set, and each item of a Set
  // group.
  Group written;
  int set_group_status = 0;
  // The status GetGroup answers (the items are filled in any case).
  int get_group_status = 0;
  // When set, on_get_group answers GetGroup in place of the table (items
  // and status); on_set_group and on_set answer the status of a Set group
  // and of a Set once they are recorded.
  std::function<int(TransactionGroup*)> on_get_group;
  std::function<int(TransactionGroup*)> on_set_group;
  std::function<int(int code, const char* value)> on_set;
};

// A dialog whose controls the test makes at E_CREATE and whose control
// events (after the base's dispatch) go to the test.
class TestDialog : public XVTDialog {
 public:
  TestDialog(UpdateObj* parent, int rid, std::function<void(TestDialog&)> on_create,
             std::function<void(TestDialog&, EVENT*)> on_control = nullptr);
  ~TestDialog() override;
  long HandleEvent(WINDOW win, EVENT* event) override;
  // Keeps a control that is not in the control list until the dialog goes.
  template <typename T>
  T* Keep(T* control) {
    kept_.emplace_back(control);
    return control;
  }

 private:
  std::vector<std::unique_ptr<XVTControl>> kept_;
  std::function<void(TestDialog&)> on_create_;
  std::function<void(TestDialog&, EVENT*)> on_control_;
};

// The test layout: every kind of control the framework binds.
constexpr int kRigRid = 950;
enum RigIds {
  kRigEdit = 3,
  kRigEdit2 = 4,
  kRigCheck = 5,
  kRigRadioA = 6,
  kRigRadioB = 7,
  kRigRadioC = 8,
  kRigList = 9,
  kRigDrop = 10,
  kRigCombo = 11,
  kRigTime = 20,     // 20 hour, 21 minute, 22 AM, 23 PM
  kRigChooser = 30,  // 30 chosen, 31 add, 32 remove, 33 edit, 34 available
  kRigStatic = 40,
};
void RegisterRigLayout();

// Runs the toolkit application; inside it, `make` builds a dialog that is
// run modally while `steps` run one after the other from the loop's idle
// time (a step answers true when done); an open message box is answered
// with OK before the next step, a question too unless `leave_questions`
// (then the steps answer it). `after_run`, when given, sees the dialog once
// Run has returned, before it is deleted. Expects every step to have run and
// every dialog to have closed.
void RunModal(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps,
              bool leave_questions = false, const std::function<void(XVTDialog*)>& after_run = nullptr);

class DialogTest : public ::testing::Test {
 public:
  static const char* const kIni;
  // The open dialog of `rid` and one of its controls.
  static WINDOW Dlg(int rid);
  static WINDOW Ctl(int rid, int id);
  static std::string Title(WINDOW win);
  // Message boxes posted since the start of the run, from `first` on.
  static std::vector<std::string> Notes(int first = 0);
  // The rows of a toolkit list as shown; its selection stays as it was.
  static std::vector<std::string> ListRows(WINDOW list);

 protected:
  explicit DialogTest(const char* ini = kIni);
  ~DialogTest() override;
  void SetUp() override;

  // RunModal, questions answered with OK.
  void RunDialog(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps,
                 const std::function<void(XVTDialog*)>& after_run = nullptr);
  // A test dialog on the rig layout, run with the steps.
  void RunRig(std::function<void(TestDialog&)> on_create, std::vector<std::function<bool()>> steps,
              std::function<void(TestDialog&, EVENT*)> on_control = nullptr);

  // The codes the application was asked for, group by group.
  const std::vector<std::vector<int>>& Asked() const { return app.groups_asked; }
  // The values written with Set for `code`, in order.
  std::vector<std::string> SetsOf(int code) const { return app.SetsOf(code); }
  // The server's answers for the shutdown dialogs: its name, the delay, a
  // turn-off delay of 180 among four choices that a UPS with item 119 "Yes"
  // may be given, daily shutdown at 5:00 PM and wake-up at 6:15 AM, weekly
  // (off) on Sunday at 11:00 PM and wake-up on Monday at 7:30 AM.
  void ServeShutdownItems();
  // A local configuration item as the file now has it.
  static std::string Ini(int code);
  // The codes of every write, in the order they arrived.
  std::vector<int> WrittenCodes() const;

  gktest::TempInstall inst;
  IniConfigManager config;
  RecordingApp app;
  FrontEnd* fe = nullptr;
};

}  // namespace dlgtest

#endif
