// Calendar values, the next daily, weekly and monthly times, shutdown
// schedule entries and the tokenizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/calendar.h"
#include "common/timer.h"
#include "tests/support/fakeclock.h"

using gktest::FakeClock;

namespace {

// Sets TZ for the life of the object.
class Zone {
 public:
  // The zone takes effect when the object is constructed, so tests declare it ahead of any Local()
  // call or FakeClock whose time depends on it. Objects are destroyed in reverse order, so the old
  // zone comes back after the clock has gone.
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // setenv alone is not enough: localtime_r is not required to read TZ again, so the C library
    // is told here.
    tzset();
  }
  ~Zone() {
    // A TZ that was not set is a different state from one set to an empty string, so had_ decides
    // between restoring and removing it.
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

// "m/d/yyyy hh:mm:ss" of a calendar value.
std::string Show(const DateTimeObj* v) {
  // The null result has a printable form, so that a missing date compares as plain text with
  // "none" from Oracle() or from the entry tables.
  if (!v) return "none";
  char buf[64];
  // GetYear() counts from 1900, so 127 prints as 2027, while GetMonth() already runs from 1 to 12
  // and is printed as it is.
  std::snprintf(buf, sizeof buf, "%d/%d/%d %02d:%02d:%02d", v->GetDate()->GetMonth(), v->GetDate()->GetDay(),
                v->GetDate()->GetYear() + 1900, v->GetTime()->GetHour(), v->GetTime()->GetMinute(),
                v->GetTime()->GetSecond());
  return buf;
}

// Takes the time of day separately because Oracle() sets its tm to noon while it looks for the
// date. The format has to stay identical to the one above, since the two results are compared as
// strings.
std::string Show(const struct tm& t, int h, int m, int s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, h, m, s);
  return buf;
}

// Local wall time of a date and time of day, by the system's mktime.
time_t Local(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // With -1, mktime works out for itself whether daylight saving applies. The 0 left by the
  // initialiser would claim standard time and put summer times an hour off.
  t.tm_isdst = -1;
  return mktime(&t);
}

// ---- value classes ----

TEST(Calendar, DateConstructorTable) {
  // The rows fix how a year is stored. Values 0 to 69 gain 100, so 69 becomes 169 (2069), and 70
  // to 99 stay. From 1900 on, 1900 is subtracted, so 2024 becomes 124. Values such as 100 or 200
  // already count from 1900, which makes 2/29/100 a valid day in 2000 and 2/29/200 an invalid one
  // in 2100. A refused date keeps its year after this conversion, as 2/29/1900 shows with 0.
  struct Case {
    int m, d, y;
    int status;
    int year;  // stored, since 1900
  } cases[] = {
      {2, 29, 100, 0, 100},     {2, 29, 0, 0, 100},        {2, 29, 99, ST_BAD_CALENDAR, 99},
      {13, 1, 99, ST_BAD_CALENDAR, 99}, {4, 31, 99, ST_BAD_CALENDAR, 99}, {4, 30, 99, 0, 99},
      {4, 0, 99, ST_BAD_CALENDAR, 99},  {0, 1, 99, ST_BAD_CALENDAR, 99},  {12, 24, 2024, 0, 124},
      {2, 29, 2000, 0, 100},    {2, 29, 1900, ST_BAD_CALENDAR, 0}, {2, 29, 200, ST_BAD_CALENDAR, 200},
      {1, 1, 1899, ST_BAD_CALENDAR, 1899}, {1, 1, -1, ST_BAD_CALENDAR, -1}, {12, 31, 69, 0, 169},
      {1, 1, 70, 0, 70},
  };
  for (const Case& c : cases) {
    DateObj d(c.m, c.d, c.y);
    EXPECT_EQ(d.GetStatus(), c.status) << c.m << "/" << c.d << "/" << c.y;
    EXPECT_EQ(d.GetYear(), c.year) << c.m << "/" << c.d << "/" << c.y;
  }
  DateObj d(1, 1, 100);
  // A month out of range has 0 days. The year argument counts from 1900, so 100 is the leap year
  // 2000 and 200 is 2100, which is not one.
  EXPECT_EQ(d.DaysInMonth(13, 100), 0);
  EXPECT_EQ(d.DaysInMonth(2, 100), 29);
  EXPECT_EQ(d.DaysInMonth(2, 200), 28);
}

TEST(Calendar, DateArithmeticAgainstTheSystemCalendar) {
  // UTC makes every day 86400 seconds long, and it lets the mktime result in ref_t be subtracted
  // from the timegm results below.
  Zone z("UTC");
  DateObj a(12, 30, 99), b(1, 2, 100);
  EXPECT_EQ(b.DaysSince(&a), 3);
  EXPECT_EQ(a.DaysSince(&b), -3);
  // Every day of 1999 to 2001 and 2099 to 2101 against mktime: weekday,
  // days since a fixed date, the next day, and validity of the 29th to 31st.
  DateObj ref(3, 1, 100);
  time_t ref_t = Local(2000, 3, 1, 12, 0, 0);
  // The ranges surround two century years that differ: 2000 has a 29 February and 2100 has none.
  for (int y : {1999, 2000, 2001, 2099, 2100, 2101}) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= 31; ++d) {
        struct tm t = {};
        t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = 12;
        // timegm rewrites t in normalised form and fills in tm_wday. 30 February 2000 turns into 1
        // March, so a changed tm_mday on the next line reveals a date that does not exist.
        time_t tt = timegm(&t);
        bool exists = t.tm_mday == d;
        DateObj v(m, d, y);
        ASSERT_EQ(v.GetStatus() == 0, exists) << m << "/" << d << "/" << y;
        if (!exists) continue;
        EXPECT_EQ(v.GetWeekday(), t.tm_wday);
        // Both times are noon UTC, so the division has no remainder, and dates before the
        // reference give an exact negative count.
        EXPECT_EQ(v.DaysSince(&ref), (tt - ref_t) / 86400);
        DateObj next = v;
        next.AddDays(1);
        time_t n = tt + 86400;
        struct tm nt;
        gmtime_r(&n, &nt);
        EXPECT_EQ(next.GetDay(), nt.tm_mday);
        EXPECT_EQ(next.GetMonth(), nt.tm_mon + 1);
        EXPECT_EQ(next.GetYear(), nt.tm_year);
      }
    }
  }
  DateObj far(1, 31, 127);
  // 28 of the 40 days lead from 31 January to 28 February 2027, and the other 12 end on 12 March.
  far.AddDays(40);
  EXPECT_EQ(Show(std::make_unique<DateTimeObj>(far.GetMonth(), far.GetDay(), far.GetYear(), 0, 0, 0).get()),
            "3/12/2027 00:00:00");
  EXPECT_EQ(a.IsEarlier(&b), 1);
  EXPECT_EQ(b.IsEarlier(&a), 0);
  EXPECT_EQ(a.IsSame(&a), 1);
}

