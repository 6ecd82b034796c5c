/*
 * Checks the replies of a smart-signalling UPS and translates them into the codes and numbers the
 * rest of the program uses. Each Parse reads the reply text from its message, judges it by the
 * returned status and, where the raw form will not do, writes the decoded value back over it. The
 * register items go further: they decode a hex byte, compare its bits with the byte kept from the
 * poll before and append events to the alert list. That kept value makes them stateful, so it may
 * change only after the comparison is done.
 */
#include "ups/smartparams.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/event.h"
#include "common/message.h"
#include "common/qlist.h"
#include "ups/identity.h"
#include "ups/upscodes.h"

namespace {

// The reply of a message, the empty text when there is none.
std::string ReplyOf(const Message* message) {
  // A missing message and a missing reply both become the empty text, so the parsers need only one
  // test for silence.
  const char* r = message ? message->GetReply() : nullptr;
  return r ? r : "";
}

void SetReply(Message* message, const std::string& text) {
  if (message) message->SetReply(text.c_str());
}

void SetReply(Message* message, int code) { SetReply(message, std::to_string(code)); }

// Five characters with a point at one of the given places.
bool PointAt(const std::string& r, int a, int b = -1) {
  // Places count from zero: "120.0" has its point at 3 and "27.60" at 2. Only the length and the
  // point are looked at, and a negative `b` means there is no second place.
  if (r.size() != 5) return false;
  return r[static_cast<size_t>(a)] == '.' || (b >= 0 && r[static_cast<size_t>(b)] == '.');
}

int PointCheck(const Message* message, int a, int b = -1) {
  return PointAt(ReplyOf(message), a, b) ? ST_OK : UPS_BAD_REPLY;
}

// Empty -> 11, `refused` -> `status`, anything else accepted.
int Refusal(const Message* message, bool empty_counts, const char* refused, int status) {
  std::string r = ReplyOf(message);
  // Silence is an error only when the caller asks for that; of the callers below only the
  // simulated power failure does, the others take an empty reply as acceptance.
  if (empty_counts && r.empty()) return UPS_NO_REPLY;
  return r == refused ? status : ST_OK;
}

// `alerts` must not be null here; the parsers test it before they get this far. A cause of 0 means
// none, and the event then carries no cause attribute.
void Post(List* alerts, int code, int value, int cause = 0) {
  auto* e = new Event(code, value);
  if (cause) e->AddAttribute(IC_BYPASS_CAUSE, cause);
  alerts->Append(e);
}

}  // namespace

// Takes one or two hex digits in either case: "1F" gives 1 * 16 + 15 = 31. On failure `*value` is
// left untouched, so callers must look at the result before using it.
bool ParseHexByte(const char* text, int* value) {
  if (!text || !*text || std::strlen(text) > 2) return false;
  int v = 0;
  for (const char* p = text; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::toupper(*p) - 'A' + 10);
  }
  *value = v;
  return true;
}

int UpsIdPollParam::Parse(Message*, List*) { return ST_OK; }
int BatteryReplaceDatePollParam::Parse(Message*, List*) { return ST_OK; }

int BatteryCapacityPollParam::Parse(Message* m, List* a) {
  // The inherited check goes first and its refusal is returned as it is; the place of the point
  // matters only after ST_OK.
  int r = SmartPollParam::Parse(m, a);
  return r != ST_OK ? r : PointCheck(m, 3);
}
// Two places are allowed, so both "27.60" and "027.6" pass.
int BatteryVoltagePollParam::Parse(Message* m, List*) { return PointCheck(m, 2, 3); }
int OperatingFreqPollParam::Parse(Message* m, List*) { return PointCheck(m, 2); }
int InternalTempPollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }
int LineVoltagePollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }
int MaxVoltagePollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }
int MinVoltagePollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }
int OutputVoltagePollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }
int LoadPowerPollParam::Parse(Message* m, List*) { return PointCheck(m, 3); }

