/*
 * Keeps a wall time and a monotonic time in milliseconds, and turns a wait into one zero-time-out
 * look at the descriptors followed by a jump of both times.
 */
#include "tests/support/fakeclock.h"

#include <sys/select.h>

namespace gktest {

FakeClock::FakeClock(time_t wall, bool install) : wall_ms_(static_cast<int64_t>(wall) * 1000), installed_(install) {
  if (installed_) SetGkClock(this);
}

FakeClock::~FakeClock() {
  if (installed_) SetGkClock(nullptr);
}

int FakeClock::WaitReadable(int nfds, fd_set* readable, int timeout_ms) {
  return Wait(nfds, readable, false, timeout_ms);
}

int FakeClock::WaitWritable(int nfds, fd_set* writable, int timeout_ms) {
  return Wait(nfds, writable, true, timeout_ms);
}

int FakeClock::Wait(int nfds, fd_set* set, bool write, int timeout_ms) {
  waits_.push_back(timeout_ms);
  if (on_wait) on_wait(timeout_ms);
  auto system = [&](fd_set* s, int ms) {
    return write ? Clock::WaitWritable(nfds, s, ms) : Clock::WaitReadable(nfds, s, ms);
  };
  if (real_waits_) return system(set, timeout_ms);
  // The look works on a copy, so the caller's set gets the ready descriptors on success, is
  // emptied on a time-out and stays untouched on an error.
  fd_set probe;
  FD_ZERO(&probe);
  if (set) probe = *set;
  int n = system(set ? &probe : nullptr, 0);
  if (n != 0) {
    if (n > 0 && set) *set = probe;
    return n;
  }
  if (set) FD_ZERO(set);
  if (timeout_ms > 0) AdvanceMs(timeout_ms);
  return 0;
}

}  // namespace gktest
