/*
 * Lets the user choose which actions the server takes for each event class and edit the settings
 * of each action. The list of classes drives everything: each row's value is the code of that
 * class's record in the staged group, and LoadEvent redraws the check boxes whenever the selection
 * or the letters change. Reads look in the staged group first and then ask the server, so unsent
 * edits stay visible. The action dialogs get the same group and the events dialog as parent list,
 * so their OK only stages, while OK in the events dialog sends.
 */
#include "client/dialogs/actiondialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/recordgroups.h"
#include "client/dialogs/userdialogs.h"
#include "client/frontend.h"
#include "common/config.h"
#include "common/event.h"
#include "common/transact.h"
#include "common/utils.h"

namespace {

// The keys of this configuration section are the class numbers as decimal text, for example
// "2003".
constexpr const char kNamesSection[] = "FlexEventNames";
constexpr const char kUnknownName[] = "Unknown";
constexpr int kLongest = 127;          // every message and number field
constexpr int kDelayMax = 2147483647;  // seconds
constexpr int kPageDigits = 30;
constexpr const char kDialDigits[] = "0123456789*#";

// The static text that shows the event's name in an action dialog's layout.
int NameId(int resource_id) {
  // The usual id 4 is taken in these two layouts: the command file dialog makes its text field
  // with it and the shutdown dialog its delay field, so the name sits elsewhere.
  if (resource_id == XVTRunCommandFileDialog::kRid) return 9;
  if (resource_id == XVTFlexShutdownDialog::kRid) return 7;
  return 4;
}

// The check boxes in the order the dialog keeps them: id, item code, flags.
struct BoxDef {
  int id;
  int code;
  uint32_t flags;
};
// The settings button of a box has the box's id plus one (box 8, button 9). EnableStatic,
// IsBoxId(id - 1) and OpenActionDialog rely on this, so a new box needs the following id free for
// its button. CF_SERVER marks the boxes the user may edit; the log box lacks it, so LoadEvent does
// not enable it and the display rules pass it by.
constexpr BoxDef kBoxes[] = {
    {XVTEventActionsDialog::kIdLog, 10101, CF_READ_ONLY},      {XVTEventActionsDialog::kIdUsers, 10103, CF_SERVER},
    {XVTEventActionsDialog::kIdAdmins, 10102, CF_SERVER},      {XVTEventActionsDialog::kIdShutdown, 10104, CF_SERVER},
    {XVTEventActionsDialog::kIdCommand, 10105, CF_SERVER},     {XVTEventActionsDialog::kIdPage, 10106, CF_SERVER},
    {XVTEventActionsDialog::kIdMail, 10107, CF_SERVER},
};
constexpr int kShutdownBox = 10104;

bool IsBoxId(int id) {
  for (const BoxDef& b : kBoxes) {
    if (b.id == id) return true;
  }
  return false;
}

// The display rules by class; classes 1000-1999 without a rule of their
// own are informational.
struct ClassRule {
  int event_class;
  ActionDisplayRule rule;
};
// Searched before the general range, so 1005, 1006 and 1016 get their own rule although they lie
// within 1000-1999.
constexpr ClassRule kClassRules[] = {
    {2001, {ActionDisplayRule::kUnchecked, 0, true}},   // FinalShutdown
    {1006, {ActionDisplayRule::kUnchecked, 0, false}},  // CancelShutdown
    {2003, {ActionDisplayRule::kChecked, 1, false}},    // LowBattery
    {1005, {ActionDisplayRule::kKept, 0, false}},       // AdminShutdown
    {1016, {ActionDisplayRule::kKept, 1, false}},       // PrepareForShutdown
    {2004, {ActionDisplayRule::kUnchecked, 0, false}},  // RunTimeCalibrationCancelled
};
// The button value -1 leaves the settings button as the letters set it, and here that means
// disabled, since the rule holds only while the S box is unchecked.
constexpr ActionDisplayRule kInformational = {ActionDisplayRule::kUnchecked, -1, false};
constexpr ActionDisplayRule kFreeRule = {ActionDisplayRule::kFree, -1, false};

}  // namespace

