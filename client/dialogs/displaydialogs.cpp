/*
 * Runs the display settings dialog and the about box. On E_CREATE the settings dialog asks the
 * front end for the UPS family, fills the bar graph rows from BarGraphChoices, loads the stored
 * settings with Refresh and then enables or disables the two combo boxes. OK runs Apply, which
 * writes the ini and then posts an event to the parent for each changed combo box. The about box
 * creates no control objects and just sets two titles.
 */
#include "client/dialogs/displaydialogs.h"

#include <cstdlib>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "common/event.h"

const char* const kProductLine = "Gridkeeper OMNI for UNIX";
const char* const kProductVersion = "Version 4.5.3";

namespace {

constexpr int kModelItem = 4;          // the UPS model identifier
constexpr int kFamily = 107;           // the UPS family, answered by the front end
constexpr int kTemperatureUnits = 51;  // [UserInterface] TemperatureUnits
constexpr int kSoundEffects = 52;      // [UserInterface] SoundEffects
constexpr int kBarGraphType = 152;     // [UserInterface] BARGRAPHType
constexpr int kUnitsChanged = 7020;    // event: the chosen temperature units
constexpr int kBarGraphChanged = 7021; // event: the chosen bar graph
constexpr int kOlderSmart = 7016;
constexpr int kNewerSmart = 7017;
constexpr int kBypassLine = 7018;

constexpr const char kVoltage[] = "Battery Voltage";
constexpr const char kCapacity[] = "Battery Capacity";
constexpr const char kRunTime[] = "Run Time Remaining";

// Older smart models that cannot report their battery capacity: '3'
// followed by a character before 'D', '6' followed by one before 'H'.
bool ReportsCapacity(const char* model) {
  if (!model || !*model) return false;
  // The second character decides: "3C" is below 'D' and gives false, "3D" gives true. A model of
  // just "3" also gives false, because the terminating null compares below 'D'.
  if (model[0] == '3' && model[1] < 'D') return false;
  if (model[0] == '6' && model[1] < 'H') return false;
  return true;
}

// Depends on the modified flag still being set after the ini has been written. A disabled combo
// box, as for a family without choices, posts nothing.
void PostIfChanged(UpdateObj* parent, QSXComboBoxControl* combo, int code) {
  if (!parent || !combo->IsEnabled() || !combo->IsModified()) return;
  std::string value;
  combo->GetValue(value);
  Event ev(code, value.c_str());
  parent->Update(&ev);
}

}  // namespace

// The rows for family 7016 depend on the model: "3C" or an unread model gives the voltage alone,
// "3D" adds the capacity. A family not listed gives no rows.
std::vector<std::string> BarGraphChoices(int family, const char* model) {
  switch (family) {
    case kOlderSmart:
      if (ReportsCapacity(model)) return {kVoltage, kCapacity};
      return {kVoltage};
    case kNewerSmart:
    case kBypassLine:
      return {kVoltage, kCapacity, kRunTime};
    default:
      return {};
  }
}

// ---- Display settings -----------------------------------------------------------

XVTScreenCharDialog::XVTScreenCharDialog(UpdateObj* parent, int resource_id) : XVTDialog(parent, resource_id) {}

long XVTScreenCharDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    units_ = new QSXComboBoxControl(this, kIdUnits, kTemperatureUnits, CF_LOCAL_INI, 0);
    bar_graph_ = new QSXComboBoxControl(this, kIdBarGraph, kBarGraphType, CF_LOCAL_INI, 0);
    sound_ = new XVTCheckBoxControl(this, kIdSound, kSoundEffects, CF_LOCAL_INI);
    AddControl(units_);
    AddControl(bar_graph_);
    AddControl(sound_);
    // Each row selects the stored choice again when it is that row.
    units_->AddItem("Celsius", false);
    units_->AddItem("Fahrenheit", false);
    std::string family_text;
    // Stays 0 when the front end does not answer; then no bar graph rows are added and both combo
    // boxes end up disabled.
    int family = 0;
    if (Get(kFamily, family_text) == ST_OK) {
      family = std::atoi(family_text.c_str());
      std::string model;
      bool have_model = family == kOlderSmart && Get(kModelItem, model) == ST_OK;
      for (const std::string& choice : BarGraphChoices(family, have_model ? model.c_str() : nullptr)) {
        bar_graph_->AddItem(choice.c_str(), false);
      }
    }
    Refresh();
    if (family == kOlderSmart || family == kNewerSmart || family == kBypassLine) {
      units_->Enable();
      bar_graph_->Enable();
    } else {
      units_->Disable();
      bar_graph_->Disable();
    }
  } else if (event->type == E_CONTROL) {
    int id = event->v.ctl.id;
    if (id == kIdSound) {
      sound_->Toggle();
    } else if (id == kIdOk) {
      Apply();
      xvt_vobj_destroy(win);
    } else if (id == kIdCancel) {
      xvt_vobj_destroy(win);
    }
  }
  return 0;
}

int XVTScreenCharDialog::Apply() {
  // The ini comes first, so a pane that reads it again on the event finds the new choice.
  XVTDialog::Apply();
  PostIfChanged(GetParent(), units_, kUnitsChanged);
  PostIfChanged(GetParent(), bar_graph_, kBarGraphChanged);
  return ST_OK;
}

// ---- About ------------------------------------------------------------------------

XVTAboutBox::XVTAboutBox(UpdateObj* parent, int resource_id) : XVTDialog(parent, resource_id) {}

long XVTAboutBox::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    xvt_vobj_set_title(xvt_win_get_ctl(win, kIdProduct), kProductLine);
    xvt_vobj_set_title(xvt_win_get_ctl(win, kIdVersion), kProductVersion);
  } else if (event->type == E_CONTROL && event->v.ctl.id == kIdOk) {
    // Id 2 is the product text in this layout and not Cancel, so OK is the one button handled
    // here.
    xvt_vobj_destroy(win);
  }
  return 0;
}
