#include "comm/srvdev.h"

#include <algorithm>
#include <cstring>

#include "comm/srvctrl.h"
#include "comm/textutil.h"
#include "comm/wire.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/transact.h"

namespace {
constexpr const char kSource[] = "srvdev";
constexpr size_t kReadPerWake = 16 * 1024;

void Log(const std::string& message) { LogError(message.c_str(), kSource, 0, false); }
int64_t NowMs() { return GkClock().MonotonicMs(); }
}  // namespace

ReadLoop::ReadLoop(ServerCommDevice* device) : device_(device) { SetName("Server Comm Device"); }

int ReadLoop::Run() {
  device_->OnReadable();
  return Signal();
}

const int ServerCommDevice::kForwardedCodes[9] = {8401, 202, 328, 212, 5007, 207, 1002, 1001, IC_OWNER_GONE};

ServerCommDevice::ServerCommDevice(ServerCommController* controller, std::unique_ptr<Channel> data,
                                   std::unique_ptr<Channel> alert, const std::string& peer)
    : controller_(controller),
      data_(std::move(data)),
      alert_(std::move(alert)),
      peer_(peer),
      login_(controller),
      frames_(wire::kMaxFramed),
      pieces_(wire::kMaxFramed),
      out_(kOutputLimit),
      alert_out_(kOutputLimit) {
  if (controller_)
    for (int code : kForwardedCodes) controller_->Register(code, this);
}

ServerCommDevice::~ServerCommDevice() {
  Kill(nullptr);
  reader_.reset();
  if (controller_)
    for (int code : kForwardedCodes) controller_->Unregister(code, this);
}

int ServerCommDevice::Open(bool with_login) {
  if (!data_) return ST_NO_STREAM;
  state_ = with_login ? State::kLoginHello : State::kPlainHello;
  deadline_ms_ = NowMs() + kSetupTimeoutMs;
  if (gProcessManager && data_->Fd() >= 0) {
    reader_ = std::make_unique<Thread>(new ReadLoop(this));
    reader_->Start();
    gProcessManager->AddFile(reader_->GetTask(), data_->Fd());
  }
  return ST_OK;
}

void ServerCommDevice::Kill(const char* why) {
  if (state_ == State::kDead && !data_ && !alert_) return;
  if (why) Log("Client " + text::Printable(peer_) + ": " + why);
  state_ = State::kDead;
  if (data_) {
    // The reader may be running this very call: it only stops watching
    // here and goes with the device.
    if (reader_ && gProcessManager && data_->Fd() >= 0) gProcessManager->RemoveFile(reader_->GetTask(), data_->Fd());
    data_->Close();
    data_.reset();
  }
  if (alert_) {
    alert_->Close();
    alert_.reset();
  }
}

