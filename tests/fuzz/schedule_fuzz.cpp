// Calendar values and the shutdown schedule: entry texts, times of day and
// weekdays as the configuration holds them, planned by the scheduler on a
// fake clock in a zone with daylight saving, changed by clients, and the
// clock moved on.
//
// Input: the ini file's text, then a line "%%" and a script:
//   first line  ZONE|WALL      the zone (a digit picking one of kZones) and
//                              the wall clock (seconds since the epoch)
//   e KIND|TEXT                one schedule entry read on its own
//   t TEXT                     a time of day; w TEXT a weekday
//   s CODE|VALUE  g CODE       a client's Set or Get through the scheduler
//   a SECONDS                  the clocks move on; due timers fire
//   p                          the schedule planned again
//   n / c                      shutdown now / cancel
//
// Properties, besides the sanitizers:
// - an entry answers one of its documented statuses, and leaves one
//   error-log line exactly when it is refused for a reason other than
//   having passed;
// - an entry read whole lies ahead (not in the past), ends no earlier than
//   it starts, and is what it says: a Daily entry starts on its weekday at
//   its time within a week, a Monthly one on the first such weekday of a
//   month within about five weeks, a Specific one on its own date and time;
// - what the scheduler plans starts no earlier than now and has its
//   announcement armed no later than that; an announcement that fires
//   carries what is left of the lead;
// - a schedule item a client's Set accepted is a day, a time or a delay the
//   schedule can use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/config.h"
#include "common/event.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/timeutil.h"
#include "common/utils.h"
#include "server/schedule.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/runtime.h"

