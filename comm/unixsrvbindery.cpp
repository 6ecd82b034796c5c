#include "comm/unixsrvbindery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "comm/login.h"
#include "comm/textutil.h"
#include "comm/wire.h"
#include "common/accountdb.h"
#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/transact.h"

namespace {
constexpr const char kSource[] = "unixsrvbindery";
constexpr int kRequestCode = 2010;
constexpr int kReplyCode = 2011;
constexpr int kModel = 78;
constexpr int kStateBits = 210;
constexpr int kCommState = 207;
constexpr int64_t kMissingLogEveryMs = 60000;
}  // namespace

BinderyEntry::BinderyEntry(const char* name, const char* address)
    : name_(name), address_(address), net_address_(address ? address : ""), last_seen_(GkClock().WallNow()) {}

BinderyEntry::BinderyEntry(Unresolved, const char* name, const char* address)
    : name_(name), address_(address), last_seen_(GkClock().WallNow()) {}

void BinderyEntry::Touch() { last_seen_ = GkClock().WallNow(); }

Bindery::~Bindery() { entries_.ClearAndDelete(); }

UnixServerBindery::UnixServerBindery(Listener* owner, const std::string& address, int port)
    : ServerBindery(owner), address_(address), port_(port) {}

UnixServerBindery::~UnixServerBindery() {
  task_.reset();
  if (fd_ >= 0) close(fd_);
}

int UnixServerBindery::Init() {
  if (fd_ >= 0) return ST_OK;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LogError("Can't open socket: ", kSource, 0, true);
    return ST_OPEN_FAILED;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
    LogError("setsockopt SO_BROADCAST error", kSource, 0, true);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port_));
  if (address_.empty()) sa.sin_addr.s_addr = htonl(INADDR_ANY);
  else if (inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1) {
    close(fd);
    return ST_SYSCALL_FAILED;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    LogError(("bind error: port " + std::to_string(port_) + ":").c_str(), kSource, 0, true);
    close(fd);
    return ST_SYSCALL_FAILED;
  }
  fd_ = fd;
  if (gProcessManager) {
    task_ = std::make_unique<Thread>(new UnixServerBinderyLoop(this));
    task_->Start();
    gProcessManager->AddFile(task_->GetTask(), fd_);
  }
  return ST_OK;
}

int UnixServerBindery::Port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

int UnixServerBindery::GetLocalHostName(std::string* name) {
  Listener* l = OwnerListener();
  if (l) return l->GetHostName(name);
  name->clear();
  return ST_SYSCALL_FAILED;
}

bool UnixServerBindery::DatagramWaiting() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::string UnixServerBindery::BuildReply(const std::string& request) {
  std::unique_ptr<TransactionGroup> req(GetProtocol()->ParseRequest(request.c_str()));
  if (!req) return "";
  auto* first = static_cast<TransactionItem*>(req->GetItemList()->First());
  if (!first || first->GetCode() != kRequestCode) return "";

  std::string host;
  if (GetLocalHostName(&host) != ST_OK) host.clear();
  host = host.substr(0, 127);
  std::string model, bits, comm;
  Get(kModel, model);
  Get(kStateBits, bits);
  SecretText hash;
  std::string salt;
  if (LookupAccountHash(&hash)) {
    salt = login::PasswordSalt(hash.Get());
  } else {
    int64_t now = GkClock().MonotonicMs();
    if (last_missing_log_ms_ < 0 || now - last_missing_log_ms_ >= kMissingLogEveryMs) {
      LogError("Missing grdkeepr user account", kSource, 0, false);
      last_missing_log_ms_ = now;
    }
  }
  Get(kCommState, comm);

  // Within one datagram: the model gives way first, then the host name.
  for (int pass = 0; pass < 3; ++pass) {
    TransactionGroup reply(TT_RECORD_SET);
    reply.SetCommunity("public");
    reply.SetId(1);
    auto* item = new TransactionItem(TT_RECORD_SET, kReplyCode, host.c_str());
    item->AddAttribute(kModel, model.c_str());
    item->AddAttribute(kStateBits, bits.c_str());
    if (!salt.empty()) item->AddAttribute(IC_LOGIN_SALT, salt.c_str());
    item->AddAttribute(kCommState, comm.c_str());
    reply.AddItem(item);
    std::string text = GcipProtocol::Text(&reply);
    if (text.size() <= static_cast<size_t>(wire::kDatagramSize)) return text;
    size_t excess = text.size() - wire::kDatagramSize;
    if (pass == 0) model.resize(model.size() > excess ? model.size() - excess : 0);
    else if (pass == 1) host.resize(host.size() > excess ? host.size() - excess : 0);
  }
  return "";
}

int UnixServerBindery::Run() {
  int answered = 0;
  for (int i = 0; i < kMaxPerRun; ++i) {
    char buf[wire::kDatagramSize + 1];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, wire::kDatagramSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    buf[n] = '\0';
    std::string request(buf);  // ends at the first NUL or at the datagram's end
    if (request.empty()) continue;
    // No answer to a source no reply can go back to.
    uint32_t src = ntohl(from.sin_addr.s_addr);
    if (from.sin_family != AF_INET || from.sin_port == 0 || src == 0xffffffffu || (src >> 28) == 0xe || src == 0)
      continue;
    std::string reply = BuildReply(request);
    if (reply.empty()) continue;
    if (sendto(fd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
               len) >= 0)
      ++answered;
  }
  return answered;
}

UdpListener::UdpListener(UpdateObj* owner, const std::string& address, int port) : Listener(owner) {
  responder_ = std::make_unique<UnixServerBindery>(this, address, port);
}

UdpListener::UdpListener(UpdateObj* owner) : Listener(owner) {
  int port = wire::kDiscoveryPort;
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    config->Get(Cfg(179), v);
    if (std::atoi(v.c_str()) > 0) port = std::atoi(v.c_str());
  }
  responder_ = std::make_unique<UnixServerBindery>(this, "", port);
}

int UdpListener::Init() { return responder_->Init(); }
