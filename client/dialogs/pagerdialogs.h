// The pager services dialog (resource 28): the paging services the server's
// users can be paged through, and per service the answer delay, the
// access-code delay and the exit code the paging scripts use. Services can
// be added, renamed and deleted; OK sends the records and the list of
// services, then tells the open users dialog the new list (6010).
//
// While a new or changed name is being typed into the name field, the
// values typed are kept aside for it (they travel with the next Add or
// Rename) instead of being staged for the selected service.
#ifndef GK_CLIENT_DIALOGS_PAGERDIALOGS_H
#define GK_CLIENT_DIALOGS_PAGERDIALOGS_H

#include <string>

#include "client/dialogs/entrylist.h"

class XVTFilteredControl;

class XVTPagerServicesDialog : public XVTEntryListDialog {
 public:
  static constexpr int kRid = 28;
  static constexpr int kIdServices = 3;
  static constexpr int kIdName = 4;
  static constexpr int kIdAdd = 5;
  static constexpr int kIdRename = 6;
  static constexpr int kIdDelete = 7;
  static constexpr int kIdAnswerDelay = 8;
  static constexpr int kIdAccessDelay = 9;
  static constexpr int kIdExitCode = 10;

  XVTPagerServicesDialog(UpdateObj* parent, int resource_id = kRid, TransactionGroup* group = nullptr,
                         XVTListBasedDialog* parent_list = nullptr);

  // Sends the records and the service list in as many messages as they
  // need, then, when the list changed, posts 6010 with it to the parent.
  // 0 when everything was sent.
  int Apply() override;
  long HandleEvent(WINDOW win, EVENT* event) override;

  virtual void LoadService();
  virtual int AddService(const std::string& name);
  virtual int RenameService(const std::string& name);
  virtual void UpdateEnables();
  virtual void UpdateButtons();

  // Whether value edits are staged at once (1) or kept for a name being
  // typed (0), and the values kept.
  bool StagingOn() const { return staging_on_ != 0; }
  const std::string& WorkText(int field_id) const;
  bool ListChanged() const { return list_changed_ != 0; }

 protected:
  void LoadEntry() override { LoadService(); }

 private:
  void StageWorkTexts();
  std::string& Work(int field_id);

  std::string answer_delay_ = "0";
  std::string access_delay_ = "0";
  std::string exit_code_;
  int16_t staging_on_ = 1;
  XVTFilteredControl* answer_ = nullptr;
  XVTFilteredControl* access_ = nullptr;
  XVTFilteredControl* exit_ = nullptr;
  int32_t list_changed_ = 0;
};

#endif
