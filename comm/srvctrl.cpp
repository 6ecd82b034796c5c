/*
 * Accepts client connections over pipes or TCP, keeps a device for each admitted one, and works
 * through transaction groups by passing their gets and sets to the owner or to the record hooks.
 * With a process manager, one task accepts when a listener descriptor is readable and another
 * sweeps deadlines once a second. Killed devices stay in the client list until Reap erases them at
 * the end of a sweep, so the counts have to skip them.
 */
#include "comm/srvctrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "comm/basesocket.h"
#include "comm/fifolistener.h"
#include "comm/linkconfig.h"
#include "comm/listener.h"
#include "comm/srvdev.h"
#include "comm/textutil.h"
#include "common/config.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/transact.h"

namespace {
constexpr const char kSource[] = "srvctrl";
constexpr int kHostNameCode = 2001;

// Runs the listener whenever one of its descriptors is readable.
class ListenerLoop : public Threadable {
 public:
  explicit ListenerLoop(ServerCommController* controller) : controller_(controller) { SetName("QSX Listener"); }
  int Run() override {
    controller_->AcceptClients();
    return Signal();
  }

 private:
  ServerCommController* controller_;
};

// Once a second: the deadlines of half-made connections and logins, output
// still waiting, and the devices that ended.
class SweepLoop : public Threadable {
 public:
  explicit SweepLoop(ServerCommController* controller) : controller_(controller) { SetName("Link Sweep"); }
  int Run() override {
    controller_->Sweep(GkClock().MonotonicMs());
    return Signal();
  }

 private:
  ServerCommController* controller_;
};
}  // namespace

// Codes registered with the owner and unregistered in the destructor. Update handles the last one
// itself and leaves the others to the base class.
const int ServerCommController::kCodes[9] = {8401, 202, 5007, 212, 328, 207, 1002, 1001, IC_OWNER_GONE};

ServerCommController::ServerCommController(UpdateObj* owner) : owner_(owner), peer_log_(kSource) {
  use_tcp_ = linkcfg::UseTcp();
  data_port_ = BaseSocket::PortForKind(BaseSocket::kDataPort);
  alert_port_ = BaseSocket::PortForKind(BaseSocket::kAlertPort);
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    // A missing, non-numeric or non-positive setting leaves the default limit in place.
    if (config->GetValue("Network", "MaxClients", v) == ST_OK && std::atoi(v.c_str()) > 0)
      client_limit_ = std::atoi(v.c_str());
  }
  if (owner_)
    for (int code : kCodes) owner_->Register(code, this);
}

ServerCommController::~ServerCommController() {
  // The tasks go first because their loops hold a plain pointer to this controller and use the
  // clients and the listener.
  sweep_task_.reset();
  listener_task_.reset();
  clients_.clear();
  listener_.reset();
  if (owner_)
    for (int code : kCodes) owner_->Unregister(code, this);
}

int ServerCommController::Open() { return StartListening(); }

// Does nothing when a listener exists. The new listener is stored only after Init and Start have
// succeeded, so a failed start can be tried again.
int ServerCommController::StartListening() {
  if (listener_) return ST_OK;
  std::unique_ptr<Listener> l;
  if (PipesOnly()) {
    auto pipes = std::make_unique<FifoListener>(this, pipe_dir_);
    pipes->SetClientCheck([this] { return PipeClientServed(); });
    l = std::move(pipes);
  } else {
    l = std::make_unique<TcpListener>(this, address_, data_port_, alert_port_);
  }
  int st = l->Init();
  if (st == ST_OK) st = l->Start();
  if (st != ST_OK) {
    LogError("Client connections cannot be accepted now; the listener did not start", kSource, 0, false);
    return st;
  }
  std::string host;
  // A host name that is already set wins over the one the listener reports.
  if (host_name_.empty() && l->GetHostName(&host) == ST_OK) host_name_ = host;
  listener_ = std::move(l);
  if (gProcessManager) {
    listener_task_ = std::make_unique<Thread>(new ListenerLoop(this));
    listener_task_->Start();
    WatchListener();
    sweep_task_ = std::make_unique<Thread>(new SweepLoop(this));
    sweep_task_->Start();
    sweep_task_->GetTask()->SetInterval(1);
    sweep_task_->GetTask()->ScheduleIn(1);
  }
  return ST_OK;
}

// Compares the listener's present descriptors with those watched so far and changes only the
// difference. With 5 and 6 watched and 6 and 7 present, it removes 5 and adds 7.
void ServerCommController::WatchListener() {
  if (!gProcessManager || !listener_task_ || stopped_) return;
  std::vector<int> now;
  if (listener_)
    for (int fd : listener_->Fds())
      if (fd >= 0) now.push_back(fd);
  for (int fd : watched_)
    if (std::find(now.begin(), now.end(), fd) == now.end()) gProcessManager->RemoveFile(listener_task_->GetTask(), fd);
  for (int fd : now)
    if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end())
      gProcessManager->AddFile(listener_task_->GetTask(), fd);
  watched_ = now;
}

