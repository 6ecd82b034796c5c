// What the users dialog and the pager services dialog share: a list of
// named entries (users, paging services) that the server keeps as sections
// of its configuration, a name field with Add, Rename and Delete, the
// fields of the selected entry, and the staging of every edit as a record
// of the entry, keyed by the name it has in the list.
//
// A record holds first the entry's name as the list shows it, then the
// fields in the order they were staged, and, once the entry was renamed,
// the name the server knows it by (which later renames leave alone). The
// fields of an entry the dialog has no record of are asked of the server
// under that name. OK sends the records in order and the list of names
// last, in as many messages as they need.
#ifndef GK_CLIENT_DIALOGS_ENTRYLIST_H
#define GK_CLIENT_DIALOGS_ENTRYLIST_H

#include <string>
#include <vector>

#include "client/dialogs/dialog.h"

class QSXListBoxControl;
class XVTFilteredControl;

struct EntryListSpec {
  int record_code;    // the item code of an entry's record
  int name_code;      // its name (the record's first field)
  int old_name_code;  // the name the server knows it by, after a rename
  int rename_code;    // Set: renames the selected entry
  int list_code;      // the names, comma-separated
  int first_field;    // the codes asked of the server per entry
  int last_field;
  int list_id, name_id, add_id, rename_id, delete_id;
  const char* noun;       // "User", in the messages
  const char* list_name;  // "user list"
  bool one_per_message;   // each record is sent in a message of its own
};

class XVTEntryListDialog : public XVTListBasedDialog {
 public:
  // Without a group the dialog makes its own (type 9) and owns it.
  XVTEntryListDialog(UpdateObj* parent, int resource_id, TransactionGroup* group, XVTListBasedDialog* parent_list,
                     const EntryListSpec& spec);
  ~XVTEntryListDialog() override;

  // The rename code renames the selected entry's record (noting the server's
  // name once); a field of the selected entry goes into its record (made
  // when missing); any other code is staged as a plain item.
  int Set(int code, const char* value) override;
  // The name code: the selected entry's name (ST_NO_VALUE when none); 35
  // without a parent; another per-entry field: asked of the server for the
  // selected entry; any other code: the parent's Get.
  int Get(int code, std::string& value) override;
  // A per-entry field: the record of the selected entry (names compared
  // without case); other codes: the item of that code.
  int IsCurrentRecord(int code, TransactionItem* record) override;
  // Loads the selected entry.
  int Refresh() override;

  QSXListBoxControl* EntryList() const { return list_; }
  XVTFilteredControl* NameField() const { return name_; }
  // The names in the list, in order.
  std::vector<std::string> Names();

 protected:
  // Makes the list from the parent's answer for the list code (`no_means_none`:
  // the answer "no" means no entries) and selects its first row.
  void CreateList(bool no_means_none);
  // The name field: a filtered field of at most `max_length` characters.
  void CreateNameField(int max_length);
  // Shows the selected entry's fields: its record's, else the server's;
  // none of them counts as changed.
  virtual void LoadEntry() = 0;
  void LoadFields();
  // Add, Rename and Delete by the name field and the selection; answers
  // whether the name field shows the selected entry's name exactly.
  bool UpdateEntryButtons();
  // The name field's text and the selected entry's name ("" when none).
  std::string NameText() const;
  std::string SelectedName() const;

  // 3 when another entry has the name (case ignored; the selected one
  // counts too for a rename), ST_MESSAGE_TOO_LONG when the list would not
  // fit one message, else 0.
  int CheckNewName(const std::string& name, bool rename);
  // Appends the entry and selects it, then stages its name (which makes its
  // record). 0 or CheckNewName's refusal.
  int AppendEntry(const std::string& name);
  // Renames the selected entry: 0 (nothing changes) when the name is
  // exactly its own, CheckNewName's refusal, or the rename's status. An
  // entry added in this session is sent under its last name alone.
  int RenameSelected(const std::string& name);
  // Removes the selected entry and selects the one above it (the new first
  // when it was the first); the record of an entry added in this session
  // goes too. False when nothing was selected.
  bool DeleteSelected();
  // The note of a refused add ("Add") or rename ("Rename").
  void PostRefusal(const char* verb, int status, const std::string& name) const;

  // Stages the list of names last, then sends the group (or, with a parent
  // list dialog, stages the controls there). 0 when all of it went;
  // otherwise the failure has been shown. `sent` counts the messages that
  // went through.
  int SendEntries(int* sent);

  const EntryListSpec& Spec() const { return spec_; }

 private:
  // The selected entry's record; made (with its name) when `create` is set.
  TransactionItem* SelectedRecord(bool create);
  // Whether the server had the record's entry when the dialog opened (by
  // the name it knew it by).
  bool KnownToServer(TransactionItem* record) const;

  EntryListSpec spec_;
  bool owns_group_ = false;
  QSXListBoxControl* list_ = nullptr;
  XVTFilteredControl* name_ = nullptr;
  std::vector<std::string> server_names_;  // the list as the dialog found it
};

// The names of a comma-separated list of paging services; "no" (any case)
// means none.
std::vector<std::string> ServiceNames(const char* list);

#endif
