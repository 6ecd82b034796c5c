// The dialogs that read and change the server's UPS settings: the
// power-fail parameters (resource 9), the UPS characteristics (resource 12),
// the self-test and calibration schedule (resource 8) and the
// environment-monitoring accessory (resource 16). All four have the front
// end as parent and write the server with one Set group on OK.
//
// Also the rules these dialogs share with the port and log dialogs: the
// UPS family as the front end answers it, enabling a control through its
// object (so that a disabled control is never written), and telling the
// user what the server refused of a Set group.
#ifndef GK_CLIENT_DIALOGS_SETTINGSDIALOGS_H
#define GK_CLIENT_DIALOGS_SETTINGSDIALOGS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "client/dialogs/dialog.h"

class QSXComboBoxControl;
class QSXTimeControl;
class QSXWeekdayComboBoxControl;
class XVTCheckBoxControl;
class XVTControl;
class XVTFilteredControl;
class XVTNumberControl;
class XVTRadioButtonControl;
class XVTEditTextControl;
class XVTTextControl;

// ---- Shared rules -----------------------------------------------------------

// The UPS families (item 107, answered by the front end).
enum UpsFamilyCode : int {
  kFamilySimple = 7015,      // simple signalling
  kFamilyOlderSmart = 7016,  // smart, early firmware
  kFamilyNewerSmart = 7017,  // smart, programmable
  kFamilyBypass = 7018,      // with bypass and battery packs
};
constexpr int kItemFamily = 107;
constexpr int kItemEepromWritable = 119;  // "YES" when the UPS may be programmed
constexpr int kItemDip4 = 120;            // "YES" when DIP switch 4 is set

// The family read through `source` (0 when it cannot be read).
int ReadFamily(UpdateObj* source);
// Whether item `code`, read through `source`, is "YES" (case ignored).
bool ReadYes(UpdateObj* source, int code);
// Enables or disables a control through its object, so that a disabled
// control is neither validated nor written.
void EnableControl(XVTControl* control, bool enable);
void EnableControls(std::initializer_list<XVTControl*> controls, bool enable);
void EnableStatics(const XVTDialog* dialog, std::initializer_list<int> ids, bool enable);
// Adds the controls to the dialog's control list, in order.
void AddControls(XVTDialog* dialog, std::initializer_list<XVTControl*> controls);

// What a dialog calls the settings it writes, for the refusal message.
struct SettingName {
  int code;
  const char* name;
};

// The code of the item that a Set group's answer names as the first one the
// server refused (its error index counts the items from 1); 0 when it names
// none.
int RefusedItemCode(TransactionGroup* group);

// Tells the user that the server did not take the dialog's changes: with a
// known refused item "The server did not accept the <name>." and the
// keyboard focus on its control; otherwise "The changes could not be made
// on the server (status N).".
void ReportRefusal(XVTDialog* dialog, int status, int refused_code, const SettingName* names, size_t count);

// A dialog that remembers which item the server refused of its Set group,
// so that a failed Apply can say which setting it was. The server carries
// out a Set group up to its first refused item: the items before it were
// taken, the ones after it were not sent on.
template <class Base>
class RefusalReportingDialog : public Base {
 public:
  template <typename... Args>
  RefusalReportingDialog(const SettingName* names, size_t count, Args&&... args)
      : Base(std::forward<Args>(args)...), names_(names), count_(count) {}

  int SetGroup(TransactionGroup* group) override {
    int st = Base::SetGroup(group);
    refused_code_ = st == 0 ? 0 : RefusedItemCode(group);
    return st;
  }

 protected:
  // Apply; a refusal is told to the user. Answers Apply's status.
  int ApplyAndReport() {
    refused_code_ = 0;
    int st = this->Apply();
    if (st != 0) Report(st);
    return st;
  }
  void Report(int status) { ReportRefusal(this, status, refused_code_, names_, count_); }

 private:
  const SettingName* names_;
  size_t count_;
  int refused_code_ = 0;
};

// ---- Power-fail parameters ----------------------------------------------------

class XVTPowerFailParamDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 9;
  static constexpr int kIdAutoReboot = 17;
  static constexpr int kIdWarningTime = 12;
  static constexpr int kIdShutdownDelay = 13;
  static constexpr int kIdTurnOnDelay = 14;
  static constexpr int kIdReturnCapacity = 15;
  static constexpr int kIdAlarm = 16;

  XVTPowerFailParamDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  // Every control and every static text enabled.
  virtual void EnableAll();

 private:
  void ApplyEnablingRules();

  XVTCheckBoxControl* auto_reboot_ = nullptr;
  QSXComboBoxControl* warning_time_ = nullptr;
  QSXComboBoxControl* shutdown_delay_ = nullptr;
  QSXComboBoxControl* return_capacity_ = nullptr;
  QSXComboBoxControl* turn_on_delay_ = nullptr;
  QSXComboBoxControl* alarm_ = nullptr;
};