bool ServerCommDevice::ReadInput() {
  char buf[4096];
  size_t total = 0;
  while (total < kReadPerWake) {
    long n = data_->Receive(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (data_->LengthFramed()) frames_.Feed(buf, static_cast<size_t>(n));
    else pieces_.Feed(buf, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return true;
}

void ServerCommDevice::OnReadable() {
  if (Dead() || !data_) return;
  if (!ReadInput()) {
    Kill(nullptr);  // the client went away
    return;
  }
  ProcessInput();
}

void ServerCommDevice::ProcessInput() {
  std::string message;
  while (!Dead()) {
    if (data_->LengthFramed()) {
      FrameReader::Result r = frames_.Next(&message);
      if (r == FrameReader::kNone) break;
      if (r == FrameReader::kBadPrefix) {
        Kill("message without a valid length; connection closed");
        return;
      }
      if (r == FrameReader::kOverlong) {
        Log("Client " + text::Printable(peer_) + ": message of " + std::to_string(frames_.OverlongLength()) +
            " characters refused");
        continue;
      }
    } else {
      NulReader::Result r = pieces_.Next(&message);
      if (r == NulReader::kNone) break;
      if (r == NulReader::kOverlong) {
        Log("Client " + text::Printable(peer_) + ": over-long message refused");
        continue;
      }
    }
    HandleMessage(message);
  }
  bool partial = data_ && (data_->LengthFramed() ? frames_.Partial() : pieces_.Partial());
  if (!partial) partial_since_ms_ = -1;
  else if (partial_since_ms_ < 0) partial_since_ms_ = NowMs();
}

void ServerCommDevice::Established() {
  state_ = State::kServing;
  deadline_ms_ = 0;
}

void ServerCommDevice::HandleMessage(const std::string& message) {
  switch (state_) {
    case State::kLoginHello: {
      int st = login_.ReceiveHello(message);
      std::string packet;
      if (st == ST_OK) st = login_.SendChallenge(&packet);
      if (st != ST_OK) {
        Kill(("login failed at the hello (" + std::to_string(st) + ")").c_str());
        return;
      }
      QueueData(packet);
      state_ = State::kLoginCredentials;
      deadline_ms_ = NowMs() + kSetupTimeoutMs;
      return;
    }
    case State::kLoginCredentials: {
      if (login_.VerifyResponse(message) == ST_OK) {
        QueueData(login_.SendResult(true));
        Established();
        return;
      }
      Log("Login refused for client " + text::Printable(peer_));
      if (controller_) controller_->LoginFailed(peer_, NowMs());
      refusal_ = login_.SendResult(false);
      state_ = State::kRefusing;
      deadline_ms_ = NowMs() + kRefusalDelayMs;
      return;
    }
    case State::kPlainHello: {
      std::string reply;
      if (login_.Hello(message, &reply) != ST_OK) {
        Kill("hello not answered");
        return;
      }
      QueueData(reply);
      Established();
      return;
    }
    case State::kServing: {
      std::string reply;
      if (ProcessRequest(message, &reply) == ST_OK) QueueData(reply);
      return;
    }
    case State::kRefusing:
    case State::kDead:
      return;
  }
}

void ServerCommDevice::QueueData(const std::string& text) {
  if (!data_) return;
  std::string bytes = text;
  if (!data_->LengthFramed()) bytes.push_back('\0');
  if (!out_.Queue(bytes)) {
    Kill("does not read its replies; connection closed");
    return;
  }
  FlushData();
}

void ServerCommDevice::FlushData() {
  if (!data_) return;
  if (!out_.Flush([this](const char* d, size_t n) { return data_->Send(d, n); })) Kill(nullptr);
}

void ServerCommDevice::Sweep(int64_t now_ms) {
  if (Dead()) return;
  if (!out_.Empty()) FlushData();
  if (Dead()) return;
  if (alert_ && !alert_out_.Empty() &&
      !alert_out_.Flush([this](const char* d, size_t n) { return alert_->Send(d, n); }))
    alert_dead_ = true;
  if (!data_->PeerPresent()) {
    Kill("gone");
    return;
  }
  bool setup = state_ != State::kServing;
  if (state_ == State::kRefusing && now_ms >= deadline_ms_) {
    QueueData(refusal_);
    // Whatever the refused client still had to say is of no interest.
    Kill(nullptr);
    return;
  }
  // Before giving up on a peer, take what may have come meanwhile.
  if ((setup && now_ms >= deadline_ms_) ||
      (partial_since_ms_ >= 0 && now_ms - partial_since_ms_ >= kRequestTimeoutMs)) {
    OnReadable();
    if (Dead()) return;
    if (state_ != State::kServing && state_ != State::kRefusing && now_ms >= deadline_ms_) {
      Kill("did not complete its connection set-up in time");
      return;
    }
    if (partial_since_ms_ >= 0 && now_ms - partial_since_ms_ >= kRequestTimeoutMs) {
      Kill("left a message unfinished; connection closed");
      return;
    }
  }
}

void ServerCommDevice::RecordFirstError(TransactionGroup* group) {
  int index = 1;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next, ++index) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (item->GetStatus() != ST_OK) {
      group->SetStatus(item->GetStatus());
      group->SetErrorIndex(index);
      return;
    }
  }
}

std::string ServerCommDevice::FittedReply(TransactionGroup* group) {
  std::string text = GcipProtocol::Text(group);
  if (text.size() <= static_cast<size_t>(wire::kMaxFramed)) return text;
  group->SetStatus(ST_MESSAGE_TOO_LONG);
  group->SetErrorIndex(0);
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    item->SetValue("");
    item->GetAttributeList()->ClearAndDelete();
  }
  text = GcipProtocol::Text(group);
  if (text.size() <= static_cast<size_t>(wire::kMaxFramed)) return text;
  group->GetItemList()->ClearAndDelete();
  return GcipProtocol::Text(group);
}

