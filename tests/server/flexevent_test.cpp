// Event types: every row of both tables found by an event made for it, the
// rows that take the rest of a class, events no row takes, and the actions
// read from the configuration or the defaults.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "server/flexevent.h"
#include "tests/support/tempinstall.h"

namespace {

// Checks the rows built by BuildFlexTable by feeding them hand-made events and comparing what the
// row found reports. Cases go through Make into an Event, and Table::First picks the row the way a
// first-match search does, so the order of rows is under test as well as their contents. The later
// tests look at the layout of the slots and at how a row turns configured or default letters into
// its flags. No row is handed the configuration, so the tests keep an IniConfigManager alive
// around each GetActions call.
constexpr const char* kSame = nullptr;

// The rows below fill this by position, so a field added or moved here shifts the meaning of each
// initializer. The attributes are a vector and not a map because their order and repeats matter:
// 3=359 followed by 3=343 must give 200000, not 200004.
struct Case {
  int code;
  const char* value;
  std::vector<std::pair<int, const char*>> attributes;
  long id;  // 0: no row takes it
  const char* name;
  const char* actions1;
  const char* actions2;  // kSame: as in table 1
  const char* cancel;    // nullptr: none
};

// The numbers have the form GetClass returns, the id divided by 100: 1003 goes with LineGood's
// 100300 and 1016 with PrepareForShutdown's 101600. The list is compared as text, so its order
// counts too.
const char* const kLF = "1003,1016,2003,2002,3004";

// One event per row of the tables, in table order, then the events that
// fall through to a row taking the rest of their class.
const std::vector<Case> kRowCases = {
    {2101, "2201", {}, 100000, "GridkeeperStarted", "L", kSame, nullptr},
    {2101, "2202", {}, 100100, "GridkeeperStopped", "L", kSame, nullptr},
    {202, "311", {{3, "357"}}, 200001, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "341"}}, 200002, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "342"}}, 200003, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "343"}}, 200004, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "345"}}, 200006, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "344"}}, 200005, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "352"}}, 200007, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "405"}}, 200008, "LineFail", "LUS", "LU", kLF},
    {202, "311", {}, 200000, "LineFail", "LUS", "LU", kLF},
    {202, "312", {}, 100300, "LineGood", "LU", kSame, nullptr},
    {201, "309", {{6, "12.0"}}, 200301, "LowBattery", "LUS", kSame, nullptr},
    {201, "309", {}, 200300, "LowBattery", "LUS", kSame, nullptr},
    {201, "310", {{6, "3"}}, 300301, "BatteryDischarged", "LU", kSame, "1007"},
    {201, "310", {}, 300300, "BatteryDischarged", "LU", kSame, "1007"},
    {201, "308", {{6, "80"}}, 100701, "ReturnFromBatteryDischarged", "LU", kSame, nullptr},
    {201, "308", {}, 100700, "ReturnFromBatteryDischarged", "LU", kSame, nullptr},
    {207, "302", {}, 100200, "CommunicationEstablished", "L", kSame, nullptr},
    {207, "301", {}, 300000, "CommunicationLost", "LU", kSame, "1002"},
    {207, "337", {}, 300400, "CommunicationLostOnBattery", "LUS", "LU", "1002,1016"},
    {8402, "8402", {}, 100500, "AdminShutdown", "LUS", kSame, "1006,1016"},
    {8406, "8406", {{8006, "LineFail"}}, 101600, "PrepareForShutdown", "LUS", kSame, "2001"},
    {8401, "8405", {}, 200100, "FinalShutdown", "LU", kSame, nullptr},
    // The row for a final step with its cause comes after the one for any
    // final step, so it is never reached.
    {8401, "8405", {{8006, "LineFail"}}, 200100, "FinalShutdown", "LU", kSame, nullptr},
    {8403, "8403", {{8006, "8012"}}, 100600, "CancelShutdown", "LU", kSame, nullptr},
    {18, "45", {{330, "100"}}, 300100, "Overload", "LUS", "LU", "1013,1016"},
    {18, "20", {{332, "100"}}, 101300, "ReturnFromOverload", "LU", kSame, nullptr},
    {203, "305", {}, 200200, "Voltlift", "L", kSame, "1003,2000"},
    {41, "313", {{346, "347"}}, 100402, "SelfTestPassed", "L", kSame, nullptr},
    {41, "313", {{346, "348"}}, 100401, "SelfTestPassed", "L", kSame, nullptr},
    {41, "313", {{346, "349"}}, 100403, "SelfTestPassed", "L", kSame, nullptr},
    {41, "313", {}, 100400, "SelfTestPassed", "L", kSame, nullptr},
    {41, "314", {{346, "347"}}, 300203, "SelfTestFailed", "L", kSame, nullptr},
    {41, "314", {{346, "348"}}, 300201, "SelfTestFailed", "L", kSame, nullptr},
    {41, "314", {{346, "349"}}, 300205, "SelfTestFailed", "L", kSame, nullptr},
    {41, "314", {}, 300200, "SelfTestFailed", "L", kSame, nullptr},
    {41, "315", {{346, "347"}}, 300204, "SelfTestFailed", "L", kSame, nullptr},
    {41, "315", {{346, "348"}}, 300202, "SelfTestFailed", "L", kSame, nullptr},
    {41, "315", {{346, "349"}}, 300206, "SelfTestFailed", "L", kSame, nullptr},
    {209, "322", {}, 101400, "RunTimeCalibrationStarted", "L", kSame, nullptr},
    {209, "351", {}, 101500, "RunTimeCalibrationFinished", "L", kSame, nullptr},
    {209, "323", {{79, "20"}}, 200403, "RunTimeCalibrationCancelled", "L", kSame, nullptr},
    {209, "323", {{79, "311"}}, 200402, "RunTimeCalibrationCancelled", "L", kSame, nullptr},
    {209, "323", {}, 200401, "RunTimeCalibrationCancelled", "L", kSame, nullptr},
    {206, "318", {}, 301600, "ReplaceBattery", "LU", kSame, "1009,1016"},
    {206, "319", {}, 100900, "DontReplaceBattery", "LU", kSame, nullptr},
    {1001, "40", {{331, "5"}}, 310001, "AmbientTemperatureOutOfRange", "L", kSame, "1100,1016"},
    {1001, "40", {{330, "35"}}, 310002, "AmbientTemperatureOutOfRange", "L", kSame, "1100,1016"},
    {1001, "25", {{332, "35"}}, 110000, "AmbientTemperatureInRange", "L", kSame, nullptr},
    {1002, "95", {{331, "10"}}, 310101, "HumidityOutOfRange", "L", kSame, "1101,1016"},
    {1002, "95", {{330, "90"}}, 310102, "HumidityOutOfRange", "L", kSame, "1101,1016"},
    {1002, "50", {{332, "90"}}, 110100, "HumidityInRange", "L", kSame, nullptr},
    {1102, "1201", {}, 300600, "ContactFault", "L", kSame, "1010,1016"},
    {1102, "1202", {}, 101000, "ContactNormal", "L", kSame, nullptr},
    {221, "384", {}, 301000, "CheckStackpakSignal", "L", kSame, nullptr},
    {221, "386", {}, 101800, "StackpakSignalOK", "L", kSame, "3010"},
    {220, "369", {{108, "114"}}, 301300, "OnBypassFailure", "LS", "L", "1017"},
    {220, "369", {{108, "115"}}, 301301, "OnBypassFailure", "LS", "L", "1017"},
    {220, "369", {{108, "111"}}, 301302, "OnBypassFailure", "LS", "L", "1017"},
    {220, "369", {{108, "112"}}, 301303, "OnBypassFailure", "LS", "L", "1017"},
    {220, "369", {{108, "113"}}, 301304, "OnBypassFailure", "LS", "L", "1017"},
    {220, "369", {{108, "110"}}, 201302, "OnBypassMaintenance", "L", kSame, "1017"},
    {220, "369", {{108, "109"}}, 201301, "OnBypassMaintenance", "L", kSame, "1017"},
    {220, "368", {}, 101700, "NotOnBypass", "L", kSame, nullptr},
    {214, "361", {}, 301400, "TesselFanFailure", "LS", "L", nullptr},
    {217, "367", {}, 301500, "BypassPowerSupplyFailure", "LS", "L", nullptr},
    // Fall-through: an unknown cause, and a cause attribute that is not
    // the first of its code.
    {202, "311", {{3, "359"}}, 200000, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{2311, "alpha"}}, 200000, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "359"}, {3, "343"}}, 200000, "LineFail", "LUS", "LU", kLF},
    {202, "311", {{3, "343"}, {3, "357"}}, 200004, "LineFail", "LUS", "LU", kLF},
    {41, "313", {{346, "12"}}, 100400, "SelfTestPassed", "L", kSame, nullptr},
    {209, "323", {{79, "7"}}, 200401, "RunTimeCalibrationCancelled", "L", kSame, nullptr},
    // The value is read as a number.
    {202, "311xyz", {}, 200000, "LineFail", "LUS", "LU", kLF},
};

