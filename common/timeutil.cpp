/*
 * Turns clock texts, weekday names and durations into the forms other code works with. The 12-hour
 * conversion cuts its text at the blanks and colons, checks each number through one digit reader
 * and assigns its result as the last step. Both weekday lookups scan the same table, one by name
 * and one by index. The current time and the sleep come from GkClock(), so both follow whatever
 * clock that call answers with.
 */
#include "common/timeutil.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "common/cdefine.h"
#include "common/clock.h"
#include "common/utils.h"

const WeekdayRow kWeekdayTable[7] = {
    {"Sunday", 0},   {"Monday", 1}, {"Tuesday", 2},  {"Wednesday", 3},
    {"Thursday", 4}, {"Friday", 5}, {"Saturday", 6},
};

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

namespace {

// Reads a text of 1 to 4 decimal digits.
bool ReadNumber(const std::string& s, int& value) {
  // The cap of four digits keeps the value at 9999 or less, so the int cannot overflow; signs and
  // inner blanks fail the digit test.
  if (s.empty() || s.size() > 4) return false;
  value = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}


}  // namespace

int UtilTime12to24(const char* input, std::string& output) {
  if (!input) return ST_BAD_FORM;
  std::string text = TrimBlanks(input);
  size_t colon = text.find(':');
  if (colon == std::string::npos) return ST_BAD_FORM;
  std::string hour_text = TrimBlanks(text.substr(0, colon));
  std::string rest = TrimBlanks(text.substr(colon + 1));
  size_t blank = rest.find_first_of(" \t");
  // Without a blank, find_first_of answers npos and substr takes the whole rest; the word then
  // stays empty and the 24-hour branch decides.
  std::string minute_text = rest.substr(0, blank);
  std::string word = blank == std::string::npos ? std::string() : TrimBlanks(rest.substr(blank));

  int hour, minute, second;
  if (!ReadNumber(hour_text, hour)) return ST_BAD_FORM;
  size_t colon2 = minute_text.find(':');
  if (!ReadNumber(minute_text.substr(0, colon2), minute) || minute > 59) return ST_BAD_FORM;
  if (colon2 != std::string::npos && (!ReadNumber(minute_text.substr(colon2 + 1), second) || second > 59)) {
    return ST_BAD_FORM;
  }

  if (word.empty()) {
    if (hour > 23) return ST_BAD_FORM;
    output = hour_text + ":" + minute_text;
    return ST_OK;
  }
  bool pm = strcasecmp(word.c_str(), "PM") == 0;
  bool am = strcasecmp(word.c_str(), "AM") == 0;
  if (!pm && !am) return ST_BAD_FORM;
  if (hour > 12 || (hour == 0 && pm)) return ST_BAD_FORM;
  // 12 is the hour that breaks the pattern: 1 PM becomes 13 but 12 PM stays 12, while 12 AM
  // becomes 0.
  if (pm && hour != 12) hour += 12;
  if (am && hour == 12) hour = 0;
  output = std::to_string(hour) + ":" + minute_text;
  return ST_OK;
}

int UtilDayToDayOfWeek(const char* name) {
  if (!name) return -1;
  for (const WeekdayRow& row : kWeekdayTable) {
    if (strcasecmp(row.name, name) == 0) return row.index;
  }
  return -1;
}

const char* UtilDayOfWeekToDay(int index) {
  for (const WeekdayRow& row : kWeekdayTable) {
    if (row.index == index) return row.name;
  }
  return nullptr;
}

void GetSystemTimeString(std::string& out) {
  out = std::to_string(static_cast<long long>(GkClock().WallNow()));
}

void FormatTimeStruct(int64_t milliseconds, struct timeval* tv) {
  if (milliseconds < 0) milliseconds = 0;
  tv->tv_sec = static_cast<time_t>(milliseconds / 1000);
  // 1500 ms gives 1 second and 500000 microseconds; the remainder keeps tv_usec below one million.
  tv->tv_usec = static_cast<suseconds_t>(MilliToMicro(milliseconds % 1000));
}

int64_t MilliToMicro(int64_t milliseconds) { return milliseconds * 1000; }

void Wait(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  GkClock().WaitReadable(0, nullptr, milliseconds);
}
