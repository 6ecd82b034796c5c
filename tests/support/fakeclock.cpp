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
  waits_.push_back(timeout_ms);
  if (on_wait) on_wait(timeout_ms);
  if (real_waits_) return Clock::WaitReadable(nfds, readable, timeout_ms);
  fd_set probe;
  FD_ZERO(&probe);
  if (readable) probe = *readable;
  int n = Clock::WaitReadable(nfds, readable ? &probe : nullptr, 0);
  if (n != 0) {
    if (n > 0 && readable) *readable = probe;
    return n;
  }
  if (readable) FD_ZERO(readable);
  if (timeout_ms > 0) AdvanceMs(timeout_ms);
  return 0;
}

}  // namespace gktest
