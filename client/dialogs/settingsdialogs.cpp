/*
 * Holds a set of helpers for settings dialogs, and four such dialogs for power failure, UPS
 * characteristics, UPS tests and the measuring accessory. Each dialog builds its controls on
 * E_CREATE, binds them to numbered server items, registers and refreshes them, and then works out
 * which are enabled. In the first three this depends on the UPS family read through the parent, in
 * the last on the switches in the dialog itself. OK checks the typed fields where there are any,
 * calls ApplyAndReport and closes the window only on ST_OK. The enabling step has to come after
 * the refresh wherever it reads the state of controls.
 */
#include "client/dialogs/settingsdialogs.h"

#include <cstdlib>
#include <string>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/shutdowndialogs.h"
#include "common/transact.h"
#include "common/utils.h"

// ---- Shared rules -----------------------------------------------------------

int ReadFamily(UpdateObj* source) {
  // The answer is 0 for a null source, a failed read and a text that does not start with a number,
  // so callers cannot tell these cases apart and need no error path.
  std::string family;
  if (!source || source->Get(kItemFamily, family) != ST_OK) return 0;
  return std::atoi(family.c_str());
}

// Compares without regard to case, so "yes" counts too. A null source or a failed read answers
// false, which makes an unreadable item the same as a "NO".
bool ReadYes(UpdateObj* source, int code) {
  std::string value;
  if (!source || source->Get(code, value) != ST_OK) return false;
  return strcmpi(value.c_str(), "YES") == 0;
}

// A null control is skipped, so callers may pass members that have not been created.
void EnableControl(XVTControl* control, bool enable) {
  if (!control) return;
  if (enable) {
    control->Enable();
  } else {
    control->Disable();
  }
}

void EnableControls(std::initializer_list<XVTControl*> controls, bool enable) {
  for (XVTControl* c : controls) EnableControl(c, enable);
}

// Registers the controls in the order of the list; a caller that needs a certain order of items
// sets it there.
void AddControls(XVTDialog* dialog, std::initializer_list<XVTControl*> controls) {
  for (XVTControl* c : controls) dialog->AddControl(c);
}

void EnableStatics(const XVTDialog* dialog, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) dialog->EnableStatic(id, enable);
}

// Turns the group's error index, which counts from 1, into the code of the item at that place.
// With items 105, 8020 and 32 and an index of 2 the answer is 8020. It is 0 for a null group, an
// index below 1 and an index past the last item.
int RefusedItemCode(TransactionGroup* group) {
  if (!group || group->GetErrorIndex() < 1) return 0;
  int index = 1;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next, ++index) {
    if (index == group->GetErrorIndex()) return static_cast<TransactionItem*>(n->element)->GetCode();
  }
  return 0;
}

// Names the refused setting and puts the focus on its control. A code of 0, or one that the table
// does not hold, gets the general message with the status instead, and the focus stays where it
// is.
void ReportRefusal(XVTDialog* dialog, int status, int refused_code, const SettingName* names, size_t count) {
  const char* name = nullptr;
  for (size_t i = 0; i < count && refused_code != 0; ++i) {
    if (names[i].code == refused_code) name = names[i].name;
  }
  if (!name) {
    xvt_dm_post_error("The changes could not be made on the server (status %d).", status);
    return;
  }
  xvt_dm_post_error("The server did not accept the %s.", name);
  // Several controls can share a code, so the enabled one is looked for. The tests dialog binds
  // item 37 to both its daily and its weekly time, and only the one that the chosen schedule uses
  // can take the focus.
  for (XVTControl* c = dialog->FirstControl(); c; c = dialog->NextControl()) {
    if (c->GetCode() == refused_code && c->IsEnabled() && c->GetWindow() != NULL_WIN) {
      xvt_scr_set_focus_vobj(c->GetWindow());
      break;
    }
  }
}

namespace {

// Some dialogs have two OK buttons; either id confirms.
bool IsOk(int id) { return id == kIdOk || id == kIdSecondOk; }

}  // namespace

// ---- Power-fail parameters ----------------------------------------------------

