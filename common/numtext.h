// Numbers written as text: the settings clients send, the values of the
// configuration file and the UPS's answers. One rule for all of them: blanks
// and tabs may stand around the number, nothing else may follow it, and a
// number outside the range the caller gives is refused.
#ifndef GK_COMMON_NUMTEXT_H
#define GK_COMMON_NUMTEXT_H

#include <string>

// The longest delay or interval the system takes, in seconds (a little over
// three years): anything longer is a mistyped number, never a delay.
constexpr long kMaxDelaySeconds = 99999999L;

// Blanks and tabs around the number are allowed; nothing else may follow it.
// [+|-]digits, between min and max. `*value` is left alone on a refusal.
bool ParseWholeNumber(const std::string& text, long min, long max, long* value);
// [+|-]digits[.digits] | [+|-].digits, between min and max.
bool ParseDecimalNumber(const std::string& text, double min, double max, double* value);

// A delay, an interval or a count of seconds: a whole number from 0 to
// kMaxDelaySeconds.
bool ParseDelayText(const std::string& text, long* seconds);

// The whole part of a non-negative decimal, as the UPS writes its minutes
// and run times ("02", "540.0"): false for anything else.
bool ParseWholePart(const std::string& text, long* value);

#endif