namespace {

using gkfuzz::Shown;

constexpr size_t kMaxFile = 2048;
constexpr int kMaxOps = 16;
constexpr long kHour = 3600, kDay = 86400;

// Zones with and without daylight saving, whole and odd offsets, changes
// at midnight and at negative local times.
constexpr const char* kZones[] = {
    "UTC0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "EST5EDT,M3.2.0,M11.1.0",
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
    "<+0545>-5:45",
    "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
    "<+13>-13<+14>,M9.5.0/0,M4.1.0/0",
};

std::string Moment(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

bool ValidDate(const DateObj* d) {
  DateObj check(d->GetMonth(), d->GetDay(), d->GetYear() + 1900);
  return d->GetStatus() == ST_OK && check.GetStatus() == ST_OK;
}

bool ValidTime(const TimeObj* t) {
  TimeObj check(t->GetHour(), t->GetMinute(), t->GetSecond());
  return t->GetStatus() == ST_OK && check.GetStatus() == ST_OK;
}

// The weekday and the time of a Daily or Monthly field pair, as the entry
// should read them; false when either is no such value.
bool WeekField(const std::string& day, const std::string& time, int* weekday, int hms[3]) {
  WeekObj w(TrimBlanks(day).c_str());
  if (w.GetStatus() != ST_OK) return false;
  *weekday = w.GetDay();
  std::string t = TrimBlanks(time);
  int n = std::sscanf(t.c_str(), "%d:%d:%d", &hms[0], &hms[1], &hms[2]);
  if (n < 3) hms[2] = 0;
  return n >= 2;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  TokenString tokens(text.c_str(), ",");
  while (char* t = tokens.NextToken()) out.emplace_back(t);
  return out;
}

void CheckEntry(const std::string& kind, const std::string& text) {
  TAttribute pair(kind.c_str(), text.c_str());
  int lines = gkfuzz::Errors().Lines();
  ShutdownEvent entry(&pair);
  int st = entry.GetStatus();
  std::string what = "entry " + Shown(kind) + "=" + Shown(text) + " (status " + std::to_string(st) + ", now " +
                     Moment(GkClock().WallNow()) + ")";
  FUZZ_CHECK(st == ST_OK || st == ST_BAD_FORM || st == ST_BAD_CALENDAR || st == ST_PASSED || st == ST_UNKNOWN_KIND,
             what + ": no such status");
  int logged = gkfuzz::Errors().Lines() - lines;
  FUZZ_CHECK(logged == (st == ST_OK || st == ST_PASSED ? 0 : 1),
             what + ": " + std::to_string(logged) + " error-log lines");
  if (st != ST_OK) {
    if (st != ST_PASSED) FUZZ_CHECK(!entry.GetStart() && !entry.GetEnd(), what + ": a refused entry has a time");
    return;
  }
  FUZZ_CHECK(entry.GetStart() && entry.GetEnd(), what + ": no start or end");
  FUZZ_CHECK(ValidDate(entry.GetStartDate()) && ValidTime(entry.GetStartTime()) && ValidDate(entry.GetEndDate()) &&
                 ValidTime(entry.GetEndTime()),
             what + ": a field out of range");
  time_t now = GkClock().WallNow();
  time_t start = entry.GetStart()->ToTime(), end = entry.GetEnd()->ToTime();
  what += ": start " + Moment(start) + ", end " + Moment(end);
  // A local time inside a daylight-saving change may be an hour off.
  FUZZ_CHECK(start >= now - kHour, what + ": starts in the past");
  FUZZ_CHECK(!entry.GetEnd()->IsEarlier(entry.GetStart()), what + ": ends before it starts");

  std::vector<std::string> f = Split(text);
  if (entry.GetKind() == ShutdownEvent::kSpecific) return;
  int sday = 0, stime[3] = {0, 0, 0};
  if (f.size() < 4 || !WeekField(f[0], f[1], &sday, stime)) return;
  const DateObj* d = entry.GetStartDate();
  const TimeObj* t = entry.GetStartTime();
  FUZZ_CHECK(d->GetWeekday() == sday && t->GetHour() == stime[0] && t->GetMinute() == stime[1] &&
                 t->GetSecond() == stime[2],
             what + ": not the weekday and time asked for");
  if (entry.GetKind() == ShutdownEvent::kDaily) {
    FUZZ_CHECK(start <= now + 7 * kDay + kHour, what + ": more than a week ahead");
    FUZZ_CHECK(end <= start + 7 * kDay + kHour, what + ": ends more than a week after it starts");
  } else {
    FUZZ_CHECK(d->GetDay() <= 7, what + ": not the first such weekday of its month");
    FUZZ_CHECK(start <= now + 36 * kDay + kHour, what + ": more than five weeks ahead");
    FUZZ_CHECK(end <= start + 36 * kDay + kHour, what + ": ends more than five weeks after it starts");
  }
}

// What a schedule item must hold once a client's Set was accepted.
bool Usable(int code, const std::string& value) {
  std::string out;
  long seconds;
  switch (code) {
    case sdc::kWeeklyDay:
    case sdc::kWeeklyWakeDay:
      return WeekObj(TrimBlanks(value).c_str()).GetStatus() == ST_OK;
    case sdc::kWeeklyTime:
    case sdc::kWeeklyWakeTime:
    case sdc::kDailyTime:
    case sdc::kDailyWakeTime:
      return UtilTime12to24(value.c_str(), out) == ST_OK;
    case sdc::kAdminDelay:
      return ParseDelayText(value, &seconds);
    default:
      return true;
  }
}

class Run {
 public:
  Run(gktest::FakeClock& clock, const std::string& ini_path)
      : clock_(clock), config_(ini_path.c_str()), rt_(clock) {
    manager_ = std::make_unique<ShutdownManager>(&owner_);
    manager_->Register(sdc::kAdmin, &owner_);
    manager_->Register(sdc::kCancel, &owner_);
    CheckPlan("at start");
  }

  void Op(const std::string& line) {
    if (line.empty()) return;
    std::string rest = line.size() > 2 ? line.substr(2) : std::string();
    auto f = gkfuzz::Fields(rest, 2);
    switch (line[0]) {
      case 'e':
        CheckEntry(f[0], f[1]);
        return;
      case 't': {
        std::string out;
        TimeObj t(f[0].c_str());
        if (UtilTime12to24(f[0].c_str(), out) == ST_OK) {
          TimeObj again(out.c_str());
          FUZZ_CHECK(t.GetStatus() == ST_OK && ValidTime(&t) && again.GetStatus() == ST_OK &&
                         again.GetHour() == t.GetHour() && again.GetMinute() == t.GetMinute(),
                     "the time " + Shown(f[0]) + " reads as " + Shown(out) + " differently");
        } else {
          FUZZ_CHECK(t.GetStatus() == ST_BAD_CALENDAR, "the time " + Shown(f[0]) + " is taken but not converted");
        }
        return;
      }
      case 'w': {
        WeekObj w(f[0].c_str());
        FUZZ_CHECK(w.GetDay() >= 0 && w.GetDay() <= 6, "weekday " + std::to_string(w.GetDay()));
        return;
      }
      case 's': {
        int code = std::atoi(f[0].c_str());
        int r = manager_->Set(code, f[1].c_str());
        if (r == ST_OK && code != sdc::kFinal && code != sdc::kReschedule) {
          std::string stored;
          manager_->Get(code, stored);
          FUZZ_CHECK(Usable(code, stored), "Set " + std::to_string(code) + " " + Shown(f[1]) + " answered 0 and stored " + Shown(stored));
        }
        break;
      }
      case 'g': {
        std::string v;
        manager_->Get(std::atoi(f[0].c_str()), v);
        return;
      }
      case 'a': {
        long seconds = std::strtol(f[0].c_str(), nullptr, 10);
        if (seconds < 0) seconds = 0;
        if (seconds > 40 * kDay) seconds = 40 * kDay;
        // Whole days at once, then the seconds one by one (the timer task
        // fires one due timer per second).
        clock_.Advance(seconds / 60 * 60);
        for (long i = 0; i < seconds % 60 + 2; ++i) rt_.Tick();
        CheckAnnouncements();
        break;
      }
      case 'p':
        manager_->Reschedule();
        break;
      case 'n':
        manager_->ShutdownNow();
        break;
      case 'c':
        manager_->CancelShutdown();
        break;
      default:
        return;
    }
    CheckPlan(line);
  }

 private:
  void CheckPlan(const std::string& after) {
    int state = manager_->GetState();
    if (state != sdc::kStatePlanned && state != sdc::kStateWeekly) return;
    time_t now = clock_.WallNow();
    time_t at = manager_->GetShutdownTime();
    std::string what = " after " + Shown(after) + ": planned for " + Moment(at) + ", now " + Moment(now);
    int timer = manager_->GetScheduleTimer();
    if (!timer) return;  // announced already
    time_t due = rt_.timers.GetTimerExpiry(timer);
    FUZZ_CHECK(at >= now - kHour, "a shutdown planned in the past" + what);
    FUZZ_CHECK(due <= at, "the announcement is due after the shutdown, at " + Moment(due) + what);
  }

  void CheckAnnouncements() {
    for (const auto& e : owner_.OfCode(sdc::kAdmin)) {
      if (!e.HasAttr(sdc::kAttrSecondsLeft)) continue;
      long left = std::strtol(e.Attr(sdc::kAttrSecondsLeft).c_str(), nullptr, 10);
      FUZZ_CHECK(left >= 0 && left <= ShutdownManager::LeadSeconds() + kHour,
                 "an announcement with " + std::to_string(left) + " seconds left");
    }
    owner_.Clear();
  }

  gktest::FakeClock& clock_;
  IniConfigManager config_;
  gktest::TestRuntime rt_;
  gktest::Recorder owner_;
  std::unique_ptr<ShutdownManager> manager_;
};

// Sets TZ and puts it back.
class Zone {
 public:
  explicit Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  gkfuzz::Scratch& scratch = gkfuzz::Scratch::Get();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string file, script;
  gkfuzz::SplitScript(input, &file, &script);
  if (file.size() > kMaxFile) file.resize(kMaxFile);
  scratch.WriteIni(file);

  gkfuzz::Reader ops(script);
  auto head = gkfuzz::Fields(ops.Line(), 2);
  size_t zone = static_cast<size_t>(std::atoi(head[0].c_str())) % (sizeof kZones / sizeof kZones[0]);
  // From 1970 to 2100: what a wall clock of a running host may say.
  long long wall = std::strtoll(head[1].c_str(), nullptr, 10);
  if (wall <= 0 || wall > 4102444800LL) wall = 1798761600;  // 2027-01-01
  Zone tz(kZones[zone]);
  gktest::FakeClock clock(static_cast<time_t>(wall));
  {
    Run run(clock, scratch.IniPath());
    for (int i = 0; i < kMaxOps && !ops.Empty(); ++i) run.Op(ops.Line());
  }
  return 0;
}
