#include "comm/udpsocket.h"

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

UdpSocket::UdpSocket(const NetAddr& address, int mode, int kind) : BaseSocket(address, mode, kind) {
  type_ = SOCK_DGRAM;
  protocol_ = IPPROTO_UDP;
  SetupAddress();
}

int UdpSocket::SetupAddress() {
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

int UdpSocket::EnableBroadcast() {
  int on = 0;
  socklen_t len = sizeof on;
  if (getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, &len) != 0) {
    std::perror("getsockopt SO_BROADCAST error");
    return ST_OK;
  }
  if (!on) {
    int one = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) std::perror("setsockopt SO_BROADCAST error");
    len = sizeof on;
    if (getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, &len) != 0 || !on) std::perror("Can't set SO_BROADCAST");
  }
  return ST_OK;
}

int UdpSocket::Broadcast(int port, const char* data, int length) {
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    config->Get(Cfg(kNetworkSwitchItem), v);
    if (strcasecmp(v.c_str(), "NONETWORK") == 0) return ST_NETWORK_OFF;
  }
  if (type_ != SOCK_DGRAM) {
    LogError("attempt to Broadcast on non-UDP socket", kSource, 0, true);
    return ST_NOT_DATAGRAM;
  }
  sockaddr_in addresses[16];
  int count = 0;
  if (GetBroadcastAddresses(addresses, &count) != ST_OK || count < 1) return ST_NETWORK_OFF;
  int st = ST_OK;
  for (int i = 0; i < count; ++i) {
    addresses[i].sin_port = htons(static_cast<uint16_t>(port));
    if (SendTo(addresses[i], data, length) != ST_OK) st = ST_WRITE_FAILED;
  }
  return st;
}

int UdpSocket::SendTo(const sockaddr_in& to, const char* data, int length) {
  if (type_ != SOCK_DGRAM) return ST_NOT_DATAGRAM;
  ssize_t n = sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
  return n == length ? ST_OK : ST_WRITE_FAILED;
}

int UdpSocket::SendTo(const NetAddr& address, int port, const char* data, int length) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.GetDotted(), &to.sin_addr) != 1) return ST_WRITE_FAILED;
  return SendTo(to, data, length);
}

int UdpSocket::RecvFrom(std::string* sender, int* sender_port, char* buffer, int& length, int timeout_ms) {
  if (type_ != SOCK_DGRAM) return ST_NOT_DATAGRAM;
  if (fd_ < 0) {
    LogError("QsxSocket: fd not set before read: ", kSource, 0, true);
    return ST_FD_NOT_SET;
  }
  int w = netio::WaitReadable(fd_, timeout_ms);
  if (w == 0) return ST_TIMEOUT;
  if (w < 0) {
    LogError("select (recvfrom) fail ", kSource, 0, true);
    return ST_NOT_OPEN;
  }
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(fd_, buffer, static_cast<size_t>(length), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    if (sender_port) *sender_port = -1;
    length = 0;
    return ST_NOT_OPEN;
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
  if (sender) *sender = dotted;
  if (sender_port) *sender_port = ntohs(from.sin_port);
  length = static_cast<int>(n);
  return ST_OK;
}
