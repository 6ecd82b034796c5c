// The event actions dialog (resource 22) and the six dialogs it opens for
// the settings of one action of one event class.
//
// The event actions dialog lists the event classes the server supports and
// shows, for the selected one, which actions the server takes (the action
// letters L, A, U, S, C, P, M): one check box per action, each with a
// button that opens that action's settings. Every edit, its own and those
// confirmed in the action dialogs, is staged in its group as a record of
// the class (20000 + class) and reaches the server only with its OK.
//
// The action dialogs read their values through the event actions dialog,
// which asks the server for the selected class, and on OK stage what was
// changed into that class's record.
#ifndef GK_CLIENT_DIALOGS_ACTIONDIALOGS_H
#define GK_CLIENT_DIALOGS_ACTIONDIALOGS_H

#include <string>
#include <vector>

#include "client/dialogs/dialog.h"

class QSXListBoxControl;
class QSXListChooserControl;
class XVTCheckBoxControl;
class XVTRadioButtonControl;
class XVTTextControl;

// Item codes of the event actions.
namespace act {
constexpr int kClasses = 10001;         // the supported event classes, comma-separated
constexpr int kLetters = 10002;         // per event: the action letters
constexpr int kDefaultLetters = 10040;  // per event: the default letters, read only
constexpr int kFirstEventItem = 10000;  // the per-event items
constexpr int kLastEventItem = 10099;
constexpr int kFirstBox = 10101;        // the check boxes, answered by the dialog
constexpr int kLastBox = 10107;
constexpr int kOpenUsers = 10201;       // Set: opens the users dialog
}  // namespace act

// 'L' for 10101, 'A' 10102, 'U' 10103, 'S' 10104, 'C' 10105, 'P' 10106,
// 'M' 10107; '-' for every other code.
char ActionLetterForCode(int code);

// How the event actions dialog shows the S box (and the others) for a class.
// A rule that fixes a box's check state and disables it holds only while
// the server's letters agree with it: where they do not, the box shows the
// letters and stays enabled, so that what the server does is always on
// screen and can be put right.
struct ActionDisplayRule {
  enum Box { kFree, kUnchecked, kChecked, kKept };
  Box s_box;          // the S box: free, fixed unchecked or checked, or disabled with its state
  int s_button;       // the S settings button: -1 as the letters say, 0 disabled, 1 enabled
  bool others_fixed;  // A, U, C, P, M fixed unchecked with their buttons disabled
};
ActionDisplayRule ActionDisplayRuleFor(int event_class);

class XVTEventActionsDialog : public XVTListBasedDialog {
 public:
  static constexpr int kRid = 22;
  static constexpr int kIdEvents = 4;
  static constexpr int kIdLog = 6;
  static constexpr int kIdAdmins = 8;
  static constexpr int kIdUsers = 10;
  static constexpr int kIdCommand = 12;
  static constexpr int kIdMail = 14;
  static constexpr int kIdPage = 16;
  static constexpr int kIdShutdown = 18;
  static constexpr int kIdRevert = 20;

  // Without a group the dialog makes its own (type 9) and owns it.
  XVTEventActionsDialog(UpdateObj* parent, int resource_id = kRid, TransactionGroup* group = nullptr,
                        XVTListBasedDialog* parent_list = nullptr);
  ~XVTEventActionsDialog() override;

  // 10101-10107 add ("Yes") or remove the box's letter in the selected
  // class's letters; 10201 opens the users dialog; every other code is
  // staged: a per-event item (10000-10099) in the selected class's record,
  // any other as a plain item.
  int Set(int code, const char* value) override;
  // 35 without a parent; 10000-10099 ask the server for the selected class;
  // any other code: the parent's Get.
  int Get(int code, std::string& value) override;
  // LoadEvent.
  int Refresh() override;
  // Sends the staged group in as many messages as it needs, in order,
  // stopping at the first failure (what was sent leaves the group). 0 when
  // everything was sent; otherwise the failure has been shown.
  int Apply() override;
  long HandleEvent(WINDOW win, EVENT* event) override;
  // 10000-10099: the record of the selected class; other codes: the item
  // of that code.
  int IsCurrentRecord(int code, TransactionItem* record) override;

  // Shows the selected class's actions (its staged letters, else the
  // server's) and applies the display rules. 0.
  virtual int LoadEvent();
  // Opens the settings of the action whose button this is.
  void OpenActionDialog(int button_id);
  // The selected class, or every class, gets its default letters again.
  void RevertEvent();
  void RevertAllEvents();
  // The check box of an action letter's code.
  XVTCheckBoxControl* Box(int code) const;
  QSXListBoxControl* Events() const { return events_; }

