/*
 * Gives the link's streams their input and output without waiting, on top of the ReadSome and
 * WriteSome that a derived stream supplies. Arriving bytes pass through Gather into frames_ or
 * pieces_, as LengthFramed decides, and NextMessage then cuts messages from that same reader.
 * Outgoing texts go through Post, either straight to the stream or into out_, which Flush drains.
 * WriteAll is the waiting path: it bypasses out_ and alternates write attempts with WaitWritable
 * until its deadline.
 */
#include "comm/linkstream.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/wire.h"
#include "common/cdefine.h"
#include "common/clock.h"

// Both readers are built because LengthFramed is virtual: asked during construction, it would give
// this class's answer, not the derived stream's.
LinkStream::LinkStream() : frames_(wire::kMaxFramed), pieces_(wire::kMaxFramed), out_(kDefaultOutputLimit) {}

LinkStream::LinkStream(const NetAddr& address)
    : Stream(address), frames_(wire::kMaxFramed), pieces_(wire::kMaxFramed), out_(kDefaultOutputLimit) {}

namespace {
// Output held back for a later Flush, at most.
constexpr size_t kHoldBeforeFlush = 8 * 1024;

// Waits on the library clock, so that a test's clock decides how long a
// silent peer takes. A descriptor beyond what a descriptor set holds is
// waited for by the system alone.
int WaitFor(int fd, bool write, int timeout_ms) {
  if (fd < 0) return -1;
  int64_t end = GkClock().MonotonicMs() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    // The time left is worked out again on each pass, so a wait interrupted by a signal resumes
    // with the remainder: 300 ms into a 1000 ms wait, it goes on for 700.
    int64_t left = end - GkClock().MonotonicMs();
    int wait_ms = left > 0 ? static_cast<int>(left) : 0;
    int r;
    if (fd < FD_SETSIZE) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      r = write ? GkClock().WaitWritable(fd + 1, &set, wait_ms) : GkClock().WaitReadable(fd + 1, &set, wait_ms);
    } else {
      pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
      r = poll(&p, 1, wait_ms);
    }
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}
}  // namespace

int LinkStream::WaitReadable(int fd, int timeout_ms) { return WaitFor(fd, false, timeout_ms); }

int LinkStream::WaitWritable(int fd, int timeout_ms) { return WaitFor(fd, true, timeout_ms); }

long LinkStream::ReadNow(int fd, char* buffer, size_t length, bool socket) {
  if (fd < 0) return kFailed;
  for (;;) {
    ssize_t n = socket ? recv(fd, buffer, length, MSG_DONTWAIT) : read(fd, buffer, length);
    if (n > 0) return static_cast<long>(n);
    // Zero bytes mean the end of the stream only when some were asked for.
    if (n == 0) return length == 0 ? 0 : kPeerClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return kFailed;
  }
}

namespace {
// A write to a pipe with SIGPIPE held back, and one it raised taken back, so
// that a reader that went away shows as EPIPE only.
ssize_t WritePipe(int fd, const char* data, size_t length) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // A SIGPIPE already pending before the write belongs to someone else, so it is noted here and
  // left in place below.
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = write(fd, data, length);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal calls may change errno, and the callers choose between retry, full and failed by
  // it.
  errno = err;
  return n;
}
}  // namespace

long LinkStream::WriteNow(int fd, const char* data, size_t length, bool socket) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = socket ? send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT) : WritePipe(fd, data, length);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int LinkStream::WriteAll(const char* data, size_t length, int timeout_ms) {
  if (length == 0) return ST_PEER_CLOSED;
  int64_t end = GkClock().MonotonicMs() + timeout_ms;
  for (;;) {
    // The write comes before the look at the clock, so even a time-out of 0 gets one attempt, and
    // a wait happens only after a partial or refused write.
    long n = WriteSome(data, length);
    if (n < 0) return errno == EPIPE || errno == ECONNRESET ? ST_PEER_CLOSED : ST_WRITE_FAILED;
    data += n;
    length -= static_cast<size_t>(n);
    if (length == 0) return ST_OK;
    int64_t left = end - GkClock().MonotonicMs();
    if (left <= 0) return ST_TIMEOUT;
    int w = WaitWritable(GetFd(), static_cast<int>(left));
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) return ST_WRITE_FAILED;
  }
}

bool LinkStream::Gather(size_t limit) {
  char buf[4096];
  size_t total = 0;
  while (total < limit) {
    size_t want = limit - total < sizeof buf ? limit - total : sizeof buf;
    long n = ReadSome(buf, want);
    // Pieces fed earlier in this call stay in the reader, so NextMessage can still deliver
    // messages that arrived before the peer left.
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (LengthFramed()) frames_.Feed(buf, static_cast<size_t>(n));
    else pieces_.Feed(buf, static_cast<size_t>(n));
    // A short read took everything there was.
    if (static_cast<size_t>(n) < want) break;
  }
  return true;
}

LinkStream::Input LinkStream::NextMessage(std::string* message) {
  if (LengthFramed()) {
    switch (frames_.Next(message)) {
      case FrameReader::kMessage: return kMessage;
      case FrameReader::kOverlong: return kOverlong;
      case FrameReader::kBadPrefix: return kBroken;
      case FrameReader::kNone: return kNothing;
    }
    return kNothing;
  }
  switch (pieces_.Next(message)) {
    case NulReader::kMessage: return kMessage;
    case NulReader::kOverlong: return kOverlong;
    case NulReader::kNone: return kNothing;
  }
  return kNothing;
}

bool LinkStream::Partial() const { return LengthFramed() ? frames_.Partial() : pieces_.Partial(); }

bool LinkStream::Discard(size_t limit) {
  char junk[512];
  size_t total = 0;
  while (total < limit) {
    // These bytes bypass both readers, so an unfinished message held there is neither completed
    // nor dropped.
    long n = ReadSome(junk, sizeof junk);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return true;
}

LinkStream::Output LinkStream::Post(const std::string& text, bool now) {
  std::string with_nul;
  const std::string* bytes = &text;
  if (!LengthFramed()) {
    with_nul.reserve(text.size() + 1);
    with_nul = text;
    with_nul.push_back('\0');
    bytes = &with_nul;
  }
  // Held output is flushed before this message would take it past 8192 bytes: with 8000 waiting, a
  // 300-byte message triggers it. The message itself is still queued afterwards.
  if (!now && out_.Size() + bytes->size() > kHoldBeforeFlush && !Flush()) return kPostFailed;
  size_t sent = 0;
  // Nothing waits before it: straight out, and only what the stream does
  // not take is held.
  if (now && out_.Empty()) {
    long n = WriteSome(bytes->data(), bytes->size());
    if (n < 0) return kPostFailed;
    sent = static_cast<size_t>(n);
    if (sent == bytes->size()) return kPosted;
  }
  // Only the untaken tail is queued: if the stream took 600 of 1000 bytes, the last 400 wait.
  if (!out_.Queue(sent == 0 ? *bytes : bytes->substr(sent))) return kBacklogged;
  if (!now) return kPosted;
  // True from Flush does not mean that everything has left; OutputPending tells whether bytes
  // still wait.
  return Flush() ? kPosted : kPostFailed;
}

bool LinkStream::Flush() {
  return out_.Flush([this](const char* d, size_t n) { return WriteSome(d, n); });
}