namespace {

constexpr int kAutoReboot = 105;
constexpr int kWarningTime = 8020;
constexpr int kShutdownDelay = 32;
constexpr int kReturnCapacity = 27;
constexpr int kTurnOnDelay = 33;
constexpr int kAlarm = 31;

// The names that complete "The server did not accept the ..."; each item that a control of this
// dialog is bound to has an entry.
const SettingName kPowerFailNames[] = {
    {kAutoReboot, "automatic restart of the UPS"},
    {kWarningTime, "low-battery warning time"},
    {kShutdownDelay, "shutdown delay"},
    {kReturnCapacity, "minimum return capacity"},
    {kTurnOnDelay, "turn-on delay"},
    {kAlarm, "audible alarm setting"},
};

// The labels of the combo boxes, in the order the dialog enables them.
constexpr int kPowerFailStatics[] = {3, 9, 5, 10, 4, 8, 6, 11, 7};
// The shutdown delay's own labels, and the minimum return capacity's.
constexpr int kShutdownDelayLabel = 5;
constexpr int kShutdownDelayUnit = 10;
constexpr int kReturnCapacityLabel = 6;
constexpr int kReturnCapacityUnit = 11;

}  // namespace

XVTPowerFailParamDialog::XVTPowerFailParamDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kPowerFailNames, sizeof kPowerFailNames / sizeof kPowerFailNames[0], parent, resource_id) {
}

// Builds the dialog on E_CREATE and afterwards answers Cancel, the check box and either OK button;
// other events end after the base class has had them.
long XVTPowerFailParamDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    auto_reboot_ = new XVTCheckBoxControl(this, kIdAutoReboot, kAutoReboot, CF_SERVER);
    warning_time_ = new QSXComboBoxControl(this, kIdWarningTime, kWarningTime, CF_SERVER, 87);
    shutdown_delay_ = new QSXComboBoxControl(this, kIdShutdownDelay, kShutdownDelay, CF_SERVER, 89);
    return_capacity_ = new QSXComboBoxControl(this, kIdReturnCapacity, kReturnCapacity, CF_SERVER, 85);
    turn_on_delay_ = new QSXComboBoxControl(this, kIdTurnOnDelay, kTurnOnDelay, CF_SERVER, 90);
    alarm_ = new QSXComboBoxControl(this, kIdAlarm, kAlarm, CF_SERVER, 88);
    // The first text is the value the server uses, the second the one shown in its place.
    alarm_->AddTranslation("N", "Never Beep");
    alarm_->AddTranslation("L", "At Low Battery");
    alarm_->AddTranslation("T", "Power Fail + 30");
    alarm_->AddTranslation("0", "Power Fail");
    AddControls(this, {auto_reboot_, warning_time_, shutdown_delay_, return_capacity_, turn_on_delay_, alarm_});
    Refresh();
    // The rules below only take away, so everything is enabled first. In the opposite order
    // EnableAll would undo what the rules had disabled.
    EnableAll();
    ApplyEnablingRules();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (id == kIdAutoReboot) {
    // A click does not change the box by itself here; the dialog has to toggle it.
    auto_reboot_->Toggle();
  } else if (IsOk(id)) {
    if (ApplyAndReport() == ST_OK) xvt_vobj_destroy(win);
  }
  return 0;
}

// Enables the controls even when the dialog has no window, but touches the labels only when there
// is one.
void XVTPowerFailParamDialog::EnableAll() {
  for (XVTControl* c = FirstControl(); c; c = NextControl()) c->Enable();
  if (GetWindow() == NULL_WIN) return;
  for (int id : kPowerFailStatics) EnableStatic(id, true);
}

// Disables what this UPS does not offer. It expects all controls to be enabled beforehand, and
// asks the parent, not this dialog, for the family and the switch setting.
void XVTPowerFailParamDialog::ApplyEnablingRules() {
  int family = ReadFamily(GetParent());
  // Automatic restart needs both a family of at least kFamilyOlderSmart and a kItemDip4 that does
  // not read "YES". A family that cannot be read is 0 and is judged like any other number.
  if (family < kFamilyOlderSmart || ReadYes(GetParent(), kItemDip4)) auto_reboot_->Disable();
  // The UPS that may not be programmed: only the fixed shutdown delay, and
  // none of the other settings.
  if (!ApplyTurnOffDelayRule(this, shutdown_delay_, kShutdownDelayLabel, kShutdownDelayUnit)) {
    EnableControls({warning_time_, return_capacity_, turn_on_delay_, alarm_}, false);
    for (int id : kPowerFailStatics) EnableStatic(id, false);
  } else if (family == kFamilyBypass) {
    // This family loses only the minimum return capacity, together with its label and unit (6 and
    // 11).
    return_capacity_->Disable();
    EnableStatics(this, {kReturnCapacityLabel, kReturnCapacityUnit}, false);
  }
}