TEST(Calendar, TimeConstructorTable) {
  struct Case {
    const char* text;
    int status;
    int h, m, s;
  } cases[] = {
      {"12:15 AM", 0, 0, 15, 0},  {"1:05 pm", 0, 13, 5, 0},   {"7", ST_BAD_CALENDAR, 0, 0, 0},
      {"20:00", 0, 20, 0, 0},     {"8:00 PM", 0, 20, 0, 0},   {"12:00 PM", 0, 12, 0, 0},
      {"12:00 am", 0, 0, 0, 0},   {"0:30 AM", 0, 0, 30, 0},   {"17:00:30", 0, 17, 0, 30},
      {"13:00 PM", ST_BAD_CALENDAR, 0, 0, 0}, {"0:30 PM", ST_BAD_CALENDAR, 0, 0, 0},
      {"8:00 XM", ST_BAD_CALENDAR, 0, 0, 0},  {"8:60 PM", ST_BAD_CALENDAR, 0, 0, 0},
      {"24:00", ST_BAD_CALENDAR, 0, 0, 0},    {"", ST_BAD_CALENDAR, 0, 0, 0},
  };
  // Twelve o'clock is the special case: 12:15 AM is hour 0 and 12:00 PM is hour 12. 0:30 AM is
  // accepted, but 0:30 PM and 13:00 PM are refused. Minutes are required, so "7" fails. A refused
  // text leaves hour, minute and second at 0, which looks like midnight, so callers have to check
  // the status.
  for (const Case& c : cases) {
    TimeObj t(c.text);
    EXPECT_EQ(t.GetStatus(), c.status) << c.text;
    EXPECT_EQ(t.GetHour(), c.h) << c.text;
    EXPECT_EQ(t.GetMinute(), c.m) << c.text;
    EXPECT_EQ(t.GetSecond(), c.s) << c.text;
  }
  EXPECT_EQ(TimeObj(24, 0, 0).GetStatus(), ST_BAD_CALENDAR);
  EXPECT_EQ(TimeObj(-1, 0, 0).GetStatus(), ST_BAD_CALENDAR);
  EXPECT_EQ(TimeObj(23, 59, 59).GetStatus(), 0);
  TimeObj a(10, 0, 0), b(10, 0, 1);
  EXPECT_EQ(a.IsEarlier(&b), 1);
  EXPECT_EQ(b.IsEarlier(&a), 0);
  // The comparison is strict: a time is not earlier than itself.
  EXPECT_EQ(a.IsEarlier(&a), 0);
}