// Events no row takes.
const std::vector<Case> kNoMatch = {
    {999, "1", {}, 0, nullptr, nullptr, nullptr, nullptr},
    {202, "300", {}, 0, nullptr, nullptr, nullptr, nullptr},
    {2101, "2203", {}, 0, nullptr, nullptr, nullptr, nullptr},
    {8406, "8406", {}, 0, nullptr, nullptr, nullptr, nullptr},  // a prepare step needs its cause
    {8403, "8403", {}, 0, nullptr, nullptr, nullptr, nullptr},
    {18, "45", {{331, "1"}}, 0, nullptr, nullptr, nullptr, nullptr},
    {41, "315", {}, 0, nullptr, nullptr, nullptr, nullptr},  // no catch-all row
    {41, "315", {{346, "12"}}, 0, nullptr, nullptr, nullptr, nullptr},
    {220, "369", {}, 0, nullptr, nullptr, nullptr, nullptr},
    {220, "369", {{108, "116"}}, 0, nullptr, nullptr, nullptr, nullptr},
    {1102, "1203", {}, 0, nullptr, nullptr, nullptr, nullptr},
};

// Owns the rows of one table for as long as it lives; pointers returned by First and Row end with
// it.
class Table {
 public:
  // slots_ has no initial values, and the destructor deletes each entry. BuildFlexTable must
  // therefore write all kFlexTableSlots entries, with null in the unused ones.
  explicit Table(int which) { BuildFlexTable(which, slots_); }
  ~Table() {
    // Deleting a null pointer does nothing, so the empty slots need no test.
    for (FlexEvent* f : slots_) delete f;
  }
  // The first row that matches wins, so a specific row has to stand before the row that takes the
  // rest of its class. A 202/311 event with 3=343 stops at 200004; without a cause it passes the
  // specific rows and ends at 200000.
  FlexEvent* First(const Event& e) const {
    for (FlexEvent* f : slots_) {
      // An empty slot ends the search, so a gap between rows would hide the rows behind it.
      if (!f) return nullptr;
      if (f->Matches(&e)) return f;
    }
    return nullptr;
  }
  // There is no range check: i must lie between 0 and kFlexTableSlots - 1. An empty slot gives
  // null.
  FlexEvent* Row(int i) const { return slots_[i]; }

