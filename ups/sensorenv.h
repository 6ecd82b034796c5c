// What the UPS objects use of the process: the configuration by item code
// and by section and key, timers, and the one blocking pause. Each call
// copes with the process-wide object being absent (a configuration read then
// answers "NoDefault", a timer is not armed).
#ifndef GK_UPS_SENSORENV_H
#define GK_UPS_SENSORENV_H

#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>

#include "common/config.h"

class Event;
class UpdateObj;

namespace upsenv {

// Configuration item `code`: 0 with the stored value, 44 with the table default.
int CfgGet(CfgCode code, std::string& out);
// [section] key as stored (0, or 44 with a default from the in-memory copy);
// any other status puts "NoDefault" into `out`.
int CfgGetValue(const std::string& section, const char* key, std::string& out);
int CfgSet(CfgCode code, const std::string& value);
int CfgSetValue(const std::string& section, const char* key, const std::string& value);
// The item table's default of [section] key: 0 and the text, or 4 when the
// table has no such row. Answers the same with or without the in-memory copy.
int CfgTableDefault(const std::string& section, const char* key, std::string& out);

// Texts compared as configuration words do.
bool SameWord(const std::string& a, const char* b);
// Whether `text` is one of `choices`, compared as configuration words.
bool IsOneOf(const std::string& text, std::initializer_list<const char*> choices);

// Configuration values read where they are used, checked: a value that is
// not one of `choices`, not a whole number or not a decimal number between
// `min` and `max` gives the item table's default instead, with a line in the
// error log when `log` is set.
std::string CfgChoice(CfgCode code, std::initializer_list<const char*> choices, bool log = true);
long CfgWhole(CfgCode code, long min, long max, bool log = true);
double CfgDecimal(CfgCode code, double min, double max, bool log = true);
// The text begins with 'Y' or 'y'.
bool BeginsWithY(const std::string& text);

// Delivers a copy of `event` to `target` after `seconds`; the timer's id, 0
// when no timer manager exists.
int ArmTimer(int seconds, Event* event, UpdateObj* target);
// The same at a calendar time, seconds since the epoch (no timer-id
// attribute on the copy).
int ArmTimerAt(time_t when, Event* event, UpdateObj* target);
// Cancels timer `id` when it is set, and clears it.
void KillTimer(int& id);

// Calendar moments (local time) for the schedules, seconds since the epoch;
// 0 when a text cannot be read. Times of day are texts such as "8:00 PM",
// weekdays names such as "MONDAY".
// Today at that time, or tomorrow when it has passed (then at least `lead`
// seconds ahead).
time_t NextDailyTime(const std::string& time_of_day, int lead);
// The next such weekday at that time (today when it has not passed yet).
time_t NextWeeklyTime(const std::string& weekday, const std::string& time_of_day);
// The first such weekday of this month at that time, or of the next month.
time_t NextMonthlyTime(const std::string& weekday, const std::string& time_of_day);
// Today at that time (possibly past).
time_t TodayAt(const std::string& time_of_day);
// The weekday of a name (0 Sunday ... 6 Saturday), -1 for another text.
int WeekdayOf(const std::string& weekday);
// Now, and today's weekday and day of the month, local time.
time_t Now();
int TodayWeekday();
int TodayMonthDay();
// Today as "%m/%d/%y".
std::string TodayText();

// Blocks the whole daemon for `seconds`. Tests install a replacement.
void Pause(int seconds);
void SetPauseHook(std::function<void(int)> hook);

// Ends the process with `status`. Tests that exercise the exits run them as
// death tests.
[[noreturn]] void ExitProcess(int status);

}  // namespace upsenv

#endif