void ServerCommController::AcceptClients() {
  if (!listener_) return;
  // The listener's descriptors follow its state before any client takes a
  // descriptor it watched (a pipe client's input is the handshake's).
  while (std::unique_ptr<AcceptedClient> c = listener_->Accept()) {
    WatchListener();
    AddClient(std::move(c->data), std::move(c->alert), c->peer);
  }
  WatchListener();
}

bool ServerCommController::PipesOnly(const std::string& use_tcp) { return linkcfg::PipesOnly(use_tcp); }

int ServerCommController::ClientCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& d) { return !d->Dead(); }));
}

int ServerCommController::ServingCount() const {
  return static_cast<int>(
      std::count_if(clients_.begin(), clients_.end(), [](const auto& d) { return d->Serving(); }));
}

int ServerCommController::SetUpCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& d) { return d->InSetUp(); }));
}

int ServerCommController::SetUpCount(const std::string& peer) const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                        [&](const auto& d) { return d->InSetUp() && d->Peer() == peer; }));
}

void ServerCommController::Refuse(const std::string& peer, const char* why) {
  peer_log_.Log(why, "Connection from " + text::Printable(peer) + " refused: " + why);
}

// Returns true when there is room for one more connection in set-up, if need be by killing one.
// The limit per address is tested first, so an address at its own limit can displace only its own
// connections.
bool ServerCommController::SetUpRoomFor(const std::string& peer, int64_t now_ms) {
  ServerCommDevice* victim = nullptr;
  if (SetUpCount(peer) >= kMaxSetUpPerAddress) {
    // The oldest of the address.
    for (const auto& d : clients_)
      if (d->InSetUp() && d->Peer() == peer && (!victim || d->OpenedMs() < victim->OpenedMs())) victim = d.get();
  } else if (SetUpCount() >= kMaxSetUp) {
    // The oldest of the address with the most connections in set-up.
    std::map<std::string, int> per;
    for (const auto& d : clients_)
      if (d->InSetUp()) ++per[d->Peer()];
    // Picks by count first, then by age: if address A has three connections and B one, the oldest
    // of A goes; with two each, the oldest of the four goes.
    for (const auto& d : clients_) {
      if (!d->InSetUp()) continue;
      if (!victim || per[d->Peer()] > per[victim->Peer()] ||
          (per[d->Peer()] == per[victim->Peer()] && d->OpenedMs() < victim->OpenedMs()))
        victim = d.get();
    }
  } else {
    return true;
  }
  // A victim still within its grace time is spared and the newcomer refused, so a burst cannot
  // push out connections that have only just begun.
  if (!victim || now_ms - victim->OpenedMs() < kSetUpGraceMs) return false;
  victim->Kill("made way for a newer connection during its set-up");
  return true;
}

// Takes ownership of both streams, either of which may be null: a refusal closes them here,
// otherwise they move into the device.
bool ServerCommController::AddClient(std::unique_ptr<LinkStream> data, std::unique_ptr<LinkStream> alert,
                                     const std::string& peer) {
  int64_t now = GkClock().MonotonicMs();
  const char* refusal = nullptr;
  if (stopped_) refusal = "the server is stopping";
  else if (ServingCount() >= client_limit_) refusal = "the client limit is reached";
  else if (SourceBlocked(peer, now)) refusal = "too many failed logins from this address";
  else if (!SetUpRoomFor(peer, now)) refusal = "too many connections in their set-up";
  if (refusal) {
    Refuse(peer, refusal);
    if (data) data->Close();
    if (alert) alert->Close();
    return false;
  }
  auto device = std::make_unique<ServerCommDevice>(this, std::move(data), std::move(alert), peer);
  // The device is not in the list yet, so a failed Open destroys it on return.
  if (device->Open(WithLogin()) != ST_OK) return false;
  clients_.push_back(std::move(device));
  return true;
}

// Tests the limit again, since connections in set-up do not count as serving. With a limit of 10
// and 9 serving, two more can be admitted to set-up, but only the first to finish finds a place.
bool ServerCommController::RoomToServe(ServerCommDevice* device) {
  if (ServingCount() < client_limit_) return true;
  Refuse(device->Peer(), "the client limit is reached");
  device->Kill(nullptr);
  return false;
}

// Looks at the whole list without an early exit, so that each live device whose peer has gone is
// killed in the same pass.
bool ServerCommController::PipeClientServed() {
  bool served = false;
  for (auto& d : clients_) {
    if (d->Dead()) continue;
    // A client that has gone makes room at once, not at the next sweep.
    if (!d->PeerPresent()) d->Kill("gone");
    else served = true;
  }
  return served;
}

void ServerCommController::RemoveClient(ServerCommDevice* device) {
  if (device) device->Kill(nullptr);
}

void ServerCommController::Reap() {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const auto& d) { return d->Dead(); }),
                 clients_.end());
}

