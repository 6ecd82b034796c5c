/*
 * Takes one client connection through its states: login hello and credentials, or a plain hello,
 * and then serving. A reader task calls OnReadable when the data descriptor has input; whole
 * messages go to HandleMessage, and replies wait for the flush that ends the wake-up. Sweep covers
 * what no input would trigger: pending output, peers that left and deadlines. Events arrive
 * through Update and leave on the separate alert stream. Kill closes both streams but leaves the
 * object to its owner, since the call may come from the device's own reader.
 */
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
// Stray input dropped from an alert connection per alert, at most.
constexpr size_t kAlertDiscardMax = 32 * 1024;

int64_t NowMs() { return GkClock().MonotonicMs(); }
}  // namespace

// The device owns the thread built around this loop and drops it in its destructor, so the plain
// pointer does not outlive the device.
ReadLoop::ReadLoop(ServerCommDevice* device) : device_(device) { SetName("Server Comm Device"); }

int ReadLoop::Run() {
  device_->OnReadable();
  return Signal();
}

// Only IC_OWNER_GONE gets a treatment of its own in Update, where it ends the connection; the
// other codes are candidates for alerts. The constructor and the destructor walk this same list,
// so that every registration is taken back.
const int ServerCommDevice::kForwardedCodes[9] = {8401, 202, 328, 212, 5007, 207, 1002, 1001, IC_OWNER_GONE};

ServerCommDevice::ServerCommDevice(ServerCommController* controller, std::unique_ptr<LinkStream> data,
                                   std::unique_ptr<LinkStream> alert, const std::string& peer)
    : controller_(controller), data_(std::move(data)), alert_(std::move(alert)), peer_(peer), login_(controller) {
  if (data_) data_->SetOutputLimit(kOutputLimit);
  if (alert_) alert_->SetOutputLimit(kOutputLimit);
  if (controller_) {
    protocol_.SetLogLimiter(controller_->PeerLog());
    for (int code : kForwardedCodes) controller_->Register(code, this);
  }
}

ServerCommDevice::~ServerCommDevice() {
  // Kill comes before the reader is dropped because it needs the reader's task to stop the watch
  // on the descriptor.
  Kill(nullptr);
  reader_.reset();
  if (controller_)
    for (int code : kForwardedCodes) controller_->Unregister(code, this);
}

void ServerCommDevice::Note(const char* kind, const std::string& line) {
  if (controller_) controller_->PeerLog()->Log(kind, line);
  else LogError(line.c_str(), kSource, 0, false);
}

// The state is kDead from construction until this call, so input and sweeps are ignored before it.
// Without a process manager or a valid descriptor no reader is made, and OnReadable then has to be
// called by someone else.
int ServerCommDevice::Open(bool with_login) {
  if (!data_) return ST_NO_STREAM;
  state_ = with_login ? State::kLoginHello : State::kPlainHello;
  opened_ms_ = NowMs();
  deadline_ms_ = opened_ms_ + kSetupTimeoutMs;
  if (gProcessManager && data_->GetFd() >= 0) {
    reader_ = std::make_unique<Thread>(new ReadLoop(this));
    reader_->Start();
    gProcessManager->AddFile(reader_->GetTask(), data_->GetFd());
  }
  return ST_OK;
}

void ServerCommDevice::Kill(const char* why) {
  // The state alone is not enough here: a device that was never opened is also kDead but still
  // holds its streams, and these must be closed.
  if (state_ == State::kDead && !data_ && !alert_) return;
  if (why) Note(why, "Client " + text::Printable(peer_) + ": " + why);
  state_ = State::kDead;
  if (data_) {
    // The reader may be running this very call: it only stops watching
    // here and goes with the device.
    if (reader_ && gProcessManager && data_->GetFd() >= 0) gProcessManager->RemoveFile(reader_->GetTask(), data_->GetFd());
    data_->Close();
    data_.reset();
  }
  if (alert_) {
    alert_->Close();
    alert_.reset();
  }
}

void ServerCommDevice::OnReadable() {
  if (Dead() || !data_) return;
  // What stays unread beyond the 2048 byte share is left for a later wake-up, so other clients get
  // their turn.
  if (!data_->Gather(kReadPerWake)) {
    Kill(nullptr);  // the client went away
    return;
  }
  ProcessInput();
}

