#include "common/errlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void LogError(const char* message, const char* source, int line, bool with_system_error) {
  int err = errno;
  (void)source;
  (void)line;
  if (with_system_error) {
    std::fprintf(stderr, "%s %s\n", message ? message : "", std::strerror(err));
  } else {
    std::fprintf(stderr, "%s\n", message ? message : "");
  }
  errno = err;
}
