// A clock that tests move by hand. Installing it replaces the library clock
// until the object goes.
#ifndef GK_TESTS_SUPPORT_FAKECLOCK_H
#define GK_TESTS_SUPPORT_FAKECLOCK_H

#include "common/clock.h"

namespace gktest {

class FakeClock : public Clock {
 public:
  // Starts at `wall` seconds since the epoch; the monotonic clock at 1000000 ms.
  explicit FakeClock(time_t wall = 1798761600 /* 2027-01-01 00:00:00 UTC */, bool install = true);
  ~FakeClock() override;

  time_t WallNow() override { return static_cast<time_t>(wall_ms_ / 1000); }
  int64_t MonotonicMs() override { return mono_ms_; }

  // Both clocks move on together.
  void AdvanceMs(int64_t ms) {
    wall_ms_ += ms;
    mono_ms_ += ms;
  }
  void Advance(int64_t seconds) { AdvanceMs(seconds * 1000); }
  // Only the wall clock jumps (someone set the time).
  void StepWall(int64_t seconds) { wall_ms_ += seconds * 1000; }
  void SetWall(time_t wall) { wall_ms_ = static_cast<int64_t>(wall) * 1000; }

 private:
  int64_t wall_ms_;
  int64_t mono_ms_ = 1000000;
  bool installed_;
};

}  // namespace gktest

#endif
