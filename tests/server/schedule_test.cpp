// Scheduled shutdowns: which entry is planned, when its announcement fires
// (across a month end and both daylight-saving changes), the immediate
// shutdown and the cancel before and after the lead window.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "common/config.h"
#include "common/event.h"
#include "common/timer.h"
#include "server/schedule.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

using gktest::FakeClock;
using gktest::Recorder;
using gktest::TempInstall;
using gktest::TestRuntime;

namespace {

// Central European time with its daylight-saving rule: summer time from the
// last Sunday of March 2:00 to the last Sunday of October 3:00.
constexpr const char* kDstZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the life of the object.
class Zone {
 public:
  explicit Zone(const char* tz) : env_("TZ", tz) { tzset(); }

 private:
  struct Retz {
    ~Retz() { tzset(); }
  } retz_;  // after the old zone is back
  gktest::ScopedEnv env_;
};

// The moment a local date and time denotes in the current zone.
time_t Local(int y, int mo, int d, int h, int mi, int s = 0) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return mktime(&t);
}

std::string Show(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

// One scheduler in a temporary installation, on a fake clock set to a local
// time of the zone.
struct Rig {
  Rig(const char* tz, int y, int mo, int d, int h, int mi, const std::string& ini)
      : zone(tz), clock(Local(y, mo, d, h, mi)), install(ini.c_str()), config(install.IniPath().c_str()) {
    gktest::ResetProcessCounters();
  }
  ~Rig() { delete manager; }

  void Start() {
    manager = new ShutdownManager(&observer);
    manager->Register(sdc::kAdmin, &observer);
    manager->Register(sdc::kCancel, &observer);
  }
  // When the armed announcement is due on the wall clock; 0 without one.
  time_t Due() const { return rt.timers.GetTimerExpiry(manager->GetScheduleTimer()); }
  // Runs the timer task until `t` has passed (one tick per second near the
  // end, so that nothing due in the last seconds is skipped).
  void RunUntil(time_t t) {
    long gap = static_cast<long>(t - clock.WallNow());
    if (gap > 5) {
      clock.Advance(gap - 5);
      rt.Tick();
    }
    while (clock.WallNow() < t) rt.Tick();
  }

  Zone zone;
  FakeClock clock;
  TempInstall install;
  IniConfigManager config;
  TestRuntime rt{clock};
  Recorder observer;
  ShutdownManager* manager = nullptr;
};

const std::string kDaily = "[Shutdown]\nDailyShutdownEnabled=YES\n";
const std::string kWeekly = "[Shutdown]\nWeeklyShutdownEnabled=YES\n";
const std::string kSpecific = "[SmartShutdownSchedule]\nSpecific=10/30/27,22:00,11/01/27,06:00\n";
const std::string kBoth = "[Shutdown]\nDailyShutdownEnabled=YES\nWeeklyShutdownEnabled=YES\n";

// Where the plan lands for the default times (5:00 PM to 7:00 AM daily,
// Friday 5:00 PM to Monday 7:00 AM weekly), or a specific entry, with a
// lead of 900 seconds.
TEST(Schedule, PlannedMomentsAcrossAMonthEndAndDaylightSaving) {
  struct Case {
    const char* what;
    const char* tz;
    const std::string* ini;
    int now[5];    // y, mo, d, h, mi
    int start[5];  // the planned shutdown
    long wake;     // 8007: seconds from shutdown to wake-up
    int state;
  } cases[] = {
      {"daily, evening of the last day of a month", "UTC", &kDaily, {2027, 1, 31, 18, 0},
       {2027, 2, 1, 17, 0}, 50400, sdc::kStatePlanned},
      {"daily, morning: today", "UTC", &kDaily, {2027, 1, 31, 9, 0}, {2027, 1, 31, 17, 0}, 50400,
       sdc::kStatePlanned},
      {"daily, New Year's Eve", kDstZone, &kDaily, {2027, 12, 31, 18, 0}, {2028, 1, 1, 17, 0}, 50400,
       sdc::kStatePlanned},
      {"daily, the night before summer time starts", kDstZone, &kDaily, {2027, 3, 27, 18, 0},
       {2027, 3, 28, 17, 0}, 50400, sdc::kStatePlanned},
      {"daily, down the evening before summer time, up after", kDstZone, &kDaily, {2027, 3, 27, 9, 0},
       {2027, 3, 27, 17, 0}, 50400 - 3600, sdc::kStatePlanned},
      {"daily, down the evening before winter time, up after", kDstZone, &kDaily, {2027, 10, 30, 9, 0},
       {2027, 10, 30, 17, 0}, 50400 + 3600, sdc::kStatePlanned},
      {"weekly, over the weekend summer time starts", kDstZone, &kWeekly, {2027, 3, 24, 12, 0},
       {2027, 3, 26, 17, 0}, 62 * 3600 - 3600, sdc::kStateWeekly},
      {"weekly, over a month end", "UTC", &kWeekly, {2027, 4, 29, 12, 0}, {2027, 4, 30, 17, 0}, 62 * 3600,
       sdc::kStateWeekly},
      {"specific, over winter time and a month end", kDstZone, &kSpecific, {2027, 10, 29, 12, 0},
       {2027, 10, 30, 22, 0}, 33 * 3600, sdc::kStatePlanned},
      {"weekly and daily on the same date: weekly", "UTC", &kBoth, {2027, 4, 30, 12, 0},
       {2027, 4, 30, 17, 0}, 62 * 3600, sdc::kStateWeekly},
      {"weekly later than daily: daily", "UTC", &kBoth, {2027, 4, 28, 12, 0}, {2027, 4, 28, 17, 0}, 50400,
       sdc::kStatePlanned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.tz, c.now[0], c.now[1], c.now[2], c.now[3], c.now[4], *c.ini);
    rig.Start();
    time_t start = Local(c.start[0], c.start[1], c.start[2], c.start[3], c.start[4]);
    EXPECT_EQ(rig.manager->GetState(), c.state);
    EXPECT_EQ(Show(rig.manager->GetShutdownTime()), Show(start));
    EXPECT_EQ(Show(rig.Due()), Show(start - 900));
    // The announcement comes at that second, not before.
    rig.RunUntil(start - 901);
    EXPECT_EQ(rig.observer.Count(), 0u);
    rig.RunUntil(start - 900);
    ASSERT_EQ(rig.observer.Count(), 1u);
    const gktest::Recorded& e = rig.observer.Last();
    EXPECT_EQ(e.code, sdc::kAdmin);
    EXPECT_EQ(e.value, "8402");
    EXPECT_EQ(e.Attr(sdc::kAttrWakeup), std::to_string(c.wake));
    EXPECT_EQ(e.Attr(sdc::kAttrTurnOff), "407");
    EXPECT_FALSE(e.HasAttr(sdc::kAttrSecondsLeft));
    EXPECT_FALSE(e.HasAttr(IC_TIMER_ID));
  }
}

TEST(Schedule, InsideTheLeadWindowTheAnnouncementComesAtOnceWithTheSecondsLeft) {
  Rig rig("UTC", 2027, 1, 29, 16, 50, kDaily);
  rig.Start();
  EXPECT_EQ(rig.Due(), rig.clock.WallNow());
  rig.rt.Tick();
  ASSERT_EQ(rig.observer.Count(), 1u);
  // Counted when the announcement goes out.
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrSecondsLeft), "599");
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrWakeup), "50400");
  EXPECT_EQ(rig.manager->GetShutdownTime(), Local(2027, 1, 29, 17, 0));
}

