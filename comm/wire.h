// Constants both ends of the client/server link must agree on.
#ifndef GK_COMM_WIRE_H
#define GK_COMM_WIRE_H

namespace wire {

// Separates a signed packet's text from its digest. Eight punctuation
// characters; none of them is '|', '~' or a TAB.
constexpr const char kSeparator[] = "#%&@!*?^";
constexpr int kSeparatorLength = 8;

// The words folded into the digest of the login result.
constexpr const char kGrantWord[] = "ALLOWED";   // seven capitals
constexpr const char kRefuseWord[] = "DENIED";   // six capitals

// Login challenges are drawn uniformly from 1 .. kChallengeMax.
constexpr long kChallengeMax = 2147483647L;

// The longest text a length-framed transport carries (three prefix digits).
constexpr int kMaxFramed = 999;

// Default ports of the data and alert connections and of discovery.
constexpr int kDataPort = 5454;
constexpr int kAlertPort = 5455;
constexpr int kDiscoveryPort = 5456;

// A discovery request datagram is exactly this long (text, NUL, padding);
// a reply never exceeds it.
constexpr int kDatagramSize = 256;

}  // namespace wire

#endif
