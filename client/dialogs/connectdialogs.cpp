#include "client/dialogs/connectdialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/frontend.h"
#include "comm/unixsrvbindery.h"
#include "common/accountdb.h"
#include "common/event.h"

const char* const kSearchingRow = "Searching for Gridkeeper servers on the network...";

namespace {

constexpr int kServerItem = 2001;      // Set: connect to the chosen row
constexpr int kServerNew = 7025;       // event: a newly discovered server's row
constexpr int kServerGone = 7026;      // event: the row of a server that has gone
constexpr int kServerChanged = 7027;   // event: the new row of a changed server
constexpr int kPasswordItem = 7028;    // Set: the typed password
constexpr int kPasswordEntered = 40006;  // Set: "TRUE" on OK, "FALSE" otherwise
constexpr int kServerEvents[] = {kServerNew, kServerChanged, kServerGone};
// The longest title the password field is read with.
constexpr int kPasswordReadChars = 8192;

// A row is a two-character marker, the host name and a blank: the host key
// is the text from its third character up to the first blank.
std::string HostKey(const char* row) {
  if (!row || std::strlen(row) <= 2) return std::string();
  std::string host = row + 2;
  return host.substr(0, host.find(' '));
}

QSXListObj* RowOfHost(QSXListBoxControl* list, const char* row) {
  std::string key = HostKey(row);
  for (QSXListObj* r = list->FirstRow(); r; r = list->NextRow()) {
    if (HostKey(r->GetText()) == key) return r;
  }
  return nullptr;
}

}  // namespace

// ---- Server selection ------------------------------------------------------------

XVTSelectServerDialog::XVTSelectServerDialog(UpdateObj* parent, int resource_id) : XVTDialog(parent, resource_id) {}

XVTSelectServerDialog::~XVTSelectServerDialog() {
  Subscribe(false);
  servers_.reset();
}

void XVTSelectServerDialog::Subscribe(bool on) {
  UpdateObj* parent = GetParent();
  if (!parent || subscribed_ == on) return;
  for (int code : kServerEvents) {
    if (on) {
      parent->Register(code, this);
    } else {
      parent->Unregister(code, this);
    }
  }
  subscribed_ = on;
}

long XVTSelectServerDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  switch (event->type) {
    case E_CREATE: {
      servers_ = std::make_unique<QSXListBoxControl>(this, kIdServers, kServerItem, CF_SERVER);
      List* known = GetFrontEnd() ? GetFrontEnd()->GetServerList() : nullptr;
      Subscribe(true);
      if (known) {
        for (Node* n = known->Head(); n; n = n->next) {
          auto* entry = dynamic_cast<BinderyEntry*>(n->element);
          if (entry && entry->GetName()) servers_->AddItem(entry->GetName(), false);
        }
      }
      if (servers_->RowCount() == 0) {
        servers_->AddItem(kSearchingRow, false);
      } else {
        servers_->SelectFirst();
      }
      break;
    }
    case E_DESTROY:
      Subscribe(false);
      break;
    case E_CONTROL:
      if (event->v.ctl.id == kIdCancel) {
        xvt_vobj_destroy(win);
      } else if (event->v.ctl.id == kIdOk ||
                 (event->v.ctl.id == kIdServers && event->v.ctl.ci.v.lbox.dbl_click)) {
        Connect(win);
      }
      break;
    default:
      break;
  }
  return 0;
}

void XVTSelectServerDialog::Connect(WINDOW win) {
  std::string row;
  if (connecting_ || !servers_ || servers_->GetSelectedValue(row) != ST_OK || row == kSearchingRow) return;
  connecting_ = 1;
  xvt_scr_set_busy_cursor();
  // Writes the row as item 2001: the front end connects, asking for the
  // password (and again after a wrong one) inside this call.
  servers_->Accept();
  xvt_vobj_destroy(win);
  connecting_ = 0;
}

int XVTSelectServerDialog::Update(Event* event) {
  if (!servers_ || !event) return UpdateObj::Update(event);
  const char* row = event->GetValue();
  switch (event->GetCode()) {
    case kServerNew:
      if (!placeholder_gone_) {
        servers_->RemoveItem(kSearchingRow);
        placeholder_gone_ = 1;
      }
      servers_->AddItem(row, false);
      return ST_OK;
    case kServerChanged:
      if (QSXListObj* r = RowOfHost(servers_.get(), row)) r->SetText(row);
      return ST_OK;
    case kServerGone:
      if (QSXListObj* r = RowOfHost(servers_.get(), row)) {
        std::string text = r->GetText();
        servers_->RemoveItem(text.c_str());
      }
      return ST_OK;
    default:
      return UpdateObj::Update(event);
  }
}

// ---- Password ---------------------------------------------------------------------

XVTGetPasswordDialog::XVTGetPasswordDialog(UpdateObj* parent, int resource_id) : XVTDialog(parent, resource_id) {
  Wipe();
}

XVTGetPasswordDialog::~XVTGetPasswordDialog() {
  edit_.reset();
  Wipe();
}

void XVTGetPasswordDialog::Wipe() { WipeBytes(password_, sizeof password_); }

long XVTGetPasswordDialog::HandleEvent(WINDOW win, EVENT* event) {
  // The field is masked before anything else reads it, so that no copy of
  // the typed characters is kept outside the password buffer.
  if (event->type == E_CONTROL && event->v.ctl.id == kIdPassword && !IsFocusOnly(event)) {
    MaskInput(event->v.ctl.ci.win);
  }
  XVTDialog::HandleEvent(win, event);
  switch (event->type) {
    case E_CREATE:
      Wipe();
      Set(kPasswordItem, "");
      edit_ = std::make_unique<XVTEditTextControl>(this, kIdPassword, kPasswordItem, CF_SERVER,
                                                   static_cast<int>(sizeof password_) - 1);
      edit_->SetText("");
      xvt_scr_set_focus_vobj(edit_->GetWindow());
      break;
    case E_CONTROL:
      if (event->v.ctl.id == kIdOk || event->v.ctl.id == kIdSecondOk) {
        xvt_scr_set_busy_cursor();
        Set(kPasswordEntered, "TRUE");
        Set(kPasswordItem, password_);
        xvt_vobj_destroy(win);
      } else if (event->v.ctl.id == kIdCancel) {
        xvt_vobj_destroy(win);
        Set(kPasswordEntered, "FALSE");
      }
      break;
    case E_CLOSE:
      Set(kPasswordEntered, "FALSE");
      break;
    case E_DESTROY:
      Wipe();
      break;
    default:
      break;
  }
  return 0;
}

void XVTGetPasswordDialog::MaskInput(WINDOW edit) {
  std::vector<char> title(kPasswordReadChars + 1, '\0');
  xvt_vobj_get_title(edit, title.data(), static_cast<long>(title.size()));
  size_t length = std::strlen(title.data());
  bool cut = length > static_cast<size_t>(kMaxPassword);
  if (cut) {
    WipeBytes(title.data() + kMaxPassword, length - kMaxPassword);
    length = kMaxPassword;
  }
  for (size_t i = 0; i < length; ++i) {
    if (title[i] != '*') {
      password_[i] = title[i];
      title[i] = '*';
    }
  }
  password_[length] = '\0';
  xvt_vobj_set_title(edit, title.data());
  xvt_ctl_set_text_sel(edit, static_cast<int>(length), static_cast<int>(length));
  WipeBytes(title.data(), title.size());
  if (cut) {
    // Only once the field shows no clear character.
    xvt_scr_beep();
    xvt_dm_post_note("Password must be less than %d chars.", kMaxPassword + 1);
  }
}
