/*
 * Wraps the process-wide configuration, timer manager and clock in plain functions, so that the
 * UPS objects need not test whether those exist. Checked reads fetch the stored text, test it and
 * fall back to the item table's default, with a log line if wanted. Schedule functions parse their
 * texts first and answer 0 when one is unreadable, so a caller must test for 0 before arming a
 * timer. The pause hook is the one piece of state kept here.
 */
#include "ups/sensorenv.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/cdefine.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/utils.h"

namespace upsenv {

namespace {
// A static inside the function is built on first use, so the hook exists whatever the order of
// start-up. The reference lets SetPauseHook replace it in place.
std::function<void(int)>& PauseHook() {
  static std::function<void(int)> hook;
  return hook;
}
}  // namespace

int CfgGet(CfgCode code, std::string& out) { return ConfigGet(code, out); }

int CfgGetValue(const std::string& section, const char* key, std::string& out) {
  if (!GkConfig()) {
    out = kNoDefault;
    return ST_CONFIG_MISSING;
  }
  return GkConfig()->GetValue(section.c_str(), key, out);
}

int CfgSet(CfgCode code, const std::string& value) { return ConfigSet(code, value.c_str()); }

namespace {

// The table's default of item `code`; logs, with `log`, that `bad` was not
// taken.
std::string DefaultInstead(CfgCode code, const std::string& bad, bool log) {
  // The found row belongs to this function and goes when it returns, so the default is copied into
  // a string first.
  std::unique_ptr<ItemCode> item = GkConfig() ? GkConfig()->FindItemByCode(code) : nullptr;
  std::string def = item && item->GetDefault() ? item->GetDefault() : "";
  if (log) {
    // The cut to 64 characters keeps a damaged setting from flooding the log.
    std::string line = "Invalid value \"" + bad.substr(0, 64) + "\" for [" +
                       (item && item->GetSection() ? item->GetSection() : "?") + "] " +
                       (item && item->GetKey() ? item->GetKey() : "?") + "; the default \"" + def + "\" is used";
    LogError(line.c_str(), "sensorenv", __LINE__, false);
  }
  return def;
}

}  // namespace

std::string CfgChoice(CfgCode code, std::initializer_list<const char*> choices, bool log) {
  std::string value;
  // A value that already is the table default is taken without comparing it with the choices.
  if (CfgGet(code, value) == ST_DEFAULT_USED || IsOneOf(value, choices)) return value;
  return DefaultInstead(code, value, log);
}

namespace {

// Item `code` as a number `parse` takes within [min, max], else its default.
template <class T>
T CfgNumber(CfgCode code, T min, T max, bool log, bool (*parse)(const std::string&, T, T, T*)) {
  std::string value;
  T n = 0;
  int st = CfgGet(code, value);
  // The text is tried whatever the status was. With limits 1 to 10, a stored "50" fails, the
  // default "5" is fetched and 5 is returned; a default that fails too gives the lower limit, 1.
  if (parse(value, min, max, &n)) return n;
  std::string def = st == ST_DEFAULT_USED ? value : DefaultInstead(code, value, log);
  return parse(def, min, max, &n) ? n : min;
}

}  // namespace

long CfgWhole(CfgCode code, long min, long max, bool log) { return CfgNumber(code, min, max, log, ParseWholeNumber); }

double CfgDecimal(CfgCode code, double min, double max, bool log) {
  return CfgNumber(code, min, max, log, ParseDecimalNumber);
}

int CfgSetValue(const std::string& section, const char* key, const std::string& value) {
  if (!GkConfig()) return ST_INI_IO;
  return GkConfig()->SetValue(section.c_str(), key, value.c_str());
}

int CfgTableDefault(const std::string& section, const char* key, std::string& out) {
  out.clear();
  std::unique_ptr<ItemCode> row;
  if (GkConfig()) row = GkConfig()->FindItemByName(section.c_str(), key);
  if (!row || !row->GetDefault()) return ST_NO_VALUE;
  out = row->GetDefault();
  return ST_OK;
}

bool IsOneOf(const std::string& text, std::initializer_list<const char*> choices) {
  for (const char* c : choices)
    if (SameWord(text, c)) return true;
  return false;
}

// A null word equals nothing, and the test keeps it from reaching strcmpi.
bool SameWord(const std::string& a, const char* b) { return b && strcmpi(a.c_str(), b) == 0; }

bool BeginsWithY(const std::string& text) { return !text.empty() && (text[0] == 'Y' || text[0] == 'y'); }

int ArmTimer(int seconds, Event* event, UpdateObj* target) {
  return gTimerManager ? gTimerManager->SetEventTimer(seconds, event, target) : 0;
}

int ArmTimerAt(time_t when, Event* event, UpdateObj* target) {
  if (!gTimerManager) return 0;
  DateTimeObj at(when);
  return gTimerManager->SetEventTimerAt(&at, event, target);
}

void KillTimer(int& id) {
  // The id is cleared even without a timer manager, so calling this twice, or on a timer never
  // armed, does nothing.
  if (id && gTimerManager) gTimerManager->KillTimer(id);
  id = 0;
}

namespace {
// The moment a calendar function answered, 0 for none.
time_t Moment(DateTimeObj* when) {
  // Takes ownership of the answer, so it is freed on both paths.
  std::unique_ptr<DateTimeObj> owned(when);
  return owned && owned->GetStatus() == ST_OK ? owned->ToTime() : 0;
}
}  // namespace

time_t NextDailyTime(const std::string& time_of_day, int lead) {
  TimeObj t(time_of_day.c_str());
  if (t.GetStatus() != ST_OK) return 0;
  return Moment(TimerManager::NextDailyTime(&t, lead));
}

time_t NextWeeklyTime(const std::string& weekday, const std::string& time_of_day) {
  TimeObj t(time_of_day.c_str());
  WeekObj w(weekday.c_str());
  if (t.GetStatus() != ST_OK || w.GetStatus() != ST_OK) return 0;
  return Moment(TimerManager::NextWeeklyTime(&w, &t));
}

time_t NextMonthlyTime(const std::string& weekday, const std::string& time_of_day) {
  TimeObj t(time_of_day.c_str());
  WeekObj w(weekday.c_str());
  if (t.GetStatus() != ST_OK || w.GetStatus() != ST_OK) return 0;
  return Moment(TimerManager::NextMonthlyTime(&w, &t));
}

time_t TodayAt(const std::string& time_of_day) {
  TimeObj t(time_of_day.c_str());
  if (t.GetStatus() != ST_OK) return 0;
  // Starts from the present moment to keep today's date, then overwrites just the time of day.
  DateTimeObj today(Now());
  today.GetTime()->SetHour(t.GetHour());
  today.GetTime()->SetMinute(t.GetMinute());
  today.GetTime()->SetSecond(t.GetSecond());
  return today.ToTime();
}

int WeekdayOf(const std::string& weekday) {
  WeekObj w(weekday.c_str());
  return w.GetStatus() == ST_OK ? w.GetDay() : -1;
}

time_t Now() { return GkClock().WallNow(); }

int TodayWeekday() {
  time_t now = Now();
  struct tm tm;
  // The _r form fills the caller's structure instead of a buffer shared by the whole process.
  localtime_r(&now, &tm);
  return tm.tm_wday;
}

int TodayMonthDay() {
  time_t now = Now();
  struct tm tm;
  localtime_r(&now, &tm);
  return tm.tm_mday;
}

std::string TodayText() {
  time_t now = Now();
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%m/%d/%y", &tm);
  return buf;
}

// A signal can end sleep early; it then answers the seconds left, and the loop sleeps on until
// none remain. An installed hook replaces the sleep entirely and gets the number as passed.
void Pause(int seconds) {
  if (PauseHook()) {
    PauseHook()(seconds);
    return;
  }
  while (seconds > 0) seconds = static_cast<int>(::sleep(static_cast<unsigned>(seconds)));
}

void SetPauseHook(std::function<void(int)> hook) { PauseHook() = std::move(hook); }

void ExitProcess(int status) { std::exit(status); }

}  // namespace upsenv
