/*
 * Holds the fixed list of event types and answers, for each, whether an event belongs to it and
 * which actions it calls for. BuildFlexTable turns the rows into FlexEvent objects in the same
 * order, and a search takes the first one whose Matches answers 1, so row order is part of the
 * meaning. GetActions loads the configured or default letters into actions_. The letter tests look
 * only there, so GetActions or SetActions has to come before them.
 */
#include "server/flexevent.h"

#include <cstdlib>
#include <cstring>

#include "common/config.h"
#include "common/event.h"

namespace {

constexpr int ANY = IC_ANY;

struct FlexRow {
  const char* name;
  // Model bits the type applies to; a UPS supports it when FlexManager::ModelBits shares at least
  // one of them. Mask 29 is 1 + 4 + 8 + 16, so a UPS with only bit 2 lacks the type.
  int mask;
  int code;
  int value;
  int attribute_code;
  int attribute_value;
  // Severity, class and variant in one number: 200301 has severity 2 and class 2003, and its last
  // two digits tell it from 200300 in the same class.
  long id;
  // One letter per action, as the letter tests read them: LUS logs, notifies users and shuts down.
  const char* actions1;
  const char* actions2;  // NULL: as in table 1
  const char* cancel;
};

// These are classes, not identifiers: 1003 is LineGood (100300 / 100), 1016 PrepareForShutdown,
// 2003 LowBattery, 2002 Voltlift and 3004 CommunicationLostOnBattery.
constexpr const char* kLineFailCancel = "1003,1016,2003,2002,3004";

// The rows of both tables, in search order. Within one class the rows that
// ask for an attribute value come before the row that takes the rest.
const FlexRow kRows[] = {
    {"GridkeeperStarted", 63, 2101, 2201, ANY, ANY, 100000, "L", nullptr, nullptr},
    {"GridkeeperStopped", 63, 2101, 2202, ANY, ANY, 100100, "L", nullptr, nullptr},
    {"LineFail", 63, 202, 311, 3, 357, 200001, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 341, 200002, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 342, 200003, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 343, 200004, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 345, 200006, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 344, 200005, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 352, 200007, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, 3, 405, 200008, "LUS", "LU", kLineFailCancel},
    {"LineFail", 63, 202, 311, ANY, ANY, 200000, "LUS", "LU", kLineFailCancel},
    {"LineGood", 63, 202, 312, ANY, ANY, 100300, "LU", nullptr, nullptr},
    {"LowBattery", 63, 201, 309, 6, ANY, 200301, "LUS", nullptr, nullptr},
    {"LowBattery", 63, 201, 309, ANY, ANY, 200300, "LUS", nullptr, nullptr},
    {"BatteryDischarged", 29, 201, 310, 6, ANY, 300301, "LU", nullptr, "1007"},
    {"BatteryDischarged", 29, 201, 310, ANY, ANY, 300300, "LU", nullptr, "1007"},
    {"ReturnFromBatteryDischarged", 29, 201, 308, 6, ANY, 100701, "LU", nullptr, nullptr},
    {"ReturnFromBatteryDischarged", 29, 201, 308, ANY, ANY, 100700, "LU", nullptr, nullptr},
    {"CommunicationEstablished", 63, 207, 302, ANY, ANY, 100200, "L", nullptr, nullptr},
    {"CommunicationLost", 29, 207, 301, ANY, ANY, 300000, "LU", nullptr, "1002"},
    {"CommunicationLostOnBattery", 29, 207, 337, ANY, ANY, 300400, "LUS", "LU", "1002,1016"},
    {"AdminShutdown", 29, 8402, 8402, ANY, ANY, 100500, "LUS", nullptr, "1006,1016"},
    {"PrepareForShutdown", 63, 8406, 8406, 8006, ANY, 101600, "LUS", nullptr, "2001"},
    {"FinalShutdown", 63, 8401, 8405, ANY, ANY, 200100, "LU", nullptr, nullptr},
    {"FinalShutdown", 63, 8401, 8405, 8006, ANY, 200101, "LU", nullptr, nullptr},
    {"CancelShutdown", 29, 8403, 8403, 8006, ANY, 100600, "LU", nullptr, nullptr},
    {"Overload", 29, 18, ANY, 330, ANY, 300100, "LUS", "LU", "1013,1016"},
    {"ReturnFromOverload", 29, 18, ANY, 332, ANY, 101300, "LU", nullptr, nullptr},
    {"Voltlift", 128, 203, 305, ANY, ANY, 200200, "L", nullptr, "1003,2000"},
    {"SelfTestPassed", 29, 41, 313, 346, 347, 100402, "L", nullptr, nullptr},
    {"SelfTestPassed", 29, 41, 313, 346, 348, 100401, "L", nullptr, nullptr},
    {"SelfTestPassed", 29, 41, 313, 346, 349, 100403, "L", nullptr, nullptr},
    {"SelfTestPassed", 29, 41, 313, ANY, ANY, 100400, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 314, 346, 347, 300203, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 314, 346, 348, 300201, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 314, 346, 349, 300205, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 314, ANY, ANY, 300200, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 315, 346, 347, 300204, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 315, 346, 348, 300202, "L", nullptr, nullptr},
    {"SelfTestFailed", 29, 41, 315, 346, 349, 300206, "L", nullptr, nullptr},
    {"RunTimeCalibrationStarted", 8, 209, 322, ANY, ANY, 101400, "L", nullptr, nullptr},
    {"RunTimeCalibrationFinished", 8, 209, 351, ANY, ANY, 101500, "L", nullptr, nullptr},
    {"RunTimeCalibrationCancelled", 8, 209, 323, 79, 20, 200403, "L", nullptr, nullptr},
    {"RunTimeCalibrationCancelled", 8, 209, 323, 79, 311, 200402, "L", nullptr, nullptr},
    {"RunTimeCalibrationCancelled", 8, 209, 323, ANY, ANY, 200401, "L", nullptr, nullptr},
    {"ReplaceBattery", 29, 206, 318, ANY, ANY, 301600, "LU", nullptr, "1009,1016"},
    {"DontReplaceBattery", 29, 206, 319, ANY, ANY, 100900, "LU", nullptr, nullptr},
    {"AmbientTemperatureOutOfRange", 64, 1001, ANY, 331, ANY, 310001, "L", nullptr, "1100,1016"},
    {"AmbientTemperatureOutOfRange", 64, 1001, ANY, 330, ANY, 310002, "L", nullptr, "1100,1016"},
    {"AmbientTemperatureInRange", 64, 1001, ANY, 332, ANY, 110000, "L", nullptr, nullptr},
    {"HumidityOutOfRange", 64, 1002, ANY, 331, ANY, 310101, "L", nullptr, "1101,1016"},
    {"HumidityOutOfRange", 64, 1002, ANY, 330, ANY, 310102, "L", nullptr, "1101,1016"},
    {"HumidityInRange", 64, 1002, ANY, 332, ANY, 110100, "L", nullptr, nullptr},
    {"ContactFault", 64, 1102, 1201, ANY, ANY, 300600, "L", nullptr, "1010,1016"},
    {"ContactNormal", 64, 1102, 1202, ANY, ANY, 101000, "L", nullptr, nullptr},
    {"CheckStackpakSignal", 32, 221, 384, ANY, ANY, 301000, "L", nullptr, nullptr},
    {"StackpakSignalOK", 32, 221, 386, ANY, ANY, 101800, "L", nullptr, "3010"},
    {"OnBypassFailure", 32, 220, 369, 108, 114, 301300, "LS", "L", "1017"},
    {"OnBypassFailure", 32, 220, 369, 108, 115, 301301, "LS", "L", "1017"},
    {"OnBypassFailure", 32, 220, 369, 108, 111, 301302, "LS", "L", "1017"},
    {"OnBypassFailure", 32, 220, 369, 108, 112, 301303, "LS", "L", "1017"},
    {"OnBypassFailure", 32, 220, 369, 108, 113, 301304, "LS", "L", "1017"},
    {"OnBypassMaintenance", 32, 220, 369, 108, 110, 201302, "L", nullptr, "1017"},
    {"OnBypassMaintenance", 32, 220, 369, 108, 109, 201301, "L", nullptr, "1017"},
    {"NotOnBypass", 32, 220, 368, ANY, ANY, 101700, "L", nullptr, nullptr},
    {"TesselFanFailure", 32, 214, 361, ANY, ANY, 301400, "LS", "L", nullptr},
    {"BypassPowerSupplyFailure", 32, 217, 367, ANY, ANY, 301500, "LS", "L", nullptr},
};

constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
// BuildFlexTable writes one slot per row without a check of its own, so this keeps it inside the
// array. A completely full table has no null slot at its end, which is why searches must also stop
// at kFlexTableSlots.
static_assert(kRowCount <= kFlexTableSlots, "the event-type table has more rows than slots");

}  // namespace

