/*
 * Edits a list of named entries and their fields in memory until SendEntries passes the changes
 * on. The list box rows hold the current names, server_names_ the names read at the start, and the
 * staged group the records of edited entries. The selection ties them together: IsCurrentRecord
 * matches a record's name with the selected row, and Set, Get, SelectedRecord and LoadFields work
 * on that record. CreateList therefore has to run before these, and a row's text and its record's
 * name must change together.
 */
#include "client/dialogs/entrylist.h"

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/recordgroups.h"
#include "common/transact.h"
#include "common/utils.h"

namespace {

// The characters no entry name may hold: they would break the list or the
// entry's section.
constexpr const char kNotInNames[] = ",[]\n=";

bool SameName(const char* a, const char* b) { return a && b && strcmpi(a, b) == 0; }

}  // namespace

std::vector<std::string> ServiceNames(const char* list) {
  // The word "no", in any case, means an empty list only when it is the whole text; beside other
  // names it is split like them.
  if (SameName(list, "no")) return {};
  return SplitNames(list);
}

XVTEntryListDialog::XVTEntryListDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                                       XVTListBasedDialog* parent_list, const EntryListSpec& spec)
    : XVTListBasedDialog(parent, resource_id, group, parent_list), spec_(spec) {
  // Without a group this is the top-level dialog: it makes its own, and owns_group_ tells the
  // destructor to delete it. A group passed in belongs to the opener.
  if (!group) {
    SetStagedGroup(new TransactionGroup(TT_RECORD_SET));
    owns_group_ = true;
  }
}

XVTEntryListDialog::~XVTEntryListDialog() {
  if (owns_group_) delete GetStagedGroup();
}

void XVTEntryListDialog::CreateList(bool no_means_none) {
  list_ = new QSXListBoxControl(this, spec_.list_id, spec_.list_code, CF_SERVER);
  std::string names;
  if (GetParent()) GetParent()->Get(spec_.list_code, names);
  // Kept apart from the rows, which adds, renames and deletes change, so that KnownToServer can
  // still tell what the server has.
  server_names_ = no_means_none ? ServiceNames(names.c_str()) : SplitNames(names.c_str());
  for (const std::string& n : server_names_) list_->AddItem(n.c_str(), false);
  list_->SelectFirst();
}

void XVTEntryListDialog::CreateNameField(int max_length) {
  name_ = new XVTFilteredControl(this, spec_.name_id, spec_.name_code, CF_SERVER, nullptr, kNotInNames, max_length);
}

std::vector<std::string> XVTEntryListDialog::Names() {
  std::vector<std::string> names;
  if (!list_) return names;
  for (QSXListObj* row = list_->FirstRow(); row; row = list_->NextRow()) names.emplace_back(row->GetText());
  return names;
}

std::string XVTEntryListDialog::NameText() const { return name_ ? ReadTitle(name_->GetWindow()) : ""; }

std::string XVTEntryListDialog::SelectedName() const {
  std::string name;
  if (list_ && list_->GetSelectedValue(name) != ST_OK) name.clear();
  return name;
}

int XVTEntryListDialog::IsCurrentRecord(int code, TransactionItem* record) {
  if (!record) return 0;
  // Codes from first_field to last_field are fields of one record, found by the selected name; any
  // other code is a plain item found by its own code.
  if (code >= spec_.first_field && code <= spec_.last_field) {
    std::string selected = SelectedName();
    return !selected.empty() && record->GetType() == TT_RECORD_SET && record->GetCode() == spec_.record_code &&
           SameName(record->GetAttribute(spec_.name_code), selected.c_str());
  }
  return record->GetCode() == code;
}

TransactionItem* XVTEntryListDialog::SelectedRecord(bool create) {
  TransactionItem* record = nullptr;
  FindRecordItem(spec_.name_code, &record);
  std::string selected = SelectedName();
  if (record || !create || selected.empty() || !GetStagedGroup()) return record;
  record = new TransactionItem(TT_RECORD_SET, spec_.record_code, nullptr);
  // The name goes in at once, since IsCurrentRecord finds the record by it; without it the next
  // call would stage a second record.
  record->AddAttribute(spec_.name_code, selected.c_str());
  GetStagedGroup()->AddItem(record);
  return record;
}