void ServerCommController::Sweep(int64_t now_ms) {
  if (listener_) {
    listener_->Sweep(now_ms);
    // Accepting here also brings the watched descriptors up to date after the listener's own
    // sweep.
    AcceptClients();
  }
  // An index stays usable if the list grows during a device's sweep; an iterator might not.
  for (size_t i = 0; i < clients_.size(); ++i) clients_[i]->Sweep(now_ms);
  Reap();
  peer_log_.Flush();
  for (auto it = failures_.begin(); it != failures_.end();) {
    const Failures& f = it->second;
    // An entry stays while its window or its block is running. Erasing it sooner would forget the
    // count or lift the block early.
    if (now_ms - f.first_ms > kFailureWindowMs && now_ms >= f.blocked_until_ms) it = failures_.erase(it);
    else ++it;
  }
}

// The window starts at the first failure and does not slide. Once the count reaches the threshold,
// each further failure in the window moves the end of the block to kBlockMs from then.
void ServerCommController::LoginFailed(const std::string& peer, int64_t now_ms) {
  Failures& f = failures_[peer];
  if (f.count == 0 || now_ms - f.first_ms > kFailureWindowMs) {
    f.count = 0;
    f.first_ms = now_ms;
  }
  if (++f.count >= kFailuresBeforeBlock) {
    f.blocked_until_ms = now_ms + kBlockMs;
    peer_log_.Log("blocked", "Logins from " + text::Printable(peer) + " blocked for a minute after repeated failures");
  }
}

bool ServerCommController::SourceBlocked(const std::string& peer, int64_t now_ms) {
  auto it = failures_.find(peer);
  return it != failures_.end() && now_ms < it->second.blocked_until_ms;
}

// Codes 0 to 6999 and 8000 to 10999 pass; 7000 to 7999 and negative codes do not.
bool ServerCommController::Routed(int code) {
  return (code >= 0 && code < 7000) || (code >= 8000 && code < 11000);
}

bool ServerCommController::AcceptableValue(const char* value) {
  return !value || std::strpbrk(value, "|~\t\r\n") == nullptr;
}

// The host name is answered here, even without an owner. For other codes a missing owner means
// success with the value left as it came in.
int ServerCommController::Get(int code, std::string& value) {
  if (code == kHostNameCode) {
    value = host_name_.substr(0, 128);
    return ST_OK;
  }
  if (!owner_) return ST_OK;
  return owner_->Get(code, value);
}

int ServerCommController::Set(int code, const char* value) { return owner_ ? owner_->Set(code, value) : ST_OK; }

int ServerCommController::GetItem(TransactionItem* item) { return get_record_ ? get_record_(item) : ST_OK; }

int ServerCommController::SetItem(TransactionItem* item) { return set_record_ ? set_record_(item) : ST_OK; }

// Handles the items in list order and writes each outcome into the item. A failed set ends the
// group and leaves later items untouched, while a failed get does not. The return value is ST_OK
// even then, so callers must look at the item statuses.
int ServerCommController::ProcessTransactionGroup(TransactionGroup* group) {
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    switch (item->GetType()) {
      case TT_GET: {
        int st;
        std::string buffer;
        if (item->GetCode() == kHostNameCode || Routed(item->GetCode())) {
          // The request's value is an input of the read (a log's first line).
          buffer = item->GetValue() ? item->GetValue() : "";
          st = Get(item->GetCode(), buffer);
          // Keeps the value at no more than kGetBuffer - 1 characters.
          if (buffer.size() >= static_cast<size_t>(kGetBuffer)) buffer.resize(kGetBuffer - 1);
        } else {
          st = ST_NO_NODE;
        }
        item->SetType(2);
        item->SetValue(buffer.c_str());
        item->SetStatus(st);
        break;
      }
      case TT_SET: {
        int st = AcceptableValue(item->GetValue()) ? Set(item->GetCode(), item->GetValue()) : ST_INVALID;
        item->SetStatus(st);
        if (st != ST_OK) return ST_OK;
        break;
      }
      case TT_RECORD_GET:
        item->SetStatus(GetItem(item));
        break;
      case TT_RECORD_SET: {
        bool safe = AcceptableValue(item->GetValue());
        // Stops at the first unacceptable attribute; the record hook runs only if the value and
        // all attributes pass.
        for (Node* a = item->GetAttributeList()->Head(); a && safe; a = a->next)
          safe = AcceptableValue(static_cast<Attribute*>(a->element)->GetValue());
        int st = safe ? SetItem(item) : ST_INVALID;
        item->SetStatus(st);
        if (st != ST_OK) return ST_OK;
        break;
      }
      default:
        break;
    }
  }
  return ST_OK;
}

int ServerCommController::Update(Event* event) {
  if (!event) return ST_NO_VALUE;
  if (event->GetCode() == IC_OWNER_GONE) {
    // Set first, so that AddClient refuses newcomers and WatchListener adds no descriptors again.
    stopped_ = true;
    // Only marks the devices; they stay in the list until the next Reap or the destructor.
    for (auto& d : clients_) d->Kill(nullptr);
    // The listener goes at once; its task may be the caller, so it only
    // stops watching and goes with the controller.
    if (gProcessManager && listener_task_) gProcessManager->RemoveObject(listener_task_->GetTask());
    watched_.clear();
    return ST_OK;
  }
  return UpdateObj::Update(event);
}