// A null default becomes an empty text, since a std::string cannot be built from a null pointer.
// The name and the cancel list stay plain pointers and must outlive the object, as string literals
// do.
FlexEvent::FlexEvent(const char* name, int model_mask, int code, int value, int attribute_code, int attribute_value,
                     long id, const char* default_actions, const char* cancel_classes)
    : name_(name),
      model_mask_(model_mask),
      code_(code),
      value_(value),
      attribute_code_(attribute_code),
      attribute_value_(attribute_value),
      id_(id),
      default_actions_(default_actions ? default_actions : ""),
      cancel_classes_(cancel_classes) {}

// Tests code, then value, then attribute, and the first failure answers 0. An event 202 with value
// 311 and attribute 3 at 345 fails the LineFail rows before 200006 and matches there; without
// attribute 3 it falls through to 200000.
int FlexEvent::Matches(const Event* event) const {
  if (!event || event->GetCode() != code_) return 0;
  if (value_ != IC_ANY) {
    const char* v = event->GetValue();
    // atoi takes the number at the start of the text and ignores the rest. A missing value never
    // matches a row that asks for one.
    if (!v || std::atoi(v) != value_) return 0;
  }
  if (attribute_code_ == IC_ANY) return 1;
  const char* a = event->GetAttribute(attribute_code_);
  // A named attribute must be present even when its value may be anything: a LowBattery event with
  // attribute 6 is 200301, one without it 200300.
  if (!a) return 0;
  if (attribute_value_ != IC_ANY && std::atoi(a) != attribute_value_) return 0;
  return 1;
}

