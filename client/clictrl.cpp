#include "client/clictrl.h"

#include <cstdlib>
#include <cstring>

#include "client/clibindery.h"
#include "client/clicodes.h"
#include "client/cliendev.h"
#include "common/event.h"
#include "common/timer.h"
#include "common/utils.h"

namespace {
// The local host name is answered with at most this many characters.
constexpr size_t kHostNameMax = 128;

bool IsServerLost(const Event* event) {
  return event && event->GetCode() == IC_COMM_STATE && event->GetValue() &&
         std::atoi(event->GetValue()) == COMM_STATE_SERVER_LOST;
}
}  // namespace

ClientCommController::ClientCommController(UpdateObj* owner) : owner_(owner) {}

ClientCommController::~ClientCommController() {
  CancelTeardown();
  SetDevice(nullptr);
  password_.Wipe();
}

BaseClientCommDevice* ClientCommController::GetClientDevice() const {
  return static_cast<BaseClientCommDevice*>(GetDevice());
}

bool ClientCommController::IsDirectoryCode(int code) {
  return code == IC_SERVER_FOUND || code == IC_SERVER_GONE || code == IC_SERVER_CHANGED;
}

void ClientCommController::CancelTeardown() {
  if (teardown_timer_ && gTimerManager) gTimerManager->CancelTimer(teardown_timer_);
  teardown_timer_ = 0;
  teardown_serial_ = 0;
  lost_told_ = false;
}

int ClientCommController::Update(Event* event) {
  if (!IsServerLost(event)) return UpdateObj::Update(event);
  if (teardown_timer_ == 0) {
    // The device that reports the loss may be in the middle of its own
    // call: it goes on the timer task's next run, not now.
    if (!gTimerManager) {
      // Nothing can bring the event back later: the device stays, closed,
      // and the loss is told once.
      if (lost_told_) return ST_OK;
      lost_told_ = true;
      return UpdateObj::Update(event);
    }
    teardown_timer_ = gTimerManager->SetEventTimer(0, event, this);
    teardown_serial_ = event->GetSerial();
    return ST_OK;
  }
  const char* timer = event->GetAttribute(IC_TIMER_ID);
  if (!timer || std::atoi(timer) != teardown_timer_ || event->GetSerial() != teardown_serial_) return ST_OK;
  teardown_timer_ = 0;
  teardown_serial_ = 0;
  Disconnect();
  // The copy is the timer's: its timer attribute stays with it.
  Event lost(*event);
  lost.RemoveAttribute(IC_TIMER_ID);
  return UpdateObj::Update(&lost);
}

int ClientCommController::Register(int code, UpdateObj* observer) {
  UpdateObj::Register(code, observer);
  if (IsDirectoryCode(code)) {
    if (directory_) directory_->Register(code, this);
  } else if (GetDevice()) {
    GetDevice()->Register(code, this);
  }
  return ST_OK;
}

int ClientCommController::Unregister(int code, UpdateObj* observer) {
  UpdateObj::Unregister(code, observer);
  if (GetDispatcher() && GetDispatcher()->ObserverCount(code) > 0) return ST_OK;
  // The communication state stays watched: it tells of a lost server.
  if (code == IC_COMM_STATE) return ST_OK;
  if (IsDirectoryCode(code)) {
    if (directory_) directory_->Unregister(code, this);
  } else if (GetDevice()) {
    GetDevice()->Unregister(code, this);
  }
  return ST_OK;
}

int ClientCommController::Set(int code, const char* value) {
  switch (code) {
    case IC_SERVER_HOST:
    case IC_CHOSEN_SERVER:
      host_.Assign(value);
      return ST_OK;
    case IC_PASSWORD:
      password_.Assign(value);
      return ST_OK;
    default:
      return GetDevice() ? GetDevice()->Set(code, value) : ST_NO_CONNECTION;
  }
}

int ClientCommController::Get(int code, std::string& value) {
  switch (code) {
    case IC_NETWORK_AVAILABLE: {
      int status = directory_ ? directory_->NetworkAvailable() : ST_NETWORK_OFF;
      value = status == ST_OK ? "YES" : "NO";
      return status;
    }
    case IC_PASSWORD:
      value.assign(password_.Get(), password_.Size());
      return ST_OK;
    case IC_HOST_NAME: {
      std::string name;
      int status = ST_OK;
      if (directory_) {
        status = directory_->GetLocalHostName(&name);
      } else {
        char buffer[kHostNameMax + 1];
        status = GetHostName(buffer, sizeof buffer);
        name = buffer;
      }
      if (name.size() > kHostNameMax) name.resize(kHostNameMax);
      value = name;
      return status;
    }
    default:
      return GetDevice() ? GetDevice()->Get(code, value) : ST_NO_CONNECTION;
  }
}

const char* ClientCommController::GetPasswordSalt() {
  if (host_.IsNull() || !directory_) return nullptr;
  return directory_->FindExtra(host_.Get());
}

List* ClientCommController::GetServerList() { return directory_ ? directory_->GetEntries() : nullptr; }

BaseClientCommDevice* ClientCommController::MakeDevice(const char* host, int client_type) {
  return new ClientCommDevice(this, host, client_type);
}

int ClientCommController::Connect(const char* host, int client_type) {
  // A teardown still waiting belongs to the connection that goes now.
  CancelTeardown();
  host_.Assign(host);
  SetDevice(nullptr);
  BaseClientCommDevice* device = MakeDevice(host_.Get() ? host_.Get() : "", client_type);
  int status = device->Open();
  SetStatus(status);
  if (status != ST_OK) {
    delete device;
    return status;
  }
  SetDevice(device);
  // The device hears of the codes observed here only now: nothing it said
  // while it was being opened reached the observers.
  if (GetDispatcher()) GetDispatcher()->RegisterAllWith(device, this);
  device->Register(IC_COMM_STATE, this);
  return ST_OK;
}

int ClientCommController::Disconnect() {
  CancelTeardown();
  SetDevice(nullptr);
  host_.Clear();
  return ST_OK;
}

int ClientCommController::GetGroup(TransactionGroup* group) {
  return GetDevice() ? GetDevice()->GetGroup(group) : ST_NO_CONNECTION;
}

int ClientCommController::SetGroup(TransactionGroup* group) {
  return GetDevice() ? GetDevice()->SetGroup(group) : ST_NO_CONNECTION;
}

int ClientCommController::StartPolling() { return GetDevice() ? GetDevice()->StartPolling() : ST_NO_CONNECTION; }

UnixClientCommController::UnixClientCommController(UpdateObj* owner) : ClientCommController(owner) {
  auto* directory = new UnixClientBindery();
  SetDirectory(directory);
  directory->Init();
}

UnixClientCommController::~UnixClientCommController() {
  ClientBindery* directory = GetDirectory();
  SetDirectory(nullptr);
  delete directory;
}
