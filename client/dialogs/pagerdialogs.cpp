/*
 * Lets the user edit a list of named services, each with two delays and an exit code, on top of
 * the generic entry list dialog. HandleEvent routes each control to a helper, and staging_on_
 * decides where a typed value goes: straight to Set for the selected service, or into the work
 * texts until Add or Rename gives it an entry. Typing in the name field turns staging off; a
 * successful add, a real rename or a delete turns it on again. OK validates the fields, sends the
 * entries and tells the parent about a changed list.
 */
#include "client/dialogs/pagerdialogs.h"

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/recordgroups.h"
#include "common/event.h"

namespace {

constexpr int kAnswerDelay = 10033;
constexpr int kAccessCodeDelay = 10034;
constexpr int kExitCode = 10035;
constexpr int kDelayMax = 2147483647;
constexpr int kLongest = 127;

// The values are matched by position, so their order has to follow the members of EntryListSpec;
// rec::kServiceName fills two different places.
const EntryListSpec kServices = {
    rec::kServiceRecord,
    rec::kServiceName,
    rec::kOldServiceName,
    rec::kRenameService,
    rec::kServiceList,
    rec::kServiceName,
    kExitCode,
    XVTPagerServicesDialog::kIdServices,
    XVTPagerServicesDialog::kIdName,
    XVTPagerServicesDialog::kIdAdd,
    XVTPagerServicesDialog::kIdRename,
    XVTPagerServicesDialog::kIdDelete,
    "Service",
    "service list",
    false,
};

}  // namespace

XVTPagerServicesDialog::XVTPagerServicesDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                                               XVTListBasedDialog* parent_list)
    : XVTEntryListDialog(parent, resource_id, group, parent_list, kServices) {}

// Every id other than the two delays ends up at exit_code_, so callers must pass one of the three
// field ids.
std::string& XVTPagerServicesDialog::Work(int field_id) {
  if (field_id == kIdAnswerDelay) return answer_delay_;
  if (field_id == kIdAccessDelay) return access_delay_;
  return exit_code_;
}

const std::string& XVTPagerServicesDialog::WorkText(int field_id) const {
  // The cast only lets the const version share the lookup in Work; nothing is modified, and the
  // result is const again.
  return const_cast<XVTPagerServicesDialog*>(this)->Work(field_id);
}

// Add and Rename call this only after their entry call has succeeded, so the values never go out
// for a name that was refused.
void XVTPagerServicesDialog::StageWorkTexts() {
  Set(kAnswerDelay, answer_delay_.c_str());
  Set(kAccessCodeDelay, access_delay_.c_str());
  Set(kExitCode, exit_code_.c_str());
}

void XVTPagerServicesDialog::LoadService() {
  LoadFields();
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdAdd), FALSE);
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdRename), FALSE);
  xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), kIdDelete), TRUE);
  answer_delay_ = "0";
  access_delay_ = "0";
  exit_code_.clear();
  // Has to come last: it turns Delete off again when nothing is selected, for instance once the
  // list is empty, and its call to UpdateButtons may replace the texts just reset with what the
  // fields show.
  UpdateEnables();
}

void XVTPagerServicesDialog::UpdateEnables() {
  bool any = !SelectedName().empty();
  for (XVTControl* c : {answer_, access_, exit_}) {
    if (any) {
      c->Enable();
    } else {
      c->Disable();
    }
  }
  if (!any) {
    for (int id : {kIdAdd, kIdRename, kIdDelete}) xvt_vobj_set_enabled(xvt_win_get_ctl(GetWindow(), id), FALSE);
  }
  UpdateButtons();
}

void XVTPagerServicesDialog::UpdateButtons() {
  if (!UpdateEntryButtons()) return;
  // The fields show the selected service: a rename takes them along.
  for (int id : {kIdAnswerDelay, kIdAccessDelay, kIdExitCode}) Work(id) = ReadTitle(FindControl(id)->GetWindow());
}

int XVTPagerServicesDialog::AddService(const std::string& name) {
  // A nonzero status leaves at once, with staging still off and the typed values still waiting, so
  // the user can correct the name and try again.
  if (int st = AppendEntry(name)) return st;
  staging_on_ = 1;
  StageWorkTexts();
  return ST_OK;
}

