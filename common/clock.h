// The one clock of the library: wall-clock time for calendar values, calendar
// timers and time stamps, a monotonic clock for relative delays and task
// schedules, and the waits for descriptors (select()) that the task loop,
// the link streams and the sleeping helpers block in. Tests install a clock of their own
// with SetGkClock and so drive time and waits alike.
#ifndef GK_COMMON_CLOCK_H
#define GK_COMMON_CLOCK_H

#include <sys/select.h>

#include <cstdint>
#include <ctime>

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch.
  virtual time_t WallNow() = 0;
  // Milliseconds on a clock that never steps; its origin is arbitrary.
  virtual int64_t MonotonicMs() = 0;
  // Waits until one of the descriptors below `nfds` in `readable` can be
  // read, or `timeout_ms` has passed (negative: no limit). Answers as
  // select() does: the number of readable descriptors, left set in
  // `readable` (which may be NULL), 0 on time-out, -1 with errno on failure.
  virtual int WaitReadable(int nfds, fd_set* readable, int timeout_ms);
  // The same for descriptors that can be written to (`writable`).
  virtual int WaitWritable(int nfds, fd_set* writable, int timeout_ms);
};

// The system's clocks.
class SystemClock : public Clock {
 public:
  time_t WallNow() override;
  int64_t MonotonicMs() override;
};

// The clock in use; the system clock unless a test installed another.
Clock& GkClock();
// Installs `clock` (not owned); nullptr goes back to the system clock.
void SetGkClock(Clock* clock);

// Whole seconds on the monotonic clock: the time base of task next-run times
// and of relative timers. A step of the wall clock does not move it.
time_t SteadyNow();

#endif
