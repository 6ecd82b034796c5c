#include "comm/srvctrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "comm/fifolistener.h"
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

const int ServerCommController::kCodes[9] = {8401, 202, 5007, 212, 328, 207, 1002, 1001, IC_OWNER_GONE};

namespace {
int ConfigNumber(ConfigManager* config, int code, int fallback) {
  std::string v;
  config->Get(Cfg(code), v);
  int n = std::atoi(v.c_str());
  return n > 0 ? n : fallback;
}
}  // namespace

ServerCommController::ServerCommController(UpdateObj* owner) : owner_(owner) {
  if (ConfigManager* config = GkConfig()) {
    std::string v;
    config->Get(Cfg(kUseTcpItem), v);
    use_tcp_ = v;
    data_port_ = ConfigNumber(config, kDataPortItem, data_port_);
    alert_port_ = ConfigNumber(config, kAlertPortItem, alert_port_);
    if (config->GetValue("Network", "MaxClients", v) == ST_OK && std::atoi(v.c_str()) > 0)
      client_limit_ = std::atoi(v.c_str());
  }
  if (owner_)
    for (int code : kCodes) owner_->Register(code, this);
}

ServerCommController::~ServerCommController() {
  sweep_task_.reset();
  listener_tasks_.clear();
  clients_.clear();
  listener_.reset();
  if (owner_)
    for (int code : kCodes) owner_->Unregister(code, this);
}

int ServerCommController::Open() { return StartListening(); }

int ServerCommController::StartListening() {
  if (listener_) return ST_OK;
  std::unique_ptr<Listener> l;
  if (PipesOnly()) l = std::make_unique<FifoListener>(this, pipe_dir_);
  else l = std::make_unique<TcpListener>(this, address_, data_port_, alert_port_);
  int st = l->Init();
  if (st == ST_OK) st = l->Start();
  if (st != ST_OK) {
    LogError("Client connections cannot be accepted now; the listener did not start", kSource, 0, false);
    return st;
  }
  std::string host;
  if (host_name_.empty() && l->GetHostName(&host) == ST_OK) host_name_ = host;
  listener_ = std::move(l);
  if (gProcessManager) {
    for (int fd : listener_->Fds()) {
      if (fd < 0) continue;
      auto task = std::make_unique<Thread>(new ListenerLoop(this));
      task->Start();
      gProcessManager->AddFile(task->GetTask(), fd);
      listener_tasks_.push_back(std::move(task));
    }
    sweep_task_ = std::make_unique<Thread>(new SweepLoop(this));
    sweep_task_->Start();
    sweep_task_->GetTask()->SetInterval(1);
    sweep_task_->GetTask()->ScheduleIn(1);
  }
  return ST_OK;
}

void ServerCommController::AcceptClients() {
  if (!listener_) return;
  while (std::unique_ptr<AcceptedClient> c = listener_->Accept())
    AddClient(std::move(c->data), std::move(c->alert), c->peer);
}

bool ServerCommController::PipesOnly(const std::string& use_tcp) { return strcasecmp(use_tcp.c_str(), "NO") == 0; }

int ServerCommController::ClientCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& d) { return !d->Dead(); }));
}

int ServerCommController::ServingCount() const {
  return static_cast<int>(
      std::count_if(clients_.begin(), clients_.end(), [](const auto& d) { return d->Serving(); }));
}

bool ServerCommController::AddClient(std::unique_ptr<Channel> data, std::unique_ptr<Channel> alert,
                                     const std::string& peer) {
  int64_t now = GkClock().MonotonicMs();
  const char* refusal = nullptr;
  if (stopped_) refusal = "the server is stopping";
  else if (ClientCount() >= client_limit_) refusal = "the client limit is reached";
  else if (SourceBlocked(peer, now)) refusal = "too many failed logins from this address";
  if (refusal) {
    std::string line = "Connection from " + text::Printable(peer) + " refused: " + refusal;
    LogError(line.c_str(), kSource, 0, false);
    if (data) data->Close();
    if (alert) alert->Close();
    return false;
  }
  auto device = std::make_unique<ServerCommDevice>(this, std::move(data), std::move(alert), peer);
  if (device->Open(WithLogin()) != ST_OK) return false;
  clients_.push_back(std::move(device));
  return true;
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
    AcceptClients();
  }
  for (size_t i = 0; i < clients_.size(); ++i) clients_[i]->Sweep(now_ms);
  Reap();
  for (auto it = failures_.begin(); it != failures_.end();) {
    const Failures& f = it->second;
    if (now_ms - f.first_ms > kFailureWindowMs && now_ms >= f.blocked_until_ms) it = failures_.erase(it);
    else ++it;
  }
}

void ServerCommController::LoginFailed(const std::string& peer, int64_t now_ms) {
  Failures& f = failures_[peer];
  if (f.count == 0 || now_ms - f.first_ms > kFailureWindowMs) {
    f.count = 0;
    f.first_ms = now_ms;
  }
  if (++f.count >= kFailuresBeforeBlock) {
    f.blocked_until_ms = now_ms + kBlockMs;
    std::string line = "Logins from " + text::Printable(peer) + " blocked for a minute after repeated failures";
    LogError(line.c_str(), kSource, 0, false);
  }
}

bool ServerCommController::SourceBlocked(const std::string& peer, int64_t now_ms) {
  auto it = failures_.find(peer);
  return it != failures_.end() && now_ms < it->second.blocked_until_ms;
}

bool ServerCommController::Routed(int code) {
  return (code >= 0 && code < 7000) || (code >= 8000 && code < 11000);
}

bool ServerCommController::AcceptableValue(const char* value) {
  return !value || std::strpbrk(value, "|~\t\r\n") == nullptr;
}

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
    stopped_ = true;
    for (auto& d : clients_) d->Kill(nullptr);
    // The listener goes at once; its tasks may be the caller, so they only
    // stop watching and go with the controller.
    if (gProcessManager)
      for (auto& t : listener_tasks_) gProcessManager->RemoveObject(t->GetTask());
    return ST_OK;
  }
  return UpdateObj::Update(event);
}
