/*
 * Wraps one tty descriptor, with a time-out applied to each wait for it. Callers open the port
 * with flags of their own choice and then set the line up with InitPort; reads and writes refuse a
 * closed port.
 */
#include "tools/simpleups.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Keep microseconds below 1000000: select rejects larger values, and WaitReady would then report
// "not ready" at once.
SimpleUps::SimpleUps(int seconds, int microseconds) {
  timeout.tv_sec = seconds;
  timeout.tv_usec = microseconds;
}

SimpleUps::~SimpleUps() {
  // A virtual call in a destructor runs this class's ClosePort, not an override in a derived
  // class.
  if (!closed) ClosePort();
}

int SimpleUps::OpenPort(const char* path, int flags) {
  fd = ::open(path, flags);
  if (fd < 0) {
    if (errno != EINTR) std::fprintf(stderr, "Error opening %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  closed = 0;
  return fd;
}

int SimpleUps::WaitReady(bool for_write) {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // Every wait gets the whole time-out: select leaves only the rest of it.
    struct timeval left = timeout;
    int n = ::select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &left);
    if (n < 0 && errno == EINTR) continue;
    // A time-out and a failed select both give 0, so callers cannot tell them apart.
    return n > 0 && FD_ISSET(fd, &set) ? 1 : 0;
  }
}

int SimpleUps::ReadFromPort(char* buffer) {
  if (closed || !WaitReady(false)) return -1;
  ssize_t n;
  do {
    n = ::read(fd, buffer, kReadSize);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<int>(n) : -1;
}

int SimpleUps::WriteToPort(const char* text) {
  if (closed || !WaitReady(true)) return -2;
  ssize_t n;
  do {
    // The NUL counts too: a complete write of "Y" returns 2.
    n = ::write(fd, text, std::strlen(text) + 1);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int SimpleUps::InitPort() {
  ::tcgetattr(fd, &saved);
  ::tcgetattr(fd, &current);
  ::cfsetispeed(&current, B2400);
  ::cfsetospeed(&current, B2400);
  current.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CLOCAL);
  current.c_cflag |= CS8 | CREAD;
  current.c_lflag &= ~(ICANON | ECHO);
  current.c_iflag |= IXON | IXOFF;
  ::tcflush(fd, TCIOFLUSH);
  ::tcsetattr(fd, TCSANOW, &current);
  ::tcflush(fd, TCIOFLUSH);
  return 0;
}

int SimpleUps::ClosePort() {
  closed = 1;
  if (fd >= 0) ::close(fd);
  fd = -1;
  return 0;
}

void SimpleUps::FlushInput() {
  if (!closed) ::tcflush(fd, TCIFLUSH);
}
