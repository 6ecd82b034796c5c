#include "ups/upsdev.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/message.h"
#include "common/procmgr.h"
#include "common/protocol.h"
#include "common/timer.h"
#include "common/transact.h"
#include "common/utils.h"
#include "ups/devctrl.h"
#include "ups/sensorenv.h"
#include "ups/simpleproto.h"
#include "ups/tellwire.h"
#include "ups/unixport.h"
#include "ups/upscodes.h"

namespace {

constexpr int kSignallingTypeItem = 1;
constexpr int kPortNameItem = 2;
constexpr int kPortTypeItem = 3;
constexpr int kProtocolItem = 4;
constexpr int kPollIntervalItem = 172;

std::string ConfigItem(int code) {
  std::string value;
  ConfigGet(Cfg(code), value);
  return value;
}

void Log(const std::string& message) { LogError(message.c_str(), "upsdev", 0, false); }

// Dropped bytes are logged at most this often.
constexpr int64_t kDroppedLogIntervalMs = 60000;

// The bytes as a reader of the error log can see them: printable characters
// as they are, the others as <XX>.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// The task that serves the UPS line between exchanges: run when the line's
// descriptor becomes readable and after every exchange.
class UpsLineTask : public Threadable {
 public:
  explicit UpsLineTask(UpsCommDevice* device) : device_(device) {
    SetName("QSX UPS Line");
    SetInterval(0);
  }
  int Run() override {
    SetNextRun(0);  // runs again only when woken
    device_->ServeLine();
    return ST_OK;
  }

