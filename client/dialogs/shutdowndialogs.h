// The dialogs that shut the server's host down: the initiate-shutdown dialog
// (resource 15) names the server and leads to the shutdown parameters dialog
// (resource 21), which sets the delay and the UPS turn-off delay and starts
// the shutdown at once; the shutdown schedule dialog (resource 10) sets the
// daily and weekly unattended shutdown and wake-up times. All three have
// the front end as parent; the server carries the items out.
#ifndef GK_CLIENT_DIALOGS_SHUTDOWNDIALOGS_H
#define GK_CLIENT_DIALOGS_SHUTDOWNDIALOGS_H

#include <memory>

#include "client/dialogs/dialog.h"

class QSXComboBoxControl;
class QSXTimeControl;
class QSXWeekdayComboBoxControl;
class XVTCheckBoxControl;
class XVTIntegerControl;
class XVTTextControl;

// The turn-off delay the UPS takes when it cannot be programmed.
extern const char* const kFixedTurnOffDelay;

// Whether the turn-off delay may be chosen: a newer smart UPS (family 7017
// or later, item 107) whose programming is allowed (item 119 "YES"), both
// asked of `dialog`'s parent. When it may not, the combo box shows only
// kFixedTurnOffDelay and is disabled with its labels, so it is never
// written. Answers whether it may.
bool ApplyTurnOffDelayRule(XVTDialog* dialog, QSXComboBoxControl* combo, int label1, int label2);

class XVTInitShutdownDialog : public XVTDialog {
 public:
  static constexpr int kRid = 15;
  static constexpr int kIdServerName = 7;
  static constexpr int kIdShutDownNow = 3;

  XVTInitShutdownDialog(UpdateObj* parent, int resource_id = kRid);
  ~XVTInitShutdownDialog() override;

  long HandleEvent(WINDOW win, EVENT* event) override;

 private:
  std::unique_ptr<XVTTextControl> server_name_;
};

class XVTShutdownParametersDialog : public XVTDialog {
 public:
  static constexpr int kRid = 21;
  static constexpr int kIdShutDownNow = 3;
  static constexpr int kIdDelay = 6;
  static constexpr int kIdTurnOffDelay = 7;
  static constexpr int kIdTurnOffLabel = 5;
  static constexpr int kIdTurnOffUnit = 9;

  XVTShutdownParametersDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;

 private:
  XVTIntegerControl* delay_ = nullptr;
  QSXComboBoxControl* turn_off_delay_ = nullptr;
};

class XVTShutdownScheduleDialog : public XVTDialog {
 public:
  static constexpr int kRid = 10;
  static constexpr int kIdDaily = 5;
  static constexpr int kIdWeekly = 22;
  static constexpr int kIdDailyShutdown = 14;
  static constexpr int kIdDailyWakeup = 18;
  static constexpr int kIdWeeklyShutdown = 25;
  static constexpr int kIdWeeklyWakeup = 31;
  static constexpr int kIdWeeklyShutdownDay = 24;
  static constexpr int kIdWeeklyWakeupDay = 30;
  static constexpr int kIdDelay = 37;
  static constexpr int kIdTurnOffDelay = 39;

  XVTShutdownScheduleDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  virtual void UpdateEnables(WINDOW win);
  // The daily texts and times follow the daily check box.
  virtual void UpdateDailyEnables(WINDOW win);
  // The weekly texts, days and times follow the weekly check box.
  virtual void UpdateWeeklyEnables(WINDOW win);

 private:
  // The four times, then the delay; false at the first refusal.
  bool AcceptAll();

  XVTCheckBoxControl* daily_ = nullptr;
  XVTCheckBoxControl* weekly_ = nullptr;
  QSXTimeControl* times_[4] = {nullptr, nullptr, nullptr, nullptr};
  QSXWeekdayComboBoxControl* wakeup_day_ = nullptr;
  QSXWeekdayComboBoxControl* shutdown_day_ = nullptr;
  XVTIntegerControl* delay_ = nullptr;
  QSXComboBoxControl* turn_off_delay_ = nullptr;
};

#endif
