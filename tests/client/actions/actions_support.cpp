/*
 * Gives the dialog tests a server held in memory and short wrappers over the toolkit's test calls.
 * A record read looks up the requested fields by record, name and code in one table and logs them;
 * a Set group is flattened by Canon into a string that tests compare whole. The fixture builds the
 * front end over that server and seeds the class list, then SetUp checks for a display and
 * registers the dialogs. Lookups happen when the request arrives, so a test must fill the table
 * before the dialog asks, and may change it between two steps.
 */
#include "tests/client/actions/actions_support.h"

#include "client/toolkit/xvtl_test.h"
#include "comm/gcip.h"
#include "common/transact.h"
#include "tests/client/toolkit_support.h"

namespace acttest {

namespace {

// The name a record is keyed by: a user's or a service's; "" for a class.
int NameCode(int record) { return record == 6101 ? 6001 : record == 10032 ? 10030 : 0; }

// A null value becomes "", since building a std::string from a null pointer is undefined; in
// canonical text a missing value and an empty one therefore look the same.
std::string Text(const char* s) { return s ? s : ""; }

}  // namespace

std::string Canon(const TransactionGroup* group) {
  std::string out;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (!out.empty()) out += " | ";
    out += std::to_string(item->GetCode());
    // Set and Get items carry one value and no braces, as in "10003=ann,bob"; other types are
    // written with their attribute list, as in "6101{6001=bob,6002=Yes}".
    if (item->GetType() == TT_SET || item->GetType() == TT_GET) {
      out += "=" + Text(item->GetValue());
      continue;
    }
    std::string fields;
    for (Node* a = item->GetAttributeList()->Head(); a; a = a->next) {
      auto* attr = static_cast<Attribute*>(a->element);
      if (!fields.empty()) fields += ",";
      fields += std::to_string(attr->GetCode()) + "=" + Text(attr->GetValue());
    }
    out += "{" + fields + "}";
  }
  return out;
}

int RecordServer::GetGroup(TransactionGroup* group) {
  if (group->GetType() != TT_RECORD_GET) return StubApp::GetGroup(group);
  int st = 0;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    int name_code = NameCode(item->GetCode());
    std::string name = name_code ? Text(item->GetAttribute(name_code)) : "";
    for (Node* a = item->GetAttributeList()->Head(); a; a = a->next) {
      auto* attr = static_cast<Attribute*>(a->element);
      // The name attribute is the caller's key, not a question, so it is neither logged nor
      // overwritten.
      if (attr->GetCode() == name_code) continue;
      Key key{item->GetCode(), name, attr->GetCode()};
      reads.push_back(std::to_string(item->GetCode()) + "/" + name + "/" + std::to_string(attr->GetCode()));
      // One failing field makes the whole read answer 5, yet the loop goes on, so the fields after
      // it are still logged and filled.
      if (failing.count(key)) {
        st = 5;
        continue;
      }
      // A field without a table entry keeps the value it came with and is no error.
      auto it = fields.find(key);
      if (it != fields.end()) attr->SetValue(it->second.c_str());
    }
  }
  return st;
}

int RecordServer::SetGroup(TransactionGroup* group) {
  // Taken before the push, so the first group has index 0 and a fail_at of -1 matches none. The
  // failing group is kept in sent as well.
  int index = static_cast<int>(sent.size());
  sent.push_back(Canon(group));
  sent_chars.push_back(GcipProtocol::Text(group).size());
  if (index != fail_at) return 0;
  if (!fail_in_item) return fail_status;
  // The call itself still answers 0 here, so a caller learns of the refusal only from the item's
  // status.
  if (auto* first = static_cast<TransactionItem*>(group->GetItemList()->First())) first->SetStatus(fail_status);
  return 0;
}

// ---- The fixture ------------------------------------------------------------------

const char* const ActionsTest::kIni =
    "[Network]\n"
    " UseTCP = NO\n"
    "\n"
    "[UserInterface]\n"
    " SoundEffects = OFF\n"
    "\n"
    "[FlexEventNames]\n"
    " 2000 = Line Fail\n"
    " 1003 = Line Good\n"
    " 2003 = Low Battery\n"
    " 2001 = Final Shutdown\n"
    " 1006 = Cancel Shutdown\n"
    " 1005 = Administrative Shutdown\n"
    " 1016 = Prepare For Shutdown\n"
    " 2004 = Run-Time Calibration Cancelled\n"
    " 3001 = Overload\n";

// The order is the row order of the class list, which RowOf in the event actions tests repeats.
// 1002 and 3004 have no entry in kIni.
const char* const ActionsTest::kClasses = "2000,1003,2003,2001,1006,1005,1016,2004,3001,1002,3004,";

ActionsTest::ActionsTest(const char* ini) : inst(ini), config(inst.IniPath().c_str()) {
  static char name[] = "xgridkeeper";
  static char* argv[] = {name, nullptr};
  fe = new FrontEnd(&app, 1, argv);
  app.fe = fe;  // the stand-in deletes it
  app.items[10001] = {0, kClasses};
}

ActionsTest::~ActionsTest() = default;

void ActionsTest::SetUp() {
  std::string why;
  ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  ClientDialogs().Clear();
  RegisterClientDialogs(ClientDialogs());
}

void ActionsTest::Letters(int event_class, const std::string& letters, const std::string& defaults) {
  // The record is 20000 plus the class: class 2000 is asked for as 22000, its letters as 10002 and
  // its defaults as 10040.
  Answer(20000 + event_class, "", 10002, letters);
  Answer(20000 + event_class, "", 10040, defaults);
}

void ActionsTest::RunDialog(const std::function<XVTDialog*()>& make, std::vector<std::function<bool()>> steps) {
  dlgtest::RunModal(make, std::move(steps), true);
}

bool ActionsTest::Click(int rid, int id) { return xvtl_test_click(Ctl(rid, id)) != FALSE; }

bool ActionsTest::Type(int rid, int id, const char* text) { return xvtl_test_type(Ctl(rid, id), text) != FALSE; }

bool ActionsTest::Enabled(int rid, int id) { return xvtl_test_is_enabled(Ctl(rid, id)) != FALSE; }

bool ActionsTest::Checked(int rid, int id) { return xvt_ctl_is_checked(Ctl(rid, id)) != FALSE; }

bool ActionsTest::Visible(int rid, int id) { return xvtl_test_is_visible(Ctl(rid, id)) != FALSE; }

std::vector<std::string> ActionsTest::Rows(int rid, int id) { return Rig::ListRows(Ctl(rid, id)); }

int ActionsTest::Selected(int rid, int id) { return xvt_list_get_sel_index(Ctl(rid, id)); }

bool ActionsTest::SelectRow(int rid, int id, int row) {
  return xvtl_test_select_row(Ctl(rid, id), row, FALSE) != FALSE;
}

}  // namespace acttest