 private:
  UpsCommDevice* device_;
};

UpsCommDevice::UpsCommDevice(UpdateObj* owner)
    : CommDevice(owner),
      signalling_(ConfigItem(kSignallingTypeItem)),
      port_name_(ConfigItem(kPortNameItem)),
      port_type_(ConfigItem(kPortTypeItem)),
      protocol_name_(ConfigItem(kProtocolItem)) {
  CreateProtocol();
}

UpsCommDevice::~UpsCommDevice() {
  UnwatchPort();
  line_task_.reset();
  if (GetOwner()) GetOwner()->Unregister(IC_OWNER_GONE, this);
  if (retry_timer_ && gTimerManager) gTimerManager->KillTimer(retry_timer_);
  retry_timer_ = 0;
}

void UpsCommDevice::WatchPort() {
  auto* smart = dynamic_cast<SmartSerialPort*>(GetPort());
  if (!smart || smart->GetFd() < 0 || !gProcessManager) return;
  if (!line_task_) {
    line_task_ = std::make_unique<Thread>(new UpsLineTask(this));
    line_task_->Start();
  }
  if (watched_fd_ == smart->GetFd()) return;
  UnwatchPort();
  if (gProcessManager->AddFile(line_task_->GetTask(), smart->GetFd()) == ST_OK) watched_fd_ = smart->GetFd();
}

void UpsCommDevice::UnwatchPort() {
  if (watched_fd_ >= 0 && gProcessManager && line_task_) gProcessManager->RemoveFile(line_task_->GetTask(), watched_fd_);
  watched_fd_ = -1;
}

void UpsCommDevice::WakeLineTask() {
  if (line_task_ && line_task_->GetTask()) line_task_->GetTask()->SetNextRun(SteadyNow());
}

void UpsCommDevice::LogDropped(const std::string& bytes) {
  int64_t now = GkClock().MonotonicMs();
  if (dropped_logged_ms_ >= 0 && now - dropped_logged_ms_ < kDroppedLogIntervalMs) {
    dropped_since_ += static_cast<long>(bytes.size());
    return;
  }
  std::string line = "The UPS sent bytes that answer nothing; dropped: " + Visible(bytes.substr(0, 64));
  if (bytes.size() > 64) line += "...";
  if (dropped_since_ > 0) line += " (and " + std::to_string(dropped_since_) + " more bytes since the last such line)";
  Log(line);
  dropped_logged_ms_ = now;
  dropped_since_ = 0;
}

size_t UpsCommDevice::TakeStrayBytes(int wait_ms) {
  auto* smart = dynamic_cast<SmartSerialPort*>(GetPort());
  if (!smart) return 0;
  std::string bytes;
  if (smart->TakeUnread(&bytes, wait_ms) != ST_OK) UnwatchPort();  // a hung-up line is found by the next exchange
  size_t taken = bytes.size();
  if (bytes.empty()) return 0;
  if (auto* protocol = dynamic_cast<SimpleUpsProtocol*>(GetProtocol())) protocol->TakeAlerts(&bytes, GetAlertQueue());
  // Line ends alone are the tail of a reply already taken.
  if (bytes.find_first_not_of("\r\n") != std::string::npos) LogDropped(bytes);
  if (GetAlertQueue()->Count() > 0) WakeLineTask();
  return taken;
}

void UpsCommDevice::ServeLine() {
  // Alerts delivered here may make observers ask the UPS again, and that
  // exchange wakes this task: it is served by the loop that is running.
  if (serving_) return;
  ++serving_;
  for (int round = 0; round < 8; ++round) {
    TakeStrayBytes(0);
    if (GetAlertQueue()->Count() == 0) break;
    FlushAlerts();
  }
  --serving_;
  auto* smart = dynamic_cast<SmartSerialPort*>(GetPort());
  if (GetAlertQueue()->Count() > 0 || (smart && smart->UnreadCount() > 0)) WakeLineTask();
}

bool UpsCommDevice::SimpleSignalling() const { return strcmpi(signalling_.c_str(), "Simple") == 0; }

int UpsCommDevice::CreateProtocol() {
  if (SimpleSignalling()) {
    SetProtocol(new SimpleUpsProtocol);
    return 1;
  }
  const std::string& name = protocol_name_;
  if (strcmpi(name.c_str(), "TELLWIRE") == 0) {
    SetProtocol(new TellwireProtocol);
  } else if (strcmpi(name.c_str(), "GCIP") == 0) {
    Log("[Ups] Protocol GCIP cannot talk to a UPS: no protocol");
    SetProtocol(nullptr);
  } else {
    // A smart-signalling UPS speaks one protocol; a misspelt name must not
    // leave the host without protection.
    Log("Unknown [Ups] Protocol \"" + name + "\" for a smart-signalling UPS: the smart protocol (Tellwire) is used");
    SetProtocol(new TellwireProtocol);
  }
  return 1;
}

int UpsCommDevice::CreatePort() {
  const std::string& type = signalling_;
  const std::string& path = port_name_;
  bool serial = port_type_ == "Serial";
  if (strcmpi(type.c_str(), "Smart") == 0) {
    if (serial) SetPort(new SmartSerialPort(path.c_str()));
    return ST_OK;
  }
  if (strcmpi(type.c_str(), "Simple") == 0) {
    if (serial) SetPort(new SimpleSerialPort(path.c_str()));
    return ST_OK;
  }
  Log("Unknown [Ups] SignallingType \"" + type + "\": no port");
  return ST_NO_NODE;
}

void UpsCommDevice::Publish(int value, bool with_lost_attribute) {
  Event event(IC_COMM_STATE, value);
  if (with_lost_attribute) event.AddAttribute(IC_LOST_ATTRIBUTE, value);
  UpdateObj::Update(&event);
}

void UpsCommDevice::ArmReconnect() {
  if (retry_timer_ || !gTimerManager) return;
  Event event(IC_RECONNECT, UPS_RECONNECT_VALUE);
  retry_timer_ = gTimerManager->SetEventTimer(kReconnectSeconds, &event, this);
}

int UpsCommDevice::Open() {
  SetPollInterval(static_cast<int>(upsenv::CfgWhole(Cfg(kPollIntervalItem), 1, 3600)));
  int result = Connect();
  if (result == ST_OK) Reopen();
  if (GetOwner()) GetOwner()->Register(IC_OWNER_GONE, this);
  SetStatus(result);
  return result;
}

int UpsCommDevice::Reopen() {
  if (!GetPollThread()) CreatePollLoop();
  return ST_OK;
}

int UpsCommDevice::Probe() {
  if (SimpleSignalling()) {
    // Nothing to ask: the link is good once the companion has written a
    // status and is still there.
    return GetPort() && GetPort()->CheckConnection() == ST_OK ? 1 : 0;
  }
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    if (UpsCommDevice::Set(IC_SMART_MODE, nullptr) != ST_OK) continue;
    // Whatever the UPS still has to say is not the answer to anything; its
    // alerts count all the same.
    for (int i = 0; i < kMaxDiscardReads && GetPort(); ++i) {
      if (TakeStrayBytes(kDiscardReadMs) == 0) break;
    }
    return 1;
  }
  return 0;
}