// ---- UPS characteristics ------------------------------------------------------

namespace {

constexpr int kFirmware = 4;
constexpr int kUpperTransfer = 25;
constexpr int kLowerTransfer = 26;
constexpr int kSensitivity = 29;
constexpr int kOutputVoltage = 28;
constexpr int kUpsName = 21;
constexpr int kReplaced = 24;
constexpr int kSerial = 22;
constexpr int kManufactured = 23;
// Serves both as the length limit of the UPS identifier and the replacement date and as the width
// that PadToEight fills them to.
constexpr int kNameChars = 8;

// Holds only the six settings that can be changed. Firmware, serial number and date of manufacture
// are created read-only and have no entry.
const SettingName kUpsCharNames[] = {
    {kUpperTransfer, "upper transfer voltage"},
    {kLowerTransfer, "lower transfer voltage"},
    {kSensitivity, "line sensitivity"},
    {kOutputVoltage, "output voltage"},
    {kUpsName, "UPS identifier"},
    {kReplaced, "battery replacement date"},
};

// The labels of the settings, and of the two identification texts.
constexpr int kUpsCharSettingStatics[] = {4, 12, 5, 23, 6, 7, 13, 8, 9};
constexpr int kUpsCharIdentStatics[] = {10, 11};
constexpr int kLowerTransferLabel = 5;
constexpr int kLowerTransferUnit = 23;

}  // namespace

// Given to both filtered fields as their excluded characters. The space is not among them, which
// matters because PadToEight fills up with spaces.
const char* const XVTUPSCharDialog::kExcluded = "!#$%&+=?|~*,";

XVTUPSCharDialog::XVTUPSCharDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kUpsCharNames, sizeof kUpsCharNames / sizeof kUpsCharNames[0], parent, resource_id) {}

// Follows the same path as the power-fail dialog, with one more step on OK: the two text fields
// are checked and padded before they are applied.
long XVTUPSCharDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    firmware_ = new XVTTextControl(this, kIdFirmware, kFirmware, CF_SERVER | CF_READ_ONLY);
    upper_ = new QSXComboBoxControl(this, kIdUpperTransfer, kUpperTransfer, CF_SERVER, 83);
    lower_ = new QSXComboBoxControl(this, kIdLowerTransfer, kLowerTransfer, CF_SERVER, 84);
    sensitivity_ = new QSXComboBoxControl(this, kIdSensitivity, kSensitivity, CF_SERVER, 86);
    sensitivity_->AddTranslation("L", "Low");
    sensitivity_->AddTranslation("M", "Medium");
    sensitivity_->AddTranslation("H", "High");
    sensitivity_->AddTranslation("A", "Auto");
    output_ = new QSXComboBoxControl(this, kIdOutputVoltage, kOutputVoltage, CF_SERVER, 82);
    ups_name_ = new XVTFilteredControl(this, kIdUpsName, kUpsName, CF_SERVER, nullptr, kExcluded, kNameChars);
    replaced_ = new XVTFilteredControl(this, kIdReplaced, kReplaced, CF_SERVER, nullptr, kExcluded, kNameChars);
    serial_ = new XVTTextControl(this, kIdSerial, kSerial, CF_SERVER | CF_READ_ONLY);
    manufactured_ = new XVTTextControl(this, kIdManufactured, kManufactured, CF_SERVER | CF_READ_ONLY);
    AddControls(this, {firmware_, upper_, lower_, sensitivity_, output_, ups_name_, replaced_, serial_, manufactured_});
    Refresh();
    // Enabling everything has to come before the rules, which only disable.
    EnableAll();
    ApplyEnablingRules();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (IsOk(id)) {
    // Both fields are checked as typed, before either is padded, so a refusal leaves the texts
    // unchanged. The padding in turn must come before ApplyAndReport, so that the padded texts are
    // the ones in the fields when it runs.
    if (!ups_name_->Accept() || !replaced_->Accept()) return 0;
    PadToEight(ups_name_);
    PadToEight(replaced_);
    if (ApplyAndReport() == ST_OK) xvt_vobj_destroy(win);
  }
  return 0;
}

void XVTUPSCharDialog::EnableAll() {
  for (XVTControl* c = FirstControl(); c; c = NextControl()) c->Enable();
  if (GetWindow() == NULL_WIN) return;
  for (int id : kUpsCharSettingStatics) EnableStatic(id, true);
  for (int id : kUpsCharIdentStatics) EnableStatic(id, true);
}

