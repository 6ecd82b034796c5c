#include "server/shutdown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/utils.h"
#include "server/flexevent.h"
#include "server/flexmgr.h"
#include "server/settings.h"

// Terminator --------------------------------------------------------------------

void SystemTerminator::Exit(int status) { std::exit(status); }

namespace {
SystemTerminator g_system_terminator;
Terminator* g_terminator = nullptr;
}  // namespace

Terminator& GkTerminator() { return g_terminator ? *g_terminator : g_system_terminator; }

void SetGkTerminator(Terminator* terminator) { g_terminator = terminator; }

// Shutdown responder ------------------------------------------------------------------

namespace {

constexpr int kSignallingType = 2022;      // owner item: "Simple" or "Smart"
constexpr int kUpsWarningMinutes = 30;     // owner item: the UPS's low-battery warning, minutes
constexpr int kUpsRunTimeLeft = 80;        // owner item: run time left on battery, seconds
constexpr int kUpsState = 210;             // owner item: the UPS state flags
constexpr unsigned kStateOnBattery = 0x1;
// Attribute of a preparation step: the second delay this sequence may take
// at most (a low battery's, shortened to its share of the warning time).
constexpr int kAttrSecondDelayLimit = 7036;
// Attribute of a preparation step: the moment on the monotonic clock (ms)
// by which the shutdown script must have started.
constexpr int kAttrLatestStart = 7037;
constexpr long kEstablishedClass = 1002;   // communication with the UPS established
constexpr long kCancelClass = 1006;        // the administrative shutdown cancelled
constexpr long kDefaultFirstDelay = 300;
constexpr long kDefaultAdminDelay = 900;
constexpr long kDefaultSecondDelay = 30;
constexpr const char* kDelayKey = "ShutdownDelay";
constexpr const char* kPrepareSection = "PrepareForShutdown";

bool IsNamed(const char* name, const char* wanted) { return name && strcmpi(name, wanted) == 0; }

// Types whose event means the battery may run out soon.
bool IsBatteryType(const char* name) {
  return IsNamed(name, "LowBattery") || IsNamed(name, "CommunicationLostOnBattery");
}

// Types whose shutdown the state of the mains calls for.
bool IsPowerType(const char* name) { return IsBatteryType(name) || IsNamed(name, "LineFail"); }

// Whether an event of `new_type` cancels the waiting action `p` (without
// cancelling it).
bool Supersedes(const FlexEvent* new_type, const PendingEvent* p) {
  std::string classes;
  if (!new_type || p->GetCancelClasses(classes) != ST_OK) return false;
  TokenString tokens(classes.c_str(), ",");
  for (char* t = tokens.NextToken(); t; t = tokens.NextToken()) {
    if (std::atol(t) == new_type->GetClass()) return true;
  }
  return false;
}

// The items a client reads and writes through the schedule.
bool IsScheduleItem(int code) {
  return code == sdc::kAdminDelay || (code >= sdc::kWeeklyDay && code <= sdc::kWeeklyWakeTime) ||
         code == sdc::kDailyWakeTime || code == 8019;
}

}  // namespace

BaseShutdowner::BaseShutdowner(UpdateObj* owner) : Responder(owner) {
  std::string type;
  if (owner) owner->Get(kSignallingType, type);
  if (strcmpi(type.c_str(), "Simple") != 0) {
    scheduler_ = new ShutdownManager(this);
    scheduler_->Register(sdc::kAdmin, this);
    scheduler_->Register(sdc::kCancel, this);
  }
}

BaseShutdowner::~BaseShutdowner() {
  delete scheduler_;
  if (final_timer_ && gTimerManager) gTimerManager->KillTimer(final_timer_);
}

bool BaseShutdowner::WarningSeconds(long* seconds) {
  // An EEPROM setting of the UPS: the last value read stays good while the
  // UPS cannot be asked (its line lost on battery).
  std::string minutes;
  long m;
  if (GetOwner() && GetOwner()->Get(kUpsWarningMinutes, minutes) == ST_OK && ParseWholePart(minutes, &m))
    last_warning_ = m * 60;
  if (last_warning_ < 0) return false;
  *seconds = last_warning_;
  return true;
}

