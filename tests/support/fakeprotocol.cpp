/*
 * Turns a group's items into messages and replies back into item values, using the commands and
 * rules a test has registered by code. Build prepares what a device sends; ParseResponse then
 * cleans the reply of alert marks, applies a refusal, stores the result in the current group and
 * queues a follow-up, in that order.
 */
#include "tests/support/fakeprotocol.h"

#include <memory>

#include "common/event.h"
#include "common/message.h"
#include "common/qlist.h"
#include "common/transact.h"

namespace gktest {

namespace {

class AnyReplyParam : public PollParam {
 public:
  using PollParam::PollParam;
  int Parse(Message*, List*) override { return 0; }
};

}  // namespace

void FakeProtocol::AddCode(int code, const char* command, bool pollable, int timeout_ms) {
  SetParam(std::make_unique<AnyReplyParam>(code, command, timeout_ms, pollable ? 1 : 0, 0));
}

void FakeProtocol::AlertOn(char mark, int code, const char* value) { alerts_[mark] = {code, value ? value : ""}; }

void FakeProtocol::RefuseReply(int code, const char* reply, int status) { refusals_[code] = {reply, status}; }

void FakeProtocol::FollowUp(int code, int follow_code, const char* text) { follow_ups_[code] = {follow_code, text}; }

int FakeProtocol::Build(TransactionGroup* group) {
  ++builds;
  for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
    PollParam* param = GetParam(item->GetCode());
    // Building stops at the first unknown code; items before it keep the messages they already
    // got.
    if (!param) {
      item->SetStatus(kUnknownCode);
      return kUnknownCode;
    }
    auto* msg = new Message(item->GetCode(), item->GetType());
    std::string text = param->CommandText() ? param->CommandText() : "";
    if (item->GetType() == TT_SET && item->GetValue()) text += item->GetValue();
    msg->SetText(text.c_str());
    msg->SetTimeout(param->GetTimeout());
    if (item->GetType() == TT_SET) msg->SetArgument(item->GetValue());
    item->AddChild(msg);
    // Copied last, so that the group's message carries the text, time-out and argument set above.
    group->AddChild(new Message(*msg));
  }
  return ST_OK;
}

int FakeProtocol::CheckAndBuild(TransactionGroup* group) {
  ++checks;
  // The whole group is checked before anything is built, so a refusal leaves no messages behind.
  for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
    PollParam* param = GetParam(item->GetCode());
    if (!param || !param->IsPollable()) return kNotPollable;
  }
  return Build(group);
}

int FakeProtocol::ParseResponse(Message* message, List* alerts, List* follow_ups) {
  ++parses;
  std::string reply = message->GetReply() ? message->GetReply() : "";
  for (const auto& [mark, alert] : alerts_) {
    // Takes out every mark, one event for each: with '!' as the mark, "2!7.!2" becomes "27.2" and
    // queues two events. Marks go even when there is no alert list.
    for (size_t at; (at = reply.find(mark)) != std::string::npos;) {
      reply.erase(at, 1);
      if (alerts) alerts->Append(new Event(alert.code, alert.value.c_str()));
    }
  }
  message->SetReply(reply.c_str());
  auto refusal = refusals_.find(message->GetCode());
  // Compared after the marks are out, so "NA!" still matches a refusal of "NA". The status must be
  // set before the item copies it below.
  if (refusal != refusals_.end() && refusal->second.reply == reply) message->SetStatus(refusal->second.status);

  if (TransactionGroup* group = GetCurrentGroup()) {
    if (TransactionItem* item = group->FindItem(message->GetCode())) {
      item->SetValue(reply.c_str());
      item->SetStatus(message->GetStatus());
    }
  }
  auto follow = follow_ups_.find(message->GetCode());
  // Without a list to put it on, the follow-up stays registered for a later reply.
  if (follow != follow_ups_.end() && follow_ups) {
    auto* next = new Message(follow->second.code);
    next->SetText(follow->second.text.c_str());
    next->SetTimeout(250);
    follow_ups->Append(next);
    follow_ups_.erase(follow);
  }
  return message->GetStatus();
}

}  // namespace gktest