// Settings can be changed only when the family is new enough and the item kItemEepromWritable
// reads "YES"; a failed read of that item counts as no. On a newer UPS that is not writable the
// serial number and date of manufacture stay enabled, since they are only shown.
void XVTUPSCharDialog::ApplyEnablingRules() {
  int family = ReadFamily(GetParent());
  if (family < kFamilyNewerSmart || !ReadYes(GetParent(), kItemEepromWritable)) {
    EnableControls({upper_, lower_, sensitivity_, output_, ups_name_, replaced_}, false);
    for (int id : kUpsCharSettingStatics) EnableStatic(id, false);
    // An older UPS does not tell its serial number and date of manufacture.
    if (family < kFamilyNewerSmart) {
      serial_->Disable();
      manufactured_->Disable();
      for (int id : kUpsCharIdentStatics) EnableStatic(id, false);
    }
  } else if (family == kFamilyBypass) {
    // This family keeps all settings except the lower transfer voltage, whose label and unit (5
    // and 23) go with it.
    lower_->Disable();
    EnableStatics(this, {kLowerTransferLabel, kLowerTransferUnit}, false);
  }
}

// Brings the text to exactly eight characters: "UPS1" gets four spaces, an empty text becomes
// eight spaces, and a longer one would be cut. A disabled control is left alone, and a text that
// already fits is not written again.
void XVTUPSCharDialog::PadToEight(XVTFilteredControl* control, int) {
  if (!control || !control->IsEnabled()) return;
  std::string text = control->ReadText();
  if (text.size() == static_cast<size_t>(kNameChars)) return;
  text.resize(kNameChars, ' ');
  control->SetText(text.c_str());
}

// ---- UPS tests ------------------------------------------------------------------

namespace {

constexpr int kTestSchedule = 38;
constexpr int kTestTime = 37;
constexpr int kTestDay = 36;
constexpr int kCalibrationDay = 99;
constexpr int kCalibrationEnabled = 102;
constexpr int kCalibrationTime = 100;

const SettingName kUpsTestNames[] = {
    {kTestSchedule, "self-test schedule"},
    {kTestTime, "self-test time"},
    {kTestDay, "self-test day"},
    {kCalibrationDay, "calibration day"},
    {kCalibrationEnabled, "calibration setting"},
    {kCalibrationTime, "calibration time"},
};

// In the order of the texts given with them at creation: 5 "No", 6 "At turn on", 7 "Daily", 8
// "Weekly".
constexpr int kScheduleIds[] = {5, 6, 7, 8};
constexpr int kCalibrationIds[] = {24, 25};
constexpr int kDailyTexts[] = {9, 10};
constexpr int kWeeklyTexts[] = {15, 16, 18};
constexpr int kCalibrationTexts[] = {23, 27, 28};

}  // namespace

XVTUPSTestsDialog::XVTUPSTestsDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kUpsTestNames, sizeof kUpsTestNames / sizeof kUpsTestNames[0], parent, resource_id) {}

long XVTUPSTestsDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    schedule_ =
        new XVTRadioButtonControl(this, kScheduleIds, 4, kTestSchedule, CF_SERVER, "No,At turn on,Daily,Weekly");
    // The daily and the weekly time are two controls on the same item, 37. UpdateEnables lets at
    // most one of them be enabled once a schedule is checked, so a change to its rules must keep
    // the two exclusive.
    daily_time_ = new QSXTimeControl(this, kIdDailyTime, kTestTime, CF_SERVER);
    test_day_ = new QSXWeekdayComboBoxControl(this, kIdTestDay, kTestDay, CF_SERVER);
    weekly_time_ = new QSXTimeControl(this, kIdWeeklyTime, kTestTime, CF_SERVER);
    calibration_day_ = new QSXWeekdayComboBoxControl(this, kIdCalibrationDay, kCalibrationDay, CF_SERVER);
    calibration_ = new XVTRadioButtonControl(this, kCalibrationIds, 2, kCalibrationEnabled, CF_SERVER, "No,Yes");
    calibration_time_ = new QSXTimeControl(this, kIdCalibrationTime, kCalibrationTime, CF_SERVER);
    AddControls(this,
                {schedule_, daily_time_, test_day_, weekly_time_, calibration_day_, calibration_, calibration_time_});
    Refresh();
    // Needs the refreshed state, because it decides by the buttons that are checked.
    UpdateEnables();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdOk) {
    // All three times have to be accepted before anything is applied, whichever schedule is
    // chosen.
    if (!daily_time_->Accept() || !weekly_time_->Accept() || !calibration_time_->Accept()) return 0;
    int st = ApplyAndReport();
    // Whatever the server took is planned anew, also when it refused a
    // later item.
    Set(kItemReschedule, "");
    // The status was kept from before the Set above, so the outcome of that Set does not decide
    // whether the window closes.
    if (st == ST_OK) xvt_vobj_destroy(win);
  } else if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (schedule_->HasButton(id)) {
    schedule_->CheckButton(id);
    // The choice must be checked first: UpdateEnables reads it back from the group.
    UpdateEnables();
  } else if (calibration_->HasButton(id)) {
    calibration_->CheckButton(id);
    UpdateEnables();
  } else {
    // What is left may be an AM or PM button. These belong to the time controls, so each is asked
    // whether the id is its own; an id that none of them knows does nothing.
    for (QSXTimeControl* t : {daily_time_, weekly_time_, calibration_time_}) {
      if (t->IsAmPm(id)) {
        t->CheckAmPm(id);
        UpdateEnables();
      }
    }
  }
  return 0;
}