// The position in the string is the code's distance from the first box: 10105 - 10101 = 4 gives
// 'C'. The order must follow the item codes, which differs from the order of kBoxes.
char ActionLetterForCode(int code) {
  static const char kLetters[] = "LAUSCPM";
  return code >= act::kFirstBox && code <= act::kLastBox ? kLetters[code - act::kFirstBox] : '-';
}

// For example, 2003 finds its own entry, 1050 has none and counts as informational, and 2500 is
// free.
ActionDisplayRule ActionDisplayRuleFor(int event_class) {
  for (const ClassRule& r : kClassRules) {
    if (r.event_class == event_class) return r.rule;
  }
  return event_class >= 1000 && event_class <= 1999 ? kInformational : kFreeRule;
}

// ---- Event actions ------------------------------------------------------------------

XVTEventActionsDialog::XVTEventActionsDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                                             XVTListBasedDialog* parent_list)
    : XVTListBasedDialog(parent, resource_id, group, parent_list) {
  // The flag records that the group was made here. A group passed in belongs to the caller and is
  // left alone by the destructor.
  if (!group) {
    SetStagedGroup(new TransactionGroup(TT_RECORD_SET));
    owns_group_ = true;
  }
}

XVTEventActionsDialog::~XVTEventActionsDialog() {
  if (owns_group_) delete GetStagedGroup();
}

// Returns the selected class's record code, such as 22003 for class 2003. Zero stands for no list
// or no selection, and the callers treat it as "no class".
int XVTEventActionsDialog::SelectedRowValue() const {
  std::string v;
  if (!events_ || events_->GetSelectedValue(v) != ST_OK) return 0;
  return std::atoi(v.c_str());
}

// Per-event codes such as 10002 occur in the record of every edited class, so the code alone
// cannot tell whose value it is; the record must carry the selected row's code. With no selection
// no record matches, which keeps an edit from landing in some other class.
int XVTEventActionsDialog::IsCurrentRecord(int code, TransactionItem* record) {
  if (!record) return 0;
  if (code >= act::kFirstEventItem && code <= act::kLastEventItem) {
    int row = SelectedRowValue();
    return row != 0 && record->GetType() == TT_RECORD_SET && record->GetCode() == row;
  }
  return record->GetCode() == code;
}

// Finds the record by type and code together, so a plain item with the same number is not mistaken
// for it. With `create` a missing record is added to the group at once, so ask for that only when
// a field is about to be written.
TransactionItem* XVTEventActionsDialog::RecordOf(int row_value, bool create) {
  TransactionGroup* group = GetStagedGroup();
  if (!group || row_value == 0) return nullptr;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (item->GetType() == TT_RECORD_SET && item->GetCode() == row_value) return item;
  }
  if (!create) return nullptr;
  auto* record = new TransactionItem(TT_RECORD_SET, row_value, nullptr);
  group->AddItem(record);
  return record;
}

// Takes the row as an argument, so RevertAllEvents can ask about classes that are not selected.
int XVTEventActionsDialog::QueryClass(int row_value, int code, std::string& value) {
  if (row_value == 0) return ST_NO_VALUE;
  return ReadRecordField(this, row_value, nullptr, code, value);
}

int XVTEventActionsDialog::Get(int code, std::string& value) {
  if (!GetParent()) return ST_INVALID;
  if (code >= act::kFirstEventItem && code <= act::kLastEventItem) return QueryClass(SelectedRowValue(), code, value);
  return GetParent()->Get(code, value);
}

