#include "common/cdevice.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/file.h"
#include "common/message.h"
#include "common/protocol.h"
#include "common/shellword.h"
#include "common/timer.h"
#include "common/transact.h"
#include "common/utils.h"

namespace {

// Configuration items read here.
constexpr CfgCode CFG_SIGNALLING_TYPE = Cfg(1);
constexpr CfgCode CFG_PORT_NAME = Cfg(2);
constexpr CfgCode CFG_UNIT_OFF_FILE = Cfg(192);
constexpr CfgCode CFG_UNIT_OFF_PATH = Cfg(193);
constexpr CfgCode CFG_CABLE_TYPE = Cfg(407);

constexpr mode_t kUnitOffFileMode = 0555;

// Task times are steady seconds.
time_t Now() { return SteadyNow(); }

std::string ConfigText(CfgCode code) {
  std::string value;
  ConfigGet(code, value);
  return value;
}

Message* FirstMessage(TransactionGroup* group) {
  return group ? static_cast<Message*>(group->GetChildList()->First()) : nullptr;
}

// Replaces the file at `path` by one holding `text` with exactly `mode`: 0;
// 7 when the new file cannot be made, 10 when it cannot be written or put in
// place (errno says why). A link at `path` is replaced, never followed.
int WriteWholeFile(const std::string& path, const std::string& text, mode_t mode) {
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return ST_OPEN_FAILED;
  }
  ReplacementFile out(path);
  out.SetMode(mode);
  if (!out.Open()) return ST_OPEN_FAILED;
  std::fputs(text.c_str(), out.Stream());  // a failed write shows in Commit
  return out.Commit();
}

