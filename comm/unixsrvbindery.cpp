/*
 * Answers discovery datagrams with a description of this host. UdpListener owns the responder and
 * passes itself as its owner, so the values in a reply are read through the listener. Init opens
 * and binds the socket and, when there is a process manager, starts a task whose loop calls Run.
 * Run takes waiting datagrams, has BuildReply turn each request into text, and sends that to the
 * source address. Init must succeed before Run has a socket to read.
 */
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
}  // namespace

BinderyEntry::BinderyEntry(const char* name, const char* address)
    : name_(name), address_(address), net_address_(address ? address : ""), last_seen_(GkClock().WallNow()) {}

BinderyEntry::BinderyEntry(Unresolved, const char* name, const char* address)
    : name_(name), address_(address), last_seen_(GkClock().WallNow()) {}

void BinderyEntry::Touch() { last_seen_ = GkClock().WallNow(); }

Bindery::~Bindery() { entries_.ClearAndDelete(); }

UnixServerBindery::UnixServerBindery(Listener* owner, const std::string& address, int port)
    : ServerBindery(owner),
      address_(address),
      port_(port),
      socket_(address.empty() ? NetAddr() : NetAddr(address.c_str()), 0, BaseSocket::kDiscoveryPort),
      log_(kSource) {
  GetProtocol()->SetLogLimiter(&log_);
}

// The task goes first: its loop holds a plain pointer to this object and reads the socket that is
// closed next.
UnixServerBindery::~UnixServerBindery() {
  task_.reset();
  socket_.Close();
}

// A second call after success does nothing. A failure after opening closes the socket and leaves
// ready_ false, so Init can be tried again.
int UnixServerBindery::Init() {
  if (ready_) return ST_OK;
  int st = socket_.Open();
  if (st != ST_OK) return st;
  // The result is not checked, because replies go to a single sender and do not depend on the
  // broadcast permission.
  socket_.EnableBroadcast();
  st = socket_.SetLocalAddress(address_, port_);
  if (st == ST_OK) st = socket_.Bind();
  if (st == ST_OK) st = socket_.SetNonBlocking();
  if (st != ST_OK) {
    socket_.Close();
    return ST_SYSCALL_FAILED;
  }
  ready_ = true;
  // Without a process manager no task is made, and Run has to be called directly.
  if (gProcessManager) {
    task_ = std::make_unique<Thread>(new UnixServerBinderyLoop(this));
    task_->Start();
    gProcessManager->AddFile(task_->GetTask(), socket_.GetFd());
  }
  return ST_OK;
}

int UnixServerBindery::GetLocalHostName(std::string* name) {
  Listener* l = OwnerListener();
  if (l) return l->GetHostName(name);
  name->clear();
  return ST_SYSCALL_FAILED;
}

std::string UnixServerBindery::BuildReply(const std::string& request) {
  std::unique_ptr<TransactionGroup> req(GetProtocol()->ParseRequest(request.c_str()));
  if (!req) return "";
  auto* first = static_cast<TransactionItem*>(req->GetItemList()->First());
  // Only the first item is looked at; a request that starts with another code gets no reply.
  if (!first || first->GetCode() != kRequestCode) return "";

  std::string host;
  if (GetLocalHostName(&host) != ST_OK) host.clear();
  host = host.substr(0, 127);
  std::string model, bits, comm;
  Get(kModel, model);
  Get(kStateBits, bits);
  SecretText hash;
  std::string salt;
  // Only the salt goes into the reply. The hash stays in a SecretText, which wipes it when this
  // function returns. Without an account hash the salt attribute is left out.
  if (LookupAccountHash(&hash)) salt = login::PasswordSalt(hash.Get());
  else log_.Log("Missing grdkeepr user account", "Missing grdkeepr user account");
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
    // A first text of 300 bytes is 44 over the limit of 256: a 60-character model is cut to 16,
    // while a 30-character one is emptied and the host name is cut on the next pass. The third
    // pass cuts nothing, so a text still too long gives "".
    size_t excess = text.size() - wire::kDatagramSize;
    if (pass == 0) model.resize(model.size() > excess ? model.size() - excess : 0);
    else if (pass == 1) host.resize(host.size() > excess ? host.size() - excess : 0);
  }
  return "";
}

int UnixServerBindery::Run() {
  int answered = 0;
  for (int i = 0; i < kMaxPerRun; ++i) {
    // One byte more than a datagram may fill, so the NUL written at buf[n] fits even when n is
    // 256.
    char buf[wire::kDatagramSize + 1];
    sockaddr_in from{};
    int n = wire::kDatagramSize;
    // A time-out of 0 makes this return at once when the queue is empty, which is how the loop
    // normally ends before its 16 rounds.
    if (socket_.RecvFrom(&from, buf, n, 0) != ST_OK) break;
    buf[n] = '\0';
    std::string request(buf);  // ends at the first NUL or at the datagram's end
    if (request.empty()) continue;
    // No answer to a source no reply can go back to.
    uint32_t src = ntohl(from.sin_addr.s_addr);
    if (from.sin_family != AF_INET || from.sin_port == 0 || src == 0xffffffffu || (src >> 28) == 0xe || src == 0)
      continue;
    std::string reply = BuildReply(request);
    if (reply.empty()) continue;
    // A reply that cannot be sent at once is dropped and not counted.
    if (socket_.SendTo(from, reply.data(), static_cast<int>(reply.size())) == ST_OK) ++answered;
  }
  log_.Flush();
  return answered;
}

UdpListener::UdpListener(UpdateObj* owner, const std::string& address, int port) : Listener(owner) {
  responder_ = std::make_unique<UnixServerBindery>(this, address, port);
}

UdpListener::UdpListener(UpdateObj* owner) : Listener(owner) {
  responder_ = std::make_unique<UnixServerBindery>(this, "", BaseSocket::PortForKind(BaseSocket::kDiscoveryPort));
}

int UdpListener::Init() { return responder_->Init(); }