int BaseShutdowner::SecondDelay(long* seconds, std::string* text) {
  return ReadDelaySetting(kPrepareSection, kDelayKey, CFG_SECOND_DELAY, kDefaultSecondDelay, seconds, text);
}

int BaseShutdowner::FirstDelay(const char* type_name, long* seconds, std::string* text) {
  long second = 0;
  return BatteryDelays(type_name, seconds, &second, text, false);
}

int BaseShutdowner::BatteryDelays(const char* type_name, long* first, long* second, std::string* text, bool log,
                                  long* latest) {
  if (latest) *latest = -1;
  bool admin = IsNamed(type_name, "AdminShutdown");
  int status = ReadDelaySetting(type_name ? type_name : "", kDelayKey, admin ? CFG_ADMIN_DELAY : CFG_SHUTDOWN_DELAY,
                                admin ? kDefaultAdminDelay : kDefaultFirstDelay, first, text);
  SecondDelay(second);
  bool own = status == ST_OK || status == ST_DEFAULT_USED;
  bool low_battery = IsNamed(type_name, "LowBattery");
  if (!IsBatteryType(type_name) || (own && !low_battery)) return status;
  // When the UPS warns of a low battery, its warning time is what is left
  // of the battery. The shutdown script must start with at least half of
  // that still left, so that the host has the time to go down before the
  // UPS drops the load: the delays of a low battery end by then, and a line
  // lost on battery without a delay of its own waits no longer either. When
  // the warning time is unknown, such a shutdown waits no first delay.
  long warning = 0;
  long first_limit = 0, second_limit = *second;
  if (WarningSeconds(&warning)) {
    // Each of the two timers may fire up to a second after its time.
    long budget = std::max(0L, warning / 2 - 2);
    if (latest) *latest = warning / 2;
    if (*second > budget && low_battery) second_limit = budget;
    first_limit = budget > second_limit ? budget - second_limit : 0;
  } else if (own) {
    return status;  // nothing to measure a delay of its own against
  }
  if (log && (own || second_limit < *second) && (*first > first_limit || second_limit < *second)) {
    char msg[320];
    std::snprintf(msg, sizeof msg,
                  "%s: the shutdown delays of %ld and %ld seconds would run past half of the UPS's low-battery "
                  "warning time of %ld seconds; shortened to %ld and %ld seconds",
                  type_name, *first, *second, warning, std::min(*first, first_limit), second_limit);
    LogError(msg, __FILE__, __LINE__, false);
  }
  if (*first > first_limit) {
    *first = first_limit;
    if (text) *text = std::to_string(first_limit);
  }
  *second = second_limit;
  return status;
}

int BaseShutdowner::Respond(FlexEvent* type, Event* event) {
  if (!event) return ST_OK;
  int code = event->GetCode();
  if (code == sdc::kFinal || code == sdc::kPrepare) return ST_NO_NODE;
  // Read while it can be: the line may be lost by the time it is needed.
  long warning;
  WarningSeconds(&warning);
  // What this event supersedes, seen before it goes.
  struct Gone {
    int timer;
    FlexEvent* type;
    long left;
  };
  std::vector<Gone> gone;
  for (Node* n = Pending().Head(); n; n = n->next) {
    auto* p = static_cast<PendingEvent*>(n->element);
    if (Supersedes(type, p)) gone.push_back({p->GetTimerId(), p->GetEventType(), p->GetSecondsLeft()});
  }
  long left = LONG_MAX;
  CancelPending(type, &left);
  FlexEvent* restore = nullptr;
  long restore_left = LONG_MAX;
  FlexEvent* replaced = nullptr;
  long replaced_left = LONG_MAX;
  for (const Gone& g : gone) {
    auto it = replaced_power_.find(g.timer);
    if (it != replaced_power_.end()) {
      if (g.left < restore_left) restore = it->second, restore_left = g.left;
      replaced_power_.erase(it);
    }
    if (g.type && IsPowerType(g.type->GetName()) && g.left < replaced_left) replaced = g.type, replaced_left = g.left;
  }
  if (!type || !type->DoesShutdown()) {
    // The UPS answers again after it was lost on battery: while it is still
    // on battery, the shutdown that the loss replaced waits again, with no
    // more time than the loss had left.
    if (restore && type && type->GetClass() == kEstablishedClass && OnBattery()) Arm(restore, *event, restore_left);
    return ST_OK;
  }
  int status = ST_OK;
  int id = Arm(type, *event, left, &status);
  // A line lost on battery replaces the shutdown the mains called for;
  // should the UPS answer again, that one comes back.
  if (id && replaced && IsNamed(type->GetName(), "CommunicationLostOnBattery")) replaced_power_[id] = replaced;
  return status;
}

