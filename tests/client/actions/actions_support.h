// The rig of the event actions, action, users and pager services dialogs:
// the real front end over a stand-in server that answers the records of
// event classes, users and paging services from a table and keeps every
// Set group it is sent as canonical text; and a run of one dialog inside
// the toolkit application, with steps from the loop's idle time (notes
// answered with OK, questions left to the steps).
#ifndef GK_TESTS_CLIENT_ACTIONS_ACTIONS_SUPPORT_H
#define GK_TESTS_CLIENT_ACTIONS_ACTIONS_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/dialogs/dialog.h"
#include "client/frontend.h"
#include "common/config.h"
#include "tests/client/dialogs/dialogs_support.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/support/tempinstall.h"

namespace acttest {

// A group as text: its items joined by " | ", a record as
// "code{field=value,...}" and a plain item as "code=value".
std::string Canon(const TransactionGroup* group);

class RecordServer : public gktest::StubApp {
 public:
  // Field reads of records; the item reads of StubApp.
  int GetGroup(TransactionGroup* group) override;
  // Keeps the group as text, and fails the one at fail_at.
  int SetGroup(TransactionGroup* group) override;

  // A field of a record: an event class (record 20000 + class, name ""), a
  // user (6101 and the user's name) or a paging service (10032 and its
  // name).
  using Key = std::tuple<int, std::string, int>;
  std::map<Key, std::string> fields;
  // Reads of these fields fail (the read answers 5).
  std::set<Key> failing;
  // Every field read, as "record/name/code".
  std::vector<std::string> reads;
  // Every Set group, as Canon, and the length of its message.
  std::vector<std::string> sent;
  std::vector<size_t> sent_chars;
  // The Set group of this index fails with fail_status: answered by the
  // send, or (fail_in_item) as its first item's status.
  int fail_at = -1;
  int fail_status = 35;
  bool fail_in_item = false;
};

class ActionsTest : public ::testing::Test {
 public:
  using Rig = dlgtest::DialogTest;  // its helpers: Dlg, Ctl, Title, Notes, ListRows
  // Classes, names and records the tests share: eleven classes, two of them
  // without a name of their own.
  static const char* const kIni;
  static const char* const kClasses;

  static WINDOW Dlg(int rid) { return Rig::Dlg(rid); }
  static WINDOW Ctl(int rid, int id) { return Rig::Ctl(rid, id); }
  static std::string Title(WINDOW win) { return Rig::Title(win); }
  static bool Click(int rid, int id);
  static bool Type(int rid, int id, const char* text);
  static bool Enabled(int rid, int id);
  static bool Checked(int rid, int id);
  static bool Visible(int rid, int id);
  // The rows of a list as shown (its selection stays).
  static std::vector<std::string> Rows(int rid, int id);
  static int Selected(int rid, int id);
  static bool SelectRow(int rid, int id, int row);
  // Message boxes posted since the start of the run, from `first` on.
  static std::vector<std::string> Notes(int first = 0) { return Rig::Notes(first); }

 protected:
  explicit ActionsTest(const char* ini = kIni);
  ~ActionsTest() override;
  void SetUp() override;

  // Runs the toolkit application; inside it `make` builds a dialog that is
  // run modally while `steps` run one after the other (a step answers true
  // when done). Expects every step to have run and every dialog to have
  // closed.
  void RunDialog(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps);
  // A field of the stand-in server's records.
  void Answer(int record, const std::string& name, int code, const std::string& value) {
    app.fields[{record, name, code}] = value;
  }
  // The letters and default letters of a class.
  void Letters(int event_class, const std::string& letters, const std::string& defaults = "L");

  gktest::TempInstall inst;
  IniConfigManager config;
  RecordServer app;
  FrontEnd* fe = nullptr;
};

}  // namespace acttest

#endif
