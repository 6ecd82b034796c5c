#include "tools/checkecho.h"

#include <unistd.h>

#include <cerrno>

#include "common/timeutil.h"

namespace {

bool Stopped(const volatile sig_atomic_t* stop) { return stop && *stop; }

}  // namespace

int checkecho(int fd, const volatile sig_atomic_t* stop) {
  if (Stopped(stop) || ::write(fd, "Y", 1) != 1) return 0;
  for (int i = 0; i < 10; ++i) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (Stopped(stop)) return 0;
      --i;
      continue;
    }
    if (n == 1) return c == 'Y' ? 1 : 0;
    // A stop signal cuts the wait short (it is caught without restarting
    // calls), so it is seen at once.
    Wait(1000);
    if (Stopped(stop)) return 0;
  }
  return 0;
}
