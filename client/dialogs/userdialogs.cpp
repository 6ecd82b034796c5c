/*
 * Runs the dialog that edits the users and what each of them receives. HandleEvent builds the
 * controls on E_CREATE and from then on turns control events into Set calls under the field codes,
 * or into an add, rename or delete of a whole entry. The entries live in the base class; OK checks
 * the text fields and lets Apply send them. Three changed flags gathered along the way decide
 * which notices the parent gets after sending. While open, the dialog is registered with its
 * parent for the paging services, so closing it goes through StopWatching.
 */
#include "client/dialogs/userdialogs.h"

#include <cctype>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/pagerdialogs.h"
#include "client/dialogs/recordgroups.h"
#include "common/event.h"

namespace {

constexpr int kNotificationEnabled = 6002;
constexpr int kNotificationAddress = 6003;
constexpr int kPagingEnabled = 6004;
constexpr int kPagerNumber = 6005;
constexpr int kPagerAccessCode = 6006;
constexpr int kPagerService = 6007;
constexpr int kEMailEnabled = 6008;
constexpr int kEMailAddress = 6009;
// The notices of the users that may receive notifications, pages, mail.
constexpr int kNotifiedUsers = 10004;
constexpr int kPagedUsers = 10020;
constexpr int kMailedUsers = 10024;

// The labels that go with the fields.
constexpr int kNotifyLabel = 12;
// A label's id is one below that of its field: 15 goes with 16, 17 with 18 and 19 with 20.
constexpr int kPagingLabels[] = {15, 17, 19};
constexpr int kMailLabel = 23;

const EntryListSpec kUsers = {
    rec::kUserRecord,         rec::kUserName, rec::kOldUserName,           rec::kRenameUser,
    rec::kUserList,           6000,           6099,                        XVTUsersDialog::kIdUsers,
    XVTUsersDialog::kIdName,  XVTUsersDialog::kIdAdd, XVTUsersDialog::kIdRename, XVTUsersDialog::kIdDelete,
    "User",                   "user list",    true,
};

void EnableIf(XVTControl* c, bool on) {
  if (on) {
    c->Enable();
  } else {
    c->Disable();
  }
}

}  // namespace

XVTUsersDialog::XVTUsersDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                               XVTListBasedDialog* parent_list)
    : XVTEntryListDialog(parent, resource_id, group, parent_list, kUsers) {}

XVTUsersDialog::~XVTUsersDialog() { StopWatching(); }

void XVTUsersDialog::StopWatching() {
  // Unregisters only after a successful Register. Clearing the flag makes a further call do
  // nothing, so the buttons, E_CLOSE and the destructor can all come through here.
  if (registered_ && GetParent()) GetParent()->Unregister(rec::kServiceList, this);
  registered_ = false;
}

std::string XVTUsersDialog::DefaultAddress(const std::string& name) {
  std::string address = name;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can give. "John Smith" becomes "john_smith".
  for (char& c : address) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return address;
}

void XVTUsersDialog::FillServices(const char* list) {
  services_ = list ? list : "";
  service_->Clear();
  for (const std::string& s : ServiceNames(list)) service_->AddItem(s.c_str(), false);
}

int XVTUsersDialog::Update(Event* event) {
  if (!event || event->GetCode() != rec::kServiceList) return XVTEntryListDialog::Update(event);
  const char* list = event->GetValue() ? event->GetValue() : "";
  // A poll that brings the same list changes nothing (an open drop-down
  // stays open).
  if (services_ == list) return ST_OK;
  // Clear() in FillServices drops the choices, so the selected service is remembered first and
  // selected again by name.
  std::string kept;
  bool had = service_->GetSelectedValue(kept) == ST_OK;
  FillServices(list);
  // When the remembered service is gone, the choice the control now shows takes its place. It is
  // marked modified and stored with Set, so that the user's field agrees with the control; a
  // service still in the list causes no write.
  if (had && service_->SelectItem(kept.c_str()) != ST_OK) {
    std::string now;
    if (service_->GetSelectedValue(now) == ST_OK) {
      service_->SetModified(true);
      Set(kPagerService, now.c_str());
    }
  }
  return ST_OK;
}

