// A clock that tests move by hand. Installing it replaces the library clock
// until the object goes.
#ifndef GK_TESTS_SUPPORT_FAKECLOCK_H
#define GK_TESTS_SUPPORT_FAKECLOCK_H

#include <functional>
#include <vector>

#include "common/clock.h"

namespace gktest {

class FakeClock : public Clock {
 public:
  // Starts at `wall` seconds since the epoch; the monotonic clock at 1000000 ms.
  explicit FakeClock(time_t wall = 1798761600 /* 2027-01-01 00:00:00 UTC */, bool install = true);
  ~FakeClock() override;

  time_t WallNow() override { return static_cast<time_t>(wall_ms_ / 1000); }
  int64_t MonotonicMs() override { return mono_ms_; }

  // Looks at the descriptors without blocking; when none is readable the
  // whole time-out passes at once on both clocks (no limit: no time passes).
  // With real waits on, this is the system's select() and time does not move.
  int WaitReadable(int nfds, fd_set* readable, int timeout_ms) override;
  // The same for descriptors to write to.
  int WaitWritable(int nfds, fd_set* writable, int timeout_ms) override;

  // Both clocks move on together.
  void AdvanceMs(int64_t ms) {
    wall_ms_ += ms;
    mono_ms_ += ms;
  }
  void Advance(int64_t seconds) { AdvanceMs(seconds * 1000); }
  // Only the wall clock jumps (someone set the time).
  void StepWall(int64_t seconds) { wall_ms_ += seconds * 1000; }
  void SetWall(time_t wall) { wall_ms_ = static_cast<int64_t>(wall) * 1000; }

  // Runs at the start of every wait with its time-out: a test acts here
  // (steps the clock, writes to a descriptor, stops a loop).
  std::function<void(int timeout_ms)> on_wait;
  // The time-out of every wait so far, in order.
  const std::vector<int>& Waits() const { return waits_; }
  void ClearWaits() { waits_.clear(); }
  // Waits block for real (for peers in other processes); time does not move.
  void SetRealWaits(bool real) { real_waits_ = real; }

 private:
  int Wait(int nfds, fd_set* set, bool write, int timeout_ms);

  int64_t wall_ms_;
  int64_t mono_ms_ = 1000000;
  bool installed_;
  bool real_waits_ = false;
  std::vector<int> waits_;
};

}  // namespace gktest

#endif
