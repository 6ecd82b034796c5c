/*
 * Moves values between a dialog's controls and whatever lies above the dialog. Refresh turns the
 * codes that have observers into one read group, which GetGroup hands up through the parent
 * dialogs to the front end; the answers come back to the controls as events. Apply collects the
 * modified controls and goes up the same way through SetGroup. Run gives the toolkit the object's
 * address, and DispatchWindowEvent recovers it from the window to call HandleEvent.
 * XVTListBasedDialog puts a staged group of records between the controls and the server.
 */
#include "client/dialogs/dialog.h"

#include <cstring>
#include <string>

#include "client/dialogs/controls.h"
#include "client/frontend.h"
#include "common/config.h"
#include "common/event.h"
#include "common/transact.h"

namespace {

constexpr const char kZero[] = "0";

}  // namespace

// ---- XVTDialog --------------------------------------------------------------------

XVTDialog::XVTDialog(UpdateObj* parent, int resource_id)
    : resource_id_(resource_id), parent_(parent), parent_dialog_(dynamic_cast<XVTDialog*>(parent)) {
  // Set in the body because front_end_ is declared before parent_dialog_: an initializer would
  // read parent_dialog_ before it has a value. A parent that is neither a dialog nor a front end
  // leaves it NULL, and group requests then answer ST_NO_NODE.
  front_end_ = parent_dialog_ ? parent_dialog_->GetFrontEnd() : dynamic_cast<FrontEnd*>(parent);
}

XVTDialog::~XVTDialog() { controls_.ClearAndDelete(); }

int XVTDialog::Set(int code, const char* value) { return parent_ ? parent_->Set(code, value) : ST_NO_NODE; }

int XVTDialog::Get(int code, std::string& value) { return parent_ ? parent_->Get(code, value) : ST_NO_NODE; }

int XVTDialog::AddControl(XVTControl* control) {
  if (control) controls_.Append(control);
  return ST_OK;
}

// FirstControl and NextControl share one cursor per dialog, so a walk started inside another one
// loses the outer walk's place. The other loops over the list here use a node of their own.
XVTControl* XVTDialog::FirstControl() {
  cursor_ = controls_.Head();
  return cursor_ ? static_cast<XVTControl*>(cursor_->element) : nullptr;
}

XVTControl* XVTDialog::NextControl() {
  if (cursor_) cursor_ = cursor_->next;
  return cursor_ ? static_cast<XVTControl*>(cursor_->element) : nullptr;
}

XVTControl* XVTDialog::FindControl(int control_id) const {
  for (Node* n = controls_.Head(); n; n = n->next) {
    auto* c = static_cast<XVTControl*>(n->element);
    if (c->GetControlId() == control_id) return c;
  }
  return nullptr;
}

void XVTDialog::EnableStatic(int control_id, bool enable) const {
  xvt_vobj_set_enabled(xvt_win_get_ctl(window_, control_id), enable ? TRUE : FALSE);
}

int XVTDialog::Refresh() {
  Dispatcher* d = GetDispatcher();
  if (!d || !d->GetNodes()) return ST_OK;
  TransactionGroup group(TT_GET);
  // One node per code: each code is asked once.
  for (Node* n = d->GetNodes()->Head(); n; n = n->next) {
    auto* node = static_cast<EventNode*>(n->element);
    // A code without observers is not asked. Two controls on code 51 give one item here, and the
    // event built from its answer reaches both.
    if (node->ObserverCount() > 0) group.AddItem(new TransactionItem(TT_GET, node->GetCode(), kZero));
  }
  if (group.GetItemList()->Count() == 0) return ST_OK;
  GetGroup(&group);
  for (TransactionItem* item = group.FirstItem(); item; item = group.NextItem()) {
    Event ev(item->GetCode(), item->GetValue());
    UpdateObj::Update(&ev);
  }
  return ST_OK;
}

int XVTDialog::Apply() {
  xvt_scr_set_busy_cursor();
  TransactionGroup group(TT_SET);
  int result = ST_OK;
  for (Node* n = controls_.Head(); n; n = n->next) {
    auto* c = static_cast<XVTControl*>(n->element);
    if (!c->IsEnabled() || c->GetCode() == 0 || !c->IsModified()) continue;
    uint32_t flags = c->GetFlags();
    std::string value;
    c->GetValue(value);
    // CF_SERVER is tested first, so a control with both flags goes to the server and not into the
    // ini, and a read-only server control is written nowhere.
    if (flags & CF_SERVER) {
      if (!(flags & CF_READ_ONLY)) group.AddItem(new TransactionItem(TT_SET, c->GetCode(), value.c_str()));
    } else if ((flags & CF_LOCAL_INI) && !(flags & CF_READ_ONLY)) {
      result = ConfigSet(Cfg(c->GetCode()), value.c_str());
    }
  }
  if (group.GetItemList()->Count() > 0) result = SetGroup(&group);
  return result;
}

int XVTDialog::Run() {
  // The object's address goes along as the creation data and DispatchWindowEvent reads it back, so
  // the object must live until the dialog is destroyed.
  WINDOW win = xvt_dlg_create_res(kDialogWindowType, resource_id_, kDialogEventMask, DispatchWindowEvent,
                                  reinterpret_cast<long>(this));
  return win == NULL_WIN ? ST_OPEN_FAILED : ST_OK;
}