 private:
  FlexEvent* slots_[kFlexTableSlots];
};

std::unique_ptr<Event> Make(const Case& c) {
  auto e = std::make_unique<Event>(c.code, c.value);
  // Added in the order of the case, since a row looks at the first attribute with its code.
  for (auto& [code, value] : c.attributes) e->AddAttribute(code, value);
  return e;
}

// Gives the text that identifies a case when a check fails: code 202, value 311 and attribute
// 3=343 become "202/311 3=343".
std::string Describe(const Case& c) {
  std::string s = std::to_string(c.code) + "/" + c.value;
  for (auto& [code, value] : c.attributes) s += " " + std::to_string(code) + "=" + value;
  return s;
}

// Runs the same events through both tables, because ids, names and cancel lists must agree and
// only the default actions may differ.
TEST(FlexEventTable, EveryRowIsFoundByItsEventInBothTables) {
  gktest::TempInstall inst;  // an ini without [<type>] Actions
  // GetActions looks its letters up here. With no Actions key present, it must return the row's
  // default, which is why both are compared with the same text below.
  IniConfigManager config(inst.IniPath().c_str());
  for (int which : {1, 2}) {
    Table table(which);
    for (const Case& c : kRowCases) {
      auto e = Make(c);
      FlexEvent* f = table.First(*e);
      // A fatal check, as the lines after it dereference f.
      ASSERT_NE(f, nullptr) << "table " << which << ": " << Describe(c);
      EXPECT_EQ(f->GetId(), c.id) << "table " << which << ": " << Describe(c);
      EXPECT_STREQ(f->GetName(), c.name) << Describe(c);
      // Table 2 uses its own letters where the case has them and otherwise those of table 1.
      // LineFail changes from "LUS" to "LU", while GridkeeperStarted stays "L" in both.
      const char* want = (which == 2 && c.actions2) ? c.actions2 : c.actions1;
      EXPECT_STREQ(f->GetDefaultActions(), want) << "table " << which << ": " << Describe(c);
      EXPECT_STREQ(f->GetActions(), want) << "table " << which << ": " << Describe(c);
      // EXPECT_STREQ takes two null pointers as equal but null and "" as different, so a row that
      // cancels nothing must return null and not an empty string.
      EXPECT_STREQ(f->GetCancelClasses(), c.cancel) << Describe(c);
      // Integer division cuts the id into its parts: 200004 gives class 2000 and severity 2.
      EXPECT_EQ(f->GetClass(), c.id / 100);
      EXPECT_EQ(f->GetSeverity(), c.id / 100000);
    }
    // These must end in null, not in the nearest row. 41/315 without a known cause is the telling
    // case, because 313 and 314 do have a row for the rest.
    for (const Case& c : kNoMatch) {
      auto e = Make(c);
      EXPECT_EQ(table.First(*e), nullptr) << "table " << which << ": " << Describe(c);
    }
  }
}