int UpsCommDevice::HandleCommLost() {
  if (GetCommState() == kChecking) return 0;
  SetCommState(kChecking);
  if (Probe()) {
    SetCommState(kCommNormal);
    return 0;
  }
  SetClosed(1);
  report_again_ = false;
  Publish(UPS_COMM_LOST, true);
  ArmReconnect();
  return 1;
}

int UpsCommDevice::Connect() {
  bool first = !started_;
  started_ = true;
  UnwatchPort();
  // A companion that is still there keeps its port: it may only have been
  // slower to report than its start allows, and stopping it would start
  // the same wait again at every attempt.
  auto* companion = dynamic_cast<SimpleSerialPort*>(GetPort());
  bool keep = companion && companion->CompanionAttached();
  if (!keep) SetPort(nullptr);
  int result = keep ? ST_OK : CreatePort();
  bool ready = keep;
  if (Stream* port = keep ? nullptr : GetPort()) {
    result = port->Initialize();
    if (auto* smart = dynamic_cast<SmartSerialPort*>(port)) {
      // A configured port that can never be the UPS line ends the daemon at
      // its first start. One that cannot be opened (an adapter not plugged in
      // yet) is retried like a line lost later.
      PortFailure failure = smart->LastFailure();
      if (first && failure == PortFailure::kNotATty) {
        Log(smart->GetPath() + " cannot be used as the UPS port. Quitting.");
        std::exit(-1);
      }
    } else if (auto* simple = dynamic_cast<SimpleSerialPort*>(port)) {
      if (simple->CreateFailed()) {
        if (first) {
          LogError("Unable to attach to haldend client. Quitting", "upsdev", 0, false);
          System(RUN_AS_SELF, "./killhd.sh", nullptr);
          std::exit(-1);
        }
        result = ST_OPEN_FAILED;
      }
    }
    ready = result == ST_OK;
    if (!ready) Log("The UPS port cannot be opened; trying again in 5 seconds");
  }
  // A UPS that did not answer before is asked again: the refusal of
  // exchanges does not apply to the probe.
  int previous = GetCommState();
  SetCommState(kChecking);
  if (ready && Probe()) {
    WatchPort();
    SetCommState(kCommNormal);
    SetClosed(0);
    Publish(UPS_COMM_OK, false);
    if (!GetCurrentGroup()) RestartPolling();
    if (!first) Reopen();
    return ST_OK;
  }
  bool was_open = !IsClosed();
  // Not connected refuses every exchange but the probe; a lost connection
  // stays in its checking state.
  SetCommState(previous == kCommNormal ? kCommSuspended : previous);
  SetClosed(1);
  if (was_open || report_again_) {
    report_again_ = false;
    Publish(UPS_COMM_LOST, false);
  }
  if (GetPort() || result != ST_NO_NODE) ArmReconnect();
  return result;
}