// Stages an edit in one of several ways, tried in order: a box code is turned into a change of the
// letters, 10201 opens a dialog, a value already staged is overwritten in place, and otherwise a
// new field or item is added. Overwriting keeps repeated edits of one code from piling up in the
// group.
int XVTEventActionsDialog::Set(int code, const char* value) {
  if (code >= act::kFirstBox && code <= act::kLastBox) {
    char letter = ActionLetterForCode(code);
    std::string letters;
    if (Attribute* staged = FindRecordItem(act::kLetters, nullptr)) {
      letters = staged->GetValue() ? staged->GetValue() : "";
    } else if (int st = Get(act::kLetters, letters)) {
      // Letters that could not be read are not written over.
      xvt_dm_post_error("Error (%d): Unable to read the actions of this event from the server.", st);
      return st;
    }
    // The whole string is edited and staged, not the single letter. From "LAS", "Yes" for 10103
    // gives "LASU" and "No" for 10104 gives "LA"; adding a letter that is there or removing one
    // that is not leaves the string as it was.
    size_t at = letters.find(letter);
    if (strcmpi(value ? value : "", "YES") == 0) {
      if (at == std::string::npos) letters += letter;
    } else if (at != std::string::npos) {
      letters.erase(at, 1);
    }
    // Code 10002 lies outside the box range, so this second call goes on to the staging branches
    // below and does not recurse again.
    return Set(act::kLetters, letters.c_str());
  }
  if (code == act::kOpenUsers) {
    XVTUsersDialog users(GetParent(), XVTUsersDialog::kRid);
    users.Run();
    return ST_OK;
  }
  TransactionItem* record = nullptr;
  if (Attribute* field = FindRecordItem(code, &record)) {
    field->SetValue(value);
    return ST_OK;
  }
  // A class record carries its row value as its code, so this match is a plain item staged earlier
  // under the same code.
  if (record && record->GetCode() == code) {
    record->SetValue(value);
    return ST_OK;
  }
  // First edit of this field for the class: the record is made if needed. Without a selected class
  // there is no record to hold it, and the edit is answered with ST_NO_VALUE.
  if (code >= act::kFirstEventItem && code <= act::kLastEventItem) {
    TransactionItem* own = RecordOf(SelectedRowValue(), true);
    if (!own) return ST_NO_VALUE;
    own->AddAttribute(code, value);
    return ST_OK;
  }
  return GetStagedGroup() ? GetStagedGroup()->AddItem(new TransactionItem(TT_SET, code, value)) : ST_NO_VALUE;
}

int XVTEventActionsDialog::Refresh() { return LoadEvent(); }

XVTCheckBoxControl* XVTEventActionsDialog::Box(int code) const {
  for (XVTCheckBoxControl* b : boxes_) {
    if (b->GetCode() == code) return b;
  }
  return nullptr;
}

// Works in a fixed order: boxes from the letters, then the editable boxes enabled, then the
// display rule, which may disable some again. The rule compares itself with the checked state, so
// the boxes must be set first.
int XVTEventActionsDialog::LoadEvent() {
  xvt_scr_set_busy_cursor();
  int row = SelectedRowValue();
  if (row == 0) {
    // No class to show: nothing can be edited.
    for (XVTCheckBoxControl* b : boxes_) {
      b->Uncheck();
      b->Disable();
      EnableStatic(b->GetControlId() + 1, false);
    }
    EnableStatic(kIdRevert, false);
    return ST_OK;
  }
  std::string letters;
  // Staged letters win over the server's, so a class edited, left and selected again shows the
  // pending edit.
  if (Attribute* staged = FindRecordItem(act::kLetters, nullptr)) {
    letters = staged->GetValue() ? staged->GetValue() : "";
  } else if (Get(act::kLetters, letters) != ST_OK) {
    letters.clear();
  }
  // The button follows its box: settings can be opened only for an action that is on, unless the
  // display rule below says otherwise.
  for (XVTControl* c = FirstControl(); c; c = NextControl()) {
    if (xvt_vobj_get_type(c->GetWindow()) != WC_CHECKBOX) continue;
    auto* box = static_cast<XVTCheckBoxControl*>(c);
    bool on = letters.find(ActionLetterForCode(box->GetCode())) != std::string::npos;
    box->SetChecked(on);
    EnableStatic(box->GetControlId() + 1, on);
  }
  // Undoes what the rule of the class shown before may have disabled. Without this a box held for
  // one class would stay locked for the next.
  for (XVTCheckBoxControl* b : boxes_) {
    if (b->GetFlags() & CF_SERVER) b->Enable();
  }
  EnableStatic(kIdRevert, true);
  // The rules go by class number, so the offset comes off the row value: 22003 becomes 2003.
  ActionDisplayRule rule = ActionDisplayRuleFor(row - rec::kClassRecordBase);
  // A box a rule fixes: disabled with its button (as `button` says) while it
  // shows what the rule would; left to the letters where it does not.
  auto hold = [&](XVTCheckBoxControl* box, ActionDisplayRule::Box shown, int button) {
    if (!box || shown == ActionDisplayRule::kFree) return;
    // Example for class 2003, whose rule is checked with button 1: letters with S give a checked,
    // disabled box and an enabled button, while letters without S return here and leave the box
    // editable. kKept skips the comparison and is held in either state.
    if (shown != ActionDisplayRule::kKept && box->IsChecked() != (shown == ActionDisplayRule::kChecked)) return;
    box->Disable();
    if (button >= 0) EnableStatic(box->GetControlId() + 1, button != 0);
  };
  hold(Box(kShutdownBox), rule.s_box, rule.s_button);
  // Each box is tested on its own, so one whose letter is present stays enabled while its
  // neighbours are held.
  if (rule.others_fixed) {
    for (XVTCheckBoxControl* b : boxes_) {
      if ((b->GetFlags() & CF_SERVER) && b->GetCode() != kShutdownBox) hold(b, ActionDisplayRule::kUnchecked, 0);
    }
  }
  return ST_OK;
}