int XVTEntryListDialog::Set(int code, const char* value) {
  if (code == spec_.rename_code) {
    TransactionItem* record = SelectedRecord(true);
    if (!record) return ST_NO_VALUE;
    Attribute* name = FindField(record, spec_.name_code);
    if (!name) return ST_INVALID;
    // The server is told which entry to rename only when it has one by
    // that name: an entry added in this session just takes the new name.
    if (!FindField(record, spec_.old_name_code) && KnownToServer(record)) {
      record->AddAttribute(spec_.old_name_code, name->GetValue());
    }
    name->SetValue(value);
    return ST_OK;
  }
  TransactionItem* record = nullptr;
  if (Attribute* field = FindRecordItem(code, &record)) {
    field->SetValue(value);
    return ST_OK;
  }
  if (code >= spec_.first_field && code <= spec_.last_field) {
    record = SelectedRecord(true);
    if (!record) return ST_NO_VALUE;
    // SelectedRecord has already given a new record its name, so adding it here would store it
    // twice.
    if (code != spec_.name_code) record->AddAttribute(code, value);
    return ST_OK;
  }
  if (record && record->GetCode() == code && record->GetType() == TT_SET) {
    record->SetValue(value);
    return ST_OK;
  }
  return GetStagedGroup() ? GetStagedGroup()->AddItem(new TransactionItem(TT_SET, code, value)) : ST_NO_VALUE;
}

int XVTEntryListDialog::Get(int code, std::string& value) {
  if (code == spec_.name_code) {
    std::string selected = SelectedName();
    if (selected.empty()) return ST_NO_VALUE;
    value = selected;
    return ST_OK;
  }
  if (!GetParent()) return ST_INVALID;
  if (code >= spec_.first_field && code <= spec_.last_field) {
    std::string selected = SelectedName();
    if (selected.empty()) {
      value.clear();
      return ST_NO_VALUE;
    }
    // After ops is renamed to night the server has the entry as ops until the group is sent, so
    // its fields are read under the old name.
    const char* old = nullptr;
    if (TransactionItem* record = SelectedRecord(false)) old = record->GetAttribute(spec_.old_name_code);
    return ReadRecordField(this, spec_.record_code, old ? old : selected.c_str(), code, value);
  }
  return GetParent()->Get(code, value);
}

int XVTEntryListDialog::Refresh() {
  LoadEntry();
  return ST_OK;
}

void XVTEntryListDialog::LoadFields() {
  xvt_scr_set_busy_cursor();
  for (XVTControl* c = FirstControl(); c; c = NextControl()) {
    if (c == list_) continue;
    std::string value;
    if (Attribute* staged = FindRecordItem(c->GetCode(), nullptr)) {
      value = staged->GetValue() ? staged->GetValue() : "";
    } else {
      Get(c->GetCode(), value);
    }
    c->SetValue(value.c_str());
    // Loading is not an edit; a flag left set would make the loaded value look like a change.
    c->SetModified(false);
  }
}

bool XVTEntryListDialog::UpdateEntryButtons() {
  WINDOW win = GetWindow();
  auto enable = [&](int add, int rename, int del) {
    xvt_vobj_set_enabled(xvt_win_get_ctl(win, spec_.add_id), add ? TRUE : FALSE);
    xvt_vobj_set_enabled(xvt_win_get_ctl(win, spec_.rename_id), rename ? TRUE : FALSE);
    xvt_vobj_set_enabled(xvt_win_get_ctl(win, spec_.delete_id), del ? TRUE : FALSE);
  };
  std::string name = NameText();
  std::string selected = SelectedName();
  if (name.empty()) {
    enable(0, 0, 0);
    return false;
  }
  if (selected.empty()) {
    enable(1, 0, 0);
    return false;
  }
  // The comparison is exact. With ops selected, ops in the field allows Delete alone, and night
  // allows Add and Rename.
  bool same = name == selected;
  enable(!same, !same, same);
  return same;
}

// Tries the change on a copy of the names and leaves the list box alone. Answers 3 for a name
// already in the list, whatever its case; otherwise the joined list, with the new name added or
// put in place of the selected one, must fit one item.
int XVTEntryListDialog::CheckNewName(const std::string& name, bool rename) {
  std::vector<std::string> names = Names();
  std::string selected = SelectedName();
  bool replaced = false;
  for (std::string& n : names) {
    if (SameName(n.c_str(), name.c_str())) return 3;
    if (rename && !replaced && n == selected) {
      n = name;
      replaced = true;
    }
  }
  if (!rename) names.push_back(name);
  return PlainItemFits(spec_.list_code, JoinNames(names)) ? ST_OK : ST_MESSAGE_TOO_LONG;
}

