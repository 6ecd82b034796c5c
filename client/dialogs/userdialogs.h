// The users dialog (resource 27): the users the server can notify, page and
// mail. Per user: notification on or off and its address; paging on or off
// with the pager number, the access code and the paging service; e-mail on
// or off and its address. Users can be added, renamed and deleted; a button
// opens the pager services dialog. OK sends every user's record, each in a
// message of its own, then the user list, and tells the open action dialogs
// which of their user lists may have changed (10004 notification, 10020
// paging, 10024 e-mail).
#ifndef GK_CLIENT_DIALOGS_USERDIALOGS_H
#define GK_CLIENT_DIALOGS_USERDIALOGS_H

#include <string>

#include "client/dialogs/entrylist.h"

class QSXComboBoxControl;
class XVTCheckBoxControl;
class XVTFilteredControl;

class XVTUsersDialog : public XVTEntryListDialog {
 public:
  static constexpr int kRid = 27;
  static constexpr int kIdUsers = 6;
  static constexpr int kIdName = 7;
  static constexpr int kIdAdd = 8;
  static constexpr int kIdRename = 9;
  static constexpr int kIdDelete = 10;
  static constexpr int kIdNotify = 11;
  static constexpr int kIdNotifyAddress = 13;
  static constexpr int kIdPaging = 14;
  static constexpr int kIdPagerNumber = 16;
  static constexpr int kIdAccessCode = 18;
  static constexpr int kIdService = 20;
  static constexpr int kIdServices = 21;
  static constexpr int kIdMail = 22;
  static constexpr int kIdMailAddress = 24;

  XVTUsersDialog(UpdateObj* parent, int resource_id = kRid, TransactionGroup* group = nullptr,
                 XVTListBasedDialog* parent_list = nullptr);
  // Unregisters from the parent when the dialog still is registered.
  ~XVTUsersDialog() override;

  // 6010, the paging services: the service choices are filled again when
  // the list differs from the one they show.
  int Update(Event* event) override;
  // Sends the records and the user list, then posts the notices of the
  // lists that may have changed. 0 when everything was sent.
  int Apply() override;
  long HandleEvent(WINDOW win, EVENT* event) override;

  virtual void LoadUser();
  virtual void UpdateEnables();
  virtual void UpdateButtons();
  // 0, 3 (the name is taken) or ST_MESSAGE_TOO_LONG (the list would not
  // travel).
  virtual int AddUser(const std::string& name);
  virtual int RenameUser(const std::string& name);

  // The address a new user gets: the name in small letters, blanks as "_".
  static std::string DefaultAddress(const std::string& name);

  bool NotifyListChanged() const { return notify_changed_; }
  bool PagingListChanged() const { return paging_changed_; }
  bool MailListChanged() const { return mail_changed_; }

 protected:
  void LoadEntry() override { LoadUser(); }

 private:
  void StopWatching();  // the codes this dialog watches
  void FillServices(const char* list);

  XVTFilteredControl* notify_address_ = nullptr;
  XVTCheckBoxControl* notify_ = nullptr;
  XVTCheckBoxControl* paging_ = nullptr;
  XVTFilteredControl* pager_number_ = nullptr;
  XVTFilteredControl* access_code_ = nullptr;
  QSXComboBoxControl* service_ = nullptr;
  XVTCheckBoxControl* mail_ = nullptr;
  XVTFilteredControl* mail_address_ = nullptr;
  bool notify_changed_ = false;
  bool paging_changed_ = false;
  bool mail_changed_ = false;
  bool registered_ = false;
  std::string services_;  // the service list the choices show
};

#endif