std::string ServerCommDevice::FittedAlert(TransactionGroup* group) {
  std::string text = GcipProtocol::Text(group);
  if (text.size() <= static_cast<size_t>(wire::kMaxFramed)) return text;
  auto* item = static_cast<TransactionItem*>(group->GetItemList()->First());
  if (!item) return text;
  size_t excess = text.size() - wire::kMaxFramed + 1;  // +1: the prefix may shrink by a digit only once
  std::string value = item->GetValue() ? item->GetValue() : "";
  if (excess < value.size()) {
    item->SetValue(value.substr(0, value.size() - excess).c_str());
    text = GcipProtocol::Text(group);
  }
  if (text.size() > static_cast<size_t>(wire::kMaxFramed)) {
    item->GetAttributeList()->ClearAndDelete();
    item->SetValue(value.substr(0, std::min(value.size(), static_cast<size_t>(wire::kMaxFramed / 2))).c_str());
    text = GcipProtocol::Text(group);
  }
  return text;
}

int ServerCommDevice::ProcessRequest(const std::string& request, std::string* reply) {
  // A NUL inside a request would hide the rest of it from the reader.
  if (request.find('\0') != std::string::npos) {
    Log("Client " + text::Printable(peer_) + ": request with a NUL byte ignored");
    return ST_INVALID;
  }
  std::unique_ptr<TransactionGroup> group(protocol_.ParseRequest(request.c_str()));
  if (!group || !protocol_.LastParseComplete()) return ST_INVALID;
  int st = controller_ ? controller_->ProcessTransactionGroup(group.get()) : ST_OK;
  RecordFirstError(group.get());
  *reply = FittedReply(group.get());
  return st;
}

void ServerCommDevice::SendAlert(const std::string& text) {
  if (!alert_ || alert_dead_) return;
  // Whatever the client wrote on its alert connection is of no use: drop it
  // without waiting.
  char junk[512];
  for (int i = 0; i < 64; ++i) {
    long n = alert_->Receive(junk, sizeof junk);
    if (n < 0) {
      alert_dead_ = true;
      return;
    }
    if (n == 0) break;
  }
  std::string bytes = text;
  if (!alert_->LengthFramed()) bytes.push_back('\0');
  if (!alert_out_.Queue(bytes)) {
    Kill("does not read its alerts; connection closed");
    return;
  }
  if (!alert_out_.Flush([this](const char* d, size_t n) { return alert_->Send(d, n); })) alert_dead_ = true;
}

int ServerCommDevice::Update(Event* event) {
  if (!event) return ST_NO_VALUE;
  if (event->GetCode() == IC_OWNER_GONE) {
    Kill(nullptr);
    return ST_OK;
  }
  if (!Serving()) return ST_OK;
  if (event->GetValue() && std::strcmp(event->GetValue(), "2407") == 0) return ST_OK;
  TransactionGroup group(TT_ALERT);
  group.SetCommunity("public");
  auto* item = new TransactionItem(TT_ALERT, event->GetCode(), event->GetValue());
  for (Node* n = event->GetAttributeList()->Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    item->AddAttribute(a->GetCode(), a->GetValue());
  }
  group.AddItem(item);
  SendAlert(FittedAlert(&group));
  return ST_OK;
}
