// Time texts, the weekday and month tables, and the small time helpers shared
// by all programs.
#ifndef GK_COMMON_TIMEUTIL_H
#define GK_COMMON_TIMEUTIL_H

#include <sys/time.h>

#include <cstdint>
#include <string>

// One row of the weekday table; index 0 is Sunday, as in tm_wday.
struct WeekdayRow {
  const char* name;
  int index;
};
extern const WeekdayRow kWeekdayTable[7];

// Lengths of January to December; February's leap day is added by the user.
extern const int kMonthDays[12];

// 1 when `year` (a full year such as 2024) has a 29th of February.
bool IsLeapYear(int year);

// Converts a time of day into 24-hour form: "12:05 AM" gives "0:05",
// "1:30 pm" gives "13:30", "7:15" (no am/pm word) stays "7:15". The hour is
// written "%d" when an am/pm word was given, otherwise as written; the
// minutes (and seconds, when given) always as written. Answers 0, or 33 with
// `output` unchanged when the text is not such a time: empty, no minutes, an
// hour outside 1-12 with the word (0 is taken with AM) or outside 0-23
// without it, minutes or seconds outside 0-59, or a word other than AM or PM.
int UtilTime12to24(const char* input, std::string& output);

// Index 0-6 of the weekday of that full name, compared without case; -1 when
// the text names no weekday.
int UtilDayToDayOfWeek(const char* name);
// The weekday name of index 0-6 ("Sunday" ...); NULL for any other index.
const char* UtilDayOfWeekToDay(int index);

// The current wall-clock time in seconds since the epoch, in decimal.
void GetSystemTimeString(std::string& out);

// Splits a duration in milliseconds into the seconds and microseconds that
// select() expects; a negative duration counts as 0.
void FormatTimeStruct(int64_t milliseconds, struct timeval* tv);
int64_t MilliToMicro(int64_t milliseconds);

// Sleeps for that many milliseconds, through the library clock's wait (so a
// test clock lets the time pass at once).
void Wait(int milliseconds);

#endif
