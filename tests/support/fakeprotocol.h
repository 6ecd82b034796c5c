// A protocol for tests of devices and controllers. It knows the codes a test
// gives it, builds one message per item (the code's command, followed by the
// value for a write), stores each reply as the item's value, and can be told
// to find alerts in replies, to refuse replies and to ask for follow-up
// messages.
//
//   gktest::FakeProtocol* proto = new gktest::FakeProtocol;   // a device owns it
//   proto->AddCode(202, "Q");                 // pollable, message text "Q"
//   proto->AddCode(404, "S", false);          // known, not pollable
//   proto->AlertOn('!', 202, "311");          // a '!' in a reply is taken out
//                                             // and queues Event(202, "311")
//   proto->RefuseReply(6, "NA", 33);          // reply "NA" to 6: status 33
//   proto->FollowUp(21, 20, "-");             // after a reply to 21, send a
//                                             // message 20 "-" (once)
//
// Build: an item whose code is unknown gets status 32 and Build answers 32.
// Each message is attached to its item and a copy to the group; the group's
// copies are what a device sends. CheckAndBuild refuses (9) a code that is
// unknown or not pollable, else builds. ParseResponse writes the reply and
// the message's status into the current group's item of the message's code
// and answers the message's status. Counters tell how often each ran.
#ifndef GK_TESTS_SUPPORT_FAKEPROTOCOL_H
#define GK_TESTS_SUPPORT_FAKEPROTOCOL_H

#include <map>
#include <string>
#include <vector>

#include "common/protocol.h"

namespace gktest {

class FakeProtocol : public Protocol {
 public:
  static constexpr int kUnknownCode = 32;
  static constexpr int kNotPollable = 9;

  void AddCode(int code, const char* command, bool pollable = true, int timeout_ms = 250);
  void AlertOn(char mark, int code, const char* value);
  void RefuseReply(int code, const char* reply, int status);
  void FollowUp(int code, int follow_code, const char* text);

  int Build(TransactionGroup* group) override;
  int CheckAndBuild(TransactionGroup* group) override;
  int ParseResponse(Message* message, List* alerts, List* follow_ups) override;
  TransactionGroup* ParseRequest(const char*) override { return nullptr; }
  int ParseValue(Message*, const char*) override { return 0; }

  int builds = 0, checks = 0, parses = 0;

 private:
  struct Alert {
    int code;
    std::string value;
  };
  struct Refusal {
    std::string reply;
    int status;
  };
  struct Follow {
    int code;
    std::string text;
  };
  std::map<char, Alert> alerts_;
  std::map<int, Refusal> refusals_;
  std::map<int, Follow> follow_ups_;
};

}  // namespace gktest

#endif
