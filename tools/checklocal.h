// Whether a tty is a modem-control port with the simple-signalling cable
// attached: its modem-control lines work and a character written to it
// comes back. Callers run it twice and take the second answer: the first
// run settles the line.
#ifndef GK_TOOLS_CHECKLOCAL_H
#define GK_TOOLS_CHECKLOCAL_H

#include <csignal>

// 1 when the port passes, 0 when it fails (and also when `stop`, when
// given, becomes set: checkecho).
int checklocal(const char* path, const volatile sig_atomic_t* stop = nullptr);

#endif