bool BaseShutdowner::OnBattery() {
  std::string flags;
  if (!GetOwner() || GetOwner()->Get(kUpsState, flags) != ST_OK) return false;
  long bits = 0;
  return ParseWholeNumber(flags, 0, LONG_MAX, &bits) && (static_cast<unsigned long>(bits) & kStateOnBattery) != 0;
}

int BaseShutdowner::Arm(FlexEvent* type, const Event& event, long left, int* status) {
  Event copy(event);
  copy.SetCode(sdc::kPrepare);
  copy.SetValue("8406");
  copy.SetAttribute(sdc::kAttrCause, type->GetName());
  if (!copy.GetAttribute(sdc::kAttrTurnOff)) {
    copy.AddAttribute(sdc::kAttrTurnOff, IsPowerType(type->GetName()) ? sdc::kTurnOffOnBattery : sdc::kTurnOffDelayed);
  }
  long delay = 0, second = 0, configured_second = 0, latest = -1;
  int st = BatteryDelays(type->GetName(), &delay, &second, nullptr, true, &latest);
  if (status) *status = st;
  SecondDelay(&configured_second);
  if (second < configured_second) copy.SetAttribute(kAttrSecondDelayLimit, static_cast<int>(second));
  if (latest >= 0) {
    copy.SetAttribute(kAttrLatestStart, std::to_string(GkClock().MonotonicMs() + latest * 1000LL).c_str());
  }
  // A scheduled shutdown announced inside its lead window starts its
  // preparation at the planned moment, not a whole lead later.
  long seconds_left;
  if (event.GetCode() == sdc::kAdmin && event.GetAttribute(sdc::kAttrSecondsLeft) &&
      ParseDelayText(event.GetAttribute(sdc::kAttrSecondsLeft), &seconds_left) && seconds_left < delay) {
    delay = seconds_left;
  }
  // An event that replaces a waiting shutdown never puts it off.
  if (left < delay) delay = left > 0 ? left : 0;
  copy.SetAttribute(sdc::kAttrFirstDelay, std::to_string(delay).c_str());
  int id = gTimerManager ? gTimerManager->SetEventTimer(delay, &copy, this) : 0;
  if (id) AddPending(id, type);
  return id;
}

int BaseShutdowner::Update(Event* event) {
  if (!event) return ST_OK;
  int code = event->GetCode();
  if (code == sdc::kPrepare) {
    PrepareStep(event);
  } else if ((code == sdc::kFinal || code == sdc::kFinalAlt) && atoi(event->GetValue() ? event->GetValue() : "") ==
                                                                       sdc::kFinalValue) {
    FinalStep(event);
  } else if ((code == sdc::kAdmin || code == sdc::kCancel) && GetOwner()) {
    GetOwner()->Update(event);
  }
  return ST_OK;
}

void BaseShutdowner::PrepareStep(Event* event) {
  const char* timer = event->GetAttribute(IC_TIMER_ID);
  if (timer) {
    RemovePending(atoi(timer));
    replaced_power_.erase(atoi(timer));
  }
  // Once the second delay runs, the shutdown is under way: a second
  // preparation would only announce it twice.
  if (final_timer_) return;
  long second = 0, limit = 0;
  SecondDelay(&second);
  const char* limit_text = event->GetAttribute(kAttrSecondDelayLimit);
  if (limit_text && ParseDelayText(limit_text, &limit) && limit < second) second = limit;
  event->RemoveAttribute(kAttrSecondDelayLimit);
  if (const char* latest_text = event->GetAttribute(kAttrLatestStart)) {
    // A first delay that ended late (the loop was held up) is made up from
    // the second one, so that the script still starts in time; the final
    // timer may fire a second after its time.
    long long room_ms = std::strtoll(latest_text, nullptr, 10) - GkClock().MonotonicMs();
    long room = static_cast<long>(room_ms / 1000) - 1;
    if (room < second) second = std::max(0L, room);
  }
  event->RemoveAttribute(kAttrLatestStart);
  event->SetAttribute(sdc::kAttrSecondsLeft, static_cast<int>(second));
  // Armed first, so that whoever reads the seconds to shutdown while the
  // preparation is announced sees the second delay.
  Event final_step(*event);
  final_step.SetCode(sdc::kFinal);
  final_step.SetValue("8405");
  final_timer_ = gTimerManager ? gTimerManager->SetEventTimer(second, &final_step, this) : 0;
  if (GetOwner()) GetOwner()->Update(event);
}

