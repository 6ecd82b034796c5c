/* Test-only preload library: gives one pseudo-terminal the modem-control
 * lines it lacks. The lines live in a small file that the test reads and
 * writes (decimal TIOCM_* bits):
 *   GK_SHIM_TTY    the pseudo-terminal's path (/dev/pts/N)
 *   GK_SHIM_LINES  the file with the line bits
 * TIOCMGET answers from the file; TIOCMSET, TIOCMBIS and TIOCMBIC change
 * only the output lines (DTR, RTS), as on a real port. A blocking open of
 * the tty waits, as a real port does, until carrier is up unless the tty's
 * settings have CLOCAL set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

static const int kOutputLines = TIOCM_DTR | TIOCM_RTS;

static int is_shim_path(const char *path) {
  const char *tty = getenv("GK_SHIM_TTY");
  if (!tty || !path) return 0;
  if (strcmp(path, tty) == 0) return 1;
  char real[PATH_MAX];
  return realpath(path, real) && strcmp(real, tty) == 0;
}

static int is_shim_fd(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return is_shim_path(target);
}

/* Reads the line bits and, with `update`, changes them, under a file lock. */
static int lines_file(int *bits, int set, int clear, int update) {
  const char *path = getenv("GK_SHIM_LINES");
  if (!path) return -1;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  flock(fd, update ? LOCK_EX : LOCK_SH);
  char buf[32] = {0};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  int value = n > 0 ? atoi(buf) : 0;
  int rc = 0;
  if (update) {
    value = (value | set) & ~clear;
    int len = snprintf(buf, sizeof buf, "%d\n", value);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, (size_t)len, 0) != len) rc = -1;
  }
  flock(fd, LOCK_UN);
  close(fd);
  *bits = value;
  return rc;
}

/* Holds a blocking open until carrier is up, unless CLOCAL is set. */
static int open_port(const char *path, int flags, mode_t mode) {
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_NONBLOCK, mode);
  if (fd < 0 || (flags & O_NONBLOCK)) return fd;
  for (;;) {
    struct termios t;
    int bits = 0;
    if (tcgetattr(fd, &t) != 0 || (t.c_cflag & CLOCAL)) break;
    if (lines_file(&bits, 0, 0, 0) != 0 || (bits & TIOCM_CAR)) break;
    if (usleep(10000) != 0 && errno == EINTR) { /* a signal ends the wait */
      close(fd);
      errno = EINTR;
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

static int any_open(int dirfd, const char *path, int flags, va_list ap) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = (mode_t)va_arg(ap, int);
  if (dirfd == AT_FDCWD && is_shim_path(path)) return open_port(path, flags, mode);
  return (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = any_open(AT_FDCWD, path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = any_open(AT_FDCWD, path, flags, ap);
  va_end(ap);
  return fd;
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = any_open(dirfd, path, flags, ap);
  va_end(ap);
  return fd;
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real_ioctl)(int, unsigned long, ...);
  if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) &&
      is_shim_fd(fd)) {
    int *bits = (int *)arg;
    int now = 0, rc;
    if (request == TIOCMGET) {
      rc = lines_file(&now, 0, 0, 0);
      if (rc == 0) *bits = now;
    } else if (request == TIOCMSET) {
      rc = lines_file(&now, *bits & kOutputLines, ~*bits & kOutputLines, 1);
    } else if (request == TIOCMBIS) {
      rc = lines_file(&now, *bits & kOutputLines, 0, 1);
    } else {
      rc = lines_file(&now, 0, *bits & kOutputLines, 1);
    }
    if (rc != 0) errno = EIO;
    return rc;
  }
  return real_ioctl(fd, request, arg);
}