int XVTPagerServicesDialog::RenameService(const std::string& name) {
  // An unchanged name counts as success without touching the entry, the staging flag or the work
  // texts.
  if (name == SelectedName()) return ST_OK;
  if (int st = RenameSelected(name)) return st;
  staging_on_ = 1;
  StageWorkTexts();
  return ST_OK;
}

int XVTPagerServicesDialog::Apply() {
  int st = SendEntries(nullptr);
  // The parent hears of the list only when it was sent successfully and a name was added, renamed
  // or deleted; changed delays alone cause no notice. The event lives on the stack, so it is valid
  // only during the Update call.
  if (st == ST_OK && list_changed_ && GetParent()) {
    Event notice(rec::kServiceList, JoinNames(Names()).c_str());
    GetParent()->Update(&notice);
  }
  return st;
}

long XVTPagerServicesDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTEntryListDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    staging_on_ = 1;
    list_changed_ = 0;
    CreateList(true);
    CreateNameField(40);
    answer_ = new XVTIntegerControl(this, kIdAnswerDelay, kAnswerDelay, CF_SERVER, 0, kDelayMax, kLongest);
    access_ = new XVTIntegerControl(this, kIdAccessDelay, kAccessCodeDelay, CF_SERVER, 0, kDelayMax, kLongest);
    exit_ = new XVTFilteredControl(this, kIdExitCode, kExitCode, CF_SERVER, "0123456789*#", nullptr, 30);
    // The casts give the braced list one common element type, which the loop needs.
    for (XVTControl* c : {static_cast<XVTControl*>(EntryList()), static_cast<XVTControl*>(NameField()),
                          static_cast<XVTControl*>(answer_), static_cast<XVTControl*>(access_),
                          static_cast<XVTControl*>(exit_)}) {
      AddControl(c);
    }
    Refresh();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  switch (id) {
    case kIdOk:
      for (XVTControl* c : {static_cast<XVTControl*>(NameField()), static_cast<XVTControl*>(answer_),
                            static_cast<XVTControl*>(access_), static_cast<XVTControl*>(exit_)}) {
        // The first field that fails keeps the dialog open with a beep, and Apply is not reached.
        if (!c->Accept()) {
          xvt_scr_beep();
          return 0;
        }
      }
      if (Apply() == ST_OK) xvt_vobj_destroy(win);
      break;
    case kIdCancel:
      xvt_vobj_destroy(win);
      break;
    case kIdServices:
      LoadService();
      break;
    case kIdName:
      // From here on, typed values may belong to a name that has no entry yet, so they are no
      // longer passed on unconditionally.
      staging_on_ = 0;
      UpdateButtons();
      break;
    case kIdAnswerDelay:
    case kIdAccessDelay:
    case kIdExitCode: {
      XVTControl* field = FindControl(id);
      std::string text = ReadTitle(field->GetWindow());
      // With a new name pending the value waits for it; while the name
      // field shows the selected service's own name the value is that
      // service's.
      if (!staging_on_) Work(id) = text;
      // With "A" selected, typing "B" as the name and then 5 as the answer delay only stores "5"
      // in the work text; Add then creates "B" and stages the 5. If the name is typed back to "A",
      // the next edit goes to Set as well. Events that only move the focus stage nothing.
      if (!IsFocusOnly(event) && (staging_on_ || NameText() == SelectedName())) Set(field->GetCode(), text.c_str());
      break;
    }
    case kIdAdd: {
      std::string name = NameText();
      int st = AddService(name);
      PostRefusal("Add", st, name);
      if (st == ST_OK) {
        list_changed_ = 1;
        // The selection is looked at again, because the three fields are disabled as long as no
        // service is selected.
        UpdateEnables();
      }
      break;
    }
    case kIdRename: {
      std::string name = NameText();
      int st = RenameService(name);
      PostRefusal("Rename", st, name);
      if (st == ST_OK) list_changed_ = 1;
      break;
    }
    case kIdDelete:
      if (DeleteSelected()) {
        list_changed_ = 1;
        staging_on_ = 1;
        // Shows whichever service is selected after the deletion, or disables the fields and
        // buttons when there is none.
        LoadService();
      }
      break;
    default:
      break;
  }
  return 0;
}
