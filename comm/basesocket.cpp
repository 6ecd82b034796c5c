#include "comm/basesocket.h"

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

int BaseSocket::PortForKind(int kind) {
  int item = 0, fallback = 0;
  switch (kind) {
    case kDataPort: item = 177; fallback = wire::kDataPort; break;
    case kAlertPort: item = 178; fallback = wire::kAlertPort; break;
    case kDiscoveryPort: item = 179; fallback = wire::kDiscoveryPort; break;
    default:
      LogError("Invalid Socket address: ", kSource, 0, false);
      return 0;
  }
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    config->Get(Cfg(item), v);
    int port = std::atoi(v.c_str());
    if (port > 0 && port < 65536) return port;
  }
  return fallback;
}

BaseSocket::BaseSocket(const NetAddr& address, int mode, int kind)
    : Stream(address), mode_(mode), port_(PortForKind(kind)) {}

BaseSocket::BaseSocket(const BaseSocket& listening, int accepted_fd)
    : Stream(listening.GetAddress()),
      family_(listening.family_),
      type_(listening.type_),
      protocol_(listening.protocol_),
      mode_(listening.mode_),
      fd_(accepted_fd),
      port_(listening.port_),
      sa_(listening.sa_) {
  if (fd_ >= 0) SetPortState(kOpen);
}

void BaseSocket::SetAddressAny(int port) {
  sa_ = sockaddr_in{};
  sa_.sin_family = AF_INET;
  sa_.sin_port = htons(static_cast<uint16_t>(port));
  sa_.sin_addr.s_addr = htonl(INADDR_ANY);
}

int BaseSocket::SetAddressText(const char* dotted, int port) {
  SetAddressAny(port);
  if (!dotted || inet_pton(AF_INET, dotted, &sa_.sin_addr) != 1) {
    LogError("qsxsocket initialization failure: ", kSource, 0, false);
    return ST_NO_VALUE;
  }
  return ST_OK;
}

void BaseSocket::SetPort(int port) {
  port_ = port;
  sa_.sin_port = htons(static_cast<uint16_t>(port));
}

int BaseSocket::Open() {
  if (GetPortState() == kOpen && fd_ >= 0) return ST_OK;
  fd_ = socket(family_, type_ | SOCK_CLOEXEC, protocol_);
  if (fd_ < 0) {
    LogError("Can't open socket: ", kSource, 0, true);
    return ST_OPEN_FAILED;
  }
  SetPortState(kOpen);
  return ST_OK;
}

int BaseSocket::Close() {
  int st = ST_OK;
  if (fd_ >= 0 && close(fd_) != 0) st = ST_CLOSE_FAILED;
  fd_ = -1;
  SetPortState(kClosed);
  return st;
}

int BaseSocket::Poll() { return netio::WaitReadable(fd_, 0) == 1 ? 1 : 0; }

int BaseSocket::Bind() {
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&sa_), sizeof sa_) != 0) {
    LogError("bind error:", kSource, 0, true);
    return ST_SYSCALL_FAILED;
  }
  return ST_OK;
}

int BaseSocket::BoundPort() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

