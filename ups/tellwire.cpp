/*
 * Turns item codes into command messages and the UPS's replies into statuses, values and events.
 * CheckAndBuild vets a group and redirects register items before the group is built. Each reply
 * then enters at ParseResponse, which removes alert characters and the line end before
 * ParseStripped hands it to the item's parameter or, in a Set, to HandleSetReply. HandleSetReply
 * may queue further messages, so a choice Set runs as a loop over several replies, with its
 * progress kept in the current group and in shown_. The register claims belong to the protocol
 * object and are shared with its command table.
 */
#include "ups/tellwire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/config.h"
#include "common/errlog.h"
#include "common/numtext.h"
#include "common/event.h"
#include "common/message.h"
#include "common/qlist.h"
#include "common/transact.h"
#include "ups/cmdtable.h"
#include "ups/upscodes.h"

namespace {

// Characters taken out of replies wherever they stand. CheckSetValue refuses them in EEPROM texts
// too, since a read-back could lose them and then never match what was written.
constexpr char kAlertSet[] = "|!$%+?=*#&";

Message* NewMessage(int code, const char* text, int timeout) {
  auto* m = new Message(code);
  m->SetText(text);
  m->SetTimeout(timeout);
  return m;
}

List* ListOf(Message* m) {
  auto* list = new List;
  list->Append(m);
  return list;
}

// Pads on the left with spaces and cuts after eight characters: "LAB" becomes five spaces and
// "LAB", and NULL becomes eight spaces.
std::string RightAligned8(const char* value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8.8s", value ? value : "");
  return buf;
}

bool IsDigits(const char* s, size_t min, size_t max) {
  size_t n = std::strlen(s);
  if (n < min || n > max) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

}  // namespace

TellwireProtocol::TellwireProtocol() : TellwireProtocol(ConfiguredTimeoutFactor()) {}

// claims_ must exist before the table is built, because BuildTable passes it on to the parameters.
TellwireProtocol::TellwireProtocol(double timeout_factor) : claims_(std::make_shared<RegisterClaims>()) {
  BuildTable(timeout_factor);
}

void TellwireProtocol::BuildTable(double timeout_factor) { BuildCommandTable(this, timeout_factor, claims_); }

// Edits the text in place: "0!8" becomes "08" and yields event 202 with value 311. With a NULL
// list the characters still go.
void TellwireProtocol::StripAlerts(std::string* reply, List* alerts) {
  if (!reply) return;
  size_t i = 0;
  while ((i = reply->find_first_of(kAlertSet, i)) != std::string::npos) {
    char c = (*reply)[i];
    int code = 0, value = 0;
    switch (c) {
      case '!': code = 202, value = 311; break;
      case '$': code = 202, value = 312; break;
      case '%': code = 201, value = 307; break;
      case '+': code = 201, value = 308; break;
      case '|': code = 223, value = 223; break;
      case '#':
        // Of "###" the first two stay and the third is removed, because the search resumes behind
        // the pair.
        if (i + 1 < reply->size() && (*reply)[i + 1] == '#') {
          i += 2;  // a pair stays
          continue;
        }
        break;
      default: break;  // noise
    }
    if (code && alerts) alerts->Append(new Event(code, value));
    // The index stays put: the next character has moved into this place and may be an alert as
    // well.
    reply->erase(i, 1);
  }
}

void TellwireProtocol::ReleaseClaim(int code) {
  // The cast gives NULL for an unknown code and for a parameter without a register, so such codes
  // are ignored.
  if (auto* reg = dynamic_cast<RegisterPollParam*>(GetParam(code))) reg->ReleaseClaim();
}

// Leading line ends are passed over but kept: "\r\n08\r\n" becomes "\r\n08". A text of nothing but
// line ends is left as it is.
void TellwireProtocol::CutAtLineEnd(std::string* reply) {
  size_t start = reply->find_first_not_of("\r\n");
  if (start == std::string::npos) return;
  size_t end = reply->find_first_of("\r\n", start);
  if (end != std::string::npos) reply->erase(end);
}

// Stops at the first item that fails, and nothing is built then. Codes of earlier items may
// already have been rewritten by that time.
int TellwireProtocol::CheckAndBuild(TransactionGroup* group) {
  if (!group) return ST_INVALID;
  int error = ST_OK;
  for (Node* n = group->GetItemList()->Head(); n && error == ST_OK; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    PollParam* param = GetParam(item->GetCode());
    if (!param) {
      error = UPS_NO_ENTRY;
    } else if (!param->IsPollable()) {
      // The item carries the exact reason, while the caller gets the general UPS_REFUSED.
      item->SetStatus(UPS_NO_ENTRY);
      error = UPS_REFUSED;
    } else {
      // An item that claims its family is polled as the register itself, so its code is replaced
      // here. The reply is later matched to the item by this new code. ST_ALREADY means the
      // family's register is polled already.
      switch (param->RegisterCode()) {
        case UPS_CLAIM_STATUS_BYTE: item->SetCode(IC_UPS_STATUS); break;
        case UPS_CLAIM_TRIP: item->SetCode(IC_TRIP_REGISTER); break;
        case UPS_CLAIM_TRIP1: item->SetCode(IC_TRIP1_REGISTER); break;
        case UPS_CLAIM_STATE: item->SetCode(IC_STATE_REGISTER); break;
        case ST_ALREADY:
          item->SetStatus(ST_ALREADY);
          error = UPS_REFUSED;
          break;
        default: break;
      }
    }
  }
  return error != ST_OK ? error : Build(group);
}

int TellwireProtocol::ParseResponse(Message* message, List* alerts, List* follow_ups) {
  if (!message) return ST_INVALID;
  std::string reply = message->GetReply() ? message->GetReply() : "";
  // The UPS made its reply when the command arrived; an alert read with the
  // reply came after the command and may be newer than what the reply says
  // (the status byte before the line failed, then the failure's alert). The
  // reply's own events therefore go first. Alerts that came before the
  // command were taken when it was sent.
  List later;
  // Alerts come out before the cut, because one behind the line end would be lost with it:
  // "08\r\n!" must give both the reply "08" and the event.
  StripAlerts(&reply, alerts ? &later : nullptr);
  CutAtLineEnd(&reply);
  message->SetReply(reply.c_str());
  int status = ParseStripped(message, alerts, follow_ups);
  if (alerts) {
    while (Obj* e = later.First()) {
      later.RemoveElement(e);
      alerts->Append(e);
    }
  }
  return status;
}

int TellwireProtocol::ParseStripped(Message* message, List* alerts, List* follow_ups) {
  TransactionGroup* group = GetCurrentGroup();
  if (group && (group->GetType() == TT_SET || group->GetType() == TT_RECORD_SET)) {
    HandleSetReply(message, follow_ups);
    return message->GetStatus();
  }
  PollParam* param = GetParam(message->GetCode());
  message->SetStatus(param ? param->Parse(message, alerts) : UPS_NO_ENTRY);
  if (group) {
    // The value is read after Parse, which may have rewritten the reply, so the item receives the
    // decoded text.
    if (TransactionItem* item = group->FindItem(message->GetCode())) {
      item->SetStatus(message->GetStatus());
      item->SetValue(message->GetReply());
    }
  }
  return message->GetStatus();
}

// Judges one reply of a Set. A message without an expected text just gets its parameter's own
// check; one with an expected text either confirms the Set, fails it, or for kind 5 queues another
// step.
int TellwireProtocol::HandleSetReply(Message* message, List* follow_ups) {
  PollParam* param = GetParam(message->GetCode());
  if (!param) {
    message->SetStatus(UPS_NO_ENTRY);
    return UPS_NO_ENTRY;
  }
  const char* expected = message->GetExpected();
  const char* reply = message->GetReply() ? message->GetReply() : "";
  if (!expected) {
    message->SetStatus(param->Parse(message, nullptr));
    return message->GetStatus();
  }
  // The terminator counts within the eight characters, so an expected "02" does not match the
  // reply "020".
  if (std::strncmp(expected, reply, 8) == 0) {
    message->SetStatus(ST_OK);
    return ST_OK;
  }
  TransactionGroup* group = GetCurrentGroup();
  if (group) {
    // The first value shown marks the start of the round. Its first return is tolerated and its
    // second ends the Set: with A, B, C on offer and D wanted, the replies A B C A B C A end in
    // UPS_NOT_ALLOWED. shown_ outlives the group, so it is emptied when a new round starts.
    const char* first = group->GetFirstChoice();
    if (!first) {
      group->SetFirstChoice(reply);
      shown_.clear();
    } else if (std::strncmp(first, reply, std::strlen(reply)) == 0) {
      if (group->GetChoiceWrapped()) {
        message->SetStatus(UPS_NOT_ALLOWED);
        return UPS_NOT_ALLOWED;
      }
      group->SetChoiceWrapped(1);
    }
    // The stepping is bounded by the list the UPS steps through: once any
    // value has come round a third time (the first one shown may never come
    // back, when that reply was spoilt), or more values were shown than a
    // list can hold, the wanted value is not among them.
    shown_.push_back(reply);
    // kMaxChoiceSteps is 19, so the twentieth mismatch ends the Set even if no value has come
    // three times.
    if (std::count(shown_.begin(), shown_.end(), shown_.back()) > 2 || shown_.size() > kMaxChoiceSteps) {
      message->SetStatus(UPS_NOT_ALLOWED);
      return UPS_NOT_ALLOWED;
    }
  }
  // Other kinds cannot be stepped. A text whose read-back differs ends here, for example.
  if (param->GetKind() != 5 || !follow_ups || !group) {
    message->SetStatus(UPS_NOT_CONFIRMED);
    return UPS_NOT_CONFIRMED;
  }
  // One step is three messages: the query again without an expected text, so that its reply is not
  // compared, then the step character, then a copy of the present message to look at the new
  // value.
  auto* again = new Message(message->GetCode(), message->GetType(), message->GetArgument());
  again->SetText(message->GetText());
  again->SetTimeout(message->GetTimeout());
  follow_ups->Append(again);
  PollParam* step = GetParam(IC_STEP);
  follow_ups->Append(NewMessage(IC_STEP, "-", step ? step->GetTimeout() : message->GetTimeout()));
  follow_ups->Append(new Message(*message));
  // ST_OK means here that the stepping goes on, not that the wanted value has been reached.
  message->SetStatus(ST_OK);
  return ST_OK;
}

// Runs the parameter's check on a temporary message, so the caller's message keeps its reply and
// status, and no events are collected.
int TellwireProtocol::ParseValue(Message* message, const char* text) {
  if (!message) return ST_INVALID;
  PollParam* param = GetParam(message->GetCode());
  if (!param) return UPS_NO_ENTRY;
  Message probe(message->GetCode());
  probe.SetReply(text ? text : "");
  return param->Parse(&probe, nullptr);
}

int TellwireProtocol::CheckSetValue(int code, const char* value) {
  PollParam* param = GetParam(code);
  if (!param) return ST_OK;  // nothing is built for it anyway
  switch (param->GetKind()) {
    case 4:  // an EEPROM text: up to 8 printable characters, no alert character
      if (!value) return ST_OK;
      if (std::strlen(value) > 8) return UPS_INVALID;
      for (const char* p = value; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E || std::strchr(kAlertSet, c)) return UPS_INVALID;
      }
      return ST_OK;
    case 5:  // the value to step to: compared with the replies, never sent
      return value && *value ? ST_OK : UPS_INVALID;
    case 6:
    case 7:  // the value is not sent
      return ST_OK;
    default:
      // A command alone; only the sleep command takes a number of up to
      // three digits.
      if (!value || !*value) return ST_OK;
      // "060" passes; "1000" and "-5" are refused.
      if (code == 407 && IsDigits(value, 1, 3)) return ST_OK;
      return UPS_INVALID;
  }
}