long XVTDialog::HandleEvent(WINDOW win, EVENT* event) {
  switch (event->type) {
    case E_CREATE: {
      window_ = win;
      long width = xvt_vobj_get_attr(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), ATTR_SCREEN_WIDTH);
      long height = xvt_vobj_get_attr(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), ATTR_SCREEN_HEIGHT);
      RCT client{0, 0, 0, 0};
      xvt_vobj_get_client_rect(win, &client);
      RCT r;
      // The client rectangle starts at 0, so right and bottom are its width and height. A client
      // 400 wide on a screen 1280 wide gets left (1280 - 400) / 2 = 440 and right (1280 + 400) / 2
      // = 840, which keeps the width at 400.
      xvt_rect_set(&r, static_cast<short>((width - client.right) / 2), static_cast<short>((height - client.bottom) / 2),
                   static_cast<short>((width + client.right) / 2), static_cast<short>((height + client.bottom) / 2));
      xvt_vobj_move(win, &r);
      xvt_vobj_set_visible(win, TRUE);
      break;
    }
    case E_CLOSE:
      xvt_vobj_destroy(win);
      break;
    case E_CONTROL: {
      auto* control = reinterpret_cast<XVTControl*>(xvt_vobj_get_data(event->v.ctl.ci.win));
      if (control) control->OnControlEvent(event);
      break;
    }
    default:
      break;
  }
  return 0;
}

int XVTDialog::GetGroup(TransactionGroup* group) {
  // The call on the parent dialog is virtual, so a list dialog further up that overrides GetGroup
  // gets the request before the front end does.
  if (parent_dialog_) return parent_dialog_->GetGroup(group);
  if (front_end_) return front_end_->GetGroup(group);
  return ST_NO_NODE;
}

int XVTDialog::SetGroup(TransactionGroup* group) {
  xvt_scr_set_busy_cursor();
  if (parent_dialog_) return parent_dialog_->SetGroup(group);
  if (front_end_) return front_end_->SetGroup(group);
  return ST_NO_NODE;
}

void XVTDialog::Move(const int rect[4]) { MoveWindowTo(window_, rect); }

void XVTDialog::GetRect(int rect[4]) const { GetWindowRect(window_, rect); }

long DispatchWindowEvent(WINDOW win, EVENT* event) {
  auto* dialog = reinterpret_cast<XVTDialog*>(xvt_vobj_get_data(win));
  return dialog ? dialog->HandleEvent(win, event) : 0;
}

// ---- XVTListBasedDialog --------------------------------------------------------------

XVTListBasedDialog::XVTListBasedDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                                       XVTListBasedDialog* parent_list)
    : XVTDialog(parent, resource_id), group_(group), parent_list_(parent_list) {}

int XVTListBasedDialog::Set(int code, const char* value) {
  return parent_list_ ? parent_list_->Set(code, value) : ST_OK;
}

int XVTListBasedDialog::Get(int code, std::string& value) {
  return parent_list_ ? parent_list_->Get(code, value) : ST_OK;
}

int XVTListBasedDialog::IsCurrentRecord(int code, TransactionItem* record) {
  return parent_list_ ? parent_list_->IsCurrentRecord(code, record) : 0;
}

// The record is reported apart from the field, so a caller can tell a missing record from a record
// that lacks the field; the answer is NULL in both cases. The search stops at the first record
// IsCurrentRecord accepts.
Attribute* XVTListBasedDialog::FindRecordItem(int code, TransactionItem** record) {
  if (record) *record = nullptr;
  if (!group_) return nullptr;
  TransactionItem* current = nullptr;
  for (Node* n = group_->GetItemList()->Head(); n && !current; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (IsCurrentRecord(code, item)) current = item;
  }
  if (record) *record = current;
  // The key is held as the item's own code and value, not as an attribute, so a caller reads it
  // from *record.
  if (!current || current->GetCode() == code) return nullptr;
  for (Node* n = current->GetAttributeList()->Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    if (a->GetCode() == code) return a;
  }
  return nullptr;
}

int XVTListBasedDialog::Refresh() {
  if (!group_) return XVTDialog::Refresh();
  for (Node* n = Controls().Head(); n; n = n->next) {
    auto* c = static_cast<XVTControl*>(n->element);
    int code = c->GetCode();
    if (code == 0) continue;
    TransactionItem* record = nullptr;
    std::string value;
    if (Attribute* field = FindRecordItem(code, &record)) {
      value = field->GetValue() ? field->GetValue() : "";
    } else if (record && record->GetCode() == code) {
      value = record->GetValue() ? record->GetValue() : "";
    } else {
      UpdateObj* source = parent_list_ ? static_cast<UpdateObj*>(parent_list_) : GetParent();
      if (source) source->Get(code, value);
      if (value == kNoDefault) value.clear();
    }
    Event ev(code, value.c_str());
    UpdateObj::Update(&ev);
  }
  return ST_OK;
}

int XVTListBasedDialog::Apply() {
  if (!group_) return XVTDialog::Apply();
  // The controls are not read here: edits must already be in the group when this call sends it.
  if (!parent_list_) return SetGroup(group_);
  xvt_scr_set_busy_cursor();
  for (Node* n = Controls().Head(); n; n = n->next) {
    auto* c = static_cast<XVTControl*>(n->element);
    uint32_t flags = c->GetFlags();
    if (!c->IsEnabled() || c->GetCode() == 0 || !(flags & CF_SERVER) || (flags & CF_READ_ONLY) ||
        !c->IsModified()) {
      continue;
    }
    std::string value;
    c->GetValue(value);
    parent_list_->Set(c->GetCode(), value.c_str());
  }
  return ST_OK;
}
