// Small text helpers of the link's codecs.
#ifndef GK_COMM_TEXTUTIL_H
#define GK_COMM_TEXTUTIL_H

#include <string>

namespace text {

// Reads `s` as a decimal number: one or more digits and nothing else, no
// sign, value at most `max`. `value` may be NULL.
bool ParseDecimal(const std::string& s, long max, long* value);
// `s` with every control byte and every byte above 126 written as \xHH, so
// that what a peer sent can go into a log line.
std::string Printable(const std::string& s);
// Compares two byte strings in time that depends only on their lengths.
bool ConstantTimeEqual(const std::string& a, const std::string& b);

}  // namespace text

#endif
