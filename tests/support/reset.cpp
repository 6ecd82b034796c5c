/*
 * Resets all process-wide counters through one call to ProcessCounter.
 */
#include "tests/support/reset.h"

#include "common/counters.h"

namespace gktest {

void ResetProcessCounters() { ProcessCounter::ResetAll(); }

}  // namespace gktest
