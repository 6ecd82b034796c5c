/*
 * Sends and receives IPv4 datagrams on the descriptor that the base class holds, which must be
 * open first. Sends never wait, and a receive waits only when nothing is queued. Broadcast and the
 * dotted-address SendTo both end in the SendTo that takes a socket address; the RecvFrom that
 * gives text wraps the one that gives a socket address.
 */
#include "comm/udpsocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>

#include <cstdio>

#include "comm/linkconfig.h"
#include "common/errlog.h"

// SetupAddress is called here because a virtual call made while BaseSocket is being constructed
// would not reach this class's override.
UdpSocket::UdpSocket(const NetAddr& address, int mode, int kind) : BaseSocket(address, mode, kind) {
  type_ = SOCK_DGRAM;
  protocol_ = IPPROTO_UDP;
  SetupAddress();
}

int UdpSocket::SetupAddress() {
  // Mode 0 takes the known port; the other modes pass port 0, which lets the system choose a free
  // one at bind.
  SetAddressAny(mode_ == 0 ? port_ : 0);
  return ST_OK;
}

int UdpSocket::GetBroadcastAddresses(sockaddr_in* addresses, int* count) {
  addresses[0] = sockaddr_in{};
  addresses[0].sin_family = AF_INET;
  addresses[0].sin_addr.s_addr = htonl(INADDR_BROADCAST);
  *count = 1;
  return ST_OK;
}

// The option is read back after it is set, and that second reading decides the result; a failed
// setsockopt by itself is only printed.
int UdpSocket::EnableBroadcast() {
  int on = 0;
  socklen_t len = sizeof on;
  if (getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, &len) != 0) {
    std::perror("getsockopt SO_BROADCAST error");
    return ST_SYSCALL_FAILED;
  }
  if (on) return ST_OK;
  int one = 1;
  if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) std::perror("setsockopt SO_BROADCAST error");
  len = sizeof on;
  if (getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, &len) != 0 || !on) {
    std::perror("Can't set SO_BROADCAST");
    return ST_SYSCALL_FAILED;
  }
  return ST_OK;
}

int UdpSocket::Broadcast(int port, const char* data, int length) {
  if (linkcfg::NetworkSwitchedOff()) return ST_NETWORK_OFF;
  if (type_ != SOCK_DGRAM) {
    LogError("attempt to Broadcast on non-UDP socket", kSource, 0, true);
    return ST_NOT_DATAGRAM;
  }
  sockaddr_in addresses[16];
  int count = 0;
  if (GetBroadcastAddresses(addresses, &count) != ST_OK || count < 1) return ST_NETWORK_OFF;
  // One failed send does not stop the remaining addresses, but it is remembered in the result.
  int st = ST_OK;
  for (int i = 0; i < count; ++i) {
    addresses[i].sin_port = htons(static_cast<uint16_t>(port));
    if (SendTo(addresses[i], data, length) != ST_OK) st = ST_WRITE_FAILED;
  }
  return st;
}

int UdpSocket::SendTo(const sockaddr_in& to, const char* data, int length) {
  if (type_ != SOCK_DGRAM) return ST_NOT_DATAGRAM;
  // With MSG_DONTWAIT a full send buffer fails at once instead of blocking the caller. `length`
  // must not be negative, as it is converted to an unsigned size.
  ssize_t n = sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == length ? ST_OK : ST_WRITE_FAILED;
}

int UdpSocket::SendTo(const NetAddr& address, int port, const char* data, int length) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton takes dotted text only, so a host name fails here and is not looked up.
  if (inet_pton(AF_INET, address.GetDotted(), &to.sin_addr) != 1) return ST_WRITE_FAILED;
  return SendTo(to, data, length);
}

int UdpSocket::RecvFrom(sockaddr_in* sender, char* buffer, int& length, int timeout_ms) {
  if (type_ != SOCK_DGRAM) return ST_NOT_DATAGRAM;
  if (fd_ < 0) {
    LogError("QsxSocket: fd not set before read: ", kSource, 0, true);
    return ST_FD_NOT_SET;
  }
  // `length` comes in as the buffer's capacity and goes out as the bytes received, so callers must
  // set it again before each call. A time-out leaves it unchanged; a read error sets it to 0.
  int capacity = length;
  for (bool waited = false;; waited = true) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &len);
    // Zero is a valid result: an empty datagram, not a closed peer.
    if (n >= 0) {
      *sender = from;
      length = static_cast<int>(n);
      return ST_OK;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      length = 0;
      return ST_NOT_OPEN;
    }
    // After one wait that brought no datagram the call gives up, so it does not wait a second full
    // time-out.
    if (waited || timeout_ms <= 0) return ST_TIMEOUT;
    int w = WaitReadable(fd_, timeout_ms);
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) {
      LogError("select (recvfrom) fail ", kSource, 0, true);
      return ST_NOT_OPEN;
    }
  }
}

int UdpSocket::RecvFrom(std::string* sender, int* sender_port, char* buffer, int& length, int timeout_ms) {
  sockaddr_in from{};
  int st = RecvFrom(&from, buffer, length, timeout_ms);
  // A port of -1 marks a socket error; after other failures the sender outputs are left untouched.
  if (st == ST_NOT_OPEN && sender_port) *sender_port = -1;
  if (st != ST_OK) return st;
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
  if (sender) *sender = dotted;
  if (sender_port) *sender_port = ntohs(from.sin_port);
  return ST_OK;
}
