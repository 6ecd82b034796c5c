/*
 * Checks that number texts are accepted only as a whole: blanks around the number are tolerated,
 * but units, exponents, hexadecimal forms or a second number make the parser refuse. Tables pair
 * each text with the expected answer and value. The whole-number and decimal parsers take an
 * inclusive range and must leave the caller's variable untouched on refusal. The delay and
 * whole-part parsers fix their own limits, and the latter drops a fraction.
 */
#include "common/numtext.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

// The value counts only where ok is true; refused rows carry 0 as a filler.
struct WholeCase {
  const char* text;
  long min, max;
  bool ok;
  long value;
};

TEST(NumText, WholeNumbers) {
  // A trailing tab is accepted but a trailing newline is not. The last rows step one past each end
  // of long to catch overflow, and they presuppose a 64-bit long.
  const WholeCase cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"  7\t", 0, 10, true, 7},
      {"+7", 0, 10, true, 7},
      {"-3", -5, 5, true, -3},
      {"007", 0, 10, true, 7},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"", 0, 10, false, 0},
      {"   ", 0, 10, false, 0},
      {"+", 0, 10, false, 0},
      {"-", -5, 5, false, 0},
      {"abc", 0, 10, false, 0},
      {"5s", 0, 10, false, 0},
      {"5 min", 0, 1000, false, 0},
      {"1 2", 0, 100, false, 0},
      {"ten", 0, 100, false, 0},
      {"1e3", 0, 10000, false, 0},
      {"5.0", 0, 10, false, 0},
      {"0x10", 0, 100, false, 0},
      {"--5", -10, 10, false, 0},
      {"+-5", -10, 10, false, 0},
      {"5\n", 0, 10, false, 0},
      {"9223372036854775807", LONG_MIN, LONG_MAX, true, LONG_MAX},
      {"-9223372036854775808", LONG_MIN, LONG_MAX, true, LONG_MIN},
      {"9223372036854775808", LONG_MIN, LONG_MAX, false, 0},
      {"-9223372036854775809", LONG_MIN, LONG_MAX, false, 0},
      {"99999999999999999999999999", LONG_MIN, LONG_MAX, false, 0},
  };
  for (const WholeCase& c : cases) {
    // -42 is no expected result in the table, so finding it afterwards proves that a refusal wrote
    // nothing.
    long v = -42;
    EXPECT_EQ(ParseWholeNumber(c.text, c.min, c.max, &v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -42) << '"' << c.text << '"';
  }
}

TEST(NumText, EmbeddedNulIsRefused) {
  long v;
  // The explicit length keeps the NUL inside the string. A parser that stopped there would see a
  // valid 5 within the range.
  EXPECT_FALSE(ParseWholeNumber(std::string("5\0" "9", 3), 0, 100, &v));
  double d;
  EXPECT_FALSE(ParseDecimalNumber(std::string("5\0", 2), 0, 100, &d));
}

struct DecimalCase {
  const char* text;
  bool ok;
  double value;
};

TEST(NumText, DecimalNumbers) {
  // All rows use the range -1000 to 100, so 100.01 and -1000.5 fail by size. "1e2" would be 100
  // and within range, so it fails by its notation.
  const DecimalCase cases[] = {
      {"54.0", true, 54.0},
      {"  12.25 ", true, 12.25},
      {"-0.5", true, -0.5},
      {"+.5", true, 0.5},
      {".5", true, 0.5},
      {"7", true, 7},
      {"100", true, 100},
      {"100.01", false, 0},
      {"-1000.5", false, 0},
      {"5.", false, 0},
      {".", false, 0},
      {"-.", false, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
      {"1e2", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"0x1p3", false, 0},
      {"1,5", false, 0},
      {"12.5V", false, 0},
  };
  for (const DecimalCase& c : cases) {
    double v = -42;
    EXPECT_EQ(ParseDecimalNumber(c.text, -1000, 100, &v), c.ok) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -42) << '"' << c.text << '"';
  }
}

TEST(NumText, DelaysAndUpsAnswers) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  // The largest delay taken is 99999999; one more is refused.
  const Case delays[] = {{"300", true, 300}, {" 0 ", true, 0},   {"99999999", true, 99999999},
                         {"100000000", false, 0}, {"-5", false, 0}, {"5 min", false, 0},
                         {"ten minutes", false, 0}, {"1.5", false, 0}, {"", false, 0},
                         {"abc", false, 0}, {"1e3", false, 0}, {"99999999999", false, 0}};
  for (const Case& c : delays) {
    long v = -1;
    EXPECT_EQ(ParseDelayText(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The fraction is cut, not rounded: 540.9 gives 540. Negative answers are refused.
  const Case answers[] = {{"02", true, 2}, {"540.0", true, 540}, {"540.9", true, 540},
                          {"NA", false, 0}, {"-1.0", false, 0},  {"", false, 0}};
  for (const Case& c : answers) {
    long v = -1;
    EXPECT_EQ(ParseWholePart(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
