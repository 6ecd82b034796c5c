// Time texts and the small time helpers.
#include <gtest/gtest.h>

#include <string>

#include "common/cdefine.h"
#include "common/timeutil.h"
#include "tests/support/fakeclock.h"

namespace {

// Twelve is the special hour: 12:30 am becomes 0:30 while 12:00 PM stays 12:00, and other PM hours
// gain 12, so 1:30 pm gives 13:30. A text without am or pm passes through as written, keeping its
// leading zero or its seconds. With PM, hours 0 and 13 are refused.
TEST(TimeTexts, TwelveToTwentyFourTable) {
  struct Case {
    const char* in;
    int status;
    const char* out;  // the output after the call; it starts as "keep"
  } cases[] = {
      {"12:30 am", 0, "0:30"},     {"11:59 PM", 0, "23:59"},   {"7:15", 0, "7:15"},
      {"12:05 AM", 0, "0:05"},     {"1:30 pm", 0, "13:30"},    {"12:00 PM", 0, "12:00"},
      {"5:00 PM", 0, "17:00"},     {"07:05", 0, "07:05"},      {"17:00:00", 0, "17:00:00"},
      {" 8:00  AM ", 0, "8:00"},   {"0:05 AM", 0, "0:05"},
      {"13:00 PM", ST_BAD_FORM, "keep"}, {"0:30 PM", ST_BAD_FORM, "keep"}, {"", ST_BAD_FORM, "keep"},
      {":", ST_BAD_FORM, "keep"},  {"7", ST_BAD_FORM, "keep"}, {"25:00", ST_BAD_FORM, "keep"},
      {"8:61 AM", ST_BAD_FORM, "keep"}, {"8:00 noon", ST_BAD_FORM, "keep"}, {"x:00", ST_BAD_FORM, "keep"},
      {"8:", ST_BAD_FORM, "keep"},
  };
  for (const Case& c : cases) {
    // Starting from "keep" in each row shows that a refused text leaves the caller's string alone.
    std::string out = "keep";
    EXPECT_EQ(UtilTime12to24(c.in, out), c.status) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out = "keep";
  EXPECT_EQ(UtilTime12to24(nullptr, out), ST_BAD_FORM);
}

TEST(TimeTexts, WeekdayNamesAndIndexes) {
  EXPECT_EQ(UtilDayToDayOfWeek("wednesday"), 3);
  EXPECT_EQ(UtilDayToDayOfWeek("SUNDAY"), 0);
  EXPECT_EQ(UtilDayToDayOfWeek("Saturday"), 6);
  // Names match in either case but must be whole; an abbreviation answers -1.
  EXPECT_EQ(UtilDayToDayOfWeek("Fri"), -1);
  EXPECT_EQ(UtilDayToDayOfWeek(""), -1);
  EXPECT_EQ(UtilDayToDayOfWeek(nullptr), -1);
  // Name to index and back must agree for 0 (Sunday) to 6 (Saturday), and each table row must sit
  // at its own index.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(UtilDayToDayOfWeek(UtilDayOfWeekToDay(i)), i);
    EXPECT_EQ(kWeekdayTable[i].index, i);
  }
  EXPECT_STREQ(UtilDayOfWeekToDay(5), "Friday");
  EXPECT_EQ(UtilDayOfWeekToDay(7), nullptr);
  EXPECT_EQ(UtilDayOfWeekToDay(-1), nullptr);
  int days = 0;
  // The sum of 365 shows that the table holds a common year, so February's extra day has to come
  // from IsLeapYear.
  for (int d : kMonthDays) days += d;
  EXPECT_EQ(days, 365);
  EXPECT_TRUE(IsLeapYear(2000));
  // A century year is a leap year only when 400 divides it: 2000 is, 1900 is not.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2027));
}

TEST(TimeHelpers, DurationsAndTheClock) {
  struct {
    int64_t ms;
    // 1500 ms splits into 1 second and 500000 microseconds; a negative duration becomes zero.
    long sec, usec;
  } cases[] = {{1500, 1, 500000}, {999, 0, 999000}, {0, 0, 0}, {-5, 0, 0}, {86400000, 86400, 0}};
  for (const auto& c : cases) {
    struct timeval tv;
    FormatTimeStruct(c.ms, &tv);
    EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
    EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
  }
  EXPECT_EQ(MilliToMicro(3), 3000);
  // Five billion does not fit in 32 bits, so the product must be computed in 64.
  EXPECT_EQ(MilliToMicro(5000000), 5000000000LL);
  gktest::FakeClock clock(1798761600);
  std::string s;
  GetSystemTimeString(s);
  EXPECT_EQ(s, "1798761600");
  int64_t before = clock.MonotonicMs();
  Wait(250);
  // Wait goes through the installed clock: the fake one moves ahead by 250 ms and records a single
  // wait, without the test sleeping.
  EXPECT_EQ(clock.MonotonicMs() - before, 250);
  ASSERT_EQ(clock.Waits().size(), 1u);
  EXPECT_EQ(clock.Waits()[0], 250);
}

}  // namespace
