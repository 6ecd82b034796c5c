/*
 * Runs the two serial-port dialogs from their window events. On E_CREATE a handler builds its
 * controls, each bound to a numbered server item, gives the combo boxes their lists, registers the
 * controls and refreshes; its control pointers are null until then, so every later branch relies
 * on creation having run. Later control events check a radio button, close the window or start the
 * OK path, which validates the input before it applies. Both dialogs hand one shared table of item
 * names to their common base. The first dialog also compares the two ports and words two of the
 * statuses itself.
 */
#include "client/dialogs/portdialogs.h"

#include <string>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"

namespace {

constexpr int kSignalling = 2022;
constexpr int kUpsPort = 2020;
constexpr int kUpsPorts = 2021;
constexpr int kUpsPortType = 2028;
constexpr int kPortTypes = 2029;
constexpr int kUpsPortNumber = 2030;
constexpr int kUpsBoardNumber = 2031;
constexpr int kDialType = 9014;
constexpr int kModemPort = 9018;
constexpr int kModemPorts = 9019;
constexpr int kInitString = 9001;
constexpr int kSpeed = 9016;
constexpr int kSpeeds = 9017;
constexpr int kModemPortType = 9011;
constexpr int kModemPortNumber = 9012;
constexpr int kModemBoardNumber = 9013;
// Length limit given to the initialisation string and also to the number fields of the
// adapter-card dialog.
constexpr int kTextChars = 127;
// The largest signed 32-bit value, used as the upper bound of the port and board numbers.
constexpr int32_t kNumberMax = 2147483647;

// One table serves both dialogs, so it holds the port items of the one and the type, number and
// board items of the other. The items that only supply lists (2021, 2029, 9017, 9019) have no
// entry, as no control is bound to them.
const SettingName kPortNames[] = {
    {kSignalling, "UPS signalling type"},
    {kUpsPort, "UPS port"},
    {kUpsPortType, "UPS port type"},
    {kUpsPortNumber, "UPS port number"},
    {kUpsBoardNumber, "UPS board number"},
    {kDialType, "modem dialling"},
    {kModemPort, "modem port"},
    {kInitString, "modem initialisation string"},
    {kSpeed, "modem speed"},
    {kModemPortType, "modem port type"},
    {kModemPortNumber, "modem port number"},
    {kModemBoardNumber, "modem board number"},
};
constexpr size_t kPortNameCount = sizeof kPortNames / sizeof kPortNames[0];

// Pairs of the value as the server holds it and the text shown for it; the value must come first,
// as AddPortTypeNames passes them on in this order.
const char* const kPortTypeNames[][2] = {
    {"1", "COM Port"},          {"2", "Artic Card"},          {"3", "Portex Card"},       {"4", "NEC COMx Port"},
    {"5", "Fujitsu COMx Port"}, {"6", "Panasonic COMx Port"}, {"7", "Toshiba COMx Port"},
};

// The ids stand in the order of the texts given with them: 5 with "Simple", 6 with "Smart". The
// dialogs need arrays of their own because their numbers overlap: 9 is Pulse in the first dialog
// but Tone in the second.
constexpr int kSignallingIdsUps[] = {XVTUpsCommDialog::kIdSimple, XVTUpsCommDialog::kIdSmart};
constexpr int kDialIdsUps[] = {XVTUpsCommDialog::kIdPulse, XVTUpsCommDialog::kIdTone};
constexpr int kSignallingIdsAio[] = {XVTAIOCommDialog::kIdSimple, XVTAIOCommDialog::kIdSmart};
constexpr int kDialIdsAio[] = {XVTAIOCommDialog::kIdPulse, XVTAIOCommDialog::kIdTone};

// The list that item `code` answers, given to a control at creation.
template <typename Combo>
void ListFrom(XVTDialog* dialog, int code, Combo* combo) {
  std::string list;
  dialog->Get(code, list);
  combo->SetList(list.c_str());
}

// A port name as the dialogs compare it: at most kPortNameChars characters.
std::string PortName(QSXEditComboBoxControl* combo) {
  // The cut means that two names which differ only after their 80th character compare as equal.
  std::string value;
  combo->GetSelectedValue(value);
  return value.substr(0, kPortNameChars);
}

// The radio buttons of either group; false when the id is neither's.
bool CheckRadio(int id, XVTRadioButtonControl* a, XVTRadioButtonControl* b) {
  // A true result tells the handler that the event is used up, so it returns without looking at
  // Cancel or OK.
  for (XVTRadioButtonControl* r : {a, b}) {
    if (r->HasButton(id)) {
      r->CheckButton(id);
      return true;
    }
  }
  return false;
}

}  // namespace

void AddPortTypeNames(QSXEditComboBoxControl* combo) {
  for (const auto& pair : kPortTypeNames) combo->AddTranslation(pair[0], pair[1]);
}

// ---- XVTUpsCommDialog -----------------------------------------------------------

XVTUpsCommDialog::XVTUpsCommDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kPortNames, kPortNameCount, parent, resource_id) {}