 private:
  // The record of the class (row value), made when `create` is set.
  TransactionItem* RecordOf(int row_value, bool create);
  int SelectedRowValue() const;
  int QueryClass(int row_value, int code, std::string& value);

  bool owns_group_ = false;
  QSXListBoxControl* events_ = nullptr;
  std::vector<XVTCheckBoxControl*> boxes_;  // L, U, A, S, C, P, M
};

// What the six action dialogs share: the event's name, an optional user
// chooser that follows the users dialog while the dialog is open, the
// fields in table order, OK that validates them and stages the changed
// ones into the selected class's record, and Cancel that stages nothing.
class XVTActionDialog : public XVTListBasedDialog {
 public:
  // The event actions dialog passes its own parent (the front end), the
  // displayed name of its selected class, its group and itself.
  XVTActionDialog(UpdateObj* parent, int resource_id, const char* event_name, TransactionGroup* group,
                  XVTListBasedDialog* parent_list);
  // Unregisters from the parent when the dialog still is registered.
  ~XVTActionDialog() override;

  // The chooser's available code: the chooser reads its names again.
  int Update(Event* event) override;
  long HandleEvent(WINDOW win, EVENT* event) override;

  const std::string& EventName() const { return event_name_; }
  QSXListChooserControl* Chooser() const { return chooser_; }

 protected:
  // Creates the dialog's controls (after the name control), adds them.
  virtual void CreateControls() = 0;
  // After the Refresh of creation.
  virtual void AfterRefresh() {}
  // A control event of the dialog's own (radio buttons); true when handled.
  virtual bool OnControl(int) { return false; }

  // Control makers: each adds its control to the dialog.
  void MakeChooser(int base_id, int chosen_code, int available_code);
  void MakeMessage(int id, int code);
  void MakeDelay(int id, int code);
  void MakeDigits(int id, int code);
  // A control that OK asks first (Accept), in the order made.
  void Validated(XVTControl* control) { validated_.push_back(control); }

 private:
  void StopWatching();  // the codes this dialog watches

  std::string event_name_;
  XVTTextControl* name_ = nullptr;
  QSXListChooserControl* chooser_ = nullptr;
  int available_code_ = 0;
  int registered_code_ = 0;
  std::vector<XVTControl*> validated_;
};

// Administrator notification (resource 30).
class XVTAdminNotifyDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 30;
  using XVTActionDialog::XVTActionDialog;

 protected:
  void CreateControls() override;
};

// User notification (resource 23): the notify types the server allows, the
// users (for "Some"), the message, the delay and the repeat.
class XVTUserNotifyDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 23;
  static constexpr int kIdAll = 6;
  static constexpr int kIdDomain = 7;
  static constexpr int kIdSome = 8;
  static constexpr int kIdRepeatNo = 18;
  static constexpr int kIdRepeatYes = 19;
  static constexpr int kIdInterval = 20;
  static constexpr int kIdIntervalLabel = 22;

  using XVTActionDialog::XVTActionDialog;

  // The chooser only with "Some" checked; the interval (and its label)
  // unless repeat "No" is checked.
  virtual void UpdateEnables(WINDOW win);
  XVTRadioButtonControl* NotifyType() const { return notify_type_; }

 protected:
  void CreateControls() override;
  void AfterRefresh() override;
  bool OnControl(int id) override;

 private:
  XVTRadioButtonControl* notify_type_ = nullptr;
  XVTRadioButtonControl* repeat_ = nullptr;
  XVTControl* interval_ = nullptr;
};

// The radio buttons of the notify types a 10010 text allows ("All" 6,
// "Domain" 7, "Some" 8, case ignored, other words skipped, each once), in
// the order found, and the words that stand for them.
struct NotifyTypeButtons {
  std::vector<int> ids;
  std::string choices;
};
NotifyTypeButtons NotifyTypeButtonsFor(const char* allowed);

// E-mail (resource 29).
class XVTSendEMailDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 29;
  using XVTActionDialog::XVTActionDialog;

 protected:
  void CreateControls() override;
};

// Command file (resource 26).
class XVTRunCommandFileDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 26;
  using XVTActionDialog::XVTActionDialog;

 protected:
  void CreateControls() override;
};

// Shutdown delay (resource 25).
class XVTFlexShutdownDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 25;
  using XVTActionDialog::XVTActionDialog;

 protected:
  void CreateControls() override;
};

// Paging (resource 24).
class XVTPageDialog : public XVTActionDialog {
 public:
  static constexpr int kRid = 24;
  using XVTActionDialog::XVTActionDialog;

 protected:
  void CreateControls() override;
};

#endif
