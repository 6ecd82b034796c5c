// The text protocol of the client/server link: transaction groups written as
// one length-prefixed text and read back, either into a new group (a request
// arriving at the server) or into the group that was sent (a reply arriving
// at the client).
#ifndef GK_COMM_GCIP_H
#define GK_COMM_GCIP_H

#include <string>

#include "common/protocol.h"

class LogLimiter;
class TransactionGroup;
class TransactionItem;

// An entry of the link's item table that is not also a UPS command.
class GcipItemParam : public PollParam {
 public:
  GcipItemParam(int code, int timeout_ms, int pollable) : PollParam(code, "", timeout_ms, pollable, 0) {}
  int Parse(Message*, List*) override { return ST_OK; }
};

class GcipProtocol : public Protocol {
 public:
  GcipProtocol();

  // Writes the group as one text into its first child message (made when
  // there is none). Always 0.
  int Build(TransactionGroup* group) override;
  // 32 when an item's code has no table entry, else Build.
  int CheckAndBuild(TransactionGroup* group) override;
  // Reads the message's reply into the current group: 0, or 5 when the reply
  // cannot be read.
  int ParseResponse(Message* message, List* alerts, List* follow_ups) override;
  // A new group read from a request text; NULL when the header is unusable.
  // A group whose id or items could not be read is returned with what was
  // read, and LastParseComplete() then answers false.
  TransactionGroup* ParseRequest(const char* text) override;
  int ParseValue(Message*, const char*) override { return ST_OK; }

  // Whether the last ParseRequest read its whole text.
  bool LastParseComplete() const { return complete_; }
  // Whether it read the group's header whole, up to its items.
  bool LastHeaderComplete() const { return header_complete_; }
  // The codec's lines go through `limiter` (not owned), for a codec that
  // reads what peers send; NULL (the default) writes each one.
  void SetLogLimiter(LogLimiter* limiter) { limiter_ = limiter; }

  // The group as text (prefix, header, items), without storing it.
  static std::string Text(const TransactionGroup* group);
  // The header alone, without prefix.
  static std::string BuildHeader(const TransactionGroup* group);
  // The length of header and items as Text writes them.
  static int BodyLength(const TransactionGroup* group);
  // The prefix that makes `body` a whole message: the decimal length of the
  // result, at least three digits.
  static std::string Prefix(size_t body_length);
  // 0 when `text` is one or two decimal digits with a value 0..9, else 101.
  static int CheckType(const char* text);
  // Whether a group of this type carries a status and an error index, so
  // that a reply can say what went wrong (Get, Set, their reply and the
  // record reads and writes).
  static bool CarriesStatus(int type);
  // Whether a community is written as it stands: printable characters, none
  // of '|' and '~'. Any other (and none) is written as "public".
  static bool IsPlainCommunity(const char* community);
  // Whether `value` may travel as a value: none of '|', '~', TAB. Line
  // ends travel (the last event-log lines, a page of a log).
  static bool IsWireSafe(const char* value);
  // Replaces what may not travel by a blank.
  static std::string WireSafe(const char* value);
  // Gives the item the value WireSafe makes of it; true when that changed
  // it. A value read from a peer may hold '~' and TAB (the readers keep it
  // whole); whoever hands it on where it cannot be refused takes it so.
  static bool MakeWireSafe(TransactionItem* item);

  static constexpr int kMinType = 0;
  static constexpr int kMaxType = 9;
  static constexpr int kNumEntries = 84;

 private:
  void FillItemTable();
  int ParseRequestItems(const char* text, TransactionGroup* group);
  int ParseResponseItems(TransactionGroup* group, const char* text);

  void Log(const char* message);
  // `kind` names the line for the limiter.
  void Log(const char* kind, const std::string& line);

  bool complete_ = true;
  bool header_complete_ = true;
  LogLimiter* limiter_ = nullptr;
};

#endif