void BaseShutdowner::FinalStep(Event* event) {
  final_timer_ = 0;
  if (GetOwner()) GetOwner()->Update(event);
  BeforeFinalShutdown(event);
  FinalShutdown(event);
  if (!ending_) ShutdownSystem();
}

void BaseShutdowner::BeforeFinalShutdown(Event* event) {
  if (final_notice_hook_) final_notice_hook_(event);
}

void BaseShutdowner::FinalShutdown(Event* event) {
  int item = sdc::kTurnOffOnBattery;
  const char* text = "";
  if (const char* kind = event->GetAttribute(sdc::kAttrTurnOff)) {
    int k = atoi(kind);
    if (k == sdc::kTurnOffDelayed) {
      item = k;
    } else if (k == sdc::kTurnOffSleep) {
      item = k;
      const char* wake = event->GetAttribute(sdc::kAttrWakeup);
      text = wake ? wake : "";
    }
  }
  int status = GetOwner() ? GetOwner()->Set(item, text) : ST_NO_VALUE;
  if (status != ST_OK) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "The UPS could not be told to turn off (item %d, status %d)", item, status);
    LogError(msg, __FILE__, __LINE__, false);
  }
}

int BaseShutdowner::GetSecondsToShutdown(std::string& value) {
  bool have = false;
  long best = 0;
  std::string run_time;
  int status = GetOwner() ? GetOwner()->Get(kUpsRunTimeLeft, run_time) : ST_NO_VALUE;
  long v;
  if (status == ST_OK && ParseWholePart(run_time, &v)) {
    best = v;
    have = true;
  }
  auto consider = [&](int timer_id) {
    if (!gTimerManager || !gTimerManager->FindTimer(timer_id)) return;
    long left = gTimerManager->GetSecondsToExpiry(timer_id);
    if (!have || left < best) best = left;
    have = true;
  };
  for (Node* n = Pending().Head(); n; n = n->next) consider(static_cast<PendingEvent*>(n->element)->GetTimerId());
  if (final_timer_) consider(final_timer_);
  if (!have) return status != ST_OK ? status : ST_NO_VALUE;
  value = std::to_string(best);
  return ST_OK;
}

int BaseShutdowner::Get(int code, std::string& value) {
  if (IsScheduleItem(code)) return scheduler_ ? scheduler_->Get(code, value) : ST_OK;
  switch (code) {
    case sdc::kSecondDelay: {
      long s;
      return SecondDelay(&s, &value);
    }
    case sdc::kLowBatteryWarning: {
      // Answered here even by a UPS without the setting: 5 would say that
      // nothing answers the code.
      int status = GetOwner() ? GetOwner()->Get(kUpsWarningMinutes, value) : ST_OK;
      return status == ST_NO_NODE ? ST_NO_VALUE : status;
    }
    case sdc::kSecondsToShutdown:
      return GetSecondsToShutdown(value);
    case sdc::kFinal:
    case sdc::kReschedule:
      return ST_OK;  // requests, with nothing to read
    default:
      return ST_NO_NODE;
  }
}

