// Puts the process-wide state of the library back to how a new process has it.
#ifndef GK_TESTS_SUPPORT_RESET_H
#define GK_TESTS_SUPPORT_RESET_H

namespace gktest {

// Every process-wide counter (event serials, item, group and timer
// identifiers) back to its first value.
void ResetProcessCounters();

}  // namespace gktest

#endif