// Answers in seconds, from a reply of whole minutes ended by a colon: "0042:" becomes 42 * 60 =
// "2520". The length of five leaves at most four digits before the colon, so the product stays far
// below the range of long.
int RuntimeRemainingPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.size() == 4) {
    // The one four-character reply accepted has no number in it; 9999 stands in for it, so that
    // the item still holds a numeric value.
    if (r != ">>>>") return UPS_BAD_REPLY;
    SetReply(m, "9999");
    return ST_OK;
  }
  if (r.size() != 5) return UPS_BAD_REPLY;
  size_t colon = r.find(':');
  if (colon == std::string::npos || colon == 0) return UPS_BAD_REPLY;
  long minutes = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(r[i]))) return UPS_BAD_REPLY;
    minutes = minutes * 10 + (r[i] - '0');
  }
  SetReply(m, std::to_string(minutes * 60));
  return ST_OK;
}

int TransferCausePollParam::Parse(Message* m, List*) {
  static const char kCauses[] = "OSTLHR";
  std::string r = ReplyOf(m);
  const char* p = r.size() == 1 ? std::strchr(kCauses, r[0]) : nullptr;
  // The code follows from the letter's position in kCauses: 'O' gives 353, 'T' 355 and 'R' 358.
  // Reordering the string would change the codes. Other replies are left as they came and still
  // accepted.
  if (p && *p) SetReply(m, 353 + static_cast<int>(p - kCauses));
  return ST_OK;
}

int DipSwitchPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return ST_OK;
  int v;
  if (!ParseHexByte(r.c_str(), &v)) return UPS_BAD_REPLY;
  // The hex text is replaced by its decimal form, "1F" becoming "31"; an empty reply was accepted
  // above and stays empty.
  SetReply(m, v);
  return ST_OK;
}

int BatteryTestResultsPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  // A text outside these four is kept unchanged and accepted, so the value of this item is not
  // certain to be a number.
  if (r == "OK") SetReply(m, 313);
  else if (r == "BT") SetReply(m, 314);
  else if (r == "NO") SetReply(m, 380);
  else if (r == "NG") SetReply(m, 315);
  return ST_OK;
}

int CopyrightPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  // The whole text must match exactly; a longer reply that merely contains the identity is a
  // mismatch.
  return r == kUpsIdentityText ? ST_OK : UPS_IDENTITY_MISMATCH;
}

int SmartModePollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  return r == "SM" ? ST_OK : UPS_NOT_SMART;
}

int LightsTestPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  return r == "OK" ? ST_OK : UPS_LIGHTS_REFUSED;
}

int TurnOffAfterDelayPollParam::Parse(Message* m, List*) { return Refusal(m, false, "NA", UPS_TURNOFF_DELAY_REFUSED); }
int ShutdownPollParam::Parse(Message* m, List*) { return Refusal(m, false, "NA", UPS_SHUTDOWN_REFUSED); }
int SimulatePowerFailurePollParam::Parse(Message* m, List*) { return Refusal(m, true, "NA", UPS_SIMFAIL_REFUSED); }
// Here a refusal has no status of its own: "NA" comes back as UPS_NO_REPLY, while real silence is
// accepted. The same holds for the next item.
int TurnOffUpsPollParam::Parse(Message* m, List*) { return Refusal(m, false, "NA", UPS_NO_REPLY); }
int ShutdownWakeupPollParam::Parse(Message* m, List*) { return Refusal(m, false, "NA", UPS_NO_REPLY); }
int BatteryTestPollParam::Parse(Message* m, List*) { return Refusal(m, false, "NA", UPS_SELFTEST_REFUSED); }

int BatteryCalibrationPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  // The two refusals are kept apart, each with its own status; other non-empty text counts as
  // accepted.
  if (r == "NO") return UPS_CALIBRATION_REFUSED;
  if (r == "NA") return UPS_CALIBRATION_NA;
  return ST_OK;
}

int DecrementPollParam::Parse(Message* m, List*) { return ReplyOf(m).empty() ? UPS_NO_REPLY : ST_OK; }