TEST(Schedule, TheScheduleSectionWinsAndPassedOrBrokenEntriesAreSkipped) {
  Rig rig("UTC", 2027, 6, 1, 12, 0,
          kBoth +
              "[AdminShutdown]\nShutdownDelay=600\n"
              "[SmartShutdownSchedule]\n"
              "Specific=05/01/27,17:00,05/02/27,07:00\n"   // passed
              "Specific=06/10/27,17:00\n"                  // too few fields
              "Specific=06/05/27,22:00:00,06/06/27,06:30\n"
              "Daily=NOSDAY,17:00,MONDAY,07:00\n"          // no weekday
              "Specific=06/03/27,20:00,06/04/27,08:00\n"
              "Weekly=FRIDAY,17:00,MONDAY,07:00\n");       // no such kind
  rig.Start();
  EXPECT_EQ(rig.manager->GetState(), sdc::kStatePlanned);
  EXPECT_EQ(Show(rig.manager->GetShutdownTime()), Show(Local(2027, 6, 3, 20, 0)));
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 6, 3, 19, 50)));
  rig.RunUntil(Local(2027, 6, 3, 19, 50));
  ASSERT_EQ(rig.observer.Count(), 1u);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrWakeup), std::to_string(12 * 3600));
}

TEST(Schedule, NothingConfiguredPlansNothing) {
  Rig rig("UTC", 2027, 6, 1, 12, 0, "[Shutdown]\nDailyShutdownEnabled=no\n[SmartShutdownSchedule]\n");
  rig.Start();
  EXPECT_EQ(rig.manager->GetState(), sdc::kStateNone);
  EXPECT_EQ(rig.manager->GetScheduleTimer(), 0);
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);
}

