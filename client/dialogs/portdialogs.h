// The dialogs that set the server's serial ports: the UPS's signalling type
// and port and the paging modem's port, dialling, initialisation string and
// speed. XVTUpsCommDialog (resource 14) is the ordinary one;
// XVTAIOCommDialog (resource 31) is for servers whose ports sit on adapter
// cards and are named by port type, port number and board number (the
// front end opens it when the server answers item 2027 "YES"). Both have
// the front end as parent.
#ifndef GK_CLIENT_DIALOGS_PORTDIALOGS_H
#define GK_CLIENT_DIALOGS_PORTDIALOGS_H

#include "client/dialogs/settingsdialogs.h"

class QSXComboBoxControl;
class QSXEditComboBoxControl;
class XVTEditTextControl;
class XVTIntegerControl;
class XVTRadioButtonControl;

// The longest port name the dialogs send.
constexpr int kPortNameChars = 80;

// Shows the port-type names ("1" "COM Port" ... "7" "Toshiba COMx Port") in
// place of their numbers.
void AddPortTypeNames(QSXEditComboBoxControl* combo);

class XVTUpsCommDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 14;
  static constexpr int kIdSimple = 5;
  static constexpr int kIdSmart = 6;
  static constexpr int kIdUpsPort = 8;
  static constexpr int kIdPulse = 9;
  static constexpr int kIdTone = 10;
  static constexpr int kIdModemPort = 12;
  static constexpr int kIdInitString = 14;
  static constexpr int kIdSpeed = 16;
  // Apply's statuses for a UPS port the server could not open, and for one
  // that is no serial port.
  static constexpr int kPortOpenFailed = 7;
  static constexpr int kPortNotConfigured = 9;

  XVTUpsCommDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  // 1 when the UPS and the modem port differ; otherwise an error box and 0.
  int PortsDiffer();

 private:
  void Confirm(WINDOW win);

  XVTRadioButtonControl* signalling_ = nullptr;
  QSXEditComboBoxControl* ups_port_ = nullptr;
  XVTRadioButtonControl* dialling_ = nullptr;
  QSXEditComboBoxControl* modem_port_ = nullptr;
  XVTEditTextControl* init_string_ = nullptr;
  QSXComboBoxControl* speed_ = nullptr;
};

class XVTAIOCommDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 31;
  static constexpr int kIdSimple = 3;
  static constexpr int kIdSmart = 4;
  static constexpr int kIdUpsPortType = 5;
  static constexpr int kIdUpsPortNumber = 6;
  static constexpr int kIdUpsBoardNumber = 7;
  static constexpr int kIdPulse = 8;
  static constexpr int kIdTone = 9;
  static constexpr int kIdModemPortType = 10;
  static constexpr int kIdModemBoardNumber = 11;
  static constexpr int kIdModemPortNumber = 12;
  static constexpr int kIdInitString = 13;
  static constexpr int kIdSpeed = 14;

  XVTAIOCommDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;

 private:
  XVTRadioButtonControl* signalling_ = nullptr;
  QSXEditComboBoxControl* ups_port_type_ = nullptr;
  XVTIntegerControl* ups_port_number_ = nullptr;
  XVTIntegerControl* ups_board_number_ = nullptr;
  XVTRadioButtonControl* dialling_ = nullptr;
  QSXEditComboBoxControl* modem_port_type_ = nullptr;
  XVTIntegerControl* modem_board_number_ = nullptr;
  XVTIntegerControl* modem_port_number_ = nullptr;
  XVTEditTextControl* init_string_ = nullptr;
  QSXComboBoxControl* speed_ = nullptr;
};

#endif
