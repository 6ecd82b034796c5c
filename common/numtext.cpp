#include "common/numtext.h"

#include <cmath>
#include <climits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number's text between the blanks; false when something other than
// blanks follows it. `*begin`..`*end` then spans it.
bool Span(const std::string& text, size_t* begin, size_t* end) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  *begin = b;
  *end = e;
  return b < e;
}

// Where the digits of [b, e) end, starting at `i`.
size_t Digits(const std::string& text, size_t i, size_t e) {
  while (i < e && IsDigit(text[i])) ++i;
  return i;
}

}  // namespace

bool ParseWholeNumber(const std::string& text, long min, long max, long* value) {
  size_t b, e;
  if (!Span(text, &b, &e)) return false;
  bool negative = text[b] == '-';
  size_t i = (text[b] == '+' || text[b] == '-') ? b + 1 : b;
  if (Digits(text, i, e) != e || i == e) return false;
  // The magnitude stops growing past the largest a long can hold, so no
  // number of digits overflows it.
  const unsigned long long ceiling = static_cast<unsigned long long>(LONG_MAX) + 1;
  unsigned long long magnitude = 0;
  for (; i < e; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    if (magnitude > ceiling) return false;
  }
  if (!negative && magnitude == ceiling) return false;
  long v = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
  if (v < min || v > max) return false;
  if (value) *value = v;
  return true;
}

bool ParseDecimalNumber(const std::string& text, double min, double max, double* value) {
  size_t b, e;
  if (!Span(text, &b, &e)) return false;
  bool negative = text[b] == '-';
  size_t i = (text[b] == '+' || text[b] == '-') ? b + 1 : b;
  size_t int_end = Digits(text, i, e);
  size_t frac_end = int_end;
  if (int_end < e && text[int_end] == '.') {
    frac_end = Digits(text, int_end + 1, e);
    if (frac_end == int_end + 1) return false;  // a point needs digits after it
  }
  if (frac_end != e || (int_end == i && frac_end == int_end)) return false;
  // Read the digits without the locale's idea of a decimal point: the
  // digits as one whole number, then divided by the power of ten of the
  // fraction's length.
  double mantissa = 0;
  int scale = 0;
  for (size_t k = i; k < e; ++k) {
    if (text[k] == '.') continue;
    mantissa = mantissa * 10 + (text[k] - '0');
    if (k > int_end) ++scale;
  }
  double v = mantissa / std::pow(10.0, scale);
  if (negative) v = -v;
  if (!std::isfinite(v) || v < min || v > max) return false;
  if (value) *value = v;
  return true;
}

bool ParseDelayText(const std::string& text, long* seconds) {
  return ParseWholeNumber(text, 0, kMaxDelaySeconds, seconds);
}

bool ParseWholePart(const std::string& text, long* value) {
  double v;
  if (!ParseDecimalNumber(text, 0, static_cast<double>(kMaxDelaySeconds), &v)) return false;
  if (value) *value = static_cast<long>(v);
  return true;
}
