// The task runtime and the timer service of a process, on a fake clock: a
// process manager in loop mode and a timer manager, created and destroyed
// with the object.
#ifndef GK_TESTS_SUPPORT_RUNTIME_H
#define GK_TESTS_SUPPORT_RUNTIME_H

#include "common/procmgr.h"
#include "common/timer.h"
#include "tests/support/fakeclock.h"

namespace gktest {

class TestRuntime {
 public:
  explicit TestRuntime(FakeClock& clock) : clock_(clock) {}
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  // `n` times: one second passes, then the due tasks run (the timer task
  // delivers at most one due timer each time).
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock_.Advance(1);
      pm.RunDueTimed();
    }
  }
  // Runs the real loop until `seconds` have passed on the steady clock;
  // waits pass at once on the fake clock. Replaces the clock's on_wait.
  void RunFor(int seconds) {
    time_t end = SteadyNow() + seconds;
    clock_.on_wait = [this, end](int) {
      if (SteadyNow() >= end) pm.Stop();
    };
    pm.Run();
    clock_.on_wait = nullptr;
  }

  // Declared first: made first, destroyed last.
  ProcessManager pm{ProcessManager::kLoop};
  UnixTimerManager timers;

 private:
  FakeClock& clock_;
};

}  // namespace gktest

#endif