void LogWithSystemError(const std::string& line, int err, int source_line) {
  errno = err;
  LogError(line.c_str(), "cdevice", source_line, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CommDevice::CommDevice(UpdateObj* owner) : owner_(owner), lock_(std::make_unique<NullMutexLock>()) {}

CommDevice::~CommDevice() {
  if (owner_) owner_->Unregister(IC_OWNER_GONE, this);
  alert_queue_.ClearAndDelete();
  StopPolling();
  for (Thread* t : stopped_threads_) delete t;
  DeleteRetired();
  poll_groups_.ClearAndDelete();
  delete port_;
  delete protocol_;
}

bool IsTurnOffItem(int code) {
  return code == IC_TURN_OFF_AFTER_DELAY || code == IC_TURN_OFF_ON_BATTERY || code == IC_SHUTDOWN_WAKEUP;
}

int CommDevice::Equal(const Obj* other) const {
  auto* dev = dynamic_cast<const CommDevice*>(other);
  return dev && dev->owner_ == owner_ && dev->protocol_ == protocol_ && dev->port_ == port_ ? 1 : 0;
}

void CommDevice::SetPort(Stream* port) {
  if (port == port_) return;
  delete port_;
  port_ = port;
}

void CommDevice::SetProtocol(Protocol* protocol) {
  if (protocol == protocol_) return;
  delete protocol_;
  protocol_ = protocol;
}

int CommDevice::Lock() { return lock_->Lock(); }

int CommDevice::Unlock() { return lock_->Unlock(); }

int CommDevice::Open() {
  int result = port_ ? port_->Initialize() : ST_OK;
  if (result == ST_OPEN_FAILED) LogError("Port open failed", "cdevice", __LINE__, false);
  SetStatus(result);
  if (owner_) owner_->Register(IC_OWNER_GONE, this);
  return result;
}

int CommDevice::Update(Event* event) {
  if (event && event->GetCode() == IC_OWNER_GONE) StopPolling();
  return ST_OK;
}

// ---------------------------------------------------------------------------
// Reads and writes

int CommDevice::CarryOut(TransactionGroup* group, int code, bool take_lock) {
  if (!protocol_) return ST_NO_PROTOCOL;
  int result = protocol_->Build(group);
  if (result != ST_OK) return result;
  if (take_lock) Lock();
  protocol_->SetCurrentGroup(group);
  result = Transact(group->GetChildList(), code);
  protocol_->SetCurrentGroup(nullptr);
  if (take_lock) Unlock();
  return result == ST_OK ? group->GetStatus() : result;
}

int CommDevice::Get(int code, std::string& value) {
  if (closed_) return ST_DEVICE_CLOSED;
  TransactionGroup group(TT_GET);
  auto* item = new TransactionItem(TT_GET, code, "");
  group.AddItem(item);
  int result = CarryOut(&group, -1, true);
  if (result == ST_OK || result == ST_REGISTER_DECODED) value = item->GetValue() ? item->GetValue() : "";
  return result;
}

int CommDevice::Set(int code, const char* value) {
  // The smart-mode command is what brings a closed device back: it is sent
  // whatever the device's state, and without the lock.
  bool smart_mode = code == IC_SMART_MODE;
  // A turn-off goes into the turn-off command file and needs nothing from
  // the line: a link lost during the outage must not keep the UPS from being
  // told to turn off once the host is down.
  if (closed_ && !smart_mode && !IsTurnOffItem(code)) return ST_DEVICE_CLOSED;
  TransactionGroup group(TT_SET);
  auto* item = new TransactionItem(TT_SET, code, value);
  group.AddItem(item);
  int result = CarryOut(&group, code, !smart_mode);
  return result == ST_OK ? item->GetStatus() : result;
}

int CommDevice::SetGroup(TransactionGroup* group) {
  if (closed_) return ST_DEVICE_CLOSED;
  return CarryOut(group, -1, true);
}

int CommDevice::GetGroup(TransactionGroup* group) {
  if (closed_) return ST_DEVICE_CLOSED;
  return CarryOut(group, -1, true);
}

int CommDevice::Transact(List* messages, int code) {
  if (comm_state_ == kCommSuspended && !IsTurnOffItem(code)) return ST_ALREADY;
  // The follow-ups of a message go before the next message of its list,
  // depth first, on a stack of lists rather than by recursion: a UPS that
  // keeps a sequence going must not be able to use up the stack.
  struct Frame {
    List* list;
    Node* next;
    bool owned;  // a follow-up list of this call's own
  };
  std::vector<Frame> stack{{messages, messages ? messages->Head() : nullptr, false}};
  auto drop = [](Frame& f) {
    if (!f.owned) return;
    f.list->ClearAndDelete();
    delete f.list;
  };
  int result = ST_OK;
  while (!stack.empty() && result == ST_OK) {
    if (!stack.back().next) {
      drop(stack.back());
      stack.pop_back();
      continue;
    }
    auto* message = static_cast<Message*>(stack.back().next->element);
    stack.back().next = stack.back().next->next;
    // Only the messages of the caller's own write are that item's.
    bool turn_off = stack.size() == 1 && IsTurnOffItem(code);
    if (turn_off) {
      // A smart UPS is told to turn off by the turn-off command file that the
      // shutdown runs once the daemon has let go of the line. A UPS of any
      // other signalling has no such command: that is a failure, not a
      // success without effect.
      if (::strcasecmp(LinkSignallingType().c_str(), "SMART") == 0) {
        WriteUnitOffScript(message);
      } else {
        message->SetStatus(ST_NO_NODE);
      }
    } else {
      SendMessage(message);
    }
    if (message->GetStatus() != ST_OK) {
      result = message->GetStatus();
      break;
    }
    if (!protocol_) {
      result = ST_NO_PROTOCOL;
      break;
    }
    auto* follow_ups = new List;
    protocol_->ParseResponse(message, &alert_queue_, follow_ups);
    if (message->GetStatus() != ST_OK) result = message->GetStatus();
    if (result == ST_OK && follow_ups->Count() > 0) {
      stack.push_back({follow_ups, follow_ups->Head(), true});
    } else {
      follow_ups->ClearAndDelete();
      delete follow_ups;
    }
  }
  for (Frame& f : stack) drop(f);
  return result;
}

// ---------------------------------------------------------------------------
// The turn-off command file

std::string CommDevice::LinkSignallingType() { return ConfigText(CFG_SIGNALLING_TYPE); }

std::string CommDevice::LinkPortName() { return ConfigText(CFG_PORT_NAME); }

int CommDevice::WriteUnitOffScript(Message* message) {
  std::string path = ConfigText(CFG_UNIT_OFF_FILE);
  std::string dir = ConfigText(CFG_UNIT_OFF_PATH);
  if (dir == "0") dir = getGrdkeeprDirectory();
  std::string script;
  int result = MakeUnitOffScript(dir, LinkPortName(), ConfigText(CFG_CABLE_TYPE),
                                 message->GetText() ? message->GetText() : "", script);
  if (result != ST_OK) {
    std::string line = "**NOTE** REFUSING TO WRITE " + path +
                       ": the program directory, port name, cable type or command holds a line break. "
                       "UPS WILL NOT TURN OFF!";
    LogError(line.c_str(), "cdevice", __LINE__, false);
  } else {
    result = WriteWholeFile(path, script, kUnitOffFileMode);
    int err = errno;
    if (result == ST_OPEN_FAILED) {
      LogWithSystemError("**NOTE** ERROR OPENING " + path + ". UPS WILL NOT TURN OFF!", err, __LINE__);
    } else if (result != ST_OK) {
      LogWithSystemError("**NOTE** ERROR WRITING " + path + ". UPS WILL NOT TURN OFF!", err, __LINE__);
    }
  }
  if (result == ST_OK) message->SetReply("OK");
  message->SetStatus(result);
  return result;
}

int MakeUnitOffScript(const std::string& program_dir, const std::string& port, const std::string& cable,
                      const std::string& command, std::string& script) {
  std::string program = program_dir + "/unitoff";
  for (const std::string* word : {static_cast<const std::string*>(&program), &port, &cable, &command}) {
    if (word->find_first_of(std::string("\n\0", 2)) != std::string::npos) return ST_INVALID;
  }
  script = "#!/bin/sh\n" + QuoteShellWord(program) + " " + QuoteShellWord(port) + " " + QuoteShellWord(cable) +
           " " + QuoteShellWord(command) + "\n";
  return ST_OK;
}

// ---------------------------------------------------------------------------
// Registration and polling

TransactionGroup* CommDevice::FindPollGroup(int code) const {
  for (const auto& [group, polled] : poll_codes_) {
    if (polled == code) return const_cast<TransactionGroup*>(group);
  }
  return nullptr;
}

void CommDevice::AddPollGroup(TransactionGroup* group, int code) {
  poll_groups_.Append(group);
  poll_codes_[group] = code;
  if (!current_group_) current_group_ = group;
}

void CommDevice::RemovePollGroup(TransactionGroup* group) {
  if (!poll_groups_.RemoveElement(group)) return;
  poll_codes_.erase(group);
  RestartPolling();
  if (publishing_) {
    retired_.push_back(group);
  } else {
    delete group;
  }
}

void CommDevice::RestartPolling() { current_group_ = static_cast<TransactionGroup*>(poll_groups_.First()); }

void CommDevice::DeleteRetired() {
  for (TransactionGroup* g : retired_) delete g;
  retired_.clear();
}

int CommDevice::Register(int code, UpdateObj* observer) {
  int registered = UpdateObj::Register(code, observer);
  if (!protocol_) return ST_NO_PROTOCOL;
  // One poll group per code, however many observe it.
  if (registered == ST_DUPLICATE || FindPollGroup(code)) return ST_OK;
  auto* group = new TransactionGroup(TT_GET);
  group->AddItem(new TransactionItem(TT_GET, code, ""));
  if (protocol_->CheckAndBuild(group) == ST_OK) {
    AddPollGroup(group, code);
  } else {
    delete group;
  }
  return ST_OK;
}

int CommDevice::Unregister(int code, UpdateObj* observer) {
  UpdateObj::Unregister(code, observer);
  if (GetDispatcher() && GetDispatcher()->ObserverCount(code) > 0) return ST_OK;
  if (TransactionGroup* group = FindPollGroup(code)) RemovePollGroup(group);
  return ST_OK;
}

void CommDevice::ResetCycle() {
  cycle_start_ = 0;
  waiting_ = 0;
  cycle_complete_ = 0;
}

void CommDevice::AdvanceGroup() {
  Node* n = poll_groups_.Head();
  while (n && n->element != current_group_) n = n->next;
  if (n && n->next) {
    current_group_ = static_cast<TransactionGroup*>(n->next->element);
    return;
  }
  RestartPolling();
  waiting_ = 1;
  cycle_complete_ = 1;
}

void CommDevice::PublishGroup(TransactionGroup* group) {
  // Observers may register and unregister while they are told: deliver from
  // a copy of the values, and keep a group they remove until we are done.
  std::vector<std::pair<int, std::string>> values;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (item->GetStatus() == ST_OK) values.emplace_back(item->GetCode(), item->GetValue() ? item->GetValue() : "");
  }
  ++publishing_;
  for (const auto& [code, value] : values) {
    Event event(code, value.c_str());
    UpdateObj::Update(&event);
  }
  --publishing_;
}

int CommDevice::Poll() {
  ++polling_;
  if (!waiting_ && current_group_) {
    if (cycle_start_ == 0) cycle_start_ = Now();
    Lock();
    if (comm_state_ == kPollSuspended) {
      std::string state;
      if (CommDevice::Get(IC_COMM_STATE, state) == ST_OK && std::atoi(state.c_str()) == COMM_STATE_COMMUNICATING)
        comm_state_ = kCommNormal;
    }
    if (comm_state_ == kCommSuspended || comm_state_ == kPollSuspended) {
      // Nothing is sent; the cycle ends here, so that the next look comes one
      // poll interval later rather than never or at once.
      waiting_ = 1;
      cycle_complete_ = 1;
    } else if (Message* message = FirstMessage(current_group_)) {
      TransactionGroup* group = current_group_;
      SendMessage(message);
      if (message->GetStatus() == ST_DEVICE_CLOSED) {
        current_group_ = nullptr;  // polling stops until a registration starts it again
      } else {
        if (message->GetReply() && protocol_) {
          protocol_->SetCurrentGroup(group);
          protocol_->ParseResponse(message, &alert_queue_, nullptr);
          protocol_->SetCurrentGroup(nullptr);
          PublishGroup(group);
        }
        // A group removed meanwhile has already sent polling back to the start.
        if (retired_.empty()) AdvanceGroup();
      }
      message->SetStatus(ST_OK);
      message->ClearReply();
      DeleteRetired();
    } else {
      AdvanceGroup();
    }
    Unlock();
  }
  int result = FlushAlerts();
  if (waiting_ && Now() - cycle_start_ > poll_interval_) waiting_ = 0;
  --polling_;
  return result;
}

int CommDevice::FlushAlerts() {
  while (Obj* first = alert_queue_.First()) {
    alert_queue_.RemoveElement(first);
    auto* event = static_cast<Event*>(first);
    UpdateObj::Update(event);
    delete event;
  }
  return ST_OK;
}

void CommDevice::CreatePollLoop() {
  if (poll_thread_) return;
  auto* loop = new PollLoop(this);
  poll_loop_ = loop;
  poll_thread_ = new Thread(loop);
  poll_thread_->Start();
  loop->SetInterval(0);
  loop->SetNextRun(Now());
}

int CommDevice::StartPolling() {
  if (!poll_thread_) CreatePollLoop();
  if (gTimerManager) gTimerManager->Wait(500);
  poll_thread_->Wake();
  return ST_OK;
}

void CommDevice::StopPolling() {
  if (!poll_thread_) return;
  if (polling_) {
    // Asked from inside a poll pass: the task may not go while it runs.
    poll_loop_->Retire();
    poll_thread_->Stop();
    stopped_threads_.push_back(poll_thread_);
  } else {
    delete poll_thread_;
  }
  poll_thread_ = nullptr;
  poll_loop_ = nullptr;
}

// ---------------------------------------------------------------------------
// The poll task

PollLoop::PollLoop(CommDevice* device) : device_(device) { SetName("QSX UPS Polling"); }

int PollLoop::Run() {
  if (device_->IsClosed()) {
    SetNextRun(Now() + 1);
    return ST_OK;
  }
  device_->Poll();
  if (retired_) return ST_OK;
  if (device_->IsCycleComplete()) {
    SetNextRun(device_->GetCycleStart() + device_->GetPollInterval());
    device_->ResetCycle();
    pass_ = 1;
  } else if (pass_ >= kBurst) {
    SetNextRun(Now() + 1);
    pass_ = 1;
  } else {
    ++pass_;
  }
  return ST_OK;
}
