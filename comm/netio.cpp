/*
 * Wraps descriptor calls in one convention: a positive count for progress, 0 for would-block and
 * -1 for failure, with interrupted calls repeated. SendAll builds on this by alternating a write
 * attempt with a poll until the data is out or one deadline passes, and reads errno to tell a
 * vanished peer from other failures.
 */
#include "comm/netio.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "common/cdefine.h"
#include "common/clock.h"

namespace netio {

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Avoids waiting only if the descriptor is already non-blocking. End of file becomes -1 because 0
// means that nothing is waiting.
long ReceiveSome(int fd, char* buffer, size_t length) {
  if (fd < 0) return -1;
  for (;;) {
    ssize_t n = read(fd, buffer, length);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

long SendSome(int fd, const char* data, size_t length) {
  if (fd < 0) return -1;
  for (;;) {
    // The flags apply to this call alone, so it does not block even on a blocking socket.
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

long WriteSome(int fd, const char* data, size_t length) {
  if (fd < 0) return -1;
  // Block SIGPIPE around the write and take back one it raised, so that a
  // reader that went away shows as EPIPE only.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours, so it must not be consumed below.
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n;
  do {
    n = write(fd, data, length);
  } while (n < 0 && errno == EINTR);
  // Saved because the signal calls below may overwrite errno, which SendAll inspects after the
  // return.
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    struct timespec zero = {0, 0};
    // The zero time-out collects the raised signal without waiting. This must precede restoring
    // the mask, which would otherwise deliver it.
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  if (n >= 0) return static_cast<long>(n);
  if (err == EAGAIN || err == EWOULDBLOCK) return 0;
  return -1;
}

std::string PeerAddress(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return "";
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  return buf;
}

namespace {
int WaitFor(int fd, short events, int timeout_ms) {
  if (fd < 0) return -1;
  pollfd p{fd, events, 0};
  int64_t end = GkClock().MonotonicMs() + timeout_ms;
  for (;;) {
    int left = static_cast<int>(end - GkClock().MonotonicMs());
    // A negative time-out would make poll wait without limit.
    if (left < 0) left = 0;
    int r = poll(&p, 1, left);
    // Errors and hang-ups count as ready too; the following read or write reveals them.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}
}  // namespace

int WaitReadable(int fd, int timeout_ms) { return WaitFor(fd, POLLIN, timeout_ms); }
int WaitWritable(int fd, int timeout_ms) { return WaitFor(fd, POLLOUT, timeout_ms); }

int SendAll(int fd, const char* data, size_t length, int timeout_ms, bool socket) {
  if (length == 0) return ST_PEER_CLOSED;
  // One budget covers the whole text: if 4000 of 9000 ms are spent, the next wait gets at most
  // 5000.
  int64_t end = GkClock().MonotonicMs() + timeout_ms;
  while (length > 0) {
    long n = socket ? SendSome(fd, data, length) : WriteSome(fd, data, length);
    if (n < 0) return errno == EPIPE || errno == ECONNRESET ? ST_PEER_CLOSED : ST_WRITE_FAILED;
    data += n;
    length -= static_cast<size_t>(n);
    if (length == 0) break;
    int left = static_cast<int>(end - GkClock().MonotonicMs());
    if (left <= 0) return ST_TIMEOUT;
    int w = WaitWritable(fd, left);
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) return ST_WRITE_FAILED;
  }
  return ST_OK;
}

}  // namespace netio

void SocketChannel::Close() {
  if (fd_ >= 0) {
    close(fd_);
    // Makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
  }
}
