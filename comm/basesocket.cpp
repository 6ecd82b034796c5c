/*
 * Sets up IPv4 sockets for the link and moves bytes through them. The port comes at construction
 * from the configuration or a built-in default; a derived class supplies the socket type and the
 * address setup. The address setters change stored values alone, so they must run before Bind,
 * which hands the address to the kernel. Open must also come before Bind and SetNonBlocking, since
 * both work on the descriptor.
 */
#include "comm/basesocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "comm/linkconfig.h"
#include "comm/textutil.h"
#include "comm/wire.h"
#include "common/config.h"
#include "common/errlog.h"

int BaseSocket::PortForKind(int kind) {
  int item = 0, fallback = 0;
  switch (kind) {
    case kDataPort: item = linkcfg::kDataPortItem; fallback = wire::kDataPort; break;
    case kAlertPort: item = linkcfg::kAlertPortItem; fallback = wire::kAlertPort; break;
    case kDiscoveryPort: item = linkcfg::kDiscoveryPortItem; fallback = wire::kDiscoveryPort; break;
    default:
      LogError("Invalid Socket address: ", kSource, 0, false);
      return 0;
  }
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    config->Get(Cfg(item), v);
    int port = std::atoi(v.c_str());
    // Text that is no number makes atoi return 0, so it falls back to the built-in port just as an
    // empty value or 70000 does.
    if (port > 0 && port < 65536) return port;
  }
  return fallback;
}

BaseSocket::BaseSocket(const NetAddr& address, int mode, int kind)
    : LinkStream(address), mode_(mode), port_(PortForKind(kind)) {}

BaseSocket::BaseSocket(const BaseSocket& listening, int accepted_fd)
    : LinkStream(listening.GetAddress()),
      family_(listening.family_),
      type_(listening.type_),
      protocol_(listening.protocol_),
      mode_(listening.mode_),
      fd_(accepted_fd),
      port_(listening.port_),
      non_blocking_(listening.non_blocking_),
      sa_(listening.sa_) {
  // The address copied above is still the listening socket's. A negative descriptor leaves the
  // port state as the base class set it.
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
  // The null test comes first because inet_pton must not be given a null string.
  if (!dotted || inet_pton(AF_INET, dotted, &sa_.sin_addr) != 1) {
    LogError(("qsxsocket initialization failure: " + text::Printable(dotted ? dotted : "")).c_str(), kSource, 0,
             false);
    return ST_NO_VALUE;
  }
  return ST_OK;
}

int BaseSocket::SetLocalAddress(const std::string& dotted, int port) {
  port_ = port;
  if (dotted.empty()) {
    SetAddressAny(port);
    return ST_OK;
  }
  return SetAddressText(dotted.c_str(), port);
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
  // A new descriptor starts out blocking, whatever the previous one was, so SetNonBlocking has to
  // be called again after a reopening.
  non_blocking_ = false;
  SetPortState(kOpen);
  return ST_OK;
}

int BaseSocket::Close() {
  int st = ST_OK;
  if (fd_ >= 0 && close(fd_) != 0) st = ST_CLOSE_FAILED;
  // Forgotten even when close failed: the number may already belong to another file, and a second
  // close would hit that one.
  fd_ = -1;
  SetPortState(kClosed);
  return st;
}

int BaseSocket::Poll() { return WaitReadable(fd_, 0) == 1 ? 1 : 0; }

int BaseSocket::Bind() {
  if (type_ == SOCK_STREAM) {
    int one = 1;
    // Takes effect only when set before bind.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&sa_), sizeof sa_) != 0) {
    LogError(("bind error: port " + std::to_string(ntohs(sa_.sin_port)) + ":").c_str(), kSource, 0, true);
    return ST_SYSCALL_FAILED;
  }
  return ST_OK;
}

int BaseSocket::SetNonBlocking() {
  // A closed socket takes the same failure path as a failed fcntl; the flags are read first so
  // that the others survive.
  int flags = fd_ >= 0 ? fcntl(fd_, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return ST_SYSCALL_FAILED;
  non_blocking_ = true;
  return ST_OK;
}

long BaseSocket::ReadSome(char* buffer, size_t length) { return ReadNow(fd_, buffer, length, true); }

long BaseSocket::WriteSome(const char* data, size_t length) { return WriteNow(fd_, data, length, true); }

int BaseSocket::BoundPort() const {
  // Asks the kernel, because after binding to port 0 the stored address still says 0 and not the
  // port chosen.
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

std::string BaseSocket::AddressText() const {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa_.sin_addr, buf, sizeof buf);
  return buf;
}
