#include "comm/listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/netio.h"
#include "comm/textutil.h"
#include "common/cdefine.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/updateobj.h"
#include "common/utils.h"

namespace {
constexpr const char kSource[] = "listener";
void Log(const std::string& line, bool with_errno) { LogError(line.c_str(), kSource, 0, with_errno); }
}  // namespace

int Listener::Get(int code, std::string& value) { return owner_ ? owner_->Get(code, value) : ST_OK; }

int Listener::Set(int code, const char* value) { return owner_ ? owner_->Set(code, value) : ST_OK; }

int Listener::GetHostName(std::string* name) {
  char buf[128] = {};
  int st = ::GetHostName(buf, sizeof buf);
  *name = buf;
  return st;
}

NetAddr Listener::GetLocalAddress() {
  std::string host;
  GetHostName(&host);
  return NetAddr(host.c_str());
}

TcpListener::TcpListener(UpdateObj* owner, const std::string& address, int data_port, int alert_port)
    : Listener(owner), address_(address), data_port_(data_port), alert_port_(alert_port) {}

TcpListener::~TcpListener() {
  for (Half& h : pending_) close(h.fd);
  if (data_fd_ >= 0) close(data_fd_);
  if (alert_fd_ >= 0) close(alert_fd_);
}

int TcpListener::OpenListening(int port, int* out) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Log("Can't open socket: ", true);
    return ST_OPEN_FAILED;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (address_.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1) {
    Log("qsxsocket initialization failure: " + text::Printable(address_), false);
    close(fd);
    return ST_SYSCALL_FAILED;
  }
  // A listen() after a failed bind would pick a random port: stop at the bind.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    Log("bind error: port " + std::to_string(port) + ":", true);
    close(fd);
    return ST_SYSCALL_FAILED;
  }
  if (listen(fd, kBacklog) != 0) {
    Log("listen error:", true);
    close(fd);
    return ST_SYSCALL_FAILED;
  }
  *out = fd;
  return ST_OK;
}

int TcpListener::BoundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

int TcpListener::Init() {
  if (data_fd_ >= 0 && alert_fd_ >= 0) return ST_OK;
  int st = OpenListening(data_port_, &data_fd_);
  if (st == ST_OK) st = OpenListening(alert_port_, &alert_fd_);
  if (st != ST_OK) {
    if (data_fd_ >= 0) close(data_fd_);
    data_fd_ = -1;
  }
  return st;
}

void TcpListener::AcceptData() {
  for (;;) {
    int fd = accept4(data_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (pending_.size() >= kMaxPending) {
      close(fd);
      continue;
    }
    pending_.push_back({fd, netio::PeerAddress(fd), GkClock().MonotonicMs()});
  }
}

namespace {
// Whether the client of a waiting data connection has already closed it or
// reset it: such a connection waits for no alert connection any more.
bool ClientLeft(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
}  // namespace

void TcpListener::AcceptAlerts() {
  for (;;) {
    int fd = accept4(alert_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string peer = netio::PeerAddress(fd);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (ClientLeft(it->fd)) {
        close(it->fd);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // The alert connection belongs to the oldest waiting data connection of
    // the same address whose client is still there; one from anywhere else
    // is nobody's.
    auto match = pending_.begin();
    while (match != pending_.end() && match->peer != peer) ++match;
    if (match == pending_.end()) {
      Log("Alert connection from " + text::Printable(peer) + " without a data connection: closed", false);
      close(fd);
      continue;
    }
    auto client = std::make_unique<AcceptedClient>();
    client->data = std::make_unique<SocketChannel>(match->fd);
    client->alert = std::make_unique<SocketChannel>(fd);
    client->peer = peer;
    pending_.erase(match);
    ready_.push_back(std::move(client));
  }
}

std::unique_ptr<AcceptedClient> TcpListener::Accept() {
  if (data_fd_ >= 0) AcceptData();
  if (alert_fd_ >= 0) AcceptAlerts();
  if (ready_.empty()) return nullptr;
  std::unique_ptr<AcceptedClient> c = std::move(ready_.front());
  ready_.pop_front();
  return c;
}

void TcpListener::Sweep(int64_t now_ms) {
  while (!pending_.empty() && now_ms - pending_.front().since_ms >= kAlertWaitMs) {
    Log("Client " + text::Printable(pending_.front().peer) + " made no alert connection: closed", false);
    close(pending_.front().fd);
    pending_.pop_front();
  }
}
