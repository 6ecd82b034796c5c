/*
 * Follows the accessory's four contacts and reports those whose state changes. A position event
 * from the contact sensor is decoded to four bits, compared with the bits of the last one, and
 * each changed contact goes to ReportContact, which compares it with its configured default and
 * posts a normal or fault event. Get and Set map client item codes to a contact number and its
 * configuration items; a changed default state or enable flag is stored first and reported
 * afterwards, because the report reads the configuration again.
 */
#include "ups/contacts.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "common/event.h"
#include "ups/sensorenv.h"

namespace {

// Configuration items per contact n (1..4): base + n - 1.
constexpr CfgCode kCfgDefaultState = Cfg(140);
constexpr CfgCode kCfgDescription = Cfg(144);
constexpr CfgCode kCfgEnabled = Cfg(148);

// Client items per contact n (1..4): base + n - 1.
constexpr int kItemDefaultState = 1014;
constexpr int kItemDescription = 1018;
constexpr int kItemEnabled = 1022;
constexpr int kItemStatus = 1029;

// The configuration item of contact n (1..4) in the row starting at `base`.
CfgCode ContactItem(CfgCode base, int n) { return Cfg(CfgNumber(base) + n - 1); }

// A contact's setting; a default state or enable flag that is none of its
// words counts as its default (logged with `log`).
std::string Config(CfgCode base, int n, bool log = false) {
  if (base == kCfgDefaultState) return upsenv::CfgChoice(ContactItem(base, n), {"Open", "Closed"}, log);
  if (base == kCfgEnabled) return upsenv::CfgChoice(ContactItem(base, n), {"Yes", "No"}, log);
  std::string v;
  upsenv::CfgGet(ContactItem(base, n), v);
  return v;
}

// Four codes in a row, one for each contact: base 1018 covers 1018 to 1021.
bool InRange(int code, int base) { return code >= base && code < base + 4; }

}  // namespace

SUpsContactManager::SUpsContactManager(Ups* owner, UpdateObj* comm) : Device(owner, comm) {
  int mask = 0;
  // Runs from contact 4 down to 1 so that the shifts leave contact 1 in bit 0. With contacts 1 and
  // 3 closed by default the mask becomes binary 0101, that is 5.
  for (int n = 4; n >= 1; --n) {
    mask <<= 1;
    if (upsenv::SameWord(Config(kCfgDefaultState, n, true), "CLOSED")) mask |= 1;
    // The answer is not needed here; the call is made for its log entry when the configured flag
    // is neither word.
    Config(kCfgEnabled, n, true);
  }
  default_closed_mask_ = mask;
  sensor_ = new SUpsContactSensor(owner, comm, mask);
  // The positions at the start become the baseline before events can arrive, so that the first
  // event reports changes and not the whole state.
  sensor_->GetInt(last_bits_);
  sensor_->Register(uic::kContactPositions, this);
}

SUpsContactManager::~SUpsContactManager() { delete sensor_; }

int SUpsContactManager::Update(Event* event) {
  if (event->GetCode() != uic::kContactPositions || !event->GetValue()) return ST_OK;
  const std::string text = event->GetValue();
  if (text.empty() || text.size() > 2) return ST_OK;
  // strtol alone would also take a sign, blanks or a half-readable text; a text that is not purely
  // hexadecimal is ignored and leaves the last positions as they are.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return ST_OK;
  // The contacts are in the upper hexadecimal digit: "50" is 0x50, and shifted by four it gives
  // 0101, contacts 1 and 3 closed.
  int bits = (static_cast<int>(std::strtol(text.c_str(), nullptr, 16)) >> 4) & 0xF;
  // Exclusive or leaves a 1 for each contact that moved: from 0001 to 0101 gives 0100, so contact
  // 3 alone is reported.
  int changed = bits ^ last_bits_;
  last_bits_ = bits;
  for (int n = 1; n <= 4; ++n)
    if (changed & (1 << (n - 1))) ReportContact(n, bits);
  return ST_OK;
}