TEST(Calendar, Weekdays) {
  EXPECT_EQ(WeekObj("friday").GetDay(), 5);
  EXPECT_EQ(WeekObj("friday").GetStatus(), 0);
  EXPECT_EQ(WeekObj("SUNDAY").GetDay(), 0);
  EXPECT_EQ(WeekObj("Fri").GetStatus(), ST_BAD_CALENDAR);
  // A refused name leaves day 0, the same value as Sunday, so only the status tells the two apart.
  EXPECT_EQ(WeekObj("Fri").GetDay(), 0);
  EXPECT_EQ(WeekObj(static_cast<const char*>(nullptr)).GetStatus(), ST_BAD_CALENDAR);
  EXPECT_EQ(WeekObj(6).GetStatus(), 0);
  EXPECT_EQ(WeekObj(7).GetStatus(), ST_BAD_CALENDAR);
  Zone z("UTC");
  FakeClock clock(Local(2027, 1, 2, 10, 0, 0));  // a Saturday
  // The default constructors take the current day and time from the injected clock, so the clock
  // has to exist before them.
  EXPECT_EQ(WeekObj().GetDay(), 6);
  EXPECT_EQ(Show(std::make_unique<DateTimeObj>().get()), "1/2/2027 10:00:00");
}

TEST(Calendar, DateTimesAcrossDaylightSaving) {
  Zone z("Europe/Berlin");
  FakeClock clock(Local(2027, 3, 28, 1, 30, 0));  // the night the clocks go on
  DateTimeObj later(3, 28, 2027, 3, 30, 0);
  // Clocks jump from 2:00 to 3:00 that night, so 1:30 to 3:30 is one real hour, although the wall
  // times differ by two.
  EXPECT_EQ(later.SecondsUntil(), 3600);
  EXPECT_EQ(later.MillisecondsUntil(), 3600000);
  DateTimeObj month(4, 27, 2027, 3, 30, 0);  // beyond what 32 bits of milliseconds hold
  // Thirty days and two hours on the wall, less the skipped hour, make 721 hours or 2,595,600,000
  // ms. A signed 32-bit integer ends at 2,147,483,647.
  EXPECT_EQ(month.MillisecondsUntil(), int64_t{(30LL * 24 + 1) * 3600 * 1000});
  DateTimeObj past(3, 27, 2027, 1, 30, 0);
  EXPECT_EQ(past.SecondsUntil(), -86400);
  // For a moment that has passed, the milliseconds stop at 0 while SecondsUntil() stays negative.
  EXPECT_EQ(past.MillisecondsUntil(), 0);
  EXPECT_EQ(past.IsEarlier(&later), 1);
  EXPECT_EQ(later.IsEarlier(&past), 0);
  DateTimeObj copy(later);
  EXPECT_EQ(Show(&copy), "3/28/2027 03:30:00");
  EXPECT_EQ(DateTimeObj(2, 30, 2027, 0, 0, 0).GetStatus(), ST_BAD_CALENDAR);
  EXPECT_EQ(DateTimeObj(2, 28, 2027, 24, 0, 0).GetStatus(), ST_BAD_CALENDAR);
}