// A cancel before the lead window: announced, the planned shutdown never
// comes, and the next occurrence is planned once the cancelled moment has
// passed.
TEST(Schedule, CancelBeforeTheLeadWindowKillsThePlan) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, kDaily);
  rig.Start();
  EXPECT_EQ(rig.manager->Set(sdc::kFinal, "8403"), 0);
  ASSERT_EQ(rig.observer.Count(), 1u);
  EXPECT_EQ(rig.observer.Last().code, sdc::kCancel);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrCause), "8012");
  EXPECT_EQ(rig.manager->GetScheduleTimer(), 0);
  rig.RunUntil(Local(2027, 1, 29, 17, 0, 4));
  EXPECT_EQ(rig.observer.Count(), 1u) << "the cancelled shutdown was announced";
  EXPECT_EQ(rig.manager->GetScheduleTimer(), 0);
  rig.RunUntil(Local(2027, 1, 29, 17, 0, 5));
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 1, 30, 16, 45)));
  EXPECT_EQ(rig.rt.timers.TimerCount(), 1);
}

// A cancel after the announcement: the clients (and through them the
// waiting administrative shutdown) see the cancel; planned again later.
TEST(Schedule, CancelAfterTheAnnouncementPlansAgainAfterTheCancelledMoment) {
  Rig rig("UTC", 2027, 1, 29, 16, 40, kDaily);
  rig.Start();
  rig.RunUntil(Local(2027, 1, 29, 16, 45));
  ASSERT_EQ(rig.observer.Count(), 1u);
  rig.RunUntil(Local(2027, 1, 29, 16, 50));
  rig.manager->Set(sdc::kFinal, "8403");
  ASSERT_EQ(rig.observer.Count(), 2u);
  EXPECT_EQ(rig.observer.Last().code, sdc::kCancel);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrCause), "8012");
  EXPECT_EQ(rig.rt.timers.GetTimerExpiry(rig.manager->GetRescheduleTimer()), Local(2027, 1, 29, 17, 0, 5));
  rig.RunUntil(Local(2027, 1, 29, 17, 0, 5));
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 1, 30, 16, 45)));
  EXPECT_EQ(rig.observer.Count(), 2u);
}

TEST(Schedule, ShutdownNowWithAPlanAndItsCancel) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, kDaily);
  rig.Start();
  EXPECT_EQ(rig.manager->Set(sdc::kFinal, "8402"), 0);
  EXPECT_EQ(rig.manager->GetState(), sdc::kStateNow);
  EXPECT_EQ(rig.manager->GetScheduleTimer(), 0);
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);
  ASSERT_EQ(rig.observer.Count(), 1u);
  EXPECT_EQ(rig.observer.Last().code, sdc::kAdmin);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrCause), "8402");
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrTurnOff), "403");
  // Changes of the schedule wait while the shutdown is under way.
  rig.manager->Set(sdc::kReschedule, "");
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);

  rig.manager->Set(sdc::kFinal, "8403");
  EXPECT_EQ(rig.observer.Last().code, sdc::kCancel);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrCause), "8402");
  EXPECT_EQ(rig.manager->GetState(), sdc::kStatePlanned);
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 1, 29, 16, 45)));
}

TEST(Schedule, ShutdownNowWithoutAPlanAndItsCancel) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, "");
  rig.Start();
  rig.manager->Set(sdc::kFinal, "8402");
  EXPECT_EQ(rig.manager->GetState(), sdc::kStateNone);
  EXPECT_EQ(rig.manager->GetShutdownTime(), rig.clock.WallNow());
  rig.RunUntil(Local(2027, 1, 29, 10, 5));
  // Meanwhile the daily shutdown is switched on.
  rig.manager->Set(sdc::kDailyEnabled, "yes");
  rig.manager->Set(sdc::kFinal, "8403");
  EXPECT_EQ(rig.observer.Last().code, sdc::kCancel);
  EXPECT_EQ(rig.observer.Last().Attr(sdc::kAttrCause), "8301");
  // The shutdown time is in the past: planned again at the next run.
  rig.rt.Tick();
  EXPECT_EQ(rig.manager->GetRescheduleTimer(), 0);
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 1, 29, 16, 45)));
}

