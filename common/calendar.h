// Calendar values (dates, times of day, weekdays, date-times), the shutdown
// schedule entry, and the in-place tokenizer.
#ifndef GK_COMMON_CALENDAR_H
#define GK_COMMON_CALENDAR_H

#include <cstdint>
#include <ctime>
#include <string>

#include "common/obj.h"

// A calendar date: month 1-12, day 1 to the month's length, year counted
// from 1900. Status 112 marks a value its constructor refused.
class DateObj : public Obj {
 public:
  // Today's local date.
  DateObj();
  // The year counts from 1900, except that years below 70 mean 2000-2069
  // (two-digit years) and four-digit years from 1900 on are the year itself.
  // Refused (112): a month outside 1-12, a day outside 1 to the month's
  // length, a negative year, or a four-digit year before 1900.
  DateObj(int month, int day, int year);

  virtual int GetMonth() const { return month_; }
  virtual int GetDay() const { return day_; }
  virtual int GetYear() const { return year_; }
  virtual int DaysInThisMonth() const { return DaysInMonth(month_, year_); }
  // Days of `month` (1-12) in `year` (since 1900); 0 for another month.
  virtual int DaysInMonth(int month, int year) const;
  virtual int IsSame(const DateObj* other) const;
  virtual int IsEarlier(const DateObj* other) const;
  // Days from `other` to this date; negative when this one is earlier.
  virtual int DaysSince(const DateObj* other) const;

  void SetMonth(int month) { month_ = month; }
  void SetDay(int day) { day_ = day; }
  void SetYear(int year) { year_ = year; }
  // Moves the date on by `days` (0 or more), carrying into the following
  // months and years.
  void AddDays(int days);
  // Moves the date to the same day of the next month, from December into
  // January of the next year (the day is not checked).
  void NextMonth();
  // 0 (Sunday) to 6 of a valid date.
  int GetWeekday() const;

 private:
  int32_t month_ = 1;
  int32_t day_ = 1;
  int32_t year_ = 70;
};

// A time of day: hour 0-23, minute 0-59, second 0-59.
class TimeObj : public Obj {
 public:
  // The current local time of day.
  TimeObj();
  // Refused (112) when any field is out of range.
  TimeObj(int hour, int minute, int second);
  // "H:MM" or "H:MM:SS", optionally followed by AM or PM (any case):
  // "12:15 AM" is 0:15, "1:05 pm" 13:05, "20:00" 20:00. Refused (112): no
  // minutes (the time is then 0:00), a word other than AM or PM, an hour
  // outside 1-12 with the word (0 is taken with AM) or outside 0-23 without.
  explicit TimeObj(const char* text);

  virtual int GetHour() const { return hour_; }
  virtual int GetMinute() const { return minute_; }
  virtual int GetSecond() const { return second_; }
  virtual int IsEarlier(const TimeObj* other) const;

  void SetHour(int h) { hour_ = h; }
  void SetMinute(int m) { minute_ = m; }
  void SetSecond(int s) { second_ = s; }

 private:
  int32_t hour_ = 0;
  int32_t minute_ = 0;
  int32_t second_ = 0;
};

// A weekday, 0 (Sunday) to 6 (Saturday).
class WeekObj : public Obj {
 public:
  // Today's weekday.
  WeekObj();
  // The full English name, any case; any other text is refused (112, day 0).
  explicit WeekObj(const char* name);
  // Refused (112) outside 0-6.
  explicit WeekObj(int index);
  int GetDay() const { return day_; }

 private:
  int32_t day_ = 0;
};

// A local date and time of day.
class DateTimeObj : public Obj {
 public:
  // Now.
  DateTimeObj();
  // Refused (112) when the date or the time is.
  DateTimeObj(int month, int day, int year, int hour, int minute, int second);
  // The local date and time of a point in time.
  explicit DateTimeObj(time_t t);
  DateTimeObj(const DateTimeObj& other);
  DateTimeObj& operator=(const DateTimeObj& other);

  virtual int IsEarlier(const DateTimeObj* other) const;
  // The time until this moment in milliseconds, 0 when it has passed.
  virtual int64_t MillisecondsUntil() const;
  // The time until this moment in whole seconds, negative when passed.
  virtual long SecondsUntil() const;

  DateObj* GetDate() { return &date_; }
  const DateObj* GetDate() const { return &date_; }
  TimeObj* GetTime() { return &time_; }
  const TimeObj* GetTime() const { return &time_; }
  // The point in time the fields denote (mktime; daylight saving decided by
  // the system).
  time_t ToTime() const;
  // Takes the local date and time of `t`.
  void SetFromTime(time_t t);

 private:
  DateObj date_;
  TimeObj time_;
};

// One entry of a shutdown schedule: when to go down and when to be back.
class ShutdownEvent : public Obj {
 public:
  enum Kind : int32_t { kNone = 0, kSpecific = 1, kDaily = 2, kMonthly = 3 };

  // `entry` is a configuration pair: the kind word ("Specific", "Daily" or
  // "Monthly", any case) and the entry text. The status tells the outcome:
  // 0; 33 too few fields; 112 a value that is no date, time or weekday, or
  // a specific entry that ends before it starts; 113 a specific entry that
  // has passed; 50 an unknown kind. Every refused
  // entry but one that has passed leaves one line in the error log; start
  // and end are then absent.
  explicit ShutdownEvent(const TAttribute* entry);
  ~ShutdownEvent() override;
  ShutdownEvent(const ShutdownEvent&) = delete;
  ShutdownEvent& operator=(const ShutdownEvent&) = delete;

  // Whether this entry comes before `other` in a schedule.
  virtual int IsBefore(const ShutdownEvent* other) const;

  int GetKind() const { return kind_; }
  DateTimeObj* GetStart() const { return start_; }
  DateTimeObj* GetEnd() const { return end_; }
  DateObj* GetStartDate() const { return start_ ? start_->GetDate() : nullptr; }
  TimeObj* GetStartTime() const { return start_ ? start_->GetTime() : nullptr; }
  DateObj* GetEndDate() const { return end_ ? end_->GetDate() : nullptr; }
  TimeObj* GetEndTime() const { return end_ ? end_->GetTime() : nullptr; }

 private:
  int ParseSpecific(const char* text);
  int ParseDaily(const char* text);
  int ParseMonthly(const char* text);
  int ParseWeekdays(const char* text, bool monthly);
  void Refuse(const char* text);

  DateTimeObj* start_ = nullptr;
  DateTimeObj* end_ = nullptr;
  int32_t kind_ = kNone;
};

// Splits a text at delimiter characters, in place in its own copy.
class TokenString {
 public:
  TokenString(const char* text, const char* delimiters);
  TokenString(const TokenString&) = delete;
  TokenString& operator=(const TokenString&) = delete;

  // The next token, NULL when the text is used up. Empty tokens are skipped.
  char* NextToken();
  // Sets new delimiters first.
  char* NextToken(const char* delimiters);
  // NULL changes nothing.
  void SetDelimiters(const char* delimiters);
  bool IsDelimiter(char c) const;

 private:
  std::string text_;
  std::string delimiters_;
  size_t cursor_ = 0;
};

#endif
