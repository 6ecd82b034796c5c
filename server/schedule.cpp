/*
 * Finds the next shutdown in the configuration, arms one timer for its announcement, and turns
 * client requests into an immediate shutdown or a cancel. Reschedule picks the entry and leaves a
 * prepared kAdmin event with the timer, which brings it to Update and so to the observers.
 * ShutdownNow and CancelShutdown build their own events and send them through the same Update. The
 * methods share the state, the shutdown time and two timer identifiers, where 0 means no timer, so
 * code that kills a timer or receives its event must also clear the identifier.
 */
#include "server/schedule.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "common/clock.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/timeutil.h"
#include "common/utils.h"

namespace {

constexpr const char* kScheduleSection = "SmartShutdownSchedule";
constexpr long kDefaultLead = 900;
// The re-planning after a cancelled planned shutdown waits this much past
// the cancelled moment.
constexpr long kReplanAfter = 5;

// Anything other than YES, in upper or lower case, counts as disabled, an empty text included.
bool Enabled(CfgCode code) {
  std::string v;
  ConfigGet(code, v);
  return strcmpi(v.c_str(), "YES") == 0;
}

// A time item in 24-hour form; the text as it stands when it is no time (the
// entry parser then refuses it and says so).
std::string Time24(CfgCode code) {
  std::string v, out;
  ConfigGet(code, v);
  return UtilTime12to24(v.c_str(), out) == ST_OK ? out : v;
}

// Puts the text through the same parser as an entry of the schedule section, in the form
// day,time,wake day,wake time. The weekly shutdown uses it too, since its day is written out in
// the text. Null when the parser refuses it.
std::unique_ptr<ShutdownEvent> DailyKind(const std::string& text) {
  TAttribute pair("Daily", text.c_str());
  auto entry = std::make_unique<ShutdownEvent>(&pair);
  if (entry->GetStatus() != ST_OK) return nullptr;
  return entry;
}

// The client item codes of the configuration items.
struct ItemMap {
  int code;
  CfgCode item;
};
constexpr ItemMap kItems[] = {
    {sdc::kWeeklyDay, CFG_WEEKLY_DAY},       {sdc::kWeeklyTime, CFG_WEEKLY_TIME},
    {sdc::kWeeklyEnabled, CFG_WEEKLY_ENABLED}, {sdc::kDailyTime, CFG_DAILY_TIME},
    {sdc::kDailyEnabled, CFG_DAILY_ENABLED},   {sdc::kWeeklyWakeDay, CFG_WEEKLY_WAKE_DAY},
    {sdc::kWeeklyWakeTime, CFG_WEEKLY_WAKE_TIME}, {sdc::kDailyWakeTime, CFG_DAILY_WAKE_TIME},
};

const ItemMap* FindItem(int code) {
  for (const ItemMap& m : kItems) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

}  // namespace

ShutdownManager::ShutdownManager(UpdateObj* /*owner*/) { Reschedule(); }

ShutdownManager::~ShutdownManager() { KillTimers(); }

void ShutdownManager::KillTimers() {
  if (gTimerManager) {
    if (schedule_timer_) gTimerManager->KillTimer(schedule_timer_);
    if (reschedule_timer_) gTimerManager->KillTimer(reschedule_timer_);
  }
  schedule_timer_ = reschedule_timer_ = 0;
}

long ShutdownManager::LeadSeconds() {
  long lead = kDefaultLead;
  ReadDelaySetting("AdminShutdown", "ShutdownDelay", CFG_ADMIN_DELAY, kDefaultLead, &lead);
  return lead;
}

int ShutdownManager::Get(int code, std::string& value) {
  if (code == sdc::kAdminDelay) {
    long lead;
    ReadDelaySetting("AdminShutdown", "ShutdownDelay", CFG_ADMIN_DELAY, kDefaultLead, &lead, &value);
    return ST_OK;
  }
  if (const ItemMap* m = FindItem(code)) return ConfigGet(m->item, value);
  return ST_OK;
}

int ShutdownManager::Set(int code, const char* value) {
  std::string text = value ? value : "";
  if (code == sdc::kAdminDelay) {
    ConfigManager* config = GkConfig();
    // Checks the text and rewrites it in the form to be stored; a refused text leaves the old
    // setting in place.
    if (!StoredDelay(text, &text)) return ST_INVALID;
    return config ? config->SetValue("AdminShutdown", "ShutdownDelay", text.c_str()) : ST_INI_IO;
  }
  if (code == sdc::kWeeklyEnabled || code == sdc::kDailyEnabled) {
    // A mistyped value is stored as No and so disables the shutdown. The lookup cannot give null,
    // because both codes are in kItems.
    return ConfigSet(FindItem(code)->item, strcmpi(text.c_str(), "YES") == 0 ? "Yes" : "No");
  }
  if (const ItemMap* m = FindItem(code)) {
    // A day or a time that the planning could not read would silently drop
    // the planned shutdown: refused.
    if (code == sdc::kWeeklyDay || code == sdc::kWeeklyWakeDay) {
      int day = UtilDayToDayOfWeek(TrimBlanks(text).c_str());
      if (day < 0) return ST_INVALID;
      // Stores the helper's own name for the day, whichever accepted spelling came in.
      text = UtilDayOfWeekToDay(day);
    } else {
      std::string in24;
      text = TrimBlanks(text);
      // The 24-hour form serves only as a test: the trimmed text is stored as it came, and Time24
      // converts it at each planning.
      if (UtilTime12to24(text.c_str(), in24) != ST_OK) return ST_INVALID;
    }
    // Nothing is planned again here: an armed timer keeps its moment until Reschedule runs.
    return ConfigSet(m->item, text.c_str());
  }
  if (code == sdc::kFinal) {
    std::string v = value ? value : "";
    if (v == "8402") return ShutdownNow();
    if (v == "8403") return CancelShutdown();
    return ST_OK;
  }
  if (code == sdc::kReschedule) {
    // Planning now makes a re-planning that still waits after a cancel needless.
    if (reschedule_timer_ && gTimerManager) gTimerManager->KillTimer(reschedule_timer_);
    reschedule_timer_ = 0;
    Reschedule();
  }
  return ST_OK;
}

int ShutdownManager::Update(Event* event) {
  if (!event) return ST_OK;
  switch (event->GetCode()) {
    case sdc::kAdmin:
      // The schedule timer has delivered (or an immediate shutdown starts).
      schedule_timer_ = 0;
      // Reschedule adds this attribute only when it plans inside the lead. The count is taken
      // afresh because time has passed or the clock was set: planned with 600 seconds left and
      // delivered two seconds later, it becomes 598.
      if (event->GetAttribute(sdc::kAttrSecondsLeft)) {
        // Planned inside the lead window: the seconds left as of now.
        time_t left = shutdown_time_ - GkClock().WallNow();
        event->SetAttribute(sdc::kAttrSecondsLeft, static_cast<int>(left > 0 ? left : 0));
      }
      return UpdateObj::Update(event);
    case sdc::kCancel:
      return UpdateObj::Update(event);
    case sdc::kReschedule:
      reschedule_timer_ = 0;
      Reschedule();
      return ST_OK;
    default:
      return ST_OK;
  }
}

std::unique_ptr<ShutdownEvent> ShutdownManager::ReadSchedule() {
  ConfigManager* config = GkConfig();
  if (!config) return nullptr;
  std::vector<TAttribute> pairs;
  config->GetSection(kScheduleSection, pairs);
  std::unique_ptr<ShutdownEvent> best;
  for (const TAttribute& pair : pairs) {
    auto entry = std::make_unique<ShutdownEvent>(&pair);
    // One unusable entry does not end the search; the earliest of the others is kept, and the
    // assignment below frees the one it displaces.
    if (entry->GetStatus() != ST_OK) continue;  // refused (and logged) or passed
    if (!best || entry->IsBefore(best.get())) best = std::move(entry);
  }
  return best;
}

std::unique_ptr<ShutdownEvent> ShutdownManager::WeeklyEntry() {
  if (!Enabled(CFG_WEEKLY_ENABLED)) return nullptr;
  std::string day, wake_day;
  ConfigGet(CFG_WEEKLY_DAY, day);
  ConfigGet(CFG_WEEKLY_WAKE_DAY, wake_day);
  // Both days come straight from the configuration, so no day has to be worked out here as it is
  // in DailyEntry.
  return DailyKind(day + "," + Time24(CFG_WEEKLY_TIME) + "," + wake_day + "," + Time24(CFG_WEEKLY_WAKE_TIME));
}

std::unique_ptr<ShutdownEvent> ShutdownManager::DailyEntry() {
  if (!Enabled(CFG_DAILY_ENABLED)) return nullptr;
  std::string down_text = Time24(CFG_DAILY_TIME), wake_text = Time24(CFG_DAILY_WAKE_TIME);
  TimeObj down(down_text.c_str()), wake(wake_text.c_str()), now;
  int day = WeekObj().GetDay();
  // A time already past today means tomorrow, and the remainder wraps the week. At 23:00 on day 6,
  // with shutdown at 22:00 and wake-up at 06:00, the shutdown falls on day 0 and the wake-up,
  // being earlier in the day than the shutdown, on day 1. An unreadable time skips its test and is
  // left for the parser to refuse.
  if (down.GetStatus() == ST_OK && down.IsEarlier(&now)) day = (day + 1) % 7;
  int wake_day = day;
  if (wake.GetStatus() == ST_OK && wake.IsEarlier(&down)) wake_day = (day + 1) % 7;
  return DailyKind(std::string(UtilDayOfWeekToDay(day)) + "," + down_text + "," + UtilDayOfWeekToDay(wake_day) + "," +
                   wake_text);
}

void ShutdownManager::Reschedule() {
  // An immediate shutdown blocks planning until CancelShutdown resets the state; otherwise a
  // planned announcement could come in the middle of it.
  if (state_ == sdc::kStateNow) return;
  if (schedule_timer_ && gTimerManager) gTimerManager->KillTimer(schedule_timer_);
  schedule_timer_ = 0;
  // Cleared before the search, so that finding no entry leaves a true picture: nothing planned and
  // no timer.
  state_ = sdc::kStateNone;

  int state = sdc::kStatePlanned;
  std::unique_ptr<ShutdownEvent> entry = ReadSchedule();
  if (!entry) {
    // Looked at only when the schedule section gives no usable entry, even if one of these would
    // come sooner.
    std::unique_ptr<ShutdownEvent> weekly = WeeklyEntry(), daily = DailyEntry();
    if (weekly && daily) {
      const DateObj* w = weekly->GetStartDate();
      const DateObj* d = daily->GetStartDate();
      // Only one shutdown can be armed. When both start on the same date the weekly one wins,
      // whatever their times of day.
      if (w->IsSame(d) || w->IsEarlier(d)) {
        entry = std::move(weekly);
        state = sdc::kStateWeekly;
      } else {
        entry = std::move(daily);
      }
    } else if (weekly) {
      entry = std::move(weekly);
      state = sdc::kStateWeekly;
    } else {
      entry = std::move(daily);
    }
  }
  if (!entry || !gTimerManager) return;
  state_ = state;

  Event event(sdc::kAdmin, "8402");
  time_t start = entry->GetStart()->ToTime();
  time_t end = entry->GetEnd()->ToTime();
  // The time from shutdown to wake-up in seconds: 22:00 to 06:00 the next day gives 28800, if the
  // clocks do not change that night.
  event.AddAttribute(sdc::kAttrWakeup, static_cast<int>(end - start));
  event.AddAttribute(sdc::kAttrTurnOff, sdc::kTurnOffSleep);
  long lead = LeadSeconds();
  shutdown_time_ = start;
  time_t now = GkClock().WallNow();
  time_t moment = start - lead;
  // With a lead of 900 and a start at 22:00, planning at 21:00 sets the timer for 21:45. Planning
  // at 21:50 is too late for that, so the announcement goes out now and carries the 600 seconds
  // left. Exactly 900 seconds ahead still counts as on time and carries no count.
  if (start - now < lead) {
    moment = now;
    event.AddAttribute(sdc::kAttrSecondsLeft, static_cast<int>(start > now ? start - now : 0));
  }
  // Armed on the moment itself rather than on its local date and time, which
  // the hour repeated at the end of daylight saving would make ambiguous.
  auto* timer = new EventTimer(new Event(event), this, Timer::AtWallTime{}, moment);
  gTimerManager->AddTimer(timer);
  schedule_timer_ = timer->GetId();
}

int ShutdownManager::ShutdownNow() {
  // The planned shutdown gives way to this one. Entering kStateNow keeps Reschedule from arming
  // another and later lets CancelShutdown plan again at once.
  if (state_ == sdc::kStatePlanned || state_ == sdc::kStateWeekly || schedule_timer_) {
    if (schedule_timer_ && gTimerManager) gTimerManager->KillTimer(schedule_timer_);
    schedule_timer_ = 0;
    state_ = sdc::kStateNow;
  } else if (state_ == sdc::kStateNone) {
    // Nothing was planned: a later cancel plans again from now on.
    shutdown_time_ = GkClock().WallNow();
  }
  // A re-planning left over from an earlier cancel must not arm the schedule while this shutdown
  // runs.
  if (reschedule_timer_ && gTimerManager) gTimerManager->KillTimer(reschedule_timer_);
  reschedule_timer_ = 0;
  Event event(sdc::kAdmin, "8402");
  event.AddAttribute(sdc::kAttrCause, "8402");
  event.AddAttribute(sdc::kAttrTurnOff, sdc::kTurnOffDelayed);
  // The event has no kAttrSecondsLeft, so Update passes it on without working out a time from
  // shutdown_time_.
  Update(&event);
  return ST_OK;
}

int ShutdownManager::CancelShutdown() {
  Event event(sdc::kCancel, "8403");
  // Tells the observers which kind of shutdown is cancelled, so it must be read before the state
  // changes below.
  event.AddAttribute(sdc::kAttrCause, state_);
  Update(&event);
  if (state_ == sdc::kStateNow) {
    // Has to come first, since Reschedule returns at once in kStateNow.
    state_ = sdc::kStateNone;
    Reschedule();
    return ST_OK;
  }
  // A planned shutdown that has not yet been announced must not be announced
  // after its cancel.
  if (schedule_timer_ && gTimerManager) gTimerManager->KillTimer(schedule_timer_);
  schedule_timer_ = 0;
  if (!gTimerManager) return ST_OK;
  if (reschedule_timer_) gTimerManager->KillTimer(reschedule_timer_);
  Event replan(sdc::kReschedule, "");
  // Planning earlier would find the cancelled entry again. For a start at 22:00 cancelled at 21:50
  // the delay is 600 + 5 = 605 seconds; at 22:00:05 the daily time is past, so DailyEntry moves on
  // to the next day.
  reschedule_timer_ = gTimerManager->SetEventTimer(static_cast<long>(shutdown_time_ - GkClock().WallNow()) + kReplanAfter,
                                                   &replan, this);
  return ST_OK;
}