// Visits all slots instead of stopping at the first empty one as First does, so rows behind a gap
// would still be counted.
TEST(FlexEventTable, SixtySevenRowsThenEmptySlotsAndOneNamePerClass) {
  Table table(1);
  std::map<long, std::string> names;
  int rows = 0;
  for (int i = 0; i < kFlexTableSlots; ++i) {
    FlexEvent* f = table.Row(i);
    if (!f) continue;
    ++rows;
    // emplace leaves an existing entry alone, so the map keeps the name of the first row of a
    // class and later rows are compared with it. fresh is false from the second row of a class on.
    auto [it, fresh] = names.emplace(f->GetClass(), f->GetName());
    EXPECT_EQ(it->second, f->GetName()) << "class " << f->GetClass();
    // Rows of one class are next to each other.
    if (!fresh) {
      // The first row is always fresh, so i is at least 1 here. If a class came back after another
      // one had started, the previous row would carry a different class.
      EXPECT_EQ(table.Row(i - 1)->GetClass(), f->GetClass()) << i;
    }
  }
  // Together with the empty slots checked next, this count proves that rows fill slots 0 to 66
  // without a gap, which the early stop in First depends on.
  EXPECT_EQ(rows, 67);
  for (int i = 67; i < kFlexTableSlots; ++i) EXPECT_EQ(table.Row(i), nullptr);
}

