#include "ups/sensorenv.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "common/cdefine.h"
#include "common/clock.h"

namespace upsenv {

namespace {
std::function<void(int)>& PauseHook() {
  static std::function<void(int)> hook;
  return hook;
}
}  // namespace

int CfgGet(int, std::string& out) {
  out = "NoDefault";
  return ST_NOT_IN_TABLE;
}

int CfgGetValue(const std::string&, const char*, std::string& out) {
  out = "NoDefault";
  return ST_NO_SECTION;
}

int CfgSet(int, const std::string&) { return ST_NOT_IN_TABLE; }

int CfgSetValue(const std::string&, const char*, const std::string&) { return ST_INI_IO; }

int CfgTableDefault(const std::string&, const char*, std::string& out) {
  out.clear();
  return ST_NO_VALUE;
}

bool SameWord(const std::string& a, const char* b) { return b && ::strcasecmp(a.c_str(), b) == 0; }

bool BeginsWithY(const std::string& text) { return !text.empty() && (text[0] == 'Y' || text[0] == 'y'); }

int ArmTimer(int, Event*, UpdateObj*) { return 0; }

int ArmTimerAt(time_t, Event*, UpdateObj*) { return 0; }

void KillTimer(int& id) { id = 0; }

time_t NextDailyTime(const std::string&, int) { return 0; }
time_t NextWeeklyTime(const std::string&, const std::string&) { return 0; }
time_t NextMonthlyTime(const std::string&, const std::string&) { return 0; }
time_t TodayAt(const std::string&) { return 0; }
int WeekdayOf(const std::string&) { return -1; }

time_t Now() { return GkClock().WallNow(); }

int TodayWeekday() {
  time_t now = Now();
  struct tm tm;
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