int XVTEntryListDialog::AppendEntry(const std::string& name) {
  if (int st = CheckNewName(name, false)) return st;
  // The new row must be the selected one before Set runs, because SelectedRecord names the record
  // after the selection.
  list_->AddItem(name.c_str(), true);
  return Set(spec_.name_code, name.c_str());
}

int XVTEntryListDialog::RenameSelected(const std::string& name) {
  std::string selected = SelectedName();
  if (name == selected) return ST_OK;
  if (int st = CheckNewName(name, true)) return st;
  if (selected.empty()) return ST_NO_VALUE;
  int st = Set(spec_.rename_code, name.c_str());
  // The row changes after Set, which finds the record by the old text. Changed earlier, the
  // selection would match no record, and Set would stage a new one under the new name.
  if (QSXListObj* row = list_->GetSelectedRow()) row->SetText(name.c_str());
  return st;
}

bool XVTEntryListDialog::KnownToServer(TransactionItem* record) const {
  const char* known = record->GetAttribute(spec_.old_name_code);
  if (!known) known = record->GetAttribute(spec_.name_code);
  for (const std::string& n : server_names_) {
    if (SameName(n.c_str(), known)) return true;
  }
  return false;
}

bool XVTEntryListDialog::DeleteSelected() {
  int at = list_->GetSelectedIndex();
  if (at < 0) return false;
  // An entry the server never had leaves nothing behind.
  if (TransactionItem* record = SelectedRecord(false)) {
    if (!KnownToServer(record)) {
      GetStagedGroup()->GetItemList()->RemoveElement(record);
      delete record;
      GetStagedGroup()->FirstItem();
    }
  }
  list_->RemoveSelectedItem();
  // The selection moves to the row above: deleting row 3 selects row 2, deleting row 0 selects the
  // new row 0.
  list_->SelectIndex(at > 0 ? at - 1 : 0);
  return true;
}

void XVTEntryListDialog::PostRefusal(const char* verb, int status, const std::string& name) const {
  if (status == 3) {
    xvt_dm_post_note("Error: %s %s Already Exists", spec_.noun, name.c_str());
  } else if (status == ST_MESSAGE_TOO_LONG) {
    xvt_dm_post_note("Error: Unable to %s %s [%s]: the %s would be too long to send to the server", verb, spec_.noun,
                     name.c_str(), spec_.list_name);
  } else if (status != ST_OK) {
    xvt_dm_post_note("Internal Error (%d): Unable to %s %s [%s]", status, verb, spec_.noun, name.c_str());
  }
}

int XVTEntryListDialog::SendEntries(int* sent) {
  if (sent) *sent = 0;
  TransactionGroup* group = GetStagedGroup();
  if (!group || GetParentList()) return XVTListBasedDialog::Apply();
  // The list goes last, after every record that renames or fills an entry
  // of it.
  if (TransactionItem* list = group->FindItem(spec_.list_code)) {
    group->GetItemList()->RemoveElement(list);
    delete list;
  }
  std::string joined = JoinNames(Names());
  if (!PlainItemFits(spec_.list_code, joined)) {
    xvt_dm_post_error("Error: The %s is too long to send to the server.", spec_.list_name);
    return ST_MESSAGE_TOO_LONG;
  }
  group->AddItem(new TransactionItem(TT_SET, spec_.list_code, joined.c_str()));
  group->FirstItem();
  bool refused = false;
  int st = SendStagedGroup(this, group, spec_.one_per_message, sent, &refused);
  if (st == ST_OK) return ST_OK;
  // The first item left is the one the server did not take.
  auto* failed = static_cast<TransactionItem*>(group->GetItemList()->First());
  std::string what = spec_.list_name;
  // With a record in front, the message names its entry; with any other item, or an empty group,
  // it names the list.
  if (failed && failed->GetCode() == spec_.record_code) {
    const char* name = failed->GetAttribute(spec_.name_code);
    what = std::string("settings of ") + spec_.noun + " [" + (name ? name : "") + "]";
  }
  PostSendFailure(what.c_str(), st, refused);
  return st;
}
