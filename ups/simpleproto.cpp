/*
 * Turns the items of a transaction group into messages and carries the answers back. CheckAndBuild
 * looks up each item's code before Build makes the messages through MakeMessages and SetMessage;
 * once a message has been answered, ParseResponse copies its status and reply into the item found
 * under its code.
 */
#include "ups/simpleproto.h"

#include <cstring>
#include <memory>
#include <string>

#include "common/message.h"
#include "common/qlist.h"
#include "common/transact.h"
#include "ups/upscodes.h"

SimpleUpsProtocol::SimpleUpsProtocol() { BuildTable(); }

// The command text is just the code in digits, 202 giving "202"; the simple port's Write ignores
// that text and goes by its request code.
void SimpleUpsProtocol::BuildTable() {
  static const struct {
    int code;
    int pollable;
  } kRows[] = {{202, 1}, {201, 1}, {406, 0}, {401, 0}, {404, 0}};
  for (const auto& r : kRows) {
    std::string command = std::to_string(r.code);
    SetParam(std::make_unique<SimplePollParam>(r.code, command.c_str(), 0, r.pollable, 0));
  }
}

int SimpleUpsProtocol::CheckSetValue(int, const char*) { return ST_OK; }

// Stops at the first item that cannot be built and marks it with the status returned; messages of
// earlier items stay in the group.
int SimpleUpsProtocol::Build(TransactionGroup* group) {
  if (!group) return ST_INVALID;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (item->GetType() == TT_SET) {
      int refused = CheckSetValue(item->GetCode(), item->GetValue());
      if (refused != ST_OK) {
        item->SetStatus(refused);
        return refused;
      }
    }
    List* messages = MakeMessages(item->GetType(), item->GetCode(), item->GetValue());
    if (!messages) {
      item->SetStatus(UPS_REFUSED);
      return UPS_REFUSED;
    }
    for (Node* m = messages->Head(); m; m = m->next) {
      auto* message = static_cast<Message*>(m->element);
      // The item gets the message itself and the group a copy, so the two never hold the same
      // object.
      item->AddChild(message);
      group->AddChild(new Message(*message));
    }
    delete messages;
  }
  return ST_OK;
}

int SimpleUpsProtocol::CheckAndBuild(TransactionGroup* group) {
  if (!group) return ST_INVALID;
  // All codes are looked up before anything is built, so an unknown one leaves the group without
  // new messages.
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    if (!GetParam(static_cast<TransactionItem*>(n->element)->GetCode())) return UPS_NO_ENTRY;
  }
  return Build(group);
}

int SimpleUpsProtocol::ParseResponse(Message* message, List*, List*) {
  TransactionGroup* group = GetCurrentGroup();
  if (!message || !group) return ST_OK;
  if (TransactionItem* item = group->FindItem(message->GetCode())) {
    item->SetStatus(message->GetStatus());
    item->SetValue(message->GetReply());
  }
  return ST_OK;
}

List* SimpleUpsProtocol::MakeMessages(int type, int code, const char* value) {
  PollParam* param = GetParam(code);
  if (!param) return nullptr;
  if (type == TT_SET) return SetMessage(code, value);
  // Types other than get and set end as null, which Build reports as UPS_REFUSED.
  if (type != TT_GET) return nullptr;
  auto* message = new Message(code);
  message->SetText(param->CommandText());
  message->SetTimeout(param->GetTimeout());
  auto* list = new List;
  list->Append(message);
  return list;
}

List* SimpleUpsProtocol::SetMessage(int code, const char* value) {
  PollParam* param = GetParam(code);
  if (!param) return nullptr;
  std::string text = param->CommandText() ? param->CommandText() : "";
  if (param->GetKind() != 7 && value) text += value;
  // The limit covers command and value together: a three-character command leaves room for 46
  // characters, and a 47th gives null.
  if (text.size() > kMaxMessageText) return nullptr;
  auto* message = new Message(code);
  message->SetText(text.c_str());
  message->SetTimeout(param->GetTimeout());
  auto* list = new List;
  list->Append(message);
  return list;
}
