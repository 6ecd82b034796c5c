// The one clock of the library: wall-clock time for calendar values, calendar
// timers and time stamps, and a monotonic clock for relative delays. Tests
// install a clock of their own with SetGkClock.
#ifndef GK_COMMON_CLOCK_H
#define GK_COMMON_CLOCK_H

#include <cstdint>
#include <ctime>

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch.
  virtual time_t WallNow() = 0;
  // Milliseconds on a clock that never steps; its origin is arbitrary.
  virtual int64_t MonotonicMs() = 0;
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

#endif
