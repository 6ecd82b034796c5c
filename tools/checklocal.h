// Whether a tty is a modem-control port with the simple-signalling cable
// attached: its modem-control lines work and a character written to it
// comes back. Callers run it twice and take the second answer: the first
// run settles the line.
#ifndef GK_TOOLS_CHECKLOCAL_H
#define GK_TOOLS_CHECKLOCAL_H

// 1 when the port passes, 0 when it fails.
int checklocal(const char* path);

#endif
