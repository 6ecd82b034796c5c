/*
 * Drives a tty through termios and select, so that a command-line tool can talk to a device and
 * leave the line settings as it met them. OpenPort must come first: it stores the settings in
 * found_ and registers them, with the descriptor, in the file-wide variables that the signal
 * handler uses. Reads and writes wait in WaitReady before they touch the descriptor. The
 * destructor restores the settings and closes; ClosePort on its own only closes.
 */
#include "tools/portfun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace portfun {

namespace {

// The port a signal must leave as it was found; set while a port is open.
volatile sig_atomic_t g_restore_fd = -1;
struct termios g_restore_settings;

// Puts the settings back, then raises the same signal under its default action, so that the
// process still ends by that signal and its parent can see which one it was.
void RestoreOnSignal(int sig) {
  if (g_restore_fd >= 0) ::tcsetattr(g_restore_fd, TCSANOW, &g_restore_settings);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void GuardAgainstSignals(int fd, const struct termios& settings) {
  // The settings go in before the descriptor: the handler acts only on a descriptor of 0 or more,
  // so it waits for both.
  g_restore_settings = settings;
  g_restore_fd = fd;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, RestoreOnSignal);
}

void Unguard() {
  g_restore_fd = -1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
}

// Waits until `fd` is ready for reading or writing within `ms`: 1 ready,
// 0 time-out, -1 error.
int WaitReady(int fd, bool for_write, int ms) {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    // select wants tv_usec below one million: 5005 ms becomes 5 s and 5000 microseconds.
    tv.tv_usec = (ms % 1000) * 1000;
    int n = ::select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &tv);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n;
    return FD_ISSET(fd, &set) ? 1 : 0;
  }
}

}  // namespace

Cable CableFromName(const char* name) { return std::strcmp(name, "PNP") == 0 ? cPNPCable : cNormalCable; }

void PowerPnpCable(int fd) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) {
    std::perror("error reading modem control lines: ");
    // TIOCMSET writes the whole set of lines, so without the current state the others would be
    // cleared too.
    return;
  }
  lines |= TIOCM_DTR;
  lines &= ~TIOCM_RTS;
  if (::ioctl(fd, TIOCMSET, &lines) != 0) std::perror("error setting modem control lines: ");
}

ToolPort::~ToolPort() {
  if (fd_ >= 0) {
    // Restoring needs the open descriptor and have_found_, and ClosePort gives up both.
    RestorePortState();
    ClosePort();
  }
}

int ToolPort::OpenPort(const char* path) {
  // O_NONBLOCK stays on the descriptor after the open, so later reads and writes can fail with
  // EAGAIN and have to handle it.
  fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    std::perror("error opening device: ");
    return -1;
  }
  if (!::isatty(fd_)) {
    std::printf("Device: %s is not a tty\n", path);
    std::fflush(stdout);
    ClosePort();
    return -1;
  }
  if (GetPortState(&found_) != 0) {
    ClosePort();
    return -1;
  }
  have_found_ = true;
  GuardAgainstSignals(fd_, found_);
  return 0;
}

int ToolPort::GetPortState(struct termios* settings) {
  if (::tcgetattr(fd_, settings) != 0) {
    std::perror("Could not get original port state: ");
    return -1;
  }
  return 0;
}

int ToolPort::RestorePortState() {
  if (!have_found_) return 0;
  if (::tcsetattr(fd_, TCSANOW, &found_) != 0) {
    std::perror("error restoring port state: ");
    return -1;
  }
  return 0;
}

int ToolPort::Apply(const struct termios& settings) {
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
    std::perror("error setting port attributes: ");
    return -1;
  }
  return 0;
}

int ToolPort::InitPort(Cable cable) {
  struct termios term;
  if (::tcgetattr(fd_, &term) != 0) {
    std::perror("could not get port state:");
    return -1;
  }
  ::cfsetispeed(&term, B2400);
  ::cfsetospeed(&term, B2400);
  // CSIZE is a field of several bits: it must be cleared before CS8 is set, or old size bits would
  // mix in.
  term.c_cflag &= ~(PARENB | CSTOPB | CSIZE);
  term.c_cflag |= CS8 | HUPCL | CREAD | CLOCAL;
  term.c_lflag |= ICANON;
  term.c_lflag &= ~ECHO;
  term.c_iflag |= IXON | IXOFF | IGNCR;
  term.c_iflag &= ~(ICRNL | IUCLC);
  int rc = Apply(term);
  if (cable == cPNPCable) PowerPnpCable(fd_);
  return rc;
}

int ToolPort::WriteToPort(const char* text) {
  size_t len = std::strlen(text), done = 0;
  while (done < len) {
    int ready = WaitReady(fd_, true, timeout_ms_);
    if (ready < 0) {
      std::perror("write select error: ");
      return kFatal;
    }
    if (ready == 0) {
      std::fprintf(stderr, "Write timeout!!\n");
      return -1;
    }
    ssize_t n = ::write(fd_, text + done, len - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      std::perror("error writing to device: ");
      return kFatal;
    }
    // The line may take only part of the text: if 1 of 3 bytes went out, the loop waits again,
    // with a fresh time-out, and sends the other 2.
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

void ToolPort::Drain() { ::tcdrain(fd_); }

int ToolPort::ReadFromPort(std::string& reply, int size, bool& timed_out) {
  reply.clear();
  timed_out = false;
  int ready = WaitReady(fd_, false, timeout_ms_);
  if (ready < 0) {
    std::perror("Select error: ");
    return -1;
  }
  if (ready == 0) {
    timed_out = true;
    return 0;
  }
  char buffer[256];
  if (size > static_cast<int>(sizeof buffer)) size = sizeof buffer;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  // Ready but empty counts as 0 bytes with timed_out still false, so a caller can tell it from a
  // time-out.
  if (n < 0 && errno == EAGAIN) n = 0;
  if (n < 0) {
    std::perror("Port read error: ");
    return kFatal;
  }
  FlushIO();
  reply.assign(buffer, static_cast<size_t>(n));
  return static_cast<int>(n);
}

void ToolPort::FlushIO() { ::tcflush(fd_, TCIOFLUSH); }

void ToolPort::ClosePort() {
  if (fd_ < 0) return;
  // The guard goes before the close, or a signal could change a descriptor number that is no
  // longer this port's.
  if (g_restore_fd == fd_) Unguard();
  ::close(fd_);
  fd_ = -1;
  have_found_ = false;
}

}  // namespace portfun
