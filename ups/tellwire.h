// The protocol of a smart-signalling UPS: single-character commands answered
// with one line, alert characters inside any reply, and the sequences that
// change EEPROM settings (stepping through allowed values, writing a text,
// sending a command twice).
#ifndef GK_UPS_TELLWIRE_H
#define GK_UPS_TELLWIRE_H

#include <string>
#include <vector>

#include "ups/simpleproto.h"
#include "ups/smartparams.h"

class TellwireProtocol : public SimpleUpsProtocol {
 public:
  // The pause between the two characters of a doubled command.
  static constexpr int kDoubledCharDelayMs = 1100;
  // The most values a choice is stepped through: each value of the longest
  // list the UPS can report (nine, one digit in its report) twice over.
  static constexpr size_t kMaxChoiceSteps = 2 * 9 + 1;

  // Time-outs scaled by the configured factor.
  TellwireProtocol();
  explicit TellwireProtocol(double timeout_factor);

  int CheckAndBuild(TransactionGroup* group) override;
  int ParseResponse(Message* message, List* alerts, List* follow_ups) override;
  int ParseValue(Message* message, const char* text) override;
  List* MakeMessages(int type, int code, const char* value) override;

  void BuildTable(double timeout_factor);
  void TakeAlerts(std::string* bytes, List* alerts) override { StripAlerts(bytes, alerts); }
  // The register polled as `code` (210, 7, 116, 101) has lost its poll
  // group: its family may be claimed again.
  void ReleaseClaim(int code);

  // Takes the alert characters out of `reply`, appending their events to
  // `alerts` (dropped when it is NULL).
  static void StripAlerts(std::string* reply, List* alerts);
  // The reply cut at the first CR or LF that follows another character.
  static void CutAtLineEnd(std::string* reply);

  int HandleSetReply(Message* message, List* follow_ups);
  // ParseResponse of a reply whose alerts are out and which is cut.
  int ParseStripped(Message* message, List* alerts, List* follow_ups);
  List* MakeStringMessages(int code, const char* value);
  List* MakeChoiceMessage(int code, const char* value);
  List* MakeDoubledMessage(int code);

 protected:
  // Client values become UPS bytes only in the form their item allows.
  int CheckSetValue(int code, const char* value) override;

 private:
  ClaimsPtr claims_;
  std::vector<std::string> shown_;  // the values a choice Set has seen so far
};

#endif
