#include "tests/support/fakeclock.h"

namespace gktest {

FakeClock::FakeClock(time_t wall, bool install) : wall_ms_(static_cast<int64_t>(wall) * 1000), installed_(install) {
  if (installed_) SetGkClock(this);
}

FakeClock::~FakeClock() {
  if (installed_) SetGkClock(nullptr);
}

}  // namespace gktest