void XVTUsersDialog::LoadUser() {
  LoadFields();
  // UpdateEnables comes last because it ends in UpdateButtons, which can still override the three
  // button states set here.
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdAdd), FALSE);
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdRename), FALSE);
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdDelete), TRUE);
  UpdateEnables();
}

void XVTUsersDialog::UpdateEnables() {
  // Two conditions stack: with no user selected everything is off, and a selected user's fields
  // follow their check box. A user with paging unchecked can still use the paging box, but the
  // number, access code, service and labels 15, 17 and 19 are disabled.
  bool any = !SelectedName().empty();
  for (XVTCheckBoxControl* box : {notify_, paging_, mail_}) EnableIf(box, any);
  bool notify = any && notify_->IsChecked();
  bool paging = any && paging_->IsChecked();
  bool mail = any && mail_->IsChecked();
  EnableIf(notify_address_, notify);
  EnableStatic(kNotifyLabel, notify);
  for (XVTControl* c : {static_cast<XVTControl*>(pager_number_), static_cast<XVTControl*>(access_code_),
                        static_cast<XVTControl*>(service_)}) {
    EnableIf(c, paging);
  }
  for (int id : kPagingLabels) EnableStatic(id, paging);
  EnableIf(mail_address_, mail);
  EnableStatic(kMailLabel, mail);
  UpdateButtons();
}

void XVTUsersDialog::UpdateButtons() { UpdateEntryButtons(); }

int XVTUsersDialog::AddUser(const std::string& name) {
  if (int st = AppendEntry(name)) return st;
  std::string address = DefaultAddress(name);
  // Only the two addresses and the service are also stored with Set; the unchecked boxes and empty
  // pager fields change just the controls. No changed flag is set, since a new user starts with
  // all three boxes off and joins none of the lists.
  notify_->Uncheck();
  notify_address_->SetText(address.c_str());
  Set(kNotificationAddress, address.c_str());
  paging_->Uncheck();
  pager_number_->SetText("");
  access_code_->SetText("");
  service_->SelectFirst();
  std::string service;
  if (service_->GetSelectedValue(service) == ST_OK) Set(kPagerService, service.c_str());
  mail_->Uncheck();
  mail_address_->SetText(address.c_str());
  Set(kEMailAddress, address.c_str());
  UpdateEnables();
  return ST_OK;
}

int XVTUsersDialog::RenameUser(const std::string& name) {
  int st = RenameSelected(name);
  // Each of the three lists may show the old name, so all are flagged, whatever the user's boxes
  // say.
  if (st == ST_OK) notify_changed_ = paging_changed_ = mail_changed_ = true;
  return st;
}

int XVTUsersDialog::Apply() {
  int sent = 0;
  int st = SendEntries(&sent);
  // The test is on the number sent, not on the status: if sending fails halfway, some records have
  // gone out and the notices are still due. The flags stay set, so a later OK that sends something
  // posts them again.
  if (sent > 0) {
    for (auto [changed, code] : {std::pair{notify_changed_, kNotifiedUsers}, std::pair{paging_changed_, kPagedUsers},
                                 std::pair{mail_changed_, kMailedUsers}}) {
      if (!changed || !GetParent()) continue;
      Event notice(code, "Yes");
      GetParent()->Update(&notice);
    }
  }
  return st;
}

long XVTUsersDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTEntryListDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    CreateList(false);
    CreateNameField(30);
    notify_ = new XVTCheckBoxControl(this, kIdNotify, kNotificationEnabled, CF_SERVER);
    notify_address_ = new XVTFilteredControl(this, kIdNotifyAddress, kNotificationAddress, CF_SERVER, nullptr, " =", 60);
    paging_ = new XVTCheckBoxControl(this, kIdPaging, kPagingEnabled, CF_SERVER);
    pager_number_ = new XVTFilteredControl(this, kIdPagerNumber, kPagerNumber, CF_SERVER, "0123456789-*#,", nullptr, 30);
    access_code_ = new XVTFilteredControl(this, kIdAccessCode, kPagerAccessCode, CF_SERVER, "0123456789*#", nullptr, 30);
    service_ = new QSXComboBoxControl(this, kIdService, kPagerService, CF_SERVER, 0);
    std::string services;
    if (GetParent()) GetParent()->Get(rec::kServiceList, services);
    FillServices(services.c_str());
    mail_ = new XVTCheckBoxControl(this, kIdMail, kEMailEnabled, CF_SERVER);
    mail_address_ = new XVTFilteredControl(this, kIdMailAddress, kEMailAddress, CF_SERVER, nullptr, "=", 60);
    for (XVTControl* c : {static_cast<XVTControl*>(EntryList()), static_cast<XVTControl*>(NameField()),
                          static_cast<XVTControl*>(notify_), static_cast<XVTControl*>(notify_address_),
                          static_cast<XVTControl*>(paging_), static_cast<XVTControl*>(pager_number_),
                          static_cast<XVTControl*>(access_code_), static_cast<XVTControl*>(service_),
                          static_cast<XVTControl*>(mail_), static_cast<XVTControl*>(mail_address_)}) {
      AddControl(c);
    }
    // Has to follow the creation of the controls: LoadUser and UpdateEnables use the pointers
    // without a null check.
    Refresh();
    if (SelectedName().empty()) xvt_scr_set_focus_vobj(NameField()->GetWindow());
    // Registered last, because Update works on service_ and so may not run before it exists.
    if (GetParent() && GetParent()->Register(rec::kServiceList, this) == ST_OK) registered_ = true;
    return 0;
  }
  if (event->type == E_CLOSE) {
    StopWatching();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  switch (id) {
    case kIdOk: {
      // The text fields are checked before anything is sent. The first one refused beeps and
      // leaves the dialog open with nothing sent.
      for (XVTControl* c : {static_cast<XVTControl*>(NameField()), static_cast<XVTControl*>(notify_address_),
                            static_cast<XVTControl*>(pager_number_), static_cast<XVTControl*>(access_code_),
                            static_cast<XVTControl*>(mail_address_)}) {
        if (!c->Accept()) {
          xvt_scr_beep();
          return 0;
        }
      }
      if (Apply() == ST_OK) {
        StopWatching();
        xvt_vobj_destroy(win);
      }
      break;
    }
    case kIdCancel:
      StopWatching();
      xvt_vobj_destroy(win);
      break;
    case kIdUsers:
      LoadUser();
      break;
    case kIdName:
      UpdateButtons();
      break;
    case kIdNotify:
    case kIdPaging:
    case kIdMail: {
      auto* box = static_cast<XVTCheckBoxControl*>(FindControl(id));
      box->Toggle();
      Set(box->GetCode(), box->IsChecked() ? "Yes" : "No");
      (id == kIdNotify ? notify_changed_ : id == kIdPaging ? paging_changed_ : mail_changed_) = true;
      UpdateEnables();
      break;
    }
    case kIdNotifyAddress:
    case kIdPagerNumber:
    case kIdAccessCode:
    case kIdMailAddress:
      if (!IsFocusOnly(event)) {
        XVTControl* field = FindControl(id);
        Set(field->GetCode(), ReadTitle(field->GetWindow()).c_str());
      }
      break;
    case kIdService: {
      std::string service;
      if (service_->GetSelectedValue(service) == ST_OK) Set(kPagerService, service.c_str());
      break;
    }
    case kIdAdd: {
      std::string name = NameText();
      PostRefusal("Add", AddUser(name), name);
      break;
    }
    case kIdRename: {
      std::string name = NameText();
      PostRefusal("Rename", RenameUser(name), name);
      break;
    }
    case kIdDelete:
      // After a delete LoadUser shows whatever entry is selected now, or disables the fields when
      // none is.
      if (DeleteSelected()) {
        notify_changed_ = paging_changed_ = mail_changed_ = true;
        LoadUser();
      }
      break;
    case kIdServices: {
      XVTPagerServicesDialog services(GetParent(), XVTPagerServicesDialog::kRid);
      services.Run();
      break;
    }
    default:
      break;
  }
  return 0;
}
