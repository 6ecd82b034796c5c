// The echo test of a simple-signalling port: a "Y" written to the port
// must come back through the cable.
#ifndef GK_TOOLS_CHECKECHO_H
#define GK_TOOLS_CHECKECHO_H

// Writes "Y" and reads one byte up to ten times, a second apart: 1 when the
// byte is "Y", 0 when it is another byte or none came.
int checkecho(int fd);

#endif