int UpsCommDevice::SendMessage(Message* message) {
  if (!message) return ST_INVALID;
  message->SetStatus(ST_OK);
  Stream* port = GetPort();
  if (!port) return ST_OK;
  port->SetRequestCode(message->GetCode());
  port->SetCharDelay(message->GetCharDelay());
  // What came before the command answers nothing; its alerts are older
  // than the reply.
  TakeStrayBytes(0);
  // Whatever comes behind the reply is served once this exchange is over.
  WakeLineTask();
  if (port->Write(message->GetText() ? message->GetText() : "") == ST_WRITE_FAILED) {
    if (IsClosed())
      message->SetStatus(ST_WRITE_FAILED);
    else
      message->SetStatus(HandleCommLost() ? ST_DEVICE_CLOSED : ST_WRITE_FAILED);
    return message->GetStatus();
  }
  char buffer[512];
  int length = sizeof buffer;
  int read = port->Read(buffer, length, message->GetTimeout());
  if (port->CheckConnection() == ST_PEER_CLOSED) read = UPS_NO_REPLY;  // nothing trustworthy came
  if (read == UPS_NO_REPLY) {
    buffer[0] = '\0';
    length = 0;
    int judged = port->CheckConnection() == ST_PEER_CLOSED ? UPS_NO_REPLY
                 : GetProtocol()                           ? GetProtocol()->ParseValue(message, "")
                                                           : UPS_NO_REPLY;
    if (judged == UPS_ACCESSORY_SILENT) {
      message->SetStatus(UPS_ACCESSORY_SILENT);
      return message->GetStatus();
    }
    if (judged != ST_OK) {
      if (IsClosed())
        message->SetStatus(UPS_NO_REPLY);
      else
        message->SetStatus(HandleCommLost() ? ST_DEVICE_CLOSED : UPS_NO_REPLY);
      return message->GetStatus();
    }
  }
  if (length < 0) length = 0;
  if (length > 511) length = 511;
  buffer[length] = '\0';
  message->SetReply(buffer);
  return ST_OK;
}

int UpsCommDevice::Update(Event* event) {
  if (!event) return ST_OK;
  if (event->GetCode() == IC_RECONNECT) {
    retry_timer_ = 0;
    Connect();
    return ST_OK;
  }
  if (event->GetCode() == IC_OWNER_GONE) return CommDevice::Update(event);
  return ST_OK;
}

int UpsCommDevice::Set(int code, const char* value) {
  if (code == IC_RECONNECT) {
    if (retry_timer_ && gTimerManager) gTimerManager->KillTimer(retry_timer_);
    retry_timer_ = 0;
    SetClosed(1);
    report_again_ = true;
    if (gTimerManager) gTimerManager->Wait(2000);
    return Connect();
  }
  return CommDevice::Set(code, value);
}

int UpsCommDevice::Unregister(int code, UpdateObj* observer) {
  TransactionGroup* group = FindPollGroup(code);
  Obj* first = group ? group->GetItemList()->First() : nullptr;
  int polled = first ? static_cast<TransactionItem*>(first)->GetCode() : -1;
  int result = CommDevice::Unregister(code, observer);
  if (group && !FindPollGroup(code)) {
    if (auto* protocol = dynamic_cast<TellwireProtocol*>(GetProtocol())) protocol->ReleaseClaim(polled);
  }
  return result;
}

int UpsCommDevice::Get(int code, std::string& value) {
  if (code == IC_COMM_STATE) {
    value = IsClosed() ? "301" : "302";
    return ST_OK;
  }
  return CommDevice::Get(code, value);
}

DevComContrl::DevComContrl(UpdateObj* owner) : owner_(owner) { SetDevice(new UpsCommDevice(this)); }

DevComContrl::~DevComContrl() {
  if (owner_) owner_->Unregister(IC_OWNER_GONE, this);
}

int DevComContrl::Update(Event* event) { return UpdateObj::Update(event); }

int DevComContrl::Open() {
  if (owner_) owner_->Register(IC_OWNER_GONE, this);
  return CommController::Open();
}

UpsCommDevice* DevComContrl::GetUpsDevice() const { return static_cast<UpsCommDevice*>(GetDevice()); }

namespace {

class DevComLink : public UpsLink {
 public:
  explicit DevComLink(UpdateObj* owner) : ctl_(owner) {}
  UpdateObj* Controller() override { return &ctl_; }
  int Status() override { return ctl_.GetStatus(); }
  int Open() override { return ctl_.Open(); }
  void StartPolling() override {
    if (ctl_.GetDevice()) ctl_.GetDevice()->StartPolling();
  }
  bool IsClosed() override { return !ctl_.GetDevice() || ctl_.GetDevice()->IsClosed(); }
  bool SimpleSignalling() override { return ctl_.GetUpsDevice() && ctl_.GetUpsDevice()->SimpleSignalling(); }

 private:
  DevComContrl ctl_;
};

}  // namespace

std::unique_ptr<UpsLink> MakeDevComLink(UpdateObj* owner) { return std::make_unique<DevComLink>(owner); }
