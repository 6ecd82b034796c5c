// unitoff: sends one command to a smart-signalling UPS, one character a
// second, or checks that the UPS answers in smart mode ("verify"). The
// turn-off command file that the daemon writes runs it.
#ifndef GK_TOOLS_UNITOFF_H
#define GK_TOOLS_UNITOFF_H

#include "tools/portfun.h"

namespace unitoff {

constexpr int kSmartModeAnswered = 5;

// The settings unitoff applies: those found at open, changed to the
// daemon's line discipline for the smart UPS.
struct termios LineSettings(const struct termios& found);

// The whole program; returns its exit status.
int Main(int argc, char** argv);

}  // namespace unitoff

#endif
