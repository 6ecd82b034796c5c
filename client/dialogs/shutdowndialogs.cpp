/*
 * Drives three dialogs that start a shutdown of the server's host or plan it by day and week,
 * working through numbered server items. On E_CREATE a dialog builds its controls, loads them with
 * Refresh and only then derives what is enabled from the loaded values. The parameters and
 * schedule dialogs edit the same two delay items and share one rule for the UPS turn-off delay.
 * When they send, Apply writes the controls first and the commands that act on those values
 * follow.
 */
#include "client/dialogs/shutdowndialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "common/utils.h"

const char* const kFixedTurnOffDelay = "20";

namespace {

constexpr int kServerName = 2001;
constexpr int kFamily = 107;            // the UPS family, answered by the front end
constexpr int kEepromWritable = 119;    // "Yes" when the UPS may be programmed
constexpr int kTurnOffDelay = 32;       // the UPS turn-off delay
constexpr int kTurnOffDelays = 89;      // its allowed values
constexpr int kShutdownDelay = 8001;    // seconds before an administrative shutdown
constexpr int kWeeklyShutdownDay = 8008;
constexpr int kWeeklyShutdownTime = 8009;
constexpr int kWeeklyEnabled = 8010;
constexpr int kDailyShutdownTime = 8011;
constexpr int kDailyEnabled = 8012;
constexpr int kWeeklyWakeupDay = 8013;
constexpr int kWeeklyWakeupTime = 8014;
constexpr int kDailyWakeupTime = 8016;
constexpr int kShutdownCommand = 8401;  // Set "8402": shut the server down now
constexpr int kShutdownNow = 8402;
constexpr int kReloadSchedule = 8409;   // Set "": plan the schedule again
// Families are compared as numbers: 7017 and 7018 pass, 7015 and 7016 do not.
constexpr int kFirstChoosingFamily = 7017;
// The largest number that fits in kDelayChars digits, so the two limits belong together.
constexpr int kDelayMax = 9999;
constexpr int kDelayChars = 4;

// The texts that belong to the daily and the weekly part of dialog 10.
constexpr int kDailyTexts[] = {6, 13, 7, 11};
constexpr int kWeeklyTexts[] = {8, 9, 23, 10, 12, 29};
// The turn-off delay's texts in dialog 10.
constexpr int kScheduleTurnOffLabel = 38;
constexpr int kScheduleTurnOffUnit = 40;

}  // namespace

// Call it after Refresh, since it replaces the list and value that the combo box has loaded.
// Family "7018" with "Yes" returns true and leaves the control untouched; "7016", or "7018" with
// "NO", takes the fixed value. Text without leading digits reads as 0 in atoi and so also ends in
// the fixed value.
bool ApplyTurnOffDelayRule(XVTDialog* dialog, QSXComboBoxControl* combo, int label1, int label2) {
  std::string family, writable;
  dialog->Get(kFamily, family);
  dialog->Get(kEepromWritable, writable);
  if (std::atoi(family.c_str()) >= kFirstChoosingFamily && strcmpi(writable.c_str(), "YES") == 0) return true;
  // The server's choices, if any arrived, make way for the one fixed value.
  combo->Clear();
  combo->SetList(kFixedTurnOffDelay);
  combo->SetValue(kFixedTurnOffDelay);
  combo->Disable();
  dialog->EnableStatic(label1, false);
  dialog->EnableStatic(label2, false);
  return false;
}

// ---- Initiate shutdown ----------------------------------------------------------

XVTInitShutdownDialog::XVTInitShutdownDialog(UpdateObj* parent, int resource_id) : XVTDialog(parent, resource_id) {}

// Defined here because the header only forward-declares XVTTextControl, and unique_ptr needs the
// complete type to delete it.
XVTInitShutdownDialog::~XVTInitShutdownDialog() = default;

long XVTInitShutdownDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    server_name_ = std::make_unique<XVTTextControl>(this, kIdServerName, kServerName, CF_SERVER);
    Refresh();
  } else if (event->type == E_CONTROL) {
    int id = event->v.ctl.id;
    if (id == kIdOk || id == kIdCancel) {
      xvt_vobj_destroy(win);
    } else if (id == kIdShutDownNow) {
      {
        // The parameters dialog gets this dialog's parent, not this dialog, as its own. The inner
        // block ends its lifetime before this window is destroyed, and this window closes whatever
        // the outcome of Run.
        XVTShutdownParametersDialog parameters(GetParent());
        parameters.Run();
      }
      xvt_vobj_destroy(win);
    }
  }
  return 0;
}

// ---- Shutdown parameters --------------------------------------------------------

XVTShutdownParametersDialog::XVTShutdownParametersDialog(UpdateObj* parent, int resource_id)
    : XVTDialog(parent, resource_id) {}

long XVTShutdownParametersDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    delay_ = new XVTIntegerControl(this, kIdDelay, kShutdownDelay, CF_SERVER, 0, kDelayMax, kDelayChars);
    turn_off_delay_ = new QSXComboBoxControl(this, kIdTurnOffDelay, kTurnOffDelay, CF_SERVER, kTurnOffDelays);
    AddControl(delay_);
    AddControl(turn_off_delay_);
    Refresh();
    ApplyTurnOffDelayRule(this, turn_off_delay_, kIdTurnOffLabel, kIdTurnOffUnit);
  } else if (event->type == E_CONTROL) {
    int id = event->v.ctl.id;
    // Neither button writes anything; edited delays are sent only by the shut-down-now button.
    if (id == kIdOk || id == kIdCancel) {
      xvt_vobj_destroy(win);
    } else if (id == kIdShutDownNow && delay_->Accept()) {
      // The shutdown starts even when the delay could not be written: the
      // user asked for it now.
      Apply();
      // Comes after Apply so that the new planning finds the delays just written.
      Set(kReloadSchedule, "");
      char now[16];
      std::snprintf(now, sizeof now, "%d", kShutdownNow);
      // Sent last, as the text "8402", because the shutdown it starts should find the delay
      // already set.
      Set(kShutdownCommand, now);
      xvt_vobj_destroy(win);
    }
  }
  return 0;
}

// ---- Shutdown schedule ----------------------------------------------------------

XVTShutdownScheduleDialog::XVTShutdownScheduleDialog(UpdateObj* parent, int resource_id)
    : XVTDialog(parent, resource_id) {}

long XVTShutdownScheduleDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    daily_ = new XVTCheckBoxControl(this, kIdDaily, kDailyEnabled, CF_SERVER);
    // The index order matters: 0 and 1 are the daily shutdown and wake-up, 2 and 3 the weekly
    // ones. The enabling methods pick their pair by these positions.
    times_[0] = new QSXTimeControl(this, kIdDailyShutdown, kDailyShutdownTime, CF_SERVER);
    times_[1] = new QSXTimeControl(this, kIdDailyWakeup, kDailyWakeupTime, CF_SERVER);
    weekly_ = new XVTCheckBoxControl(this, kIdWeekly, kWeeklyEnabled, CF_SERVER);
    times_[2] = new QSXTimeControl(this, kIdWeeklyShutdown, kWeeklyShutdownTime, CF_SERVER);
    times_[3] = new QSXTimeControl(this, kIdWeeklyWakeup, kWeeklyWakeupTime, CF_SERVER);
    wakeup_day_ = new QSXWeekdayComboBoxControl(this, kIdWeeklyWakeupDay, kWeeklyWakeupDay, CF_SERVER);
    shutdown_day_ = new QSXWeekdayComboBoxControl(this, kIdWeeklyShutdownDay, kWeeklyShutdownDay, CF_SERVER);
    delay_ = new XVTIntegerControl(this, kIdDelay, kShutdownDelay, CF_SERVER, 0, kDelayMax, kDelayChars);
    turn_off_delay_ = new QSXComboBoxControl(this, kIdTurnOffDelay, kTurnOffDelay, CF_SERVER, kTurnOffDelays);
    AddControl(daily_);
    AddControl(times_[0]);
    AddControl(times_[1]);
    AddControl(weekly_);
    AddControl(times_[2]);
    AddControl(times_[3]);
    AddControl(wakeup_day_);
    AddControl(shutdown_day_);
    AddControl(delay_);
    AddControl(turn_off_delay_);
    Refresh();
    ApplyTurnOffDelayRule(this, turn_off_delay_, kScheduleTurnOffLabel, kScheduleTurnOffUnit);
    // Needs the check box states that Refresh has loaded.
    UpdateEnables(win);
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdOk) {
    // All checks run before the first write, so a refused entry leaves the server unchanged and
    // the dialog open.
    if (AcceptAll()) {
      Apply();
      Set(kReloadSchedule, "");
      xvt_vobj_destroy(win);
    } else {
      xvt_scr_beep();
    }
  } else if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (id == kIdDaily) {
    // Toggle must come first, because the enabling method reads the new state back from the check
    // box.
    daily_->Toggle();
    UpdateDailyEnables(win);
  } else if (id == kIdWeekly) {
    weekly_->Toggle();
    UpdateWeeklyEnables(win);
  } else {
    // Any other control id is offered to all four time controls; one that none of them recognizes
    // has no effect.
    for (QSXTimeControl* t : times_) {
      if (t->IsAmPm(id)) t->CheckAmPm(id);
    }
  }
  return 0;
}

bool XVTShutdownScheduleDialog::AcceptAll() {
  // Only typed entries are checked; the check boxes and combo boxes are not asked.
  for (QSXTimeControl* t : times_) {
    if (!t->Accept()) return false;
  }
  return delay_->Accept() != 0;
}

void XVTShutdownScheduleDialog::UpdateEnables(WINDOW win) {
  UpdateDailyEnables(win);
  UpdateWeeklyEnables(win);
}

// The shutdown delay and turn-off delay belong to neither schedule, so they keep their state when
// either box changes.
void XVTShutdownScheduleDialog::UpdateDailyEnables(WINDOW) {
  bool on = daily_->IsChecked();
  for (int id : kDailyTexts) EnableStatic(id, on);
  for (QSXTimeControl* t : {times_[0], times_[1]}) {
    if (on) {
      t->Enable();
    } else {
      t->Disable();
    }
  }
}

void XVTShutdownScheduleDialog::UpdateWeeklyEnables(WINDOW) {
  bool on = weekly_->IsChecked();
  for (int id : kWeeklyTexts) EnableStatic(id, on);
  // The casts give the list one element type, as weekday and time controls are different classes.
  for (XVTControl* c : {static_cast<XVTControl*>(wakeup_day_), static_cast<XVTControl*>(shutdown_day_),
                        static_cast<XVTControl*>(times_[2]), static_cast<XVTControl*>(times_[3])}) {
    if (on) {
      c->Enable();
    } else {
      c->Disable();
    }
  }
}
