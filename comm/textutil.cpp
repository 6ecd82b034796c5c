/*
 * Parses, escapes and compares texts that may come from a peer, keeping no state between calls.
 */
#include "comm/textutil.h"

#include <cstdio>

namespace text {

bool ParseDecimal(const std::string& s, long max, long* value) {
  // At most 18 digits keep a 64-bit long from overflowing; leading zeros count towards them.
  if (s.empty() || s.size() > 18) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > max) return false;
  }
  if (value) *value = v;
  return true;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped too, so a literal \x0A in the input differs from an escaped line
    // feed.
    if (c < 32 || c > 126 || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace text
