#include "comm/listener.h"

#include "comm/tcpsocket.h"
#include "comm/textutil.h"
#include "common/cdefine.h"
#include "common/clock.h"
#include "common/updateobj.h"
#include "common/utils.h"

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
    : Listener(owner), address_(address), data_port_(data_port), alert_port_(alert_port), log_("listener") {}

TcpListener::~TcpListener() {
  for (Half& h : pending_) h.socket->Close();
  for (auto& c : ready_) {
    c->data->Close();
    c->alert->Close();
  }
  if (data_) data_->Close();
  if (alert_) alert_->Close();
}

int TcpListener::OpenListening(int port, int kind, std::unique_ptr<TcpSocket>* out) {
  auto s = std::make_unique<TcpSocket>(address_.empty() ? NetAddr() : NetAddr(address_.c_str()),
                                       address_.empty() ? 0 : 1, kind);
  int st = s->SetLocalAddress(address_, port);
  if (st != ST_OK) return ST_SYSCALL_FAILED;
  st = s->Open();
  // A listen() after a failed bind would pick a random port: stop at the bind.
  if (st == ST_OK) st = s->Bind();
  if (st == ST_OK) st = s->Listen(kBacklog);
  if (st == ST_OK) st = s->SetNonBlocking();
  if (st != ST_OK) {
    s->Close();
    return st == ST_OPEN_FAILED ? st : ST_SYSCALL_FAILED;
  }
  *out = std::move(s);
  return ST_OK;
}

int TcpListener::Init() {
  if (data_ && alert_) return ST_OK;
  // The alert port first: a client whose data connection is taken finds
  // the alert port listening too.
  int st = OpenListening(alert_port_, BaseSocket::kAlertPort, &alert_);
  if (st == ST_OK) st = OpenListening(data_port_, BaseSocket::kDataPort, &data_);
  if (st != ST_OK && alert_) {
    alert_->Close();
    alert_.reset();
  }
  return st;
}

std::vector<int> TcpListener::Fds() const {
  return {data_ ? data_->GetFd() : -1, alert_ ? alert_->GetFd() : -1};
}

int TcpListener::DataPort() const { return data_ ? data_->BoundPort() : -1; }

int TcpListener::AlertPort() const { return alert_ ? alert_->BoundPort() : -1; }

void TcpListener::DropHalf(std::deque<Half>::iterator it, const char* why) {
  if (why) log_.Log(why, "Client " + text::Printable(it->peer) + " " + why + ": closed");
  it->socket->Close();
  pending_.erase(it);
}

bool TcpListener::RoomFor(const std::string& peer, int64_t now_ms) {
  // The oldest of the address, and of all (the queue is in arrival order).
  auto oldest_of_peer = pending_.end();
  size_t of_peer = 0;
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->peer != peer) continue;
    if (of_peer++ == 0) oldest_of_peer = it;
  }
  auto victim = pending_.end();
  if (of_peer >= kMaxPendingPerAddress) victim = oldest_of_peer;
  else if (pending_.size() >= kMaxPending) victim = pending_.begin();
  else return true;
  if (now_ms - victim->since_ms < kGraceMs) return false;
  DropHalf(victim, "made way for a newer data connection");
  return true;
}

void TcpListener::AcceptData() {
  int64_t now = GkClock().MonotonicMs();
  for (;;) {
    int fd = data_->Accept(0);
    if (fd < 0) return;
    auto s = std::make_unique<TcpSocket>(*data_, fd);
    std::string peer = s->AddressText();
    if (!RoomFor(peer, now)) {
      log_.Log("too many half-made", "Data connection from " + text::Printable(peer) +
                                         " refused: too many half-made connections");
      s->Close();
      continue;
    }
    s->SetNoDelay();
    pending_.push_back({std::move(s), peer, now});
  }
}

void TcpListener::AcceptAlerts() {
  for (;;) {
    int fd = alert_->Accept(0);
    if (fd < 0) return;
    auto s = std::make_unique<TcpSocket>(*alert_, fd);
    std::string peer = s->AddressText();
    // A client's data connection is made before its alert connection, but
    // it may have come after the data port was last looked at (while the
    // alert connections before this one were taken): take it now, or this
    // alert connection would find no data connection and the client's would
    // wait for one that never comes.
    if (data_) AcceptData();
    // One whose peer has already gone (a port check) is nobody's.
    if (s->PeerLeft()) {
      s->Close();
      continue;
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->socket->PeerLeft()) {
        it->socket->Close();
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // The alert connection belongs to the oldest waiting data connection of
    // the same address whose client is still there, of those that came
    // within the grace time when there are any (a client connects the two
    // one after the other: a data connection left waiting longer is more
    // likely one that will never have an alert connection); one from
    // anywhere else is nobody's.
    int64_t now = GkClock().MonotonicMs();
    auto match = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->peer != peer) continue;
      if (match == pending_.end()) match = it;
      if (now - it->since_ms < kGraceMs) {
        match = it;
        break;
      }
    }
    if (match == pending_.end()) {
      log_.Log("without a data connection",
               "Alert connection from " + text::Printable(peer) + " without a data connection: closed");
      s->Close();
      continue;
    }
    s->SetNoDelay();
    auto client = std::make_unique<AcceptedClient>();
    client->data = std::move(match->socket);
    client->alert = std::move(s);
    client->peer = peer;
    pending_.erase(match);
    ready_.push_back(std::move(client));
  }
}

std::unique_ptr<AcceptedClient> TcpListener::Accept() {
  if (data_) AcceptData();
  if (alert_) AcceptAlerts();
  if (ready_.empty()) return nullptr;
  std::unique_ptr<AcceptedClient> c = std::move(ready_.front());
  ready_.pop_front();
  return c;
}

void TcpListener::Sweep(int64_t now_ms) {
  while (!pending_.empty() && now_ms - pending_.front().since_ms >= kAlertWaitMs)
    DropHalf(pending_.begin(), "made no alert connection");
  log_.Flush();
}
