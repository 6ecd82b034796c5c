/*
 * Checks the value classes built on Obj: what each one's Equal compares, how they treat null
 * texts, and how a time stamp is printed. Equality differs by class, from identity for a plain Obj
 * to code, text, time or name with value. Several cases are asked in both directions because Equal
 * should be symmetric.
 */
#include "common/obj.h"

#include <gtest/gtest.h>

#include "tests/support/fakeclock.h"

TEST(Attribute, EqualComparesCodeOnly) {
  Attribute a(202, "on line"), b(202, "on battery"), c(203, "on line");
  QsxString s("on line");
  EXPECT_EQ(a.Equal(&b), 1);
  EXPECT_EQ(a.Equal(&c), 0);
  // The texts agree here, but an object of another class is unequal from either side.
  EXPECT_EQ(a.Equal(&s), 0);
  EXPECT_EQ(s.Equal(&a), 0);
  EXPECT_EQ(a.ClassId(), 3);
}

TEST(Attribute, IntegerTextsAndNullValue) {
  struct { int in; const char* text; } cases[] = {{-5, "-5"}, {0, "0"}, {2147483647, "2147483647"}};
  for (auto& c : cases) EXPECT_STREQ(Attribute(1, c.in).GetValue(), c.text);

  Attribute a(7, "kept");
  // The cast selects the text overload. A null is refused and the old text stays, while the
  // constructor given a null leaves the value null.
  EXPECT_EQ(a.SetValue(static_cast<const char*>(nullptr)), ST_NO_VALUE);
  EXPECT_STREQ(a.GetValue(), "kept");
  EXPECT_EQ(a.SetValue(-12), ST_OK);
  EXPECT_STREQ(a.GetValue(), "-12");
  EXPECT_EQ(Attribute(1, static_cast<const char*>(nullptr)).GetValue(), nullptr);
}

TEST(TAttribute, EqualNeedsNameAndValueAndSurvivesMissingTexts) {
  struct { const char* n1; const char* v1; const char* n2; const char* v2; int equal; } cases[] = {
      {"Key", "a", "Key", "a", 1},
      {"Key", "a", "Key", "b", 0},
      {"Key", "a", "Other", "a", 0},
      {nullptr, "a", "Key", "a", 0},
      {"Key", nullptr, "Key", "a", 0},
      {nullptr, nullptr, nullptr, nullptr, 1},
      {"Key", nullptr, "Key", nullptr, 1},
  };
  for (auto& c : cases) {
    TAttribute x(c.n1, c.v1), y(c.n2, c.v2);
    // Null names are replaced before printing, since streaming a null char pointer is undefined.
    EXPECT_EQ(x.Equal(&y), c.equal) << (c.n1 ? c.n1 : "(null)") << " / " << (c.n2 ? c.n2 : "(null)");
    EXPECT_EQ(y.Equal(&x), c.equal);
  }
}

TEST(Obj, PlainObjectEqualsOnlyItself) {
  Obj a, b;
  EXPECT_EQ(a.Equal(&a), 1);
  EXPECT_EQ(a.Equal(&b), 0);
  EXPECT_EQ(a.Equal(nullptr), 0);
  EXPECT_EQ(a.ClassId(), 1);
  EXPECT_EQ(a.GetStatus(), 0);
}

TEST(QsxString, EqualByText) {
  QsxString a("abc"), b("abc"), c("abd");
  EXPECT_EQ(a.Equal(&b), 1);
  EXPECT_EQ(a.Equal(&c), 0);
  EXPECT_EQ(a.ClassId(), 139);
}

// The printed year has two digits, so 4102444800, the start of 2100, appears as 00.
TEST(TimeStamp, FormatAndClock) {
  gktest::FakeClock clock(1798761600 + 13 * 3600 + 5 * 60 + 9);  // 2027-01-01 13:05:09 UTC
  TimeStamp now;
  EXPECT_EQ(now.GetTime(), clock.WallNow());
  EXPECT_EQ(now.Format(), "01Jan27 13:05:09");
  EXPECT_EQ(TimeStamp(0).Format(), "01Jan70 00:00:00");
  // Beyond 2038: times are kept in full width.
  EXPECT_EQ(TimeStamp(static_cast<time_t>(4102444800LL)).Format(), "01Jan00 00:00:00");
  TimeStamp five(5), other_five(5), six(6);
  EXPECT_EQ(five.Equal(&other_five), 1);
  EXPECT_EQ(five.Equal(&six), 0);
}
