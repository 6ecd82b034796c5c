#include "comm/tcpsocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "comm/wire.h"
#include "common/clock.h"
#include "common/errlog.h"

TcpSocket::TcpSocket(const NetAddr& address, int mode, int kind) : BaseSocket(address, mode, kind) {
  type_ = SOCK_STREAM;
  protocol_ = IPPROTO_TCP;
  SetupAddress();
}

TcpSocket::TcpSocket(const TcpSocket& listening, int accepted_fd) : BaseSocket(listening, accepted_fd) {}

int TcpSocket::SetupAddress() {
  if (mode_ == 0) {
    SetAddressAny(port_);
    return ST_OK;
  }
  return SetAddressText(GetAddress().GetDotted(), port_);
}

int TcpSocket::Listen(int backlog) {
  if (listen(fd_, backlog) != 0) {
    LogError("listen error:", kSource, 0, true);
    return ST_SYSCALL_FAILED;
  }
  return ST_OK;
}

int TcpSocket::Accept(int timeout_ms) {
  if (fd_ < 0) return -1;
  // A socket that may block is waited for first; one that may not is tried
  // at once (a connection reset while it waited must not block the loop).
  if (!non_blocking_ && WaitReadable(fd_, timeout_ms) != 1) return -1;
  int flags = SOCK_CLOEXEC | (non_blocking_ ? SOCK_NONBLOCK : 0);
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, flags);
    if (fd >= 0) {
      sa_ = peer;
      return fd;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN || timeout_ms <= 0 || WaitReadable(fd_, timeout_ms) != 1) return -1;
    timeout_ms = 0;
  }
}

int TcpSocket::Connect(int timeout_ms) {
  if (fd_ < 0) return ST_FD_NOT_SET;
  int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd_, reinterpret_cast<const sockaddr*>(&sa_), sizeof sa_);
  int st = ST_OK;
  if (r != 0) {
    if (errno != EINPROGRESS) {
      st = ST_SYSCALL_FAILED;
    } else if (WaitWritable(fd_, timeout_ms) != 1) {
      st = ST_TIMEOUT;
    } else {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) st = ST_SYSCALL_FAILED;
    }
  }
  fcntl(fd_, F_SETFL, flags);
  return st;
}

int TcpSocket::SetNoDelay() {
  int one = 1;
  return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? ST_OK : ST_SYSCALL_FAILED;
}

int TcpSocket::Write(const char* text) {
  if (!text || !*text) return ST_PEER_CLOSED;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(wire::kMaxFramed)) return ST_MESSAGE_TOO_LONG;
  return WriteAll(text, n, kWriteWaitMs);
}

int TcpSocket::Read(char* buffer, int& length, int timeout_ms) {
  int capacity = length;
  length = 0;
  if (!buffer || capacity < 1) return ST_INVALID;
  buffer[0] = '\0';
  if (fd_ < 0) return ST_FD_NOT_SET;
  int64_t end = GkClock().MonotonicMs() + timeout_ms;
  bool begun = frames_.Partial();
  // A message not begun yet is waited for first (a reply that is not there
  // yet); the rest of one begun is read first and waited for only when it
  // is not there.
  if (!begun) {
    int w = WaitReadable(fd_, timeout_ms);
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) return ST_NO_VALUE;
  }
  bool overlong = false;
  std::string message;
  char chunk[1024];
  for (;;) {
    switch (frames_.Next(&message, static_cast<size_t>(capacity - 1))) {
      case FrameReader::kMessage:
        std::memcpy(buffer, message.data(), message.size());
        buffer[message.size()] = '\0';
        length = static_cast<int>(message.size());
        return ST_OK;
      case FrameReader::kBadPrefix:
        return ST_NOT_OPEN;
      case FrameReader::kOverlong:
        overlong = true;
        break;
      case FrameReader::kNone:
        break;
    }
    if (overlong && !frames_.Skipping()) return ST_MESSAGE_TOO_LONG;
    // Only what this message still needs: the next one stays with the
    // system, so that the descriptor still shows it.
    size_t want = frames_.Wanted();
    long n = ReadSome(chunk, want < sizeof chunk ? want : sizeof chunk);
    // A failure before the length is whole counts as the peer gone.
    if (n == kPeerClosed || (n < 0 && !frames_.HasLength())) return ST_PEER_CLOSED;
    if (n < 0) return ST_NOT_OPEN;
    if (n > 0) {
      frames_.Feed(chunk, static_cast<size_t>(n));
      begun = true;
      continue;
    }
    int64_t left = end - GkClock().MonotonicMs();
    int w = left > 0 ? WaitReadable(fd_, static_cast<int>(left)) : 0;
    if (w == 0) return begun ? ST_NOT_OPEN : ST_TIMEOUT;
    if (w < 0) return begun ? ST_NOT_OPEN : ST_NO_VALUE;
  }
}

int TcpSocket::CheckConnection() {
  if (fd_ < 0) return ST_PEER_CLOSED;
  char c;
  ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 ? ST_PEER_CLOSED : ST_OK;
}

bool TcpSocket::PeerLeft() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