TEST(Calendar, AClockAtTheEpochWestOfGreenwichIsIn1969) {
  // A host without a clock battery starts at the epoch.
  Zone z("<-03>3");
  // POSIX zone strings count westward, so the 3 means three hours behind UTC and time 0 falls on
  // the evening before. The stored year is then 69, which the date constructor would read as 2069,
  // so a value built from a time_t must not go through that conversion.
  DateTimeObj now(static_cast<time_t>(0));
  EXPECT_EQ(now.GetStatus(), ST_OK);
  EXPECT_EQ(Show(&now), "12/31/1969 21:00:00");
  EXPECT_EQ(now.ToTime(), 0);
  FakeClock clock(0);
  DateTimeObj later(1, 1, 1970, 0, 0, 0);
  // Local midnight on 1 January 1970 is 03:00 UTC, three hours after the epoch.
  EXPECT_EQ(later.SecondsUntil(), 3 * 3600);
}

// ---- the next daily, weekly and monthly times against a brute-force oracle ----

struct Tod {
  int h, m, s;
};

// The first day from today on (today only when the time has not passed)
// whose local date passes `ok`, at that time, and at least `lead` seconds
// ahead. Dates are found by letting mktime normalise today plus k days.
std::string Oracle(time_t now, Tod tod, long lead, const std::function<bool(const struct tm&)>& ok) {
  struct tm n;
  localtime_r(&now, &n);
  // Strictly less, so a time equal to the current second still counts for today.
  bool passed = (tod.h * 3600 + tod.m * 60 + tod.s) < (n.tm_hour * 3600 + n.tm_min * 60 + n.tm_sec);
  // 45 days are enough for the monthly case, where two first weekdays of neighbouring months lie
  // at most 35 days apart.
  for (int k = 0; k < 45; ++k) {
    if (k == 0 && passed) continue;
    struct tm c = n;
    c.tm_mday += k;
    // Noon keeps the search away from the hours when clocks change. mktime then carries an
    // overflowing day into the next month or year and sets tm_wday, which `ok` reads.
    c.tm_hour = 12, c.tm_min = 0, c.tm_sec = 0, c.tm_isdst = -1;
    mktime(&c);
    if (!ok(c)) continue;
    // The lead is measured in real seconds, not wall time. With no lead the test is skipped: in
    // the repeated hour in autumn, Local() may pick the other pass and give a negative difference
    // for a time that is still valid.
    if (lead > 0 && Local(c.tm_year + 1900, c.tm_mon + 1, c.tm_mday, tod.h, tod.m, tod.s) - now < lead) continue;
    return Show(c, tod.h, tod.m, tod.s);
  }
  return "none";
}

class NextTimes : public ::testing::TestWithParam<const char*> {};