TEST(Schedule, ItemsReadAndWrittenByClients) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, "");
  rig.Start();
  ShutdownManager& m = *rig.manager;
  std::string v;
  struct Case {
    int code;
    const char* dflt;
  } defaults[] = {{8001, "900"},    {8008, "Friday"}, {8009, "5:00 PM"}, {8010, "NO"},     {8011, "5:00 PM"},
                  {8012, "NO"},     {8013, "Monday"}, {8014, "7:00 AM"}, {8016, "7:00 AM"}};
  for (const Case& c : defaults) {
    v.clear();
    m.Get(c.code, v);
    EXPECT_EQ(v, c.dflt) << c.code;
  }
  EXPECT_EQ(m.Set(8010, "yes"), 0);
  EXPECT_EQ(m.Set(8012, "maybe"), 0);
  EXPECT_EQ(m.Set(8009, "6:30 PM"), 0);
  EXPECT_EQ(m.Set(8001, "1200"), 0);
  // Read back from the file itself.
  IniConfigManager file(rig.install.IniPath().c_str());
  file.GetValue("Shutdown", "WeeklyShutdownEnabled", v);
  EXPECT_EQ(v, "Yes");
  file.GetValue("Shutdown", "DailyShutdownEnabled", v);
  EXPECT_EQ(v, "No");
  file.GetValue("AdminShutdown", "ShutdownDelay", v);
  EXPECT_EQ(v, "1200");
  SetGkConfig(&rig.config);
  m.Get(8001, v);
  EXPECT_EQ(v, "1200");
  v = "untouched";
  EXPECT_EQ(m.Get(8019, v), 0);
  EXPECT_EQ(v, "untouched");
  // Nothing is planned until a client asks for it.
  EXPECT_EQ(m.GetScheduleTimer(), 0);
  m.Set(sdc::kReschedule, "");
  EXPECT_EQ(m.GetState(), sdc::kStateWeekly);
  EXPECT_EQ(Show(rig.Due()), Show(Local(2027, 1, 29, 18, 10)));
}

// A day, a time or a lead that the planning could not read is refused, so
// a planned shutdown never vanishes behind a success.
TEST(Schedule, ItemsThePlanningCouldNotReadAreRefused) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, "");
  rig.Start();
  ShutdownManager& m = *rig.manager;
  const std::string before = rig.install.ReadIni();
  struct Case {
    int code;
    const char* value;
  } refused[] = {{8001, "ten minutes"}, {8001, "-5"}, {8001, ""},       {8008, "Mondy"},    {8008, ""},
                 {8013, "Day 1"},       {8009, "25:99 PM"}, {8009, "13:00 PM"}, {8011, "5 PM"}, {8011, "7:60"},
                 {8014, "noon"},        {8016, "0:00 PM"}, {8016, ""}};
  for (const Case& c : refused) EXPECT_EQ(m.Set(c.code, c.value), ST_INVALID) << c.code << " " << c.value;
  EXPECT_EQ(rig.install.ReadIni(), before);
  struct Stored {
    int code;
    const char* value;
    const char* key;
    const char* stored;
  } taken[] = {{8001, " 600 ", "ShutdownDelay", "600"},        {8008, "saturday", "WeeklyShutdownDay", "Saturday"},
               {8013, " Sunday", "WeeklyWakeupDay", "Sunday"}, {8009, "11:30 pm", "WeeklyShutdownTime", "11:30 pm"},
               {8011, "17:45", "DailyShutdownTime", "17:45"},  {8016, " 6:00 AM ", "DailyWakeupTime", "6:00 AM"}};
  for (const Stored& s : taken) {
    EXPECT_EQ(m.Set(s.code, s.value), ST_OK) << s.code;
    std::string v;
    rig.config.GetValue(s.code == 8001 ? "AdminShutdown" : "Shutdown", s.key, v);
    EXPECT_EQ(v, s.stored) << s.code;
  }
}

TEST(Schedule, DeletingTheSchedulerKillsItsTimers) {
  Rig rig("UTC", 2027, 1, 29, 10, 0, kDaily);
  rig.Start();
  rig.manager->Set(sdc::kFinal, "8403");
  EXPECT_EQ(rig.rt.timers.TimerCount(), 1);
  delete rig.manager;
  rig.manager = nullptr;
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);
}

}  // namespace
