// The rig of the settings, port and log dialogs: the dialogs' own rig (the
// real front end over a stand-in application that records its Set groups)
// with a UPS of a chosen family, the server's answers for each dialog, a
// stand-in log that pages as the server does, and short names for the
// user's actions.
#ifndef GK_TESTS_CLIENT_SETTINGS_SETTINGS_SUPPORT_H
#define GK_TESTS_CLIENT_SETTINGS_SETTINGS_SUPPORT_H

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/dialogs/dialogs_support.h"

namespace settest {

using dlgtest::Group;

// Model identifiers of each family (item 4; the front end answers 107).
constexpr const char kModelSimple[] = "QD";  // 7015
constexpr const char kModelOlder[] = "GD";   // 7016
constexpr const char kModelNewer[] = "GQ";   // 7017
constexpr const char kModelBypass[] = "0Q";  // 7018

// A log the way the server pages it: Get with a start line answers up to
// five lines from there, each with its newline, or "0" past the end.
struct FakeLog {
  std::vector<std::string> lines;
  // The request for this start line fails with fail_status (its item keeps
  // the start line).
  int fail_at = -1;
  int fail_status = 46;
  // The start lines asked for, in order.
  std::vector<int> asked;

  // Lines "1002NN MM/DD/YY HH:MM:SS Event number NN" under the event log's
  // header line.
  static FakeLog EventLog(int events);
  int Answer(TransactionGroup* group, int code);
};

class SettingsTest : public dlgtest::DialogTest {
 protected:
  // The UPS the front end knows (the family), and server items.
  void Ups(const char* model, const char* eeprom_writable = "No", const char* dip4 = "No");
  void Serve(std::initializer_list<std::pair<int, const char*>> items);
  // The server's answers for each dialog: its values and their lists.
  void ServePowerFail();
  void ServeCharacteristics();
  void ServeTests(const char* schedule, const char* calibrates);
  void ServeAccessory();
  void ServePorts();
  void ServeLogSettings();

  static bool Click(int rid, int id);
  // Replaces the field's text by typing `text` (the old text is cleared
  // without the field noticing).
  static bool Retype(int rid, int id, const char* text);
  static bool Pick(int rid, int id, int row);
  static bool Enabled(int rid, int id);
  static bool Open(int rid) { return Dlg(rid) != NULL_WIN; }
  // Of `ids`, those whose windows are disabled.
  static std::set<int> Disabled(int rid, std::initializer_list<int> ids);
  static std::vector<std::string> Rows(int rid, int id) { return ListRows(Ctl(rid, id)); }
};

}  // namespace settest

#endif