int LineConditionPollParam::Parse(Message* m, List* alerts) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  // Without a list for the event nothing is decoded, and the raw reply stays in the message.
  if (!alerts) return ST_NO_VALUE;
  // Only the exact text "FF" gives 317. The same code goes into the reply and into the event, so
  // both tell the same story.
  int code = r == "FF" ? 317 : 316;
  SetReply(m, code);
  Post(alerts, GetItemCode(), code);
  return UPS_EVENTS_POSTED;
}

int SUpsTempPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  // For these accessory items silence has its own status, which keeps it apart from UPS_NO_REPLY,
  // the answer for a silent UPS.
  if (r.empty()) return UPS_ACCESSORY_SILENT;
  return PointAt(r, 2) ? ST_OK : UPS_BAD_REPLY;
}

int SUpsHumidityPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_ACCESSORY_SILENT;
  return PointAt(r, 3) ? ST_OK : UPS_BAD_REPLY;
}

int SUpsContactPosPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_ACCESSORY_SILENT;
  return r.size() == 2 ? ST_OK : UPS_BAD_REPLY;
}

int SUpsFirmwareRevPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_ACCESSORY_SILENT;
  // The middle character is free: "4Ax" passes just as "41x" does.
  return r.size() == 3 && r[0] == '4' && r[2] == 'x' ? ST_OK : UPS_BAD_REPLY;
}

// Rewrites the packed report as a list by item code. An entry is a command, a selector, a count
// digit and a width digit, followed by count * width characters of values. So "#uD23127130" holds
// two values of three characters, and with 'u' standing for 25 it becomes "#25,D,127,130#".
std::string DecodeAllowedValues(const std::string& report) {
  static const struct {
    char command;
    int code;
  } kCodes[] = {{0x16, 121}, {0x0C, 122}, {'E', 35}, {'u', 25}, {'l', 26}, {'e', 27}, {'o', 28},
                // "w" is the run time after low battery, item 128 of the command table.
                {'s', 29},   {'q', 30},   {'k', 31}, {'p', 32}, {'r', 33}, {'w', 128}};
  std::string out;
  size_t i = 0;
  while (i < report.size()) {
    while (i < report.size() && report[i] == '#') ++i;
    // This is also the normal way out: after the last entry, fewer than four characters remain.
    // Entries decoded before any of the breaks are kept.
    if (i + 4 > report.size()) break;
    char command = report[i], selector = report[i + 1];
    char n = report[i + 2], w = report[i + 3];
    if (!std::isdigit(static_cast<unsigned char>(n)) || !std::isdigit(static_cast<unsigned char>(w))) break;
    size_t count = static_cast<size_t>(n - '0'), width = static_cast<size_t>(w - '0');
    i += 4;
    if (i + count * width > report.size()) break;  // cut short: nothing trustworthy follows
    int code = 0;
    for (const auto& c : kCodes)
      if (c.command == command) code = c.code;
    // An unknown command adds nothing to the output, yet its values are still stepped over below,
    // so that the next entry is read from its true start.
    if (code) {
      out += "#" + std::to_string(code) + "," + selector + ",";
      for (size_t k = 0; k < count; ++k) {
        if (k) out += ",";
        out += report.substr(i + k * width, width);
      }
    }
    i += count * width;
  }
  // The closing mark is added in any case, so a report without a usable entry gives "#" and not an
  // empty text.
  return out + "#";
}

int EepromAllowedValuesPollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  SetReply(m, DecodeAllowedValues(r));
  return ST_OK;
}

// ---------------------------------------------------------------- registers

RegisterPollParam::RegisterPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                                     int start, ClaimsPtr claims, bool RegisterClaims::*flag, int claim_code)
    : SmartPollParam(code, command, timeout_ms, pollable, kind, 2),
      claims_(claims ? std::move(claims) : std::make_shared<RegisterClaims>()),
      flag_(flag),
      claim_code_(claim_code) {
  // The start value acts as the byte before the first poll: a bit set in it but missing from the
  // first byte counts as just cleared. When no claims are passed in, the item makes its own and so
  // competes with no other.
  previous_ = start;
}

