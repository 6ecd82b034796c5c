// The protocol of a simple-signalling UPS, whose five items are answered by
// the simple-signalling port from the status the companion daemon keeps; it
// is also the base of the smart protocol, which inherits its message
// building and replaces its table.
#ifndef GK_UPS_SIMPLEPROTO_H
#define GK_UPS_SIMPLEPROTO_H

#include <string>

#include "common/protocol.h"

class List;

// Accepts every reply as it is.
class SimplePollParam : public PollParam {
 public:
  using PollParam::PollParam;
  int Parse(Message*, List*) override { return ST_OK; }
};

class SimpleUpsProtocol : public Protocol {
 public:
  // Command and value together may hold this many characters.
  static constexpr size_t kMaxMessageText = 49;

  SimpleUpsProtocol();

  int Build(TransactionGroup* group) override;
  int CheckAndBuild(TransactionGroup* group) override;
  int ParseResponse(Message* message, List* alerts, List* follow_ups) override;
  TransactionGroup* ParseRequest(const char*) override { return nullptr; }
  int ParseValue(Message*, const char*) override { return ST_OK; }

  // A new list of the messages for one item, NULL when none can be built.
  virtual List* MakeMessages(int type, int code, const char* value);
  // The command followed by the value (the value left off for actions and
  // when there is none); NULL when the text would be too long.
  virtual List* SetMessage(int code, const char* value);
  // Takes the alert characters out of bytes that came outside any reply
  // (between exchanges, or behind a reply's line), appending their events
  // to `alerts`; what is left answers nothing. This protocol has none.
  virtual void TakeAlerts(std::string*, List*) {}

 protected:
  // 0 when `value` may be sent for `code`, else the status to refuse it with.
  virtual int CheckSetValue(int code, const char* value);

 private:
  void BuildTable();
};

#endif
