/*
 * Keeps a protocol's poll parameters in a fixed-size table of owning pointers, with the item code
 * as index. Lookups and transfers test the code's range first, so an outside code ends in null, 0
 * or ST_NO_NODE instead of a bad index.
 */
#include "common/protocol.h"

#include <cstring>

#include "common/message.h"

std::optional<std::string> PollParam::GetCommand() const {
  if (command_.IsNull()) return std::nullopt;
  return command_.Str();
}

int SmartPollParam::Parse(Message* message, List*) {
  const char* reply = message ? message->GetReply() : nullptr;
  if (!reply) return ST_BAD_FORM;
  if (reply_length_ == 0) return ST_OK;
  return static_cast<int>(std::strlen(reply)) == reply_length_ ? ST_OK : ST_BAD_FORM;
}

Protocol::Protocol() : table_(PROTOCOL_TABLE_SIZE) {}

Protocol::~Protocol() = default;

int Protocol::IsItemAvailable(int code) const {
  PollParam* p = GetParam(code);
  return p && p->IsPollable() ? 1 : 0;
}

PollParam* Protocol::GetParam(int code) const { return InTable(code) ? table_[code].get() : nullptr; }

std::unique_ptr<PollParam> Protocol::TakeParam(int code) {
  if (!InTable(code)) return nullptr;
  // Moving out leaves a null slot, so GetParam then answers as for a code without an entry.
  return std::move(table_[code]);
}

int Protocol::SetParam(std::unique_ptr<PollParam> param) {
  if (!param) return ST_INVALID;
  int code = param->GetItemCode();
  if (!InTable(code)) return ST_NO_NODE;
  table_[code] = std::move(param);
  return ST_OK;
}