int BaseShutdowner::Set(int code, const char* value) {
  // A cancel answers success only when it removes the shutdown that waits:
  // nothing stops the second delay, nothing but the power's return stops a
  // shutdown the mains called for, and a cancel with nothing to cancel
  // cancels nothing. Refused, it announces nothing either.
  if (code == sdc::kFinal && value && std::string(value) == "8403" && !CanCancel()) return ST_CANNOT_CANCEL;
  if (IsScheduleItem(code) || code == sdc::kFinal || code == sdc::kReschedule) {
    return scheduler_ ? scheduler_->Set(code, value) : ST_OK;
  }
  switch (code) {
    case sdc::kLowBatteryWarning: {
      long minutes, second = 0;
      if (!value || !ParseDelayText(value, &minutes)) return ST_INVALID;
      SecondDelay(&second);
      if (minutes * 60 < second) return ST_INVALID;
      // The UPS's own spelling of the minutes ("05") is one of its list:
      // only the blanks around it go.
      return GetOwner() ? GetOwner()->Set(kUpsWarningMinutes, TrimBlanks(value).c_str()) : ST_OK;
    }
    case sdc::kSecondDelay:
    case sdc::kSecondsToShutdown:
      return ST_OK;  // read only
    default:
      return ST_NO_NODE;
  }
}

bool BaseShutdowner::CanCancel() {
  if (final_timer_ || !scheduler_) return false;
  // Every waiting shutdown must be one that the cancel's own event type
  // cancels: the administrative one.
  FlexEvent* cancel = Manager() ? Manager()->FindEventByClass(kCancelClass) : nullptr;
  bool announced = false;
  for (Node* n = Pending().Head(); n; n = n->next) {
    auto* p = static_cast<PendingEvent*>(n->element);
    const char* name = p->GetEventType() ? p->GetEventType()->GetName() : "";
    if (!(cancel ? Supersedes(cancel, p) : IsNamed(name, "AdminShutdown"))) return false;
    announced = true;
  }
  if (announced) return true;
  // Nothing announced yet: a planned shutdown is what a cancel removes.
  int state = scheduler_->GetState();
  return state == sdc::kStatePlanned || state == sdc::kStateWeekly || state == sdc::kStateNow ||
         scheduler_->GetScheduleTimer() != 0;
}

int BaseShutdowner::GetEventItem(const char* section, int code, std::string& value) {
  if (code != sdc::kEventDelay) return ST_OK;
  long s;
  FirstDelay(section, &s, &value);
  return ST_OK;
}

int BaseShutdowner::SetEventItem(const char* section, int code, const char* value) {
  if (code != sdc::kEventDelay || !section) return ST_OK;
  long seconds, warning;
  std::string stored;
  // Stored as it reads back: " 30" is written "30".
  if (!value || !StoredDelay(value, &stored) || !ParseDelayText(stored, &seconds)) return ST_INVALID;
  // The second delay must end before the UPS's low-battery warning time.
  if (IsNamed(section, kPrepareSection) && WarningSeconds(&warning) && warning < seconds) return ST_INVALID;
  ConfigManager* config = GkConfig();
  return config ? config->SetValue(section, kDelayKey, stored.c_str()) : ST_INI_IO;
}

// Shutdowner ----------------------------------------------------------------------------

void Shutdowner::ShutdownSystem() {
  std::fputs("WRONG SHUTDOWN METHOD CALLED FOR UNIX\n", stdout);
  std::fflush(stdout);
  RunShutdownScript(1);
}

void Shutdowner::FinalShutdown(Event* event) {
  BaseShutdowner::FinalShutdown(event);
  std::string type;
  ConfigGet(CFG_LOW_BATTERY_TYPE, type);
  bool quick = IsNamed(event->GetAttribute(sdc::kAttrCause), "LowBattery") && strcmpi(type.c_str(), "QUICK") == 0;
  RunShutdownScript(quick ? 0 : 1);
}

void Shutdowner::RunShutdownScript(int normal) {
  LaunchRequest request;
  request.permission = RUN_AS_SELF;
  request.argv.push_back(kShutdownScript);
  if (!normal) request.argv.push_back("QUICK");
  int status = GkLauncher().Run(request);
  if (status < 0 || status == kLaunchFailedStatus) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "The shutdown script %s could not be run (status %d)", kShutdownScript, status);
    LogError(msg, __FILE__, __LINE__, false);
  }
  // The marker tells the next start that the host was shut down. Never
  // through a symbolic link someone left in its place.
  int fd = ::open(kShutdownMarker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogError("Cannot create the shutdown marker ./.wardd.nexit", __FILE__, __LINE__, true);
  } else {
    ::futimens(fd, nullptr);
    ::close(fd);
  }
  ending_ = true;
  GkTerminator().Exit(1);
}