// ---- UPS characteristics ------------------------------------------------------

class XVTUPSCharDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 12;
  static constexpr int kIdFirmware = 14;
  static constexpr int kIdSerial = 15;
  static constexpr int kIdManufactured = 16;
  static constexpr int kIdUpperTransfer = 17;
  static constexpr int kIdLowerTransfer = 18;
  static constexpr int kIdSensitivity = 19;
  static constexpr int kIdOutputVoltage = 20;
  static constexpr int kIdUpsName = 21;
  static constexpr int kIdReplaced = 22;
  // What neither text field may hold.
  static const char* const kExcluded;

  XVTUPSCharDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  virtual void EnableAll();
  // An enabled field whose text is not 8 characters long shows its first 8
  // characters filled up with blanks to exactly 8 (not a change of the
  // user's: an unmodified field stays unwritten). The width is always 8.
  static void PadToEight(XVTFilteredControl* control, int length = 8);

 private:
  void ApplyEnablingRules();

  XVTTextControl* firmware_ = nullptr;
  QSXComboBoxControl* upper_ = nullptr;
  QSXComboBoxControl* lower_ = nullptr;
  QSXComboBoxControl* sensitivity_ = nullptr;
  QSXComboBoxControl* output_ = nullptr;
  XVTFilteredControl* ups_name_ = nullptr;
  XVTFilteredControl* replaced_ = nullptr;
  XVTTextControl* serial_ = nullptr;
  XVTTextControl* manufactured_ = nullptr;
};

// ---- UPS tests ------------------------------------------------------------------

class XVTUPSTestsDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 8;
  static constexpr int kIdNever = 5;
  static constexpr int kIdAtTurnOn = 6;
  static constexpr int kIdDaily = 7;
  static constexpr int kIdWeekly = 8;
  static constexpr int kIdDailyTime = 11;
  static constexpr int kIdTestDay = 17;
  static constexpr int kIdWeeklyTime = 19;
  static constexpr int kIdCalibrationOff = 24;
  static constexpr int kIdCalibrationOn = 25;
  static constexpr int kIdCalibrationDay = 26;
  static constexpr int kIdCalibrationTime = 29;
  // Set "" after the changes: the server plans the next self-test anew.
  static constexpr int kItemReschedule = 413;

  XVTUPSTestsDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  virtual void UpdateEnables();

 private:
  XVTRadioButtonControl* schedule_ = nullptr;
  QSXTimeControl* daily_time_ = nullptr;
  QSXWeekdayComboBoxControl* test_day_ = nullptr;
  QSXTimeControl* weekly_time_ = nullptr;
  QSXWeekdayComboBoxControl* calibration_day_ = nullptr;
  XVTRadioButtonControl* calibration_ = nullptr;
  QSXTimeControl* calibration_time_ = nullptr;
};

// ---- Accessory ------------------------------------------------------------------

class XVTSondarUPSDialog : public RefusalReportingDialog<XVTDialog> {
 public:
  static constexpr int kRid = 16;
  static constexpr int kIdFirmware = 4;
  static constexpr int kContacts = 4;
  // The threshold pairs: the enable box's id; its number is the next id.
  static constexpr int kThresholdBoxes[4] = {7, 9, 11, 13};
  // The static texts beside the four numbers.
  static constexpr int kThresholdUnits[4] = {29, 30, 31, 32};
  // Contact i: enable box 17 + 3i, default state 18 + 3i, description 19 + 3i.
  static constexpr int kIdFirstContact = 17;

  XVTSondarUPSDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  virtual void UpdateEnables();

 private:
  XVTTextControl* firmware_ = nullptr;
  XVTCheckBoxControl* threshold_on_[4] = {nullptr, nullptr, nullptr, nullptr};
  XVTNumberControl* threshold_[4] = {nullptr, nullptr, nullptr, nullptr};
  XVTCheckBoxControl* contact_on_[kContacts] = {nullptr, nullptr, nullptr, nullptr};
  QSXComboBoxControl* contact_state_[kContacts] = {nullptr, nullptr, nullptr, nullptr};
  XVTEditTextControl* contact_text_[kContacts] = {nullptr, nullptr, nullptr, nullptr};
};

#endif