// Among items that share one claims object and one flag, the first to ask gets the claim code and
// later ones get ST_ALREADY. The flag is not cleared here, so asking twice on the same item also
// gives ST_ALREADY.
int RegisterPollParam::RegisterCode() {
  bool& claimed = (*claims_).*flag_;
  if (claimed) return ST_ALREADY;
  claimed = true;
  return claim_code_;
}

void RegisterPollParam::PostBit(List* alerts, int b, int bit, int code, int set_value, int clear_value,
                                int cause) const {
  // A set bit posts its event at every poll, a clear one only at the poll where it changed. For
  // bit 0x20 the bytes 0x28, 0x08, 0x08 post the set value, the clear value, then nothing. This
  // works only while previous_ still holds the older byte, so callers must update it after their
  // last PostBit.
  if (b & bit)
    Post(alerts, code, set_value, cause);
  else if (previous_ & bit)
    Post(alerts, code, clear_value, cause);
}

// Common start of a register decode: 11, 4 or 33, or 0 with the byte.
static int RegisterByte(Message* m, List* alerts, int* b) {
  // On a result other than ST_OK the callers return at once, leaving previous_ alone, so a garbled
  // or missing reply does not lose a change of state.
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  if (!alerts) return ST_NO_VALUE;
  return ParseHexByte(r.c_str(), b) ? ST_OK : UPS_BAD_REPLY;
}

UPSStatePollParam::UPSStatePollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                                     ClaimsPtr claims, int start)
    : RegisterPollParam(code, command, timeout_ms, pollable, kind, start, std::move(claims),
                        &RegisterClaims::status_byte, UPS_CLAIM_STATUS_BYTE) {}

int UPSStatePollParam::Parse(Message* m, List* alerts) {
  int b = 0;
  int r = RegisterByte(m, alerts, &b);
  if (r != ST_OK) return r;
  PostBit(alerts, b, 0x01, 209, 322, 351);
  // Bit 0x01 holds back the on-battery event: 0x10 posts 311, but 0x11 posts only 322 for that
  // pair of bits. A byte with neither 0x10 nor 0x08 says nothing about the line.
  if ((b & 0x10) && !(b & 0x01)) Post(alerts, 202, 311);
  if (b & 0x08) Post(alerts, 202, 312);
  // The status byte is the truth about the battery as about the line: low
  // battery is reported at every poll whichever way it stands, so that an
  // alert the byte never confirms (line noise, a lost '+') is undone.
  Post(alerts, 201, (b & 0x40) ? 307 : 308);
  PostBit(alerts, b, 0x80, 206, 318, 319);
  PostBit(alerts, b, 0x20, 205, 303, 304);
  // The end of a boost says nothing about the line: on battery is reported
  // by bit 0x10 alone.
  PostBit(alerts, b, 0x04, 203, 305, 306);
  PostBit(alerts, b, 0x02, 210, 326, 327);
  // Kept only now, since the PostBit calls above compare with the older byte.
  previous_ = b;
  SetReply(m, b);
  return UPS_EVENTS_POSTED;
}

StatusBitPollParam::StatusBitPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                                       ClaimsPtr claims, int start, int bit, int set_code, int clear_code,
                                       int set_keep, int clear_keep)
    : UPSStatePollParam(code, command, timeout_ms, pollable, kind, std::move(claims), start),
      bit_(bit),
      set_code_(set_code),
      clear_code_(clear_code),
      set_keep_(set_keep),
      clear_keep_(clear_keep) {}