// A Get is the bare command whatever the kind; for a Set the kind selects the sequence. NULL means
// that nothing can be sent.
List* TellwireProtocol::MakeMessages(int type, int code, const char* value) {
  PollParam* param = GetParam(code);
  if (!param) return nullptr;
  if (type == TT_GET) return ListOf(NewMessage(code, param->CommandText(), param->GetTimeout()));
  if (type != TT_SET) return nullptr;
  switch (param->GetKind()) {
    case 4: return MakeStringMessages(code, value);
    case 5: return MakeChoiceMessage(code, value);
    case 6: return MakeDoubledMessage(code);
    default: return SetMessage(code, value);
  }
}

// Query, write, two more queries, then a checked query. Only the last carries an expected text, so
// the earlier replies cannot fail the comparison. The same padded text is written and expected,
// which fits the eight-character comparison in HandleSetReply.
List* TellwireProtocol::MakeStringMessages(int code, const char* value) {
  PollParam* param = GetParam(code);
  PollParam* write = GetParam(IC_TEXT_WRITE);
  if (!param || !write) return nullptr;
  std::string text = RightAligned8(value);
  auto* list = new List;
  list->Append(NewMessage(code, param->CommandText(), param->GetTimeout()));
  list->Append(NewMessage(IC_TEXT_WRITE, ("-" + text).c_str(), write->GetTimeout()));
  list->Append(NewMessage(code, param->CommandText(), param->GetTimeout()));
  list->Append(NewMessage(code, param->CommandText(), param->GetTimeout()));
  Message* check = NewMessage(code, param->CommandText(), param->GetTimeout());
  check->SetExpected(text.c_str());
  list->Append(check);
  return list;
}