// The base class sees each event first, and its result is not used; the dialog's own handling
// follows.
long XVTUpsCommDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    signalling_ = new XVTRadioButtonControl(this, kSignallingIdsUps, 2, kSignalling, CF_SERVER, "Simple,Smart");
    ups_port_ = new QSXEditComboBoxControl(this, kIdUpsPort, kUpsPort, CF_SERVER, 0);
    // The choices and the chosen port are separate items: the list comes from 2021, while the
    // control itself is bound to 2020. The modem port (9019 and 9018) and the speed (9017 and
    // 9016) work the same way.
    ListFrom(this, kUpsPorts, ups_port_);
    dialling_ = new XVTRadioButtonControl(this, kDialIdsUps, 2, kDialType, CF_SERVER, "Pulse,Tone");
    modem_port_ = new QSXEditComboBoxControl(this, kIdModemPort, kModemPort, CF_SERVER, 0);
    ListFrom(this, kModemPorts, modem_port_);
    init_string_ = new XVTEditTextControl(this, kIdInitString, kInitString, CF_SERVER, kTextChars);
    speed_ = new QSXComboBoxControl(this, kIdSpeed, kSpeed, CF_SERVER, 0);
    ListFrom(this, kSpeeds, speed_);
    AddControls(this, {signalling_, ups_port_, dialling_, modem_port_, init_string_, speed_});
    Refresh();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (CheckRadio(id, signalling_, dialling_)) return 0;
  if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (id == kIdOk) {
    Confirm(win);
  }
  return 0;
}

// The OK path. The window closes only when Apply answers ST_OK; on a failed check or any other
// status it stays open with what the user entered.
void XVTUpsCommDialog::Confirm(WINDOW win) {
  // The checks run left to right and stop at the first that fails, so the ports are compared only
  // once both names have passed the length check.
  if (!init_string_->Accept() || !modem_port_->CheckLength(kPortNameChars) || !ups_port_->CheckLength(kPortNameChars) ||
      !PortsDiffer()) {
    return;
  }
  // Apply is called directly instead of ApplyAndReport, because two of its statuses get a message
  // of their own here; the rest go to Report.
  int st = Apply();
  switch (st) {
    case ST_OK:
      // The format joins the four pieces into one sentence, so each piece but the last has to keep
      // its trailing space.
      xvt_dm_post_warning("%s%s%s%s", "These changes will not take ", "effect until you restart the ",
                          "ups daemon and the xgridkeeper ", "client.");
      xvt_vobj_destroy(win);
      return;
    case kPortOpenFailed:
    case kPortNotConfigured: {
      std::string port;
      ups_port_->GetValue(port);
      if (st == kPortOpenFailed) {
        xvt_dm_post_error("Error Occurred Opening Port [%s]\nCheck That This Is A Valid Serial Port", port.c_str());
      } else {
        xvt_dm_post_error("Port [%s] Is Not Configured Properly\nRefer To Gridkeeper OMNI Manual For Proper Settings",
                          port.c_str());
      }
      // Only the focus moves: the port is not changed by it.
      xvt_scr_set_focus_vobj(ups_port_->GetWindow());
      return;
    }
    default:
      Report(st);
      return;
  }
}

// Compares the names as PortName returns them, exactly and at most 80 characters long. Two empty
// names count as equal, so they are refused as well.
int XVTUpsCommDialog::PortsDiffer() {
  if (PortName(modem_port_) != PortName(ups_port_)) return 1;
  xvt_dm_post_error("UPS Communications port and Modem Communications port must differ");
  return 0;
}

// ---- XVTAIOCommDialog -----------------------------------------------------------

XVTAIOCommDialog::XVTAIOCommDialog(UpdateObj* parent, int resource_id)
    : RefusalReportingDialog(kPortNames, kPortNameCount, parent, resource_id) {}

long XVTAIOCommDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    signalling_ = new XVTRadioButtonControl(this, kSignallingIdsAio, 2, kSignalling, CF_SERVER, "Simple,Smart");
    ups_port_type_ = new QSXEditComboBoxControl(this, kIdUpsPortType, kUpsPortType, CF_SERVER, 0);
    AddPortTypeNames(ups_port_type_);
    // Read once and used for both combo boxes: the UPS and the modem choose from the same list of
    // port types.
    std::string types;
    Get(kPortTypes, types);
    ups_port_type_->SetList(types.c_str());
    ups_port_number_ =
        new XVTIntegerControl(this, kIdUpsPortNumber, kUpsPortNumber, CF_SERVER, 0, kNumberMax, kTextChars);
    ups_board_number_ =
        new XVTIntegerControl(this, kIdUpsBoardNumber, kUpsBoardNumber, CF_SERVER, 0, kNumberMax, kTextChars);
    dialling_ = new XVTRadioButtonControl(this, kDialIdsAio, 2, kDialType, CF_SERVER, "Pulse,Tone");
    modem_port_type_ = new QSXEditComboBoxControl(this, kIdModemPortType, kModemPortType, CF_SERVER, 0);
    AddPortTypeNames(modem_port_type_);
    modem_port_type_->SetList(types.c_str());
    modem_board_number_ =
        new XVTIntegerControl(this, kIdModemBoardNumber, kModemBoardNumber, CF_SERVER, 0, kNumberMax, kTextChars);
    modem_port_number_ =
        new XVTIntegerControl(this, kIdModemPortNumber, kModemPortNumber, CF_SERVER, 0, kNumberMax, kTextChars);
    init_string_ = new XVTEditTextControl(this, kIdInitString, kInitString, CF_SERVER, kTextChars);
    speed_ = new QSXComboBoxControl(this, kIdSpeed, kSpeed, CF_SERVER, 0);
    ListFrom(this, kSpeeds, speed_);
    AddControls(this, {signalling_, ups_port_type_, ups_port_number_, dialling_, modem_port_type_, modem_board_number_,
                       modem_port_number_, init_string_, speed_, ups_board_number_});
    Refresh();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (CheckRadio(id, signalling_, dialling_)) return 0;
  if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  } else if (id == kIdOk || id == kIdSecondOk) {
    // Each number must be accepted before anything is applied. The first one that fails ends the
    // attempt with the window still open.
    for (XVTIntegerControl* n : {ups_port_number_, ups_board_number_, modem_board_number_, modem_port_number_}) {
      if (!n->Accept()) return 0;
    }
    if (ApplyAndReport() == ST_OK) xvt_vobj_destroy(win);
  }
  return 0;
}