// The status bits asked one by one keep the code they answered as the
// previous value and test their bit in that number, as the clients of this
// item expect.
int StatusBitPollParam::Parse(Message* m, List*) {
  int b = 0;
  std::string r = ReplyOf(m);
  // Unlike the register decode, silence is accepted here, and nothing is posted: the answer goes
  // into the reply alone.
  if (r.empty()) return ST_OK;
  if (!ParseHexByte(r.c_str(), &b)) return UPS_BAD_REPLY;
  int p = previous_;
  if (bit_ == 0x80) p &= 0xFF;
  // With bit 0x20, the start value 0x20 and the kept codes 303 (0x12F) and 304 (0x130) all contain
  // the bit, so each byte without it answers 304. When neither branch is taken, the reply keeps
  // its raw hex text.
  if (b & bit_) {
    SetReply(m, set_code_);
    previous_ = set_keep_;
  } else if (p & bit_) {
    SetReply(m, clear_code_);
    previous_ = clear_keep_;
  }
  return ST_OK;
}

// After the claims come the start value, the bit, the answers for set and clear, and the values
// kept after each.
BatteryCondPollParam::BatteryCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : StatusBitPollParam(c, cmd, t, p, k, std::move(claims), 0x10, 0x40, 307, 308, 307, 308) {}
ReplaceBattCondPollParam::ReplaceBattCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : StatusBitPollParam(c, cmd, t, p, k, std::move(claims), 0x80, 0x80, 318, 319, 318, 319) {}
OverLoadCondPollParam::OverLoadCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : StatusBitPollParam(c, cmd, t, p, k, std::move(claims), 0x20, 0x20, 303, 304, 303, 304) {}
ShutDownCondPollParam::ShutDownCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : StatusBitPollParam(c, cmd, t, p, k, std::move(claims), 0x02, 0x02, 326, 327, 326, 327) {}
// The kept values, 321 and 325, differ from the answers 322 and 351. Both are odd, as is the start
// value, so a byte without bit 0x01 answers 351 at each poll.
BattCalibrationCondPollParam::BattCalibrationCondPollParam(int c, const char* cmd, int t, int p, int k,
                                                           ClaimsPtr claims)
    : StatusBitPollParam(c, cmd, t, p, k, std::move(claims), 0x01, 0x01, 322, 351, 321, 325) {}

UtilLineCondPollParam::UtilLineCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : UPSStatePollParam(c, cmd, t, p, k, std::move(claims), 0x08) {}

int UtilLineCondPollParam::Parse(Message* m, List*) {
  int b = 0;
  std::string r = ReplyOf(m);
  if (r.empty()) return ST_OK;
  if (!ParseHexByte(r.c_str(), &b)) return UPS_BAD_REPLY;
  if (b & 0x10) {
    SetReply(m, 311);
    previous_ = 311;
  }
  // Tested second, so it wins when both bits are set: 0x18 answers 312. With neither bit the raw
  // reply stays.
  if (b & 0x08) {
    SetReply(m, 312);
    previous_ = 312;
  }
  return ST_OK;
}

VoltliftCondPollParam::VoltliftCondPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : UPSStatePollParam(c, cmd, t, p, k, std::move(claims), 0x04) {}

int VoltliftCondPollParam::Parse(Message* m, List*) {
  int b = 0;
  std::string r = ReplyOf(m);
  if (r.empty()) return ST_OK;
  if (!ParseHexByte(r.c_str(), &b)) return UPS_BAD_REPLY;
  if (b & 0x04) {
    SetReply(m, 305);
    previous_ = b;
  } else {
    SetReply(m, 306);
    // The answer depends on the present byte alone. What is kept here is the byte itself, not the
    // code, and a clear byte replaces it only if the kept one had the bit.
    if (previous_ & 0x04) previous_ = b;
  }
  return ST_OK;
}

StateRegisterPollParam::StateRegisterPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : RegisterPollParam(c, cmd, t, p, k, 0, std::move(claims), &RegisterClaims::state_register,
                        UPS_CLAIM_STATE) {}

