// The echo test of a simple-signalling port: a "Y" written to the port
// must come back through the cable.
#ifndef GK_TOOLS_CHECKECHO_H
#define GK_TOOLS_CHECKECHO_H

#include <csignal>

// Writes "Y" and reads one byte up to ten times, a second apart: 1 when the
// byte is "Y", 0 when it is another byte or none came. When `stop` is given
// and becomes set (by a signal, which cuts the wait short), it gives up: 0.
int checkecho(int fd, const volatile sig_atomic_t* stop = nullptr);

#endif
