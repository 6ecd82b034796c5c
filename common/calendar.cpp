/*
 * Provides checked dates, times of day and weekdays, and builds the scheduled shutdown events of
 * the configuration from them. Invalid input does not throw: constructors record a status that
 * callers must test. DateTimeObj joins a date and a time and converts to and from time_t in local
 * time. ShutdownEvent splits an entry with TokenString, reads the fields, and either computes its
 * start and end or logs the entry and keeps neither. Years are stored as years since 1900, as in
 * struct tm.
 */
#include "common/calendar.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/errlog.h"
#include "common/timer.h"
#include "common/timeutil.h"

namespace {

struct tm LocalNow() {
  time_t now = GkClock().WallNow();
  struct tm tm;
  localtime_r(&now, &tm);
  return tm;
}

// Days from 1 January 1970 to the given date (full year), for any valid date.
long DaysFromCivil(long y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before. For 1 January 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// ---- DateObj ----

DateObj::DateObj() {
  struct tm tm = LocalNow();
  month_ = tm.tm_mon + 1;
  day_ = tm.tm_mday;
  year_ = tm.tm_year;
}

DateObj::DateObj(int month, int day, int year) : month_(month), day_(day), year_(year) {
  // 2024 and 24 both become 124, while 99 stays 99 for 1999. Values from 100 to 999 are kept as
  // years already counted from 1900. This must precede the day check, because DaysInMonth adds
  // 1900 to find leap years.
  if (year >= 1900) {
    year_ = year - 1900;
  } else if (year >= 0 && year < 70) {
    year_ = year + 100;
  }
  bool bad_year = year < 0 || (year >= 1000 && year < 1900);
  if (bad_year || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month_, year_)) {
    SetStatus(ST_BAD_CALENDAR);
  }
}

int DateObj::DaysInMonth(int month, int year) const {
  // An invalid month has 0 days, which keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year + 1900)) return 29;
  return kMonthDays[month - 1];
}

int DateObj::IsSame(const DateObj* o) const {
  return (o && o->year_ == year_ && o->month_ == month_ && o->day_ == day_) ? 1 : 0;
}

int DateObj::IsEarlier(const DateObj* o) const {
  if (!o) return 0;
  if (year_ != o->year_) return year_ < o->year_ ? 1 : 0;
  if (month_ != o->month_) return month_ < o->month_ ? 1 : 0;
  return day_ < o->day_ ? 1 : 0;
}

// Counts calendar days rather than seconds, so a 23-hour day at a clock change is still one day.
// The result is negative when this date is the earlier one.
int DateObj::DaysSince(const DateObj* o) const {
  if (!o) return 0;
  return static_cast<int>(DaysFromCivil(year_ + 1900L, month_, day_) -
                          DaysFromCivil(o->year_ + 1900L, o->month_, o->day_));
}

void DateObj::AddDays(int days) {
  day_ += days;
  // Carries the excess into the following months: 30 January plus 7 is day 37, less 31 is 6
  // February. The test for a positive length ends the loop on an invalid month. Days are only
  // carried forward.
  for (int len = DaysInThisMonth(); len > 0 && day_ > len; len = DaysInThisMonth()) {
    day_ -= len;
    NextMonth();
  }
}

// The day is not adjusted, so 31 January would become 31 February; callers set or reduce the day
// themselves.
void DateObj::NextMonth() {
  if (++month_ > 12) {
    month_ = 1;
    ++year_;
  }
}

// ---- TimeObj ----

TimeObj::TimeObj() {
  struct tm tm = LocalNow();
  hour_ = tm.tm_hour;
  minute_ = tm.tm_min;
  second_ = tm.tm_sec;
}

TimeObj::TimeObj(int hour, int minute, int second) : hour_(hour), minute_(minute), second_(second) {
  // The unsigned casts turn a negative value into a very large one, so one comparison checks both
  // ends of the range.
  if (static_cast<unsigned>(hour) > 23 || static_cast<unsigned>(minute) > 59 || static_cast<unsigned>(second) > 59) {
    SetStatus(ST_BAD_CALENDAR);
  }
}

TimeObj::TimeObj(const char* text) {
  std::string out;
  if (UtilTime12to24(text, out) != ST_OK) {
    SetStatus(ST_BAD_CALENDAR);
    return;
  }
  // The 24-hour form is "H:MM" or "H:MM:SS" with checked fields.
  int h = 0, m = 0, s = 0;
  // When the text has no seconds, sscanf fills two fields and s keeps its 0.
  std::sscanf(out.c_str(), "%d:%d:%d", &h, &m, &s);
  hour_ = h;
  minute_ = m;
  second_ = s;
}

int TimeObj::IsEarlier(const TimeObj* o) const {
  if (!o) return 0;
  if (hour_ != o->hour_) return hour_ < o->hour_ ? 1 : 0;
  if (minute_ != o->minute_) return minute_ < o->minute_ ? 1 : 0;
  return second_ < o->second_ ? 1 : 0;
}

// ---- WeekObj ----

WeekObj::WeekObj() : day_(LocalNow().tm_wday) {}

WeekObj::WeekObj(const char* name) {
  int d = UtilDayToDayOfWeek(name);
  if (d < 0) {
    SetStatus(ST_BAD_CALENDAR);
    // Falls back to Sunday, so the stored index stays within 0 to 6 even when the name is unknown;
    // the status tells the two apart.
    d = 0;
  }
  day_ = d;
}

WeekObj::WeekObj(int index) : day_(index) {
  if (index < 0 || index > 6) SetStatus(ST_BAD_CALENDAR);
}

// ---- DateTimeObj ----

DateTimeObj::DateTimeObj() { SetFromTime(GkClock().WallNow()); }

DateTimeObj::DateTimeObj(int month, int day, int year, int hour, int minute, int second)
    : date_(month, day, year), time_(hour, minute, second) {
  // Passes an error of either part up, so callers need to test only this object's status.
  if (date_.GetStatus() != ST_OK || time_.GetStatus() != ST_OK) SetStatus(ST_BAD_CALENDAR);
}

DateTimeObj::DateTimeObj(time_t t) { SetFromTime(t); }

DateTimeObj::DateTimeObj(const DateTimeObj& other) : Obj(other), date_(other.date_), time_(other.time_) {}

DateTimeObj& DateTimeObj::operator=(const DateTimeObj& other) {
  Obj::operator=(other);
  date_ = other.date_;
  time_ = other.time_;
  return *this;
}

void DateTimeObj::SetFromTime(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  // The full year: a year before 1970 (a clock at the epoch seen west of
  // Greenwich) is no two-digit year.
  date_ = DateObj(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  time_ = TimeObj(tm.tm_hour, tm.tm_min, tm.tm_sec);
  SetStatus(ST_OK);
}

time_t DateTimeObj::ToTime() const {
  struct tm tm = {};
  tm.tm_year = date_.GetYear();
  tm.tm_mon = date_.GetMonth() - 1;
  tm.tm_mday = date_.GetDay();
  tm.tm_hour = time_.GetHour();
  tm.tm_min = time_.GetMinute();
  tm.tm_sec = time_.GetSecond();
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int DateTimeObj::IsEarlier(const DateTimeObj* o) const {
  if (!o) return 0;
  if (date_.IsEarlier(&o->date_)) return 1;
  // The times count only when both dates are the same; equal moments are not earlier.
  return (date_.IsSame(&o->date_) && time_.IsEarlier(&o->time_)) ? 1 : 0;
}

long DateTimeObj::SecondsUntil() const { return static_cast<long>(ToTime() - GkClock().WallNow()); }

int64_t DateTimeObj::MillisecondsUntil() const {
  long s = SecondsUntil();
  // A moment already past gives 0, not a negative wait. The widening comes before the
  // multiplication: 30 days are 2,592,000,000 ms, too many for a 32-bit long.
  return s > 0 ? static_cast<int64_t>(s) * 1000 : 0;
}

int DateObj::GetWeekday() const {
  long days = DaysFromCivil(year_ + 1900L, month_, day_);
  // Adding 7 after the remainder keeps dates before 1970 in range: day -1 gives (-1 + 7 + 4) % 7 =
  // 3, a Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1 January 1970 was a Thursday
}

// ---- ShutdownEvent ----

namespace {

// Reads `count_min` to 3 unsigned numbers separated by `sep`, with blanks
// allowed around the whole; missing trailing ones stay 0.
bool ReadFields(const char* text, char sep, int count_min, int out[3]) {
  out[0] = out[1] = out[2] = 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  int n = 0;
  for (;;) {
    // A digit is required at the start and after each separator, so "8:30:" is refused, as is a
    // fourth number. "8:30" passes with a minimum of 2 and gives 8, 30, 0.
    if (!std::isdigit(static_cast<unsigned char>(*p)) || n == 3) return false;
    long v = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Four digits are enough for a full year and keep the value far from overflow.
      if (++digits > 4) return false;
      v = v * 10 + (*p++ - '0');
    }
    out[n++] = static_cast<int>(v);
    if (*p != sep) break;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0' && n >= count_min;
}

bool ReadTime(const char* text, TimeObj& time) {
  int f[3];
  if (!ReadFields(text, ':', 2, f)) return false;
  time = TimeObj(f[0], f[1], f[2]);
  return time.GetStatus() == ST_OK;
}

}  // namespace

ShutdownEvent::ShutdownEvent(const TAttribute* entry) {
  const char* name = entry ? entry->GetName() : nullptr;
  const char* text = entry && entry->GetValue() ? entry->GetValue() : "";
  int status;
  if (name && strcasecmp(name, "Specific") == 0) {
    kind_ = kSpecific;
    status = ParseSpecific(text);
  } else if (name && strcasecmp(name, "Daily") == 0) {
    kind_ = kDaily;
    status = ParseDaily(text);
  } else if (name && strcasecmp(name, "Monthly") == 0) {
    kind_ = kMonthly;
    status = ParseMonthly(text);
  } else {
    // Puts the entry back together as name=value, so the log shows what was in the configuration.
    std::string whole = std::string(name ? name : "") + "=" + text;
    Refuse(whole.c_str());
    status = ST_UNKNOWN_KIND;
  }
  SetStatus(status);
  // A passed event keeps its times. Other failures free both and null them, which keeps the
  // destructor from deleting them again and makes IsBefore answer 0.
  if (status != ST_OK && status != ST_PASSED) {
    delete start_;
    delete end_;
    start_ = end_ = nullptr;
  }
}

ShutdownEvent::~ShutdownEvent() {
  delete start_;
  delete end_;
}

void ShutdownEvent::Refuse(const char* text) {
  std::string msg = std::string("Invalid shutdown entry in config file: ") + text;
  LogError(msg.c_str(), nullptr, 0, false);
}

namespace {
// The first four fields of an entry; false when there are fewer.
bool FourFields(const char* text, std::string field[4]) {
  // Empty fields are skipped, not returned, so "a,,b" counts as two. Fields after the fourth are
  // ignored.
  TokenString tokens(text, ",");
  for (int i = 0; i < 4; ++i) {
    char* t = tokens.NextToken();
    if (!t) return false;
    field[i] = t;
  }
  return true;
}
}  // namespace

int ShutdownEvent::ParseSpecific(const char* text) {
  std::string f[4];
  if (!FourFields(text, f)) {
    Refuse(text);
    return ST_BAD_FORM;
  }
  int sd[3], st[3], ed[3], et[3];
  // Dates need all three numbers, in the order month, day, year; times may leave out the seconds.
  // The && chain stops at the first bad field, and the arrays are used only if all four were read.
  bool ok = ReadFields(f[0].c_str(), '/', 3, sd) && ReadFields(f[1].c_str(), ':', 2, st) &&
            ReadFields(f[2].c_str(), '/', 3, ed) && ReadFields(f[3].c_str(), ':', 2, et);
  if (ok) {
    start_ = new DateTimeObj(sd[0], sd[1], sd[2], st[0], st[1], st[2]);
    end_ = new DateTimeObj(ed[0], ed[1], ed[2], et[0], et[1], et[2]);
    // The host cannot be back before it went down.
    ok = start_->GetStatus() == ST_OK && end_->GetStatus() == ST_OK && !end_->IsEarlier(start_);
  }
  if (!ok) {
    Refuse(text);
    return ST_BAD_CALENDAR;
  }
  // Tested only after the entry has proved valid, so a malformed one is reported as such and not
  // as passed.
  if (start_->SecondsUntil() < 0 || end_->SecondsUntil() < 0) return ST_PASSED;
  return ST_OK;
}

namespace {
// Weekdays and times of a Daily or Monthly entry; false when one is invalid.
bool ReadWeekly(const std::string f[4], WeekObj& sday, TimeObj& stime, WeekObj& eday, TimeObj& etime) {
  sday = WeekObj(f[0].c_str());
  eday = WeekObj(f[2].c_str());
  return sday.GetStatus() == ST_OK && eday.GetStatus() == ST_OK && ReadTime(f[1].c_str(), stime) &&
         ReadTime(f[3].c_str(), etime);
}
}  // namespace

int ShutdownEvent::ParseDaily(const char* text) { return ParseWeekdays(text, false); }

int ShutdownEvent::ParseMonthly(const char* text) { return ParseWeekdays(text, true); }

int ShutdownEvent::ParseWeekdays(const char* text, bool monthly) {
  std::string f[4];
  if (!FourFields(text, f)) {
    Refuse(text);
    return ST_BAD_FORM;
  }
  WeekObj sday(0), eday(0);
  TimeObj stime(0, 0, 0), etime(0, 0, 0);
  if (!ReadWeekly(f, sday, stime, eday, etime)) {
    Refuse(text);
    return ST_BAD_CALENDAR;
  }
  if (!monthly) {
    start_ = TimerManager::NextWeeklyTime(&sday, &stime);
    end_ = TimerManager::NextWeeklyTime(&eday, &etime);
    // Start and end are searched for separately, so for Friday to Monday the next Monday may come
    // before the next Friday. Seven days more keep the weekday and put the end after the start.
    if (end_->IsEarlier(start_)) end_->GetDate()->AddDays(7);
    return ST_OK;
  }
  start_ = TimerManager::NextMonthlyTime(&sday, &stime);
  end_ = TimerManager::NextMonthlyTime(&eday, &etime);
  // Back on the first such weekday of a later month.
  while (end_->IsEarlier(start_)) {
    DateObj* d = end_->GetDate();
    // The day is set to 1 before the month advances, since NextMonth would keep a day that the new
    // month may lack.
    d->SetDay(1);
    d->NextMonth();
    // Steps from the 1st to the wanted weekday: for Monday (1) in a month that begins on a Friday
    // (5), (1 - 5 + 7) % 7 is 3, which gives the 4th.
    d->SetDay(1 + (eday.GetDay() - d->GetWeekday() + 7) % 7);
  }
  return ST_OK;
}

int ShutdownEvent::IsBefore(const ShutdownEvent* other) const {
  if (!other || !start_ || !other->start_ || !other->end_) return 0;
  // An event whose own start is now or already past is not before another.
  if (start_->SecondsUntil() <= 0) return 0;
  if (kind_ == other->kind_) return start_->IsEarlier(other->start_);
  // For different kinds, the start of the lower kind is compared with the end of the higher one.
  // The pair is put in this fixed order and the answer negated when this event is the higher kind,
  // so that both directions use the same comparison.
  const ShutdownEvent* a = kind_ < other->kind_ ? this : other;
  const ShutdownEvent* b = a == this ? other : this;
  int r = a->start_->IsEarlier(b->end_);
  return a == this ? r : !r;
}

// ---- TokenString ----

TokenString::TokenString(const char* text, const char* delimiters)
    : text_(text ? text : ""), delimiters_(delimiters ? delimiters : "") {}

bool TokenString::IsDelimiter(char c) const { return c != '\0' && delimiters_.find(c) != std::string::npos; }

void TokenString::SetDelimiters(const char* delimiters) {
  // NULL keeps the current set; a new set stays in force for later calls too.
  if (delimiters) delimiters_ = delimiters;
}

char* TokenString::NextToken(const char* delimiters) {
  SetDelimiters(delimiters);
  return NextToken();
}

// Cuts the object's own copy of the text: the delimiter after a token is overwritten with NUL, and
// the returned pointer leads into that copy. It must not be used after this object is gone.
char* TokenString::NextToken() {
  size_t n = text_.size();
  while (cursor_ < n && (text_[cursor_] == '\0' || IsDelimiter(text_[cursor_]))) ++cursor_;
  if (cursor_ >= n) return nullptr;
  size_t start = cursor_;
  while (cursor_ < n && text_[cursor_] != '\0' && !IsDelimiter(text_[cursor_])) ++cursor_;
  // Stepping past the NUL lets the next call start behind it; a token that ends the text relies on
  // the string's own terminator.
  if (cursor_ < n) text_[cursor_++] = '\0';
  return &text_[start];
}