// With a parent list, or without a group, the base class's Apply does the work. Otherwise the
// group goes to the server, and the status is passed back so that HandleEvent can keep the window
// open after a failure.
int XVTEventActionsDialog::Apply() {
  if (!GetStagedGroup() || GetParentList()) return XVTListBasedDialog::Apply();
  bool refused = false;
  int st = SendStagedGroup(this, GetStagedGroup(), false, nullptr, &refused);
  if (st != ST_OK) PostSendFailure("event actions", st, refused);
  return st;
}

// The new dialogs get this dialog's parent as their parent, but the shared group and this dialog
// as parent list, so their changes join the selected class's record. The log settings are the
// exception: the front end shows them itself.
void XVTEventActionsDialog::OpenActionDialog(int button_id) {
  xvt_scr_set_busy_cursor();
  std::string name;
  if (events_) events_->GetSelectedText(name);
  TransactionGroup* group = GetStagedGroup();
  std::unique_ptr<XVTDialog> dialog;
  switch (button_id) {
    case kIdLog + 1:
      if (GetFrontEnd()) GetFrontEnd()->ShowLogSettings(group, this);
      return;
    case kIdAdmins + 1:
      dialog = std::make_unique<XVTAdminNotifyDialog>(GetParent(), XVTAdminNotifyDialog::kRid, name.c_str(), group, this);
      break;
    case kIdUsers + 1:
      dialog = std::make_unique<XVTUserNotifyDialog>(GetParent(), XVTUserNotifyDialog::kRid, name.c_str(), group, this);
      break;
    case kIdCommand + 1:
      dialog = std::make_unique<XVTRunCommandFileDialog>(GetParent(), XVTRunCommandFileDialog::kRid, name.c_str(),
                                                         group, this);
      break;
    case kIdMail + 1:
      dialog = std::make_unique<XVTSendEMailDialog>(GetParent(), XVTSendEMailDialog::kRid, name.c_str(), group, this);
      break;
    case kIdPage + 1:
      dialog = std::make_unique<XVTPageDialog>(GetParent(), XVTPageDialog::kRid, name.c_str(), group, this);
      break;
    case kIdShutdown + 1:
      dialog = std::make_unique<XVTFlexShutdownDialog>(GetParent(), XVTFlexShutdownDialog::kRid, name.c_str(), group,
                                                       this);
      break;
    default:
      return;
  }
  // The dialog object is deleted when this function returns, so nothing may keep a pointer to it
  // past Run.
  dialog->Run();
}

// Stages the defaults as ordinary letters, so the server sees them after OK and Cancel still drops
// them. If the defaults cannot be read, the present letters stay. Other staged fields of the
// class, such as messages and delays, are untouched.
void XVTEventActionsDialog::RevertEvent() {
  std::string defaults;
  if (Get(act::kDefaultLetters, defaults) != ST_OK) return;
  Set(act::kLetters, defaults.c_str());
  LoadEvent();
}