void SUpsContactManager::ReportContact(int n, int bits) {
  if (!upsenv::SameWord(Config(kCfgEnabled, n), "Yes")) return;
  // A set bit means closed.
  bool open = !(bits & (1 << (n - 1)));
  const std::string def = Config(kCfgDefaultState, n);
  bool normal = (upsenv::SameWord(def, "Open") && open) || (upsenv::SameWord(def, "Closed") && !open);
  Event e(uic::kContactEvent, normal ? uvc::kContactNormal : uvc::kContactFault);
  e.AddAttribute(uic::kAttrContact, std::to_string(n).c_str());
  e.AddAttribute(uic::kAttrContactDefault, def.c_str());
  e.AddAttribute(uic::kContactPositions, open ? "Opened" : "Closed");
  std::string description;
  // The description is optional: when it cannot be read the event still goes out, without that
  // attribute.
  int st = upsenv::CfgGet(ContactItem(kCfgDescription, n), description);
  if (st == ST_OK || st == ST_DEFAULT_USED) e.AddAttribute(uic::kAttrContactDescription, description.c_str());
  Post(&e);
}

// Expects the new default to be in the configuration already. The mask remembers the previous
// default, so writing the same word again reports nothing.
void SUpsContactManager::DefaultStateChanged(int n, const std::string& text) {
  int bit = 1 << (n - 1);
  if (!(default_closed_mask_ & bit) && upsenv::SameWord(text, "Closed")) {
    ReportContact(n, last_bits_);
    default_closed_mask_ |= bit;
  } else if ((default_closed_mask_ & bit) && upsenv::SameWord(text, "Open")) {
    ReportContact(n, last_bits_);
    default_closed_mask_ &= ~bit;
  }
}

int SUpsContactManager::Get(int code, std::string& value) {
  for (auto [item, cfg] : {std::pair{kItemDefaultState, kCfgDefaultState}, std::pair{kItemDescription, kCfgDescription},
                           std::pair{kItemEnabled, kCfgEnabled}}) {
    if (InRange(code, item)) {
      // Item 1019 is 1019 - 1018 + 1, contact 2.
      value = Config(cfg, code - item + 1);
      return ST_OK;
    }
  }
  // Worked out from the last known positions, without asking the accessory, and also for a contact
  // that is not enabled.
  if (InRange(code, kItemStatus)) {
    int n = code - kItemStatus + 1;
    bool closed = last_bits_ & (1 << (n - 1));
    const std::string def = Config(kCfgDefaultState, n);
    bool normal = (closed && upsenv::SameWord(def, "Closed")) || (!closed && upsenv::SameWord(def, "Open"));
    value = normal ? "Normal" : "Fault";
    return ST_OK;
  }
  return ST_NO_NODE;
}

int SUpsContactManager::Set(int code, const char* value) {
  const std::string text = value ? value : "";
  if (InRange(code, kItemDefaultState)) {
    if (!upsenv::SameWord(text, "Open") && !upsenv::SameWord(text, "Closed")) return ST_INVALID;
    int n = code - kItemDefaultState + 1;
    int st = upsenv::CfgSet(ContactItem(kCfgDefaultState, n), text);
    if (st != ST_OK) return st;
    DefaultStateChanged(n, text);
    return ST_OK;
  }
  if (InRange(code, kItemDescription)) return upsenv::CfgSet(ContactItem(kCfgDescription, code - kItemDescription + 1), text);
  if (InRange(code, kItemEnabled)) {
    if (!upsenv::IsOneOf(text, {"Yes", "No"})) return ST_INVALID;
    int n = code - kItemEnabled + 1;
    int st = upsenv::CfgSet(ContactItem(kCfgEnabled, n), text);
    if (st != ST_OK) return st;
    // ReportContact checks the flag just stored: "Yes" reports the present state at once, "No"
    // posts nothing.
    ReportContact(n, last_bits_);
    return ST_OK;
  }
  return ST_NO_NODE;
}

int ScheduleManager::CheckConflict(Event*, time_t) { return ST_OK; }

void ScheduleManager::EndCheck() {}