// Makes the controls follow the chosen schedule and calibration setting. It is called after the
// refresh and after each button the dialog handles, and works everything out anew each time.
void XVTUPSTestsDialog::UpdateEnables() {
  int checked = schedule_->GetCheckedId();
  // When none of the four buttons is checked, the daily and weekly controls keep the state they
  // have. "No" and "At turn on" disable both sets, as neither needs a time or a day.
  if (checked == kIdNever || checked == kIdAtTurnOn || checked == kIdDaily || checked == kIdWeekly) {
    bool daily = checked == kIdDaily;
    bool weekly = checked == kIdWeekly;
    for (int id : kDailyTexts) EnableStatic(id, daily);
    for (int id : kWeeklyTexts) EnableStatic(id, weekly);
    EnableControl(daily_time_, daily);
    EnableControl(test_day_, weekly);
    EnableControl(weekly_time_, weekly);
  }
  int family = ReadFamily(GetParent());
  // Calibration needs a family above kFamilyOlderSmart, and any checked id other than the off
  // button's counts as on.
  bool calibrates = family > kFamilyOlderSmart && calibration_->GetCheckedId() != kIdCalibrationOff;
  for (int id : kCalibrationTexts) EnableStatic(id, calibrates);
  EnableControl(calibration_day_, calibrates);
  EnableControl(calibration_time_, calibrates);
  // An older UPS cannot calibrate at all: its buttons are never written.
  if (family <= kFamilyOlderSmart) calibration_->Disable();
}

// ---- Accessory ------------------------------------------------------------------

namespace {

constexpr int kAccessoryFirmware = 1028;
// This array and the next run in parallel: the switch at an index belongs to the threshold at the
// same index, so 1010 goes with 1003 (low temperature) and 1013 with 1006 (high humidity).
constexpr int kThresholdOn[4] = {1010, 1011, 1012, 1013};
constexpr int kThresholds[4] = {1003, 1004, 1005, 1006};
// The codes of the first contact; the others follow by adding the index. The third contact has
// index 2 and so uses 1024 for its switch, 1016 for its state and 1020 for its description.
constexpr int kContactOn = 1022;
constexpr int kContactState = 1014;
constexpr int kContactText = 1018;
constexpr int kThresholdChars = 6;
constexpr int kContactTextChars = 50;
// Written as two literals because C is also a hexadecimal digit: in one literal the escape would
// run on and take it in. The compiler joins them to the degree sign, as a single byte, and the
// letter.
constexpr const char kDegreesCelsius[] =
    "\xB0"
    "C";

// Twenty entries: a switch and a threshold for each of the four limits, and a switch, a state and
// a description for each of the four contacts. The codes must match those that the arrays and
// bases above produce.
const SettingName kAccessoryNames[] = {
    {1010, "low temperature alarm switch"},  {1003, "low temperature threshold"},
    {1011, "high temperature alarm switch"}, {1004, "high temperature threshold"},
    {1012, "low humidity alarm switch"},     {1005, "low humidity threshold"},
    {1013, "high humidity alarm switch"},    {1006, "high humidity threshold"},
    {1022, "switch of contact 1"},           {1014, "default state of contact 1"},
    {1018, "description of contact 1"},      {1023, "switch of contact 2"},
    {1015, "default state of contact 2"},    {1019, "description of contact 2"},
    {1024, "switch of contact 3"},           {1016, "default state of contact 3"},
    {1020, "description of contact 3"},      {1025, "switch of contact 4"},
    {1017, "default state of contact 4"},    {1021, "description of contact 4"},
};

}  // namespace