void XVTEventActionsDialog::RevertAllEvents() {
  if (!events_) return;
  // Set writes to the selected class alone, so the records are addressed directly by row value
  // here. A class whose defaults cannot be read is skipped before RecordOf runs, which leaves no
  // empty record behind, and the others are still reverted.
  for (QSXListObj* row = events_->FirstRow(); row; row = events_->NextRow()) {
    int key = std::atoi(row->GetText());
    std::string defaults;
    if (QueryClass(key, act::kDefaultLetters, defaults) != ST_OK) continue;
    PutField(RecordOf(key, true), act::kLetters, defaults.c_str());
  }
  LoadEvent();
}

long XVTEventActionsDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTListBasedDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    events_ = new QSXListBoxControl(this, kIdEvents, act::kClasses, CF_READ_ONLY);
    std::string classes;
    if (GetParent()) GetParent()->Get(act::kClasses, classes);
    for (const std::string& c : SplitNames(classes.c_str())) {
      int event_class = std::atoi(c.c_str());
      std::string name;
      ConfigManager* config = GkConfig();
      if (!config || config->GetValue(kNamesSection, std::to_string(event_class).c_str(), name) != ST_OK) {
        name = kUnknownName;
      }
      // The row holds the record code, and the translation gives the name to show for it. Several
      // classes may therefore show "Unknown" and still be told apart by their value.
      std::string value = std::to_string(event_class + rec::kClassRecordBase);
      events_->AddTranslation(value.c_str(), name.c_str());
      events_->AddItem(value.c_str(), false);
    }
    // Must come before Refresh, because LoadEvent reads the selected row and disables every box
    // when there is none.
    events_->SelectFirst();
    AddControl(events_);
    for (const BoxDef& b : kBoxes) {
      auto* box = new XVTCheckBoxControl(this, b.id, b.code, b.flags);
      boxes_.push_back(box);
      AddControl(box);
    }
    Refresh();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdOk) {
    // A failed send leaves the window open with the unsent edits still staged, so OK can be tried
    // again.
    if (Apply() == ST_OK) xvt_vobj_destroy(win);
  } else if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (id == kIdEvents) {
    LoadEvent();
  } else if (IsBoxId(id)) {
    auto* box = static_cast<XVTCheckBoxControl*>(FindControl(id));
    // The click is shown, staged, and then redrawn from the letters. If Set refused the edit,
    // LoadEvent takes the toggle back, and after a successful one it brings the button and the
    // display rule in line.
    box->Toggle();
    Set(box->GetCode(), box->IsChecked() ? "Yes" : "No");
    LoadEvent();
  } else if (IsBoxId(id - 1)) {
    // Box ids are tested first, then id - 1 for their buttons: id 13 is the button of box 12.
    OpenActionDialog(id);
  } else if (id == kIdRevert) {
    switch (xvt_dm_post_ask("This One", "All", "Cancel", "Do you want to revert the actions for\nTHIS EVENT or ALL EVENTS?")) {
      case 0:
        RevertEvent();
        break;
      case 1:
        RevertAllEvents();
        break;
      default:
        break;
    }
  }
  return 0;
}

// ---- The action dialogs ----------------------------------------------------------------

XVTActionDialog::XVTActionDialog(UpdateObj* parent, int resource_id, const char* event_name, TransactionGroup* group,
                                 XVTListBasedDialog* parent_list)
    : XVTListBasedDialog(parent, resource_id, group, parent_list), event_name_(event_name ? event_name : "") {}

XVTActionDialog::~XVTActionDialog() { StopWatching(); }

// Clearing the code makes repeated calls harmless. OK, Cancel, closing the window and the
// destructor all come through here, and the parent is told once.
void XVTActionDialog::StopWatching() {
  if (registered_code_ && GetParent()) GetParent()->Unregister(registered_code_, this);
  registered_code_ = 0;
}

// Compares with the code actually registered, so after StopWatching an event falls through to the
// base class.
int XVTActionDialog::Update(Event* event) {
  if (chooser_ && event && registered_code_ && event->GetCode() == registered_code_) {
    chooser_->ReloadAvailable();
    return ST_OK;
  }
  return XVTListBasedDialog::Update(event);
}

void XVTActionDialog::MakeChooser(int base_id, int chosen_code, int available_code) {
  chooser_ = new QSXListChooserControl(this, base_id, chosen_code, available_code, CF_SERVER, act::kOpenUsers);
  chooser_->Reload();
  AddControl(chooser_);
  // Only noted here; HandleEvent registers for it once the dialog is filled. In a dialog without a
  // chooser it stays 0 and nothing is registered.
  available_code_ = available_code;
}