// Reads the configuration at each call, in the section named after the type, so a changed setting
// counts from the next call. The answer belongs to actions_, which the next GetActions or
// SetActions replaces.
const char* FlexEvent::GetActions() {
  std::string value;
  // Without a configuration manager this status stands and leads to the default actions.
  int r = ST_NO_KEY;
  if (ConfigManager* config = GkConfig()) r = config->GetValue(name_, "Actions", value);
  // A key that is present but empty answers "no value": it means no action.
  if (r == ST_OK) {
    actions_.Assign(value.c_str());
  } else if (r == ST_NO_VALUE) {
    actions_.Assign("");
  } else {
    actions_.Assign(default_actions_.c_str());
  }
  return actions_.Get();
}

void FlexEvent::SetActions(const char* actions) { actions_.Assign(actions); }

int FlexEvent::HasLetter(char letter) const {
  const char* a = actions_.Get();
  return a && std::strchr(a, letter) ? 1 : 0;
}

// The slots are overwritten, not freed, so the array passed in must not own any types yet.
void BuildFlexTable(int table, FlexEvent* slots[kFlexTableSlots]) {
  // The nulls that remain after the last row are the end mark for FlexManager's searches.
  for (int i = 0; i < kFlexTableSlots; ++i) slots[i] = nullptr;
  for (int i = 0; i < kRowCount; ++i) {
    const FlexRow& r = kRows[i];
    // Table 2 differs only where a row gives actions2: LineFail defaults to LUS in table 1 and to
    // LU, without the shutdown, in table 2, while LowBattery has LUS in both.
    const char* actions = (table == 2 && r.actions2) ? r.actions2 : r.actions1;
    slots[i] = new FlexEvent(r.name, r.mask, r.code, r.value, r.attribute_code, r.attribute_value, r.id, actions,
                             r.cancel);
  }
}