TEST_P(NextTimes, MatchTheOracleOverTwoYears) {
  Zone z(GetParam());
  FakeClock clock(Local(2027, 1, 1, 0, 0, 0));
  const time_t start = clock.WallNow();
  // Midnight and 23:59:59 are the edges of the day, and 2:30 does not exist on the spring change
  // day in Berlin and New York.
  const Tod fixed[] = {{0, 0, 0}, {2, 30, 0}, {7, 0, 0}, {12, 0, 0}, {17, 30, 15}, {23, 59, 59}};
  int checked = 0;
  // Every 7 h 13 min 37 s for two years: all hours, weekdays and month ends.
  for (time_t t = start; t < start + 2 * 366 * 86400; t += 26017) {
    // The functions under test take no current time as an argument, so the clock must be moved
    // before they are called.
    clock.SetWall(t);
    struct tm n;
    localtime_r(&t, &n);
    std::vector<Tod> tods(std::begin(fixed), std::end(fixed));
    tods.push_back({n.tm_hour, n.tm_min, n.tm_sec});  // exactly now
    // One second ago, so already passed today. At second 0 it repeats the entry above instead of
    // producing -1.
    tods.push_back({n.tm_hour, n.tm_min, n.tm_sec > 0 ? n.tm_sec - 1 : 0});
    for (const Tod& tod : tods) {
      TimeObj time(tod.h, tod.m, tod.s);
      for (long lead : {0L, 120L, 3600L}) {
        // The result is a raw pointer that the caller owns, hence the unique_ptr here and at the
        // other calls.
        std::unique_ptr<DateTimeObj> got(TimerManager::NextDailyTime(&time, lead));
        ASSERT_EQ(Show(got.get()), Oracle(t, tod, lead, [](const struct tm&) { return true; }))
            << GetParam() << " now " << t << " lead " << lead;
      }
      for (int w = 0; w < 7; ++w) {
        WeekObj day(w);
        std::unique_ptr<DateTimeObj> weekly(TimerManager::NextWeeklyTime(&day, &time));
        ASSERT_EQ(Show(weekly.get()), Oracle(t, tod, 0, [w](const struct tm& c) { return c.tm_wday == w; }))
            << GetParam() << " now " << t << " weekday " << w;
        // The first such weekday of a month always falls on days 1 to 7, which is the condition
        // the oracle is given below.
        std::unique_ptr<DateTimeObj> monthly(TimerManager::NextMonthlyTime(&day, &time));
        ASSERT_EQ(Show(monthly.get()),
                  Oracle(t, tod, 0, [w](const struct tm& c) { return c.tm_wday == w && c.tm_mday <= 7; }))
            << GetParam() << " now " << t << " weekday " << w;
        ++checked;
      }
    }
  }
  // Guards against a loop that silently does nothing. The 2431 clock steps with 8 times and 7
  // weekdays each come to 136136 checks.
  EXPECT_GT(checked, 10000);
}

INSTANTIATE_TEST_SUITE_P(Zones, NextTimes, ::testing::Values("UTC", "Europe/Berlin", "America/New_York"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           // Test names may hold only letters, digits and underscores, so
                           // "Europe/Berlin" becomes "Europe_Berlin".
                           std::string s = i.param;
                           for (char& c : s)
                             if (c == '/') c = '_';
                           return s;
                         });

TEST(NextTimesExamples, TheDocumentedCases) {
  Zone z("UTC");
  FakeClock clock(Local(2027, 1, 4, 10, 0, 0));  // a Monday, 10:00
  TimeObj nine(9, 0, 0), eleven(11, 0, 0);
  WeekObj monday(1), wednesday(3), friday(5);
  // At 10:00 on Monday, nine o'clock has passed and moves on a week to 11 January, while eleven
  // o'clock is still ahead and stays on the same day.
  std::unique_ptr<DateTimeObj> a(TimerManager::NextWeeklyTime(&monday, &nine));
  std::unique_ptr<DateTimeObj> b(TimerManager::NextWeeklyTime(&monday, &eleven));
  std::unique_ptr<DateTimeObj> c(TimerManager::NextWeeklyTime(&wednesday, &nine));
  EXPECT_EQ(Show(a.get()), "1/11/2027 09:00:00");
  EXPECT_EQ(Show(b.get()), "1/4/2027 11:00:00");
  EXPECT_EQ(Show(c.get()), "1/6/2027 09:00:00");
  clock.SetWall(Local(2027, 1, 4, 23, 59, 0));
  TimeObj last(23, 59, 59);
  // 23:59:59 is only 59 seconds away, less than the lead of 120, so the answer is the next day.
  std::unique_ptr<DateTimeObj> d(TimerManager::NextDailyTime(&last, 120));
  EXPECT_EQ(Show(d.get()), "1/5/2027 23:59:59");
  // After this month's first Friday (1 January): next month's.
  std::unique_ptr<DateTimeObj> e(TimerManager::NextMonthlyTime(&friday, &nine));
  EXPECT_EQ(Show(e.get()), "2/5/2027 09:00:00");
  // Across the year end.
  clock.SetWall(Local(2027, 12, 20, 8, 0, 0));
  // The first Friday of December 2027 was the 3rd, so the search goes on into January 2028, whose
  // first Friday is the 7th.
  std::unique_ptr<DateTimeObj> f(TimerManager::NextMonthlyTime(&friday, &nine));
  EXPECT_EQ(Show(f.get()), "1/7/2028 09:00:00");
}

