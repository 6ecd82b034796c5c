// Scheduled shutdowns: the next entry of the configured shutdown schedule (or
// the weekly or daily shutdown), announced as an administrative shutdown a
// lead time before it starts; the immediate administrative shutdown and its
// cancellation on a client's request.
//
// The schedule runs on the wall clock (calendar timers), so setting the
// clock moves a planned shutdown with it; the re-planning after a cancel is
// a delay on the monotonic clock.
#ifndef GK_SERVER_SCHEDULE_H
#define GK_SERVER_SCHEDULE_H

#include <ctime>
#include <memory>
#include <string>

#include "common/calendar.h"
#include "common/config.h"
#include "common/updateobj.h"
#include "server/flexevent.h"
#include "server/settings.h"

// Item codes of the shutdown sequence and of its schedule.
namespace sdc {
// Client items of the schedule (read and written through the scheduler).
constexpr int kAdminDelay = 8001;         // lead of an administrative shutdown, seconds
constexpr int kSecondDelay = 8004;        // the second delay, seconds (read only)
constexpr int kWeeklyDay = 8008;
constexpr int kWeeklyTime = 8009;
constexpr int kWeeklyEnabled = 8010;
constexpr int kDailyTime = 8011;
constexpr int kDailyEnabled = 8012;
constexpr int kWeeklyWakeDay = 8013;
constexpr int kWeeklyWakeTime = 8014;
constexpr int kDailyWakeTime = 8016;
constexpr int kScheduleOther = 8019;   // routed to the scheduler, which keeps nothing under it
constexpr int kLowBatteryWarning = 8020;  // the UPS's low-battery warning, minutes
// Event codes and values.
constexpr int kFinal = IC_FINAL_SHUTDOWN;  // final shutdown (value 8405); Set: "8402" now, "8403" cancel
constexpr int kAdmin = IC_ADMIN_SHUTDOWN;  // administrative shutdown
constexpr int kCancel = IC_CANCEL_SHUTDOWN;  // administrative shutdown cancelled
constexpr int kFinalValue = 8405;
constexpr int kPrepare = IC_PREPARE_SHUTDOWN;  // prepare for shutdown: the first delay has run out
constexpr int kFinalAlt = 8408;           // accepted like 8401 with value 8405
constexpr int kReschedule = 8409;         // plan the schedule again
// Scheduler states.
constexpr int kStateNone = 8301;          // nothing planned
constexpr int kStatePlanned = 8012;       // a schedule entry or the daily shutdown is planned
constexpr int kStateWeekly = 8010;        // the weekly shutdown is planned
constexpr int kStateNow = 8402;           // an immediate administrative shutdown is under way
// Event attributes.
constexpr int kAttrSecondsLeft = 32;      // second delay; seconds left of a late-planned shutdown
constexpr int kAttrCause = IC_SHUTDOWN_CAUSE;  // name of the event type that started the sequence
constexpr int kAttrWakeup = 8007;         // seconds until the UPS turns itself back on
constexpr int kAttrFirstDelay = 7033;
constexpr int kAttrTurnOff = 7038;        // 403, 404 or 407
// UPS turn-off items.
constexpr int kTurnOffDelayed = 403;
constexpr int kTurnOffOnBattery = 404;
constexpr int kTurnOffSleep = 407;
// Seconds until the next shutdown step.
constexpr int kSecondsToShutdown = IC_SECONDS_TO_SHUTDOWN;
constexpr int kEventDelay = 10017;        // per event type: the first delay
}  // namespace sdc

// Configuration items of the [Shutdown] section used here.
constexpr CfgCode CFG_SECOND_DELAY = Cfg(31);
constexpr CfgCode CFG_ADMIN_DELAY = Cfg(32);
constexpr CfgCode CFG_DAILY_ENABLED = Cfg(33);
constexpr CfgCode CFG_DAILY_TIME = Cfg(34);
constexpr CfgCode CFG_DAILY_WAKE_TIME = Cfg(35);
constexpr CfgCode CFG_WEEKLY_ENABLED = Cfg(36);
constexpr CfgCode CFG_WEEKLY_DAY = Cfg(37);
constexpr CfgCode CFG_WEEKLY_TIME = Cfg(38);
constexpr CfgCode CFG_WEEKLY_WAKE_DAY = Cfg(39);
constexpr CfgCode CFG_WEEKLY_WAKE_TIME = Cfg(40);
constexpr CfgCode CFG_SHUTDOWN_DELAY = Cfg(174);
constexpr CfgCode CFG_LOW_BATTERY_TYPE = Cfg(206);

class ShutdownManager : public UpdateObj {
 public:
  // Plans the schedule at once. `owner` (the shutdown responder) is not
  // owned; it registers itself for the announced events.
  explicit ShutdownManager(UpdateObj* owner);
  ~ShutdownManager() override;

  // 8402 and 8403 go to the observers; 8409 plans again.
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  // Announces an immediate administrative shutdown. 0.
  int ShutdownNow();
  // Announces the cancellation, then plans again (at once after an
  // immediate shutdown, otherwise five seconds after the cancelled moment).
  int CancelShutdown();
  // Takes the next entry and arms its timer (nothing while an immediate
  // shutdown is under way).
  void Reschedule();

  int GetState() const { return state_; }
  time_t GetShutdownTime() const { return shutdown_time_; }
  int GetScheduleTimer() const { return schedule_timer_; }
  int GetRescheduleTimer() const { return reschedule_timer_; }
  // The lead before a planned shutdown, seconds (8001).
  static long LeadSeconds();

 private:
  std::unique_ptr<ShutdownEvent> ReadSchedule();
  std::unique_ptr<ShutdownEvent> WeeklyEntry();
  std::unique_ptr<ShutdownEvent> DailyEntry();
  void KillTimers();

  int schedule_timer_ = 0;
  int reschedule_timer_ = 0;
  int state_ = sdc::kStateNone;
  time_t shutdown_time_ = 0;
};

#endif
