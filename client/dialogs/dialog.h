// The dialog framework: every dialog of the client is a modal toolkit dialog
// loaded by resource identifier and driven by an object of a class derived
// from XVTDialog.
//
// The base creates and centres the toolkit dialog, keeps the dialog's
// controls (controls.h, listcontrols.h), fetches the values of all its
// server-bound controls in one request (Refresh), writes the changed ones
// back in one request or into the local ini (Apply), and routes every read
// and write to its parent: the front end, or the dialog that opened it.
// XVTListBasedDialog adds the staging of edits in a group of records, for
// the dialogs that edit event actions, users and paging services, and for
// the dialogs those open.
//
// Opening a dialog: create the object (parent, resource identifier, the
// class's further arguments), call Run, which returns once the dialog has
// been destroyed, then delete the object.
//
// What a dialog class does in its own HandleEvent, after calling the base:
// 1. E_CREATE: create its controls, add them (AddControl; a control that is
//    not added is neither refreshed nor applied), fill fixed choices, call
//    Refresh, then set its enabling rules.
// 2. E_CONTROL by control id: 1 (OK) asks the validating controls (Accept);
//    when all accept: Apply, the dialog's own further writes, then
//    xvt_vobj_destroy; when one refuses the dialog stays open. 2 (Cancel):
//    xvt_vobj_destroy, nothing written. 99 is a second OK where a dialog has
//    one. Check boxes are toggled and radio buttons checked by the dialog
//    class in its handling of their ids.
// 3. E_CLOSE (the window manager's close) is handled by the base: the dialog
//    is destroyed and nothing is written.
#ifndef GK_CLIENT_DIALOGS_DIALOG_H
#define GK_CLIENT_DIALOGS_DIALOG_H

#include <cstdint>

#include "client/toolkit/xvt.h"
#include "common/qlist.h"
#include "common/updateobj.h"

class Attribute;
class FrontEnd;
class TransactionGroup;
class TransactionItem;
class XVTControl;

// The toolkit numbers a dialog is created with.
constexpr WIN_TYPE kDialogWindowType = W_MODAL;
constexpr EVENT_MASK kDialogEventMask = 0x8847F;

// The ids every dialog layout gives its buttons.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdSecondOk = 99;

class XVTDialog : public UpdateObj {
 public:
  // `parent` is the front end or the dialog that opens this one.
  XVTDialog(UpdateObj* parent, int resource_id);
  // Deletes every control of the control list (not their toolkit windows,
  // which go with the dialog's).
  ~XVTDialog() override;

  // The parent's Set and Get.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  // One Get group of every code registered with the dialog (each code once,
  // however many controls registered it), sent through GetGroup; every
  // answered item, in order, is handed to the controls registered for its
  // code. Item errors are not looked at. 0.
  virtual int Refresh();
  // Writes the enabled, modified controls, in list order: server items
  // (CF_SERVER without CF_READ_ONLY) go into one Set group sent through
  // SetGroup, local ini items are written at once. Answers the status of the
  // Set group, or of the last ini write when no group was sent; 0 is
  // success.
  virtual int Apply();
  // Creates the modal dialog and returns once it has been destroyed. 0, or
  // ST_OPEN_FAILED when the layout does not exist.
  virtual int Run();
  // The base handling of the dialog's events; every dialog class calls it
  // first. E_CREATE keeps the window, centres the dialog on the screen and
  // shows it; E_CLOSE destroys it; E_CONTROL goes to the control object
  // stored as the data of the control's window. 0.
  virtual long HandleEvent(WINDOW win, EVENT* event);
  virtual WINDOW GetWindow() const { return window_; }
  // Iteration over the control list; NULL without (more) controls.
  virtual XVTControl* FirstControl();
  virtual XVTControl* NextControl();
  // The parent's group requests: the front end's, or the parent dialog's.
  virtual int GetGroup(TransactionGroup* group);
  // Sets the busy cursor first.
  virtual int SetGroup(TransactionGroup* group);
  // Rectangles as top, left, bottom, right.
  virtual void Move(const int rect[4]);
  virtual void GetRect(int rect[4]) const;

  // Appends the control to the control list; the dialog then owns it. 0.
  int AddControl(XVTControl* control);
  int GetResourceId() const { return resource_id_; }
  UpdateObj* GetParent() const { return parent_; }
  // The front end this dialog reads and writes through, directly or by its
  // parent dialogs; NULL when there is none.
  FrontEnd* GetFrontEnd() const { return front_end_; }
  // The control with this id in the control list; NULL when none.
  XVTControl* FindControl(int control_id) const;
  // Enables or disables a control of the layout that has no control object
  // (a static text).
  void EnableStatic(int control_id, bool enable) const;

 protected:
  // The control list in order (XVTControl*).
  const List& Controls() const { return controls_; }

 private:
  int32_t resource_id_;
  UpdateObj* parent_;
  FrontEnd* front_end_;
  XVTDialog* parent_dialog_;
  WINDOW window_ = NULL_WIN;
  List controls_;  // XVTControl*, owned
  Node* cursor_ = nullptr;
};

// The event handler the toolkit is given for every dialog: the dialog object
// stored as the window's data handles the event.
long DispatchWindowEvent(WINDOW win, EVENT* event);

// A dialog whose edits are staged in a group of records.
//
// Staged records: each record of a staged group is a TransactionItem of the
// group's type (8 read, 9 to write) whose code is the record's key code and
// whose value is the record's key value, with one Attribute per field (field
// item code and text). Which record is current is decided by the top-level
// list dialog (IsCurrentRecord).
//
// A top-level list dialog (opened from a menu) passes NULL for both the
// group and the parent list dialog, creates and owns its group itself, and
// overrides Get, Set, Refresh, GetGroup, SetGroup and IsCurrentRecord. A
// dialog opened by a list dialog gets that dialog's group and the dialog
// itself as its parent list dialog: its OK only changes the group in memory;
// the top-level dialog sends it when it is confirmed.
class XVTListBasedDialog : public XVTDialog {
 public:
  XVTListBasedDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                     XVTListBasedDialog* parent_list);

  // The parent list dialog's Set and Get; without one nothing (0).
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // Without a group: XVTDialog::Refresh. With one: each control with a code
  // shows the field of the current record; when the record has no such
  // field, the record's key value if the code is the record's own, else the
  // parent list dialog's (or, without one, the parent's) answer, where
  // "NoDefault" shows as "". 0.
  int Refresh() override;
  // Without a group: XVTDialog::Apply. With a group but no parent list
  // dialog: the group is sent (SetGroup) and that status answered. With
  // both: every enabled, modified server control is written into the parent
  // list dialog's current record (its Set); nothing goes to the server; 0.
  int Apply() override;

  // Whether `record` is the current record for `code`: the parent list
  // dialog's answer, 0 without one.
  virtual int IsCurrentRecord(int code, TransactionItem* record);
  // The field `code` of the current record; NULL when there is no current
  // record, it has no such field, or `code` is the record's own key code.
  // The current record is stored in *record when record is not NULL.
  virtual Attribute* FindRecordItem(int code, TransactionItem** record);

  TransactionGroup* GetStagedGroup() const { return group_; }
  void SetStagedGroup(TransactionGroup* group) { group_ = group; }
  XVTListBasedDialog* GetParentList() const { return parent_list_; }

 private:
  TransactionGroup* group_;  // not owned
  XVTListBasedDialog* parent_list_;
};

#endif