// ---- schedule entries ----

int ErrorLines(const std::string& captured) {
  // Counts occurrences of the message prefix. Each search resumes one character after the last
  // match, so the loop moves forward and ends.
  int n = 0;
  for (size_t p = captured.find("Invalid shutdown entry in config file: "); p != std::string::npos;
       p = captured.find("Invalid shutdown entry in config file: ", p + 1)) {
    ++n;
  }
  return n;
}

TEST(ShutdownEntries, Table) {
  Zone z("UTC");
  FakeClock clock(Local(2027, 1, 2, 10, 0, 0));  // Saturday 2 January 2027, 10:00
  // An end is sought after its own start, not after the current time. From Saturday 2 January,
  // daily FRIDAY to MONDAY gives 8 and 11 January and passes over Monday the 4th. The monthly form
  // starts on 5 February and ends on 1 March, because February's first Monday comes before that
  // Friday. Empty fields between commas are skipped, and an end equal to its start is accepted.
  struct Case {
    const char* kind;
    const char* text;
    int status;
    const char* start;
    const char* end;
  } cases[] = {
      // valid
      {"Specific", "12/24/27,17:00:00,12/27/27,07:30:00", 0, "12/24/2027 17:00:00", "12/27/2027 07:30:00"},
      {"specific", "12/24/2027, 17:00 ,12/27/2027,07:30", 0, "12/24/2027 17:00:00", "12/27/2027 07:30:00"},
      {"Daily", "FRIDAY,17:00,MONDAY,07:00", 0, "1/8/2027 17:00:00", "1/11/2027 07:00:00"},
      {"DAILY", "friday,17:00:30,monday,7:00", 0, "1/8/2027 17:00:30", "1/11/2027 07:00:00"},
      {"Daily", "SATURDAY,09:00,SATURDAY,11:00", 0, "1/9/2027 09:00:00", "1/9/2027 11:00:00"},
      {"Daily", ",,SATURDAY,,11:00,,SUNDAY,,09:00,,", 0, "1/2/2027 11:00:00", "1/3/2027 09:00:00"},
      {"Monthly", "FRIDAY,17:00,MONDAY,07:00", 0, "2/5/2027 17:00:00", "3/1/2027 07:00:00"},
      {"Monthly", "MONDAY,07:00,FRIDAY,17:00", 0, "1/4/2027 07:00:00", "2/5/2027 17:00:00"},
      // passed
      {"Specific", "12/24/99,17:00:00,12/27/99,07:30:00", ST_PASSED, "12/24/1999 17:00:00", "12/27/1999 07:30:00"},
      {"Specific", "1/2/2027,09:59:59,1/3/2027,07:00", ST_PASSED, "1/2/2027 09:59:59", "1/3/2027 07:00:00"},
      // short
      {"Specific", "12/24/27,17:00:00,12/27/27", ST_BAD_FORM, "none", "none"},
      {"Specific", ",,12/24/27,,17:00,,", ST_BAD_FORM, "none", "none"},
      {"Daily", "FRIDAY,17:00,MONDAY", ST_BAD_FORM, "none", "none"},
      {"Monthly", "FRIDAY,17:00", ST_BAD_FORM, "none", "none"},
      {"Daily", "", ST_BAD_FORM, "none", "none"},
      // invalid
      {"Specific", "0/24/27,17:00,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "13/1/27,17:00,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "2/29/27,17:00,3/1/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "2/0/27,17:00,3/1/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27,25:00,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24,17:00,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27,17,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27x,17:00,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27,5:00 PM,12/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27,17:00,11/27/27,07:30", ST_BAD_CALENDAR, "none", "none"},  // back before it went
      {"Specific", "12/24/27,17:00,12/24/27,16:59:59", ST_BAD_CALENDAR, "none", "none"},
      {"Specific", "12/24/27,17:00,12/24/27,17:00", 0, "12/24/2027 17:00:00", "12/24/2027 17:00:00"},
      {"Daily", "Fri,17:00,MONDAY,07:00", ST_BAD_CALENDAR, "none", "none"},
      {"Daily", "FRIDAY,17:60,MONDAY,07:00", ST_BAD_CALENDAR, "none", "none"},
      {"Monthly", "FRYDAY,17:00,MONDAY,07:00", ST_BAD_CALENDAR, "none", "none"},
      {"Monthly", "FRIDAY,17:00,MONDAY,7", ST_BAD_CALENDAR, "none", "none"},
      // unknown kind
      {"Weekly", "FRIDAY,17:00,MONDAY,07:00", ST_UNKNOWN_KIND, "none", "none"},
  };
  for (const Case& c : cases) {
    TAttribute entry(c.kind, c.text);
    // The capture encloses just the constructor, which is where the entry is parsed and reported.
    // Every start needs its matching Get call before the next row, as captures cannot be nested.
    testing::internal::CaptureStderr();
    ShutdownEvent e(&entry);
    std::string err = testing::internal::GetCapturedStderr();
    std::string what = std::string(c.kind) + "=" + c.text;
    EXPECT_EQ(e.GetStatus(), c.status) << what;
    EXPECT_EQ(Show(e.GetStart()), c.start) << what;
    EXPECT_EQ(Show(e.GetEnd()), c.end) << what;
    // A passed entry is well formed: it keeps both its dates and logs nothing. The other failures
    // leave no dates and log exactly one line.
    bool refused = c.status != 0 && c.status != ST_PASSED;
    EXPECT_EQ(ErrorLines(err), refused ? 1 : 0) << what << ": " << err;
    // The message has to quote the entry's text so that an administrator can find it. This is not
    // asked of an unknown kind.
    if (refused && c.status != ST_UNKNOWN_KIND) {
      EXPECT_NE(err.find(c.text), std::string::npos) << what;
    }
  }
}

TEST(ShutdownEntries, KindsAndAccessors) {
  Zone z("UTC");
  FakeClock clock(Local(2027, 1, 2, 10, 0, 0));
  TAttribute s("Specific", "12/24/27,17:00,12/27/27,07:30"), d("Daily", "FRIDAY,17:00,MONDAY,07:00"),
      m("Monthly", "FRIDAY,17:00,MONDAY,07:00");
  ShutdownEvent es(&s), ed(&d), em(&m);
  EXPECT_EQ(es.GetKind(), ShutdownEvent::kSpecific);
  EXPECT_EQ(ed.GetKind(), ShutdownEvent::kDaily);
  EXPECT_EQ(em.GetKind(), ShutdownEvent::kMonthly);
  EXPECT_EQ(es.GetStartDate()->GetDay(), 24);
  EXPECT_EQ(es.GetStartTime()->GetHour(), 17);
  EXPECT_EQ(es.GetEndDate()->GetDay(), 27);
  EXPECT_EQ(es.GetEndTime()->GetMinute(), 30);
  // Captured and discarded, to keep whatever the constructor reports out of the test output.
  testing::internal::CaptureStderr();
  ShutdownEvent none(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(none.GetStatus(), ST_UNKNOWN_KIND);
  EXPECT_EQ(none.GetStartDate(), nullptr);
}

TEST(ShutdownEntries, IsBefore) {
  Zone z("UTC");
  FakeClock clock(Local(2027, 1, 2, 10, 0, 0));
  // The attribute is destroyed when the lambda returns, while the event is used long afterwards,
  // so an event must not depend on its attribute after construction.
  auto make = [](const char* kind, const char* text) {
    TAttribute a(kind, text);
    return std::make_unique<ShutdownEvent>(&a);
  };
  auto early = make("Specific", "1/5/27,17:00,1/6/27,07:00");
  auto late = make("Specific", "1/20/27,17:00,1/21/27,07:00");
  auto daily = make("Daily", "FRIDAY,17:00,MONDAY,07:00");  // 1/8 to 1/11
  auto monthly = make("Monthly", "FRIDAY,17:00,MONDAY,07:00");  // 2/5 to 3/1
  // Two entries of one kind are ordered by their starts, and equal starts give 0. For a specific
  // and a daily entry, the specific start is held against the daily end: 5 January is before 11
  // January, so the specific one comes first, but 20 January is after it, so the daily one does.
  struct Case {
    const ShutdownEvent* a;
    const ShutdownEvent* b;
    int want;
    const char* what;
  } cases[] = {
      {early.get(), late.get(), 1, "same kind, earlier start"},
      {late.get(), early.get(), 0, "same kind, later start"},
      {early.get(), early.get(), 0, "same start"},
      {early.get(), daily.get(), 1, "specific starts before the daily one ends"},
      {daily.get(), early.get(), 0, "the other way round"},
      {late.get(), daily.get(), 0, "specific starts after the daily one ends"},
      {daily.get(), late.get(), 1, "the other way round"},
      {daily.get(), monthly.get(), 1, "daily before monthly"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a->IsBefore(c.b), c.want) << c.what;
  // IsBefore() also depends on the time of the call. Once its start has passed, an entry no longer
  // comes before a later one, so this step has to follow the table.
  clock.SetWall(Local(2027, 1, 6, 0, 0, 0));  // early's start has passed
  EXPECT_EQ(early->IsBefore(late.get()), 0);
}

// ---- the tokenizer ----

TEST(Tokens, SplitsInPlace) {
  // Leading and repeated delimiters produce no empty tokens, and a finished tokenizer keeps
  // returning null.
  TokenString t(",,a,,b", ",");
  EXPECT_STREQ(t.NextToken(), "a");
  EXPECT_STREQ(t.NextToken(), "b");
  EXPECT_EQ(t.NextToken(), nullptr);
  EXPECT_EQ(t.NextToken(), nullptr);

  TokenString u("key=value; next", "=");
  EXPECT_STREQ(u.NextToken(), "key");
  // Delimiters may change between calls: the first token ends at '=', the second at ';'. The space
  // left in front of "next" is skipped by the later call.
  EXPECT_STREQ(u.NextToken("; "), "value");
  u.SetDelimiters(nullptr);
  EXPECT_TRUE(u.IsDelimiter(' '));
  EXPECT_FALSE(u.IsDelimiter('='));
  // The terminator must not count as a delimiter, or a scan that skips delimiters would run past
  // the end of the text.
  EXPECT_FALSE(u.IsDelimiter('\0'));
  EXPECT_STREQ(u.NextToken(), "next");
  EXPECT_EQ(u.NextToken(), nullptr);

  TokenString empty("", ",");
  EXPECT_EQ(empty.NextToken(), nullptr);
  // Null for both text and delimiters is accepted and behaves like a text without tokens.
  TokenString none(nullptr, nullptr);
  EXPECT_EQ(none.NextToken(), nullptr);
  TokenString whole("abc", ",");
  EXPECT_STREQ(whole.NextToken(), "abc");
  // The delimiter list is far longer than the text, so its length must not matter to the split.
  std::string many(300, ';');
  TokenString longdelims("x;y", ",");
  EXPECT_STREQ(longdelims.NextToken(many.c_str()), "x");
  EXPECT_STREQ(longdelims.NextToken(), "y");
}

}  // namespace
