/*
 * Sends errors to the installed logger, or to standard error when none is set or when the logger
 * reports an error during its own writing.
 */
#include "common/errlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/mainapp.h"

namespace {
ErrorLogger* g_logger = nullptr;
bool g_logging = false;  // an error met while logging goes to stderr
}  // namespace

ErrorLogger* GkErrorLogger() { return g_logger; }

void SetGkErrorLogger(ErrorLogger* logger) { g_logger = logger; }

void LogError(const char* message, const char* source, int line, bool with_system_error) {
  // Taken before any output, since writing may change errno, which is put back at the end.
  int err = errno;
  if (g_logger && !g_logging) {
    g_logging = true;
    g_logger->Log(message, source, line, with_system_error);
    g_logging = false;
  } else if (with_system_error) {
    std::fprintf(stderr, "%s %s\n", message ? message : "", std::strerror(err));
  } else {
    std::fprintf(stderr, "%s\n", message ? message : "");
  }
  errno = err;
}
