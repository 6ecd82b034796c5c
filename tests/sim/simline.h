// An in-process serial line in front of the simulator's state machine, with
// a clock of its own: writes are paced as the daemon paces them, and reads
// behave as the daemon's port does (carriage returns dropped, one line per
// read, at most 511 bytes; what came behind the line waits for the next
// read or for TakeUnread).
#ifndef GK_TESTS_SIM_SIMLINE_H
#define GK_TESTS_SIM_SIMLINE_H

#include <cstdint>
#include <map>
#include <string>

#include "tests/sim/upsmodel.h"

namespace upssim {

class SimLine {
 public:
  explicit SimLine(UpsModel* model) : model_(model) {}

  // Sends `text` one character at a time; `gap_ms` after each character
  // (the daemon's 70 ms, or a longer character delay between the two
  // characters of a doubled command).
  void Write(const std::string& text, int gap_ms = 70, int last_gap_ms = 70);
  // Waits up to `timeout_ms` for a complete line: 0 and the line (its line
  // feed included), or 11 and the empty text; what arrived behind the line,
  // or an unfinished line, stays.
  int Read(std::string* line, int timeout_ms, size_t max = 511);
  // Everything that has arrived and not been read.
  std::string TakeUnread();
  // A control command to the model at the line's current time.
  std::string Control(const std::string& command);
  // Lets time pass without any exchange.
  void Idle(int ms);

  int64_t Now() const { return now_; }
  // Every byte written so far.
  const std::string& Sent() const { return sent_; }

 private:
  void Take(const Outputs& outs);

  UpsModel* model_;
  int64_t now_ = 1000;
  // Takes every output due by `until` into unread_, in order of time.
  void Arrive(int64_t until);

  std::multimap<int64_t, std::string> pending_;
  std::string unread_;
  std::string sent_;
};

}  // namespace upssim

#endif