void XVTActionDialog::MakeMessage(int id, int code) {
  auto* c = new XVTEditTextControl(this, id, code, CF_SERVER, kLongest);
  AddControl(c);
  Validated(c);
}

// Serves every number field of these dialogs, including the repeat interval of the user
// notification. Values run from 0 to kDelayMax, the largest 32-bit signed integer.
void XVTActionDialog::MakeDelay(int id, int code) {
  auto* c = new XVTIntegerControl(this, id, code, CF_SERVER, 0, kDelayMax, kLongest);
  AddControl(c);
  Validated(c);
}

void XVTActionDialog::MakeDigits(int id, int code) {
  auto* c = new XVTFilteredControl(this, id, code, CF_SERVER, kDialDigits, nullptr, kPageDigits);
  AddControl(c);
  Validated(c);
}

long XVTActionDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTListBasedDialog::HandleEvent(win, event);
  switch (event->type) {
    case E_CREATE: {
      name_ = new XVTTextControl(this, NameId(GetResourceId()), 0, CF_READ_ONLY);
      name_->SetText(event_name_.c_str());
      AddControl(name_);
      // The order matters: the controls must exist before Refresh fills them, and AfterRefresh may
      // depend on the filled values, as UpdateEnables does on the checked radio buttons.
      CreateControls();
      Refresh();
      AfterRefresh();
      // The users dialog posts the chooser's available code when the users
      // it names may have changed.
      if (available_code_ && GetParent() && GetParent()->Register(available_code_, this) == ST_OK) {
        // Set only after the parent accepted the registration, so StopWatching does not withdraw
        // one that was never made.
        registered_code_ = available_code_;
      }
      break;
    }
    case E_CLOSE:
      StopWatching();
      break;
    case E_CONTROL: {
      int id = event->v.ctl.id;
      if (id == kIdOk) {
        // The fields are asked in the order they were made, and the first refusal keeps the dialog
        // open. Apply comes after the loop, so no field is staged unless all of them were
        // accepted.
        for (XVTControl* c : validated_) {
          if (!c->Accept()) return 0;
        }
        Apply();
        StopWatching();
        xvt_vobj_destroy(win);
      } else if (id == kIdCancel) {
        StopWatching();
        xvt_vobj_destroy(win);
      } else if (chooser_ && chooser_->HasControlId(id)) {
        // The chooser is made of several controls with ids of its own, so it gets the whole event
        // rather than going through OnControl.
        chooser_->OnControlEvent(event);
      } else {
        OnControl(id);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---- Administrator notification ------------------------------------------------------


void XVTAdminNotifyDialog::CreateControls() {
  // The available names come from code 10004, the same list the user notification uses; the e-mail
  // and paging dialogs each have a list code of their own.
  MakeChooser(10, 10005, 10004);
  MakeMessage(15, 10006);
  MakeDelay(16, 10007);
}

// ---- User notification -----------------------------------------------------------------

NotifyTypeButtons NotifyTypeButtonsFor(const char* allowed) {
  static const struct {
    const char* word;
    int id;
  } kTypes[] = {{"All", XVTUserNotifyDialog::kIdAll},
                {"Domain", XVTUserNotifyDialog::kIdDomain},
                {"Some", XVTUserNotifyDialog::kIdSome}};
  NotifyTypeButtons out;
  std::vector<std::string> words;
  // For "some,ALL,some,x" the result is ids 8 and 6 with the words "some" and "ALL": the repeat
  // and the unknown word drop out and the spelling is kept. Ids and words are added in pairs, so
  // the first choice belongs to the first id, and so on.
  for (const std::string& w : SplitNames(allowed)) {
    if (out.ids.size() == 3) break;
    for (const auto& t : kTypes) {
      bool known = false;
      for (int id : out.ids) known = known || id == t.id;
      if (strcmpi(w.c_str(), t.word) != 0 || known) continue;
      out.ids.push_back(t.id);
      words.push_back(w);
    }
  }
  out.choices = JoinNames(words);
  return out;
}


void XVTUserNotifyDialog::CreateControls() {
  std::string allowed;
  Get(10010, allowed);
  NotifyTypeButtons types = NotifyTypeButtonsFor(allowed.c_str());
  // The buttons shown take the first places of their row, in layout order,
  // so that no gap is left where a type the server does not offer would be.
  std::vector<int> shown = types.ids;
  // A copy is sorted because types.ids must stay in the order of types.choices for the radio
  // control below.
  std::sort(shown.begin(), shown.end());
  RCT places[3];
  // All three places are read before any button moves, since a moved button would no longer tell
  // where its place was. There are at most three distinct ids, so the index into `places` stays in
  // range.
  for (int i = 0; i < 3; ++i) xvt_vobj_get_outer_rect(xvt_win_get_ctl(GetWindow(), kIdAll + i), &places[i]);
  for (size_t i = 0; i < shown.size(); ++i) {
    WINDOW button = xvt_win_get_ctl(GetWindow(), shown[i]);
    RCT r;
    xvt_vobj_get_outer_rect(button, &r);
    // With Domain and Some offered, button 7 moves to the left edge of button 6's place and button
    // 8 to that of button 7's. Both sides shift by the same amount, so the width is kept.
    int shift = places[i].left - r.left;
    if (shift != 0) {
      r.left += shift;
      r.right += shift;
      xvt_vobj_move(button, &r);
    }
    xvt_vobj_set_visible(button, TRUE);
  }
  notify_type_ = new XVTRadioButtonControl(this, types.ids.data(), static_cast<int>(types.ids.size()), 10011,
                                           CF_SERVER, types.choices.c_str());
  AddControl(notify_type_);
  MakeChooser(10, 10012, 10004);
  MakeMessage(16, 10013);
  MakeDelay(17, 10014);
  static const int kRepeat[] = {kIdRepeatNo, kIdRepeatYes};
  // The choices pair with the ids by position: "No" with 18 and "Yes" with 19.
  repeat_ = new XVTRadioButtonControl(this, kRepeat, 2, 10015, CF_SERVER, "No,Yes");
  AddControl(repeat_);
  MakeDelay(kIdInterval, 10016);
  // MakeDelay does not hand back its control, so it is looked up by id for UpdateEnables to use.
  interval_ = FindControl(kIdInterval);
}

void XVTUserNotifyDialog::AfterRefresh() { UpdateEnables(GetWindow()); }

// Clicks change the radio buttons on screen and what depends on them; staging waits for OK.
bool XVTUserNotifyDialog::OnControl(int id) {
  if (notify_type_->HasButton(id)) {
    notify_type_->CheckButton(id);
  } else if (repeat_->HasButton(id)) {
    repeat_->CheckButton(id);
  } else {
    return false;
  }
  UpdateEnables(GetWindow());
  return true;
}

// Derives everything from the buttons checked now, so it can be called at any time after
// CreateControls and Refresh.
void XVTUserNotifyDialog::UpdateEnables(WINDOW) {
  if (notify_type_->GetCheckedId() == kIdSome) {
    Chooser()->Enable();
  } else {
    Chooser()->Disable();
  }
  // The test is for "not No": with neither repeat button checked the interval stays editable.
  bool repeating = repeat_->GetCheckedId() != kIdRepeatNo;
  if (repeating) {
    interval_->Enable();
  } else {
    interval_->Disable();
  }
  EnableStatic(kIdIntervalLabel, repeating);
}

// ---- E-mail, command file, shutdown, paging ---------------------------------------------


void XVTSendEMailDialog::CreateControls() {
  MakeChooser(8, 10025, 10024);
  MakeMessage(13, 10026);
  MakeDelay(15, 10027);
}


void XVTRunCommandFileDialog::CreateControls() {
  // No chooser is made here, so this dialog does not watch the list of users; the same holds for
  // the shutdown dialog.
  MakeMessage(4, 10018);
  MakeDelay(6, 10019);
}


void XVTFlexShutdownDialog::CreateControls() { MakeDelay(4, 10017); }


void XVTPageDialog::CreateControls() {
  MakeChooser(7, 10021, 10020);
  MakeDelay(13, 10022);
  // Made last, so OK checks the delay before the digits.
  MakeDigits(15, 10023);
}
