#include "server/shutdown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/utils.h"
#include "server/flexevent.h"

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
  std::string minutes;
  if (!GetOwner() || GetOwner()->Get(kUpsWarningMinutes, minutes) != ST_OK) return false;
  long m;
  if (!ParseWholePart(minutes, &m)) return false;
  *seconds = m * 60;
  return true;
}

int BaseShutdowner::SecondDelay(long* seconds, std::string* text) {
  return ReadDelaySetting(kPrepareSection, kDelayKey, CFG_SECOND_DELAY, kDefaultSecondDelay, seconds, text);
}

int BaseShutdowner::FirstDelay(const char* type_name, long* seconds, std::string* text) {
  bool admin = IsNamed(type_name, "AdminShutdown");
  int status = ReadDelaySetting(type_name ? type_name : "", kDelayKey, admin ? CFG_ADMIN_DELAY : CFG_SHUTDOWN_DELAY,
                                admin ? kDefaultAdminDelay : kDefaultFirstDelay, seconds, text);
  bool own = status == ST_OK || status == ST_DEFAULT_USED;
  if (!own && IsBatteryType(type_name)) {
    // Without a delay of its own, a low battery must leave the host time to
    // go down before the UPS drops the load: the first delay ends at the
    // latest the second delay before the UPS's warning time runs out, at
    // once when that time is unknown.
    long warning = 0, second = 0;
    long cap = 0;
    if (WarningSeconds(&warning)) {
      SecondDelay(&second);
      cap = warning > second ? warning - second : 0;
    }
    if (*seconds > cap) {
      *seconds = cap;
      if (text) *text = std::to_string(cap);
    }
  }
  return status;
}

int BaseShutdowner::Respond(FlexEvent* type, Event* event) {
  if (!event) return ST_OK;
  int code = event->GetCode();
  if (code == sdc::kFinal || code == sdc::kPrepare) return ST_NO_NODE;
  long left = LONG_MAX;
  CancelPending(type, &left);
  if (!type || !type->DoesShutdown()) return ST_OK;

  Event copy(*event);
  copy.SetCode(sdc::kPrepare);
  copy.SetValue("8406");
  copy.SetAttribute(sdc::kAttrCause, type->GetName());
  if (!copy.GetAttribute(sdc::kAttrTurnOff)) {
    copy.AddAttribute(sdc::kAttrTurnOff, IsBatteryType(type->GetName()) || IsNamed(type->GetName(), "LineFail")
                                             ? sdc::kTurnOffOnBattery
                                             : sdc::kTurnOffDelayed);
  }
  long delay = 0;
  int status = FirstDelay(type->GetName(), &delay);
  // A scheduled shutdown announced inside its lead window starts its
  // preparation at the planned moment, not a whole lead later.
  long seconds_left;
  if (code == sdc::kAdmin && event->GetAttribute(sdc::kAttrSecondsLeft) &&
      ParseDelayText(event->GetAttribute(sdc::kAttrSecondsLeft), &seconds_left) &&
      seconds_left < delay) {
    delay = seconds_left;
  }
  // An event that replaces a waiting shutdown never puts it off.
  if (left < delay) delay = left > 0 ? left : 0;
  copy.SetAttribute(sdc::kAttrFirstDelay, std::to_string(delay).c_str());
  int id = gTimerManager ? gTimerManager->SetEventTimer(delay, &copy, this) : 0;
  if (id) AddPending(id, type);
  return status;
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
  if (timer) RemovePending(atoi(timer));
  // Once the second delay runs, the shutdown is under way: a second
  // preparation would only announce it twice.
  if (final_timer_) return;
  long second = 0;
  SecondDelay(&second);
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
    case sdc::kLowBatteryWarning:
      return GetOwner() ? GetOwner()->Get(kUpsWarningMinutes, value) : ST_OK;
    case sdc::kSecondsToShutdown:
      return GetSecondsToShutdown(value);
    default:
      return ST_OK;
  }
}

int BaseShutdowner::Set(int code, const char* value) {
  // Nothing stops the second delay, and without a schedule nothing cancels
  // a waiting shutdown: a cancel then must not be taken for one.
  if (code == sdc::kFinal && value && std::string(value) == "8403" &&
      (final_timer_ || (!scheduler_ && PendingCount() > 0))) {
    return ST_CANNOT_CANCEL;
  }
  if (IsScheduleItem(code) || code == sdc::kFinal || code == sdc::kReschedule) {
    return scheduler_ ? scheduler_->Set(code, value) : ST_OK;
  }
  switch (code) {
    case sdc::kLowBatteryWarning: {
      long minutes, second = 0;
      if (!value || !ParseDelayText(value, &minutes)) return ST_INVALID;
      SecondDelay(&second);
      if (minutes * 60 < second) return ST_INVALID;
      return GetOwner() ? GetOwner()->Set(kUpsWarningMinutes, value) : ST_OK;
    }
    default:
      return ST_OK;
  }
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
  if (!value || !ParseDelayText(value, &seconds)) return ST_INVALID;
  // The second delay must end before the UPS's low-battery warning time.
  if (IsNamed(section, kPrepareSection) && WarningSeconds(&warning) && warning < seconds) return ST_INVALID;
  ConfigManager* config = GkConfig();
  return config ? config->SetValue(section, kDelayKey, value) : ST_INI_IO;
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