void ServerCommDevice::ProcessInput() {
  std::string message;
  while (!Dead()) {
    LinkStream::Input r = data_->NextMessage(&message);
    if (r == LinkStream::kNothing) break;
    // Without a valid length there is no telling where the next message starts, so the connection
    // cannot go on. An over-long message is only skipped, and the messages after it are still
    // handled.
    if (r == LinkStream::kBroken) {
      Kill("message without a valid length; connection closed");
      return;
    }
    if (r == LinkStream::kOverlong) {
      if (data_->LengthFramed())
        Note("message refused", "Client " + text::Printable(peer_) + ": message of " +
                                    std::to_string(data_->OverlongLength()) + " characters refused");
      else Note("over-long message refused", "Client " + text::Printable(peer_) + ": over-long message refused");
      continue;
    }
    HandleMessage(message);
  }
  FlushData();
  // The flush may have ended the device, and data_ is then null.
  if (Dead()) return;
  // The clock starts at the first wake-up that ends with a partial message, and later fragments do
  // not restart it. If one ends so at 1000 ms and more bytes come at 1400 ms, the limit still
  // falls at 1500 ms.
  if (!data_->Partial()) partial_since_ms_ = -1;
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
      // Each set-up message has its own 9 seconds, so the credentials get a fresh deadline however
      // long the hello took.
      deadline_ms_ = NowMs() + kSetupTimeoutMs;
      return;
    }
    case State::kLoginCredentials: {
      if (login_.VerifyResponse(message) == ST_OK) {
        // Logged in, but served only while there is room.
        if (controller_ && !controller_->RoomToServe(this)) return;
        QueueData(login_.SendResult(true));
        Established();
        return;
      }
      Note("Login refused", "Login refused for client " + text::Printable(peer_));
      if (controller_) controller_->LoginFailed(peer_, NowMs());
      // The refusal is made now but kept back; Sweep posts it once the deadline has passed and
      // then closes. Messages that arrive in between are read and ignored.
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
      if (controller_ && !controller_->RoomToServe(this)) return;
      QueueData(reply);
      Established();
      return;
    }
    case State::kServing: {
      std::string reply;
      // A request that yields no reply leaves the connection open; the client just gets no answer.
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
  // Held for the flush at the end of this wake-up, with the other replies.
  switch (data_->Post(text, false)) {
    case LinkStream::kPosted:
      return;
    case LinkStream::kBacklogged:
      Kill("does not read its replies; connection closed");
      return;
    case LinkStream::kPostFailed:
      Kill(nullptr);
      return;
  }
}

void ServerCommDevice::FlushData() {
  if (data_ && !data_->Flush()) Kill(nullptr);
}

