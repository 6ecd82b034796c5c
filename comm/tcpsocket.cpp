#include "comm/tcpsocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/netio.h"
#include "comm/wire.h"
#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"

namespace {
constexpr const char kSource[] = "qsxsocket";
constexpr int kNetworkSwitchItem = 401;
}  // namespace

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
  if (netio::WaitReadable(fd_, timeout_ms) != 1) return -1;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd >= 0) sa_ = peer;
  return fd;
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
    } else if (netio::WaitWritable(fd_, timeout_ms) != 1) {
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

int TcpSocket::Write(const char* text) {
  if (!text || !*text) return ST_PEER_CLOSED;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(wire::kMaxFramed)) return ST_MESSAGE_TOO_LONG;
  int w = netio::WaitWritable(fd_, kWriteWaitMs);
  if (w == 0) return ST_TIMEOUT;
  if (w < 0) return ST_NO_VALUE;
  return netio::SendAll(fd_, text, n, kWriteWaitMs, true);
}

namespace {
// Reads exactly `n` bytes before `end_ms` into `out` (NULL: dropped).
int ReadExactly(int fd, char* out, size_t n, int64_t end_ms) {
  char sink[512];
  size_t got = 0;
  while (got < n) {
    int left = static_cast<int>(end_ms - GkClock().MonotonicMs());
    int w = netio::WaitReadable(fd, left > 0 ? left : 0);
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) return ST_NOT_OPEN;
    size_t want = n - got;
    if (!out && want > sizeof sink) want = sizeof sink;
    ssize_t k = recv(fd, out ? out + got : sink, want, MSG_DONTWAIT);
    if (k == 0) return ST_PEER_CLOSED;
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ST_NOT_OPEN;
    }
    got += static_cast<size_t>(k);
  }
  return ST_OK;
}
}  // namespace

int TcpSocket::Read(char* buffer, int& length, int timeout_ms) {
  int capacity = length;
  length = 0;
  if (!buffer || capacity < 1) return ST_INVALID;
  buffer[0] = '\0';
  if (fd_ < 0) return ST_FD_NOT_SET;
  int w = netio::WaitReadable(fd_, timeout_ms);
  if (w == 0) return ST_TIMEOUT;
  if (w < 0) return ST_NO_VALUE;
  int64_t end = GkClock().MonotonicMs() + timeout_ms;
  char prefix[3];
  int st = ReadExactly(fd_, prefix, 3, end);
  if (st == ST_TIMEOUT) st = ST_NOT_OPEN;
  if (st != ST_OK) return st;
  for (char c : prefix)
    if (c < '0' || c > '9') return ST_NOT_OPEN;
  int total = (prefix[0] - '0') * 100 + (prefix[1] - '0') * 10 + (prefix[2] - '0');
  if (total < 16) return ST_NOT_OPEN;
  if (total > capacity - 1) {
    st = ReadExactly(fd_, nullptr, static_cast<size_t>(total - 3), end);
    return st == ST_OK ? ST_MESSAGE_TOO_LONG : st;
  }
  std::memcpy(buffer, prefix, 3);
  st = ReadExactly(fd_, buffer + 3, static_cast<size_t>(total - 3), end);
  if (st == ST_TIMEOUT) st = ST_NOT_OPEN;
  if (st != ST_OK) return st;
  buffer[total] = '\0';
  length = total;
  return ST_OK;
}

int TcpSocket::CheckConnection() {
  if (fd_ < 0) return ST_PEER_CLOSED;
  char c;
  ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 ? ST_PEER_CLOSED : ST_OK;
}

