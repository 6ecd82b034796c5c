/*
 * Builds the descriptor waits on select() and keeps one process-wide clock pointer, so that
 * GkClock and SteadyNow follow whichever clock is installed.
 */
#include "common/clock.h"

#include "common/timeutil.h"

namespace {
int Select(int nfds, fd_set* readable, fd_set* writable, int timeout_ms) {
  // select() takes a null timeval as "no limit", so a negative timeout has to branch off before
  // the conversion.
  if (timeout_ms < 0) return select(nfds, readable, writable, nullptr, nullptr);
  struct timeval tv;
  FormatTimeStruct(timeout_ms, &tv);
  return select(nfds, readable, writable, nullptr, &tv);
}
}  // namespace

int Clock::WaitReadable(int nfds, fd_set* readable, int timeout_ms) {
  return Select(nfds, readable, nullptr, timeout_ms);
}

int Clock::WaitWritable(int nfds, fd_set* writable, int timeout_ms) {
  return Select(nfds, nullptr, writable, timeout_ms);
}

time_t SystemClock::WallNow() { return time(nullptr); }

int64_t SystemClock::MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Fractions of a millisecond are dropped: 2 s and 999999 ns give 2000.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {
SystemClock g_system_clock;
Clock* g_clock = &g_system_clock;
}  // namespace

Clock& GkClock() { return *g_clock; }

void SetGkClock(Clock* clock) { g_clock = clock ? clock : &g_system_clock; }

time_t SteadyNow() { return static_cast<time_t>(GkClock().MonotonicMs() / 1000); }