void ServerCommDevice::Sweep(int64_t now_ms) {
  if (Dead()) return;
  FlushData();
  if (Dead()) return;
  // A failed alert stream only stops the alerts; requests on the data stream are still served.
  if (alert_ && !alert_dead_ && !alert_->Flush()) alert_dead_ = true;
  if (!data_->PeerPresent()) {
    Kill("gone");
    return;
  }
  bool setup = state_ != State::kServing;
  if (state_ == State::kRefusing && now_ms >= deadline_ms_) {
    data_->Post(refusal_);
    // Whatever the refused client still had to say is of no interest.
    Kill(nullptr);
    return;
  }
  // Before giving up on a peer, take what may have come meanwhile.
  if ((setup && now_ms >= deadline_ms_) ||
      (partial_since_ms_ >= 0 && now_ms - partial_since_ms_ >= kRequestTimeoutMs)) {
    // The message awaited may be lying unread. Reading it can move the state on and set a new
    // deadline, which is why both conditions are tested again below.
    OnReadable();
    if (Dead()) return;
    // kRefusing is left out because credentials read just above may have been refused, and the
    // deadline then marks when to send the refusal.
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

bool ServerCommDevice::Served(int type) {
  return type == TT_GET || type == TT_SET || type == TT_RECORD_GET || type == TT_RECORD_SET;
}

// With item statuses 0, 0, 35 the group gets status 35 and index 3. When no item failed, the group
// is left as it is.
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

// Changes the group itself, in steps that lose more each time, and encodes it again after each
// step until the text fits.
std::string ServerCommDevice::FittedReply(TransactionGroup* group) {
  std::string text = GcipProtocol::Text(group);
  if (text.size() <= static_cast<size_t>(wire::kMaxFramed)) return text;
  // A community of almost the whole request leaves no room for the reply's
  // own fields: it comes back as "public".
  size_t header = GcipProtocol::BuildHeader(group).size();
  if (header + GcipProtocol::Prefix(header).size() > static_cast<size_t>(wire::kMaxFramed)) {
    group->SetCommunity("public");
    text = GcipProtocol::Text(group);
    if (text.size() <= static_cast<size_t>(wire::kMaxFramed)) return text;
  }
  group->SetStatus(ST_MESSAGE_TOO_LONG);
  // Index 0 names no item, since the length concerns the whole reply. This replaces whatever
  // RecordFirstError had put there.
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
  // A copy of the full value, because the second cut below starts from it again and not from the
  // shortened one.
  std::string value = item->GetValue() ? item->GetValue() : "";
  // A text 10 characters over the limit gives an excess of 11, so a value of 50 keeps its first
  // 39. A value no longer than the excess is not cut here; the attributes are dropped below
  // instead.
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
    Note("request with a NUL byte", "Client " + text::Printable(peer_) + ": request with a NUL byte ignored");
    return ST_INVALID;
  }
  std::unique_ptr<TransactionGroup> group(protocol_.ParseRequest(request.c_str()));
  // Without a complete header there is nothing reliable to build a reply on, so even an error
  // answer is left out.
  if (!group || !protocol_.LastHeaderComplete()) return ST_INVALID;
  // Nothing of a request of a type no client sends, or of one that does not
  // end cleanly, is carried out. Its client hears so at once instead of
  // waiting for a reply when the group has a place for a status: 101, or 35
  // with the first item that could not be read. A group of a kind without a
  // status cannot say so and is only dropped.
  int type = group->GetType();
  int refused = ST_OK;
  if (!Served(type)) {
    Note("request of a type not served",
         "Client " + text::Printable(peer_) + ": request of type " + std::to_string(type) + " refused");
    refused = ST_BAD_MODE;
  } else if (!protocol_.LastParseComplete()) {
    refused = ST_INVALID;
  }
  if (refused != ST_OK) {
    if (!GcipProtocol::CarriesStatus(type)) return ST_INVALID;
    group->SetStatus(refused);
    // With three items read and the fourth unreadable the index is 4. The count has to be taken
    // before the list is cleared on the next line.
    group->SetErrorIndex(refused == ST_INVALID ? static_cast<int>(group->GetItemList()->Count()) + 1 : 0);
    group->GetItemList()->ClearAndDelete();
    *reply = FittedReply(group.get());
    return ST_OK;
  }
  int st = controller_ ? controller_->ProcessTransactionGroup(group.get()) : ST_OK;
  // Runs after the controller, which carries out the items whose statuses are read here. A failed
  // item still produces a reply, with the error inside it.
  RecordFirstError(group.get());
  *reply = FittedReply(group.get());
  return st;
}

void ServerCommDevice::SendAlert(const std::string& text) {
  if (!alert_ || alert_dead_) return;
  // Whatever the client wrote on its alert connection is of no use: drop it
  // without waiting.
  if (!alert_->Discard(kAlertDiscardMax)) {
    alert_dead_ = true;
    return;
  }
  switch (alert_->Post(text)) {
    case LinkStream::kPosted:
      return;
    // Unlike a failed post, a backlog ends the whole client, data connection included.
    case LinkStream::kBacklogged:
      Kill("does not read its alerts; connection closed");
      return;
    case LinkStream::kPostFailed:
      alert_dead_ = true;
      return;
  }
}

int ServerCommDevice::Update(Event* event) {
  if (!event) return ST_NO_VALUE;
  if (event->GetCode() == IC_OWNER_GONE) {
    Kill(nullptr);
    return ST_OK;
  }
  // Events that come during the set-up are dropped, not kept for later.
  if (!Serving()) return ST_OK;
  // This compares the event's value, not its code; an event without a value passes on.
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