// Separates three states of the key: absent gives the default of the table in use, empty gives no
// action, and anything else is taken as written, unknown letters included.
TEST(FlexEventActions, ConfiguredLettersEmptyKeyAndDefault) {
  struct ActionCase {
    const char* ini;  // the [LineFail] section, or "" for none
    int table;
    const char* actions;
    // Expected flags, 1 or 0, in the order in which they are checked below.
    int log, users, admins, command, page, mail, shutdown;
  } cases[] = {
      {"", 1, "LUS", 1, 1, 0, 0, 0, 0, 1},
      {"", 2, "LU", 1, 1, 0, 0, 0, 0, 0},
      {"[LineFail]\nActions = LUACPMS\n", 2, "LUACPMS", 1, 1, 1, 1, 1, 1, 1},
      // Present but empty: no action at all, not the default.
      {"[LineFail]\nActions =\n", 1, "", 0, 0, 0, 0, 0, 0, 0},
      // Section names ignore case; the letters do not.
      {"[linefail]\nActions = lusM\n", 1, "lusM", 0, 0, 0, 0, 0, 1, 0},
      // Another key of the section leaves the default.
      {"[LineFail]\nShutdownDelay = 10\n", 1, "LUS", 1, 1, 0, 0, 0, 0, 1},
  };
  for (const ActionCase& c : cases) {
    // The added line break makes sure the section header starts on a line of its own, whatever the
    // minimal ini ends with.
    gktest::TempInstall inst((std::string(gktest::TempInstall::kMinimalIni) + "\n" + c.ini).c_str());
    // Reads the same ini with a fresh manager each time, once as constructed and once after
    // ReleaseComponents; the letters must come out the same.
    for (bool release : {false, true}) {
      IniConfigManager config(inst.IniPath().c_str());
      if (release) config.ReleaseComponents();
      Table table(c.table);
      // Without a cause this finds row 200000. The section is named after the type, not the id, so
      // the other LineFail rows share it.
      Event e(202, "311");
      FlexEvent* f = table.First(e);
      ASSERT_NE(f, nullptr);
      // This call has to come first: it reads the letters, and the Does... flags only reflect
      // letters already read.
      EXPECT_STREQ(f->GetActions(), c.actions) << c.ini;
      EXPECT_EQ(f->DoesLog(), c.log) << c.ini;
      EXPECT_EQ(f->DoesNotifyUsers(), c.users) << c.ini;
      EXPECT_EQ(f->DoesNotifyAdmins(), c.admins) << c.ini;
      EXPECT_EQ(f->DoesCommandFile(), c.command) << c.ini;
      EXPECT_EQ(f->DoesPage(), c.page) << c.ini;
      EXPECT_EQ(f->DoesMail(), c.mail) << c.ini;
      EXPECT_EQ(f->DoesShutdown(), c.shutdown) << c.ini;
    }
  }
}

// Shows what sets the flags: GetActions, which looks at the configuration each time, or
// SetActions, which takes its letters directly.
TEST(FlexEventActions, ReadAgainOnEveryCallAndSetActionsReplaces) {
  gktest::TempInstall inst;
  IniConfigManager config(inst.IniPath().c_str());
  Table table(1);
  Event e(202, "312");
  FlexEvent* f = table.First(e);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->DoesLog(), 0);  // nothing read yet
  EXPECT_STREQ(f->GetActions(), "LU");
  // The row was built before this change, so seeing "M" next shows that the letters are not fixed
  // when the table is built.
  ASSERT_EQ(config.SetValue("LineGood", "Actions", "M"), ST_OK);
  EXPECT_STREQ(f->GetActions(), "M");
  // The ini still says "M" at this point; the flag comes from the argument alone.
  f->SetActions("S");
  EXPECT_EQ(f->DoesShutdown(), 1);
  // Null is accepted and clears the flags set before.
  f->SetActions(nullptr);
  EXPECT_EQ(f->DoesShutdown(), 0);
}

}  // namespace
