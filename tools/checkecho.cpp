#include "tools/checkecho.h"

#include <unistd.h>

#include <cerrno>

#include "common/timeutil.h"

int checkecho(int fd) {
  if (::write(fd, "Y", 1) != 1) return 0;
  for (int i = 0; i < 10; ++i) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      --i;
      continue;
    }
    if (n == 1) return c == 'Y' ? 1 : 0;
    Wait(1000);
  }
  return 0;
}