int StateRegisterPollParam::Parse(Message* m, List* alerts) {
  int b = 0;
  int r = RegisterByte(m, alerts, &b);
  if (r != ST_OK) return r;
  // Both bits report under item 220 and are told apart by their cause. Going from 0x08 to 0x20
  // posts 368 with cause 109 and then 369 with cause 110, so a 368 ends only its own cause, not
  // the whole condition.
  PostBit(alerts, b, 0x08, 220, 369, 368, 109);
  PostBit(alerts, b, 0x20, 220, 369, 368, 110);
  previous_ = b;
  SetReply(m, b);
  // Returned even when no bit was set or changed and the list gained nothing.
  return UPS_EVENTS_POSTED;
}

TripRegisterPollParam::TripRegisterPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : RegisterPollParam(c, cmd, t, p, k, 0, std::move(claims), &RegisterClaims::trip_register, UPS_CLAIM_TRIP) {}

int TripRegisterPollParam::Parse(Message* m, List* alerts) {
  int b = 0;
  int r = RegisterByte(m, alerts, &b);
  if (r != ST_OK) return r;
  // The start value is 0, so a first byte without these bits posts nothing.
  PostBit(alerts, b, 0x80, 220, 369, 368, 114);
  PostBit(alerts, b, 0x20, 220, 369, 368, 115);
  previous_ = b;
  SetReply(m, b);
  return UPS_EVENTS_POSTED;
}

int BypassModePollParam::Parse(Message* m, List*) {
  std::string r = ReplyOf(m);
  if (r.empty()) return UPS_NO_REPLY;
  // Either mode is accepted and left in the reply as text; no code replaces it.
  return r == "BYP" || r == "INV" ? ST_OK : UPS_INVALID;
}

Trip1RegisterPollParam::Trip1RegisterPollParam(int c, const char* cmd, int t, int p, int k, ClaimsPtr claims)
    : RegisterPollParam(c, cmd, t, p, k, 0, std::move(claims), &RegisterClaims::trip1_register, UPS_CLAIM_TRIP1) {}

int Trip1RegisterPollParam::Parse(Message* m, List* alerts) {
  int b = 0;
  int r = RegisterByte(m, alerts, &b);
  if (r != ST_OK) return r;
  // The first two bits have items of their own and need no cause; the other three share item 220.
  // A first byte of 0x12 posts 361 for item 214 and 369 with cause 111.
  PostBit(alerts, b, 0x02, 214, 361, 362);
  PostBit(alerts, b, 0x04, 217, 367, 366);
  PostBit(alerts, b, 0x10, 220, 369, 368, 111);
  PostBit(alerts, b, 0x08, 220, 369, 368, 112);
  PostBit(alerts, b, 0x01, 220, 369, 368, 113);
  previous_ = b;
  SetReply(m, b);
  return UPS_EVENTS_POSTED;
}

int FanFailurePollParam::Parse(Message* m, List*) {
  int b = 0;
  std::string r = ReplyOf(m);
  if (r.empty()) return ST_OK;
  if (!ParseHexByte(r.c_str(), &b)) return UPS_BAD_REPLY;
  // Bit 0x02 takes precedence, so 0x03 answers 361. The value kept is 2, 1 or 0 for the branch
  // taken, and 362 is answered once after a failure; later clear bytes leave the raw reply in
  // place.
  if (b & 0x02) {
    SetReply(m, 361);
    previous_ = 2;
  } else if (b & 0x01) {
    SetReply(m, 360);
    previous_ = 1;
  } else if (previous_ != 0) {
    SetReply(m, 362);
    previous_ = 0;
  }
  return ST_OK;
}

int BypassPowerSupplyPollParam::Parse(Message* m, List*) {
  int b = 0;
  std::string r = ReplyOf(m);
  if (r.empty()) return ST_OK;
  if (!ParseHexByte(r.c_str(), &b)) return UPS_BAD_REPLY;
  if (b & 0x04) {
    SetReply(m, 367);
    // Keeps the bit itself rather than the code, so the test below finds it. The return to 366 is
    // answered once, after which 0 is kept and the raw reply stays.
    previous_ = 4;
  } else if (previous_ & 0x04) {
    SetReply(m, 366);
    previous_ = 0;
  }
  return ST_OK;
}