// Before C++17 a static constexpr array that is indexed at run time needs this definition outside
// the class as well as the one in it.
constexpr int XVTSondarUPSDialog::kThresholdBoxes[4];
constexpr int XVTSondarUPSDialog::kThresholdUnits[4];

XVTSondarUPSDialog::XVTSondarUPSDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kAccessoryNames, sizeof kAccessoryNames / sizeof kAccessoryNames[0], parent, resource_id) {
}

long XVTSondarUPSDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    firmware_ = new XVTTextControl(this, kIdFirmware, kAccessoryFirmware, CF_SERVER | CF_READ_ONLY);
    AddControl(firmware_);
    for (int i = 0; i < 4; ++i) {
      threshold_on_[i] = new XVTCheckBoxControl(this, kThresholdBoxes[i], kThresholdOn[i], CF_SERVER);
      // The number field's id must be one above that of its check box in the resource. The value
      // may run from 0 to 99.
      threshold_[i] =
          new XVTNumberControl(this, kThresholdBoxes[i] + 1, kThresholds[i], CF_SERVER, 0, 99, kThresholdChars);
      // The two temperatures are in degrees Celsius.
      if (i < 2) xvt_vobj_set_title(xvt_win_get_ctl(win, kThresholdUnits[i]), kDegreesCelsius);
      // A switch goes after what it switches on: the server judges the
      // reading by the threshold it already has, not an old one.
      AddControl(threshold_[i]);
      AddControl(threshold_on_[i]);
    }
    for (int i = 0; i < kContacts; ++i) {
      // Each contact takes three ids in a row: switch, state, description. For index 2 these are
      // kIdFirstContact plus 6, 7 and 8.
      contact_on_[i] = new XVTCheckBoxControl(this, kIdFirstContact + 3 * i, kContactOn + i, CF_SERVER);
      contact_state_[i] = new QSXComboBoxControl(this, kIdFirstContact + 1 + 3 * i, kContactState + i, CF_SERVER, 0);
      // The two choices are fixed here and not read from the server.
      contact_state_[i]->SetList("Open,Closed");
      contact_text_[i] =
          new XVTEditTextControl(this, kIdFirstContact + 2 + 3 * i, kContactText + i, CF_SERVER, kContactTextChars);
      // The server reports a contact the moment it is switched on: with its
      // new normal state and description, so that a contact at its new
      // normal state raises no alarm.
      AddControl(contact_state_[i]);
      AddControl(contact_text_[i]);
      AddControl(contact_on_[i]);
    }
    Refresh();
    UpdateEnables();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdOk) {
    // The four thresholds are checked in turn; the first that is not accepted causes a beep and
    // leaves the window open with nothing applied.
    for (XVTNumberControl* n : threshold_) {
      if (!n->Accept()) {
        xvt_scr_beep();
        return 0;
      }
    }
    if (ApplyAndReport() == ST_OK) xvt_vobj_destroy(win);
  } else if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else {
    // Any other id is compared with the eight switches. A match is toggled first and the enabling
    // worked out after it, since UpdateEnables reads the new state; an id that matches none has no
    // effect.
    for (XVTCheckBoxControl* box : {threshold_on_[0], threshold_on_[1], threshold_on_[2], threshold_on_[3],
                                    contact_on_[0], contact_on_[1], contact_on_[2], contact_on_[3]}) {
      if (box->GetControlId() != id) continue;
      box->Toggle();
      UpdateEnables();
    }
  }
  return 0;
}

// Each switch governs what belongs to it: a threshold and its unit label, or a contact's state and
// description. The switches themselves are not touched, so the user can turn a disabled row on
// again.
void XVTSondarUPSDialog::UpdateEnables() {
  for (int i = 0; i < 4; ++i) {
    bool on = threshold_on_[i]->IsChecked();
    EnableControl(threshold_[i], on);
    EnableStatic(kThresholdUnits[i], on);
  }
  for (int i = 0; i < kContacts; ++i) {
    bool on = contact_on_[i]->IsChecked();
    EnableControl(contact_state_[i], on);
    EnableControl(contact_text_[i], on);
  }
}