// Starts with a single query. If the UPS already holds the value, the first reply confirms it and
// no step is sent; otherwise HandleSetReply adds the steps.
List* TellwireProtocol::MakeChoiceMessage(int code, const char* value) {
  PollParam* param = GetParam(code);
  if (!param) return nullptr;
  Message* m = NewMessage(code, param->CommandText(), param->GetTimeout());
  m->SetExpected(value);
  return ListOf(m);
}

// Both characters travel in one message, "K" as "KK" for instance, so no other command can come
// between them; the message carries the pause.
List* TellwireProtocol::MakeDoubledMessage(int code) {
  PollParam* param = GetParam(code);
  if (!param) return nullptr;
  std::string command = param->CommandText() ? param->CommandText() : "";
  Message* m = NewMessage(code, (command + command).c_str(), param->GetTimeout());
  m->SetCharDelay(kDoubledCharDelayMs);
  return ListOf(m);
}

double ConfiguredTimeoutFactor() {
  ConfigManager* config = GkConfig();
  std::string text;
  if (!config) return TimeoutFactorFrom(nullptr);
  int status = config->GetValue("Ups", "TimeoutFactor", text);
  // Any other status leaves "NoDefault" in the text: the key is missing.
  bool present = status == ST_OK || status == ST_DEFAULT_USED;
  double factor = 0;
  // This check decides just whether a line is logged. The parsed number is dropped, and
  // TimeoutFactorFrom works from the text again.
  if (present && !ParseDecimalNumber(text, 1e-6, 1e6, &factor)) {
    std::string line = "Invalid value \"" + text.substr(0, 64) + "\" for [Ups] TimeoutFactor; 5.0 is used";
    LogError(line.c_str(), "tellwire", __LINE__, false);
  }
  return TimeoutFactorFrom(present ? text.c_str() : nullptr);
}
