// The bases of the UPS and client/server protocols and their poll parameters.
#ifndef GK_COMMON_PROTOCOL_H
#define GK_COMMON_PROTOCOL_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cdefine.h"
#include "common/obj.h"

class List;
class Message;
class TransactionGroup;

// Describes one item code of a protocol: the command that asks for it, the
// reply time-out, whether it is polled, and its kind.
class PollParam : public Obj {
 public:
  PollParam(int code, const char* command, int timeout_ms, int pollable, int kind)
      : command_(command), timeout_(timeout_ms), kind_(kind), code_(code), pollable_(pollable) {}

  int ClassId() const override { return CID_POLLPARAM; }
  virtual int SameCode(const PollParam* other) const { return other && other->code_ == code_; }
  // Checks or rewrites the reply of `message`; may append events to `alerts`
  // (which may be NULL).
  virtual int Parse(Message* message, List* alerts) = 0;
  virtual int RegisterCode() { return 0; }

  // A fresh copy of the command, nothing when there is none.
  std::optional<std::string> GetCommand() const;
  // The stored command, NULL when there is none.
  const char* CommandText() const { return command_.Get(); }
  int GetTimeout() const { return timeout_; }
  int GetItemCode() const { return code_; }
  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  int IsPollable() const { return pollable_; }

 private:
  NullableText command_;
  int32_t timeout_;
  int32_t kind_;
  int32_t code_;
  int32_t pollable_;
};

// A poll parameter of the smart UPS protocol: adds the expected reply length
// and the previous value of a register.
class SmartPollParam : public PollParam {
 public:
  SmartPollParam(int code, const char* command, int timeout_ms, int pollable, int kind, int reply_length)
      : PollParam(code, command, timeout_ms, pollable, kind), reply_length_(reply_length) {}
  // Default check: a reply is needed; length 0 accepts any length, otherwise
  // the length must match (33 when it does not).
  int Parse(Message* message, List* alerts) override;
  int GetReplyLength() const { return reply_length_; }

 protected:
  int previous_ = 0;

 private:
  int32_t reply_length_;
};

// Holds the poll parameters of one protocol, indexed by item code 0 to 9999.
// Every access checks the code's range: a code outside it is simply unknown.
class Protocol {
 public:
  Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;
  virtual ~Protocol();

  virtual int Build(TransactionGroup* group) = 0;
  virtual int CheckAndBuild(TransactionGroup* group) = 0;
  virtual int ParseResponse(Message* message, List* alerts, List* follow_ups) = 0;
  // A new group decoded from a request text, or NULL.
  virtual TransactionGroup* ParseRequest(const char* text) = 0;
  virtual int ParseValue(Message* message, const char* text) = 0;

  // 1 when the table has a pollable entry for `code`, else 0.
  int IsItemAvailable(int code) const;
  TransactionGroup* GetCurrentGroup() const { return current_group_; }
  void SetCurrentGroup(TransactionGroup* group) { current_group_ = group; }

  static bool InTable(int code) { return code >= 0 && code < PROTOCOL_TABLE_SIZE; }
  // The entry for `code`, NULL when there is none or the code is out of range.
  PollParam* GetParam(int code) const;
  // Stores `param` under its own item code, replacing any entry; answers 5
  // (and drops the parameter) when the code is outside the table.
  int SetParam(std::unique_ptr<PollParam> param);
  // Hands the entry for `code` over to the caller (NULL when none); the
  // table no longer has one.
  std::unique_ptr<PollParam> TakeParam(int code);

 private:
  std::vector<std::unique_ptr<PollParam>> table_;
  TransactionGroup* current_group_ = nullptr;
};

#endif
