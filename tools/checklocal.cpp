/*
 * Tests a tty at 2400 baud with 8 data bits: carrier is raised, checkecho looks for its byte, then
 * carrier is dropped, and the first failing step makes the answer 0.
 */
#include "tools/checklocal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termio.h>
#include <unistd.h>

#include "tools/checkecho.h"

namespace {

// Sets or clears carrier detect among the modem-control lines.
bool ChangeCarrier(int fd, bool raise) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) return false;
  if (raise)
    lines |= TIOCM_CAR;
  else
    lines &= ~TIOCM_CAR;
  return ::ioctl(fd, TIOCMSET, &lines) == 0;
}

int Check(int fd, const volatile sig_atomic_t* stop) {
  struct termio settings;
  if (::ioctl(fd, TCGETA, &settings) != 0) return 0;
  // Speed and size are multi-bit fields, so old bits must go before new ones are ORed in.
  settings.c_cflag &= ~(CBAUD | CBAUDEX | CSTOPB | PARENB | CSIZE);
  settings.c_cflag |= B2400 | CS8 | CREAD;
  settings.c_lflag &= ~(ICANON | ECHO);
  settings.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IUCLC);
  settings.c_cc[VTIME] = 4;
  settings.c_cc[VMIN] = 0;
  // The second flush drops bytes queued meanwhile, since checkecho judges the first byte it reads.
  if (::ioctl(fd, TCFLSH, 2) != 0 || ::ioctl(fd, TCSETA, &settings) != 0 || ::ioctl(fd, TCFLSH, 2) != 0 ||
      ::ioctl(fd, TCXONC, 1) != 0)
    return 0;
  if (!ChangeCarrier(fd, true)) return 0;
  if (!checkecho(fd, stop)) return 0;
  return ChangeCarrier(fd, false) ? 1 : 0;
}

}  // namespace

int checklocal(const char* path, const volatile sig_atomic_t* stop) {
  // Without O_NONBLOCK the open could wait for carrier.
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  int result = Check(fd, stop);
  ::close(fd);
  return result;
}
