// The dispatcher: the table in use, the classes a UPS supports, the order in
// which responders act, the routing of item codes and per-event settings, and
// the configuration records against ini fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "common/transact.h"
#include "server/flexmgr.h"
#include "tests/support/recorder.h"
#include "tests/support/tempinstall.h"

namespace {

// The application as the dispatcher sees it: the UPS answers of the
// device-controller stub, and every other read and write recorded.
class StubApp : public UpdateObj {
 public:
  // Recorded before the lookup, so an unanswered read shows up too. 34 is returned by no other
  // fake, which lets a test see that the application's own status came back through the
  // dispatcher. value is left alone in that case.
  int Get(int code, std::string& value) override {
    calls.push_back("app Get " + std::to_string(code));
    auto it = answers.find(code);
    if (it == answers.end()) return 34;
    value = it->second;
    return ST_OK;
  }
  // Only records the write; answers does not change. The status 3 marks a result that came from
  // here.
  int Set(int code, const char* value) override {
    calls.push_back("app Set " + std::to_string(code) + " " + (value ? value : ""));
    return 3;
  }
  // The starting point of each test: a model whose second character decides its classes, the first
  // table (145 is not "Yes") and no accessory. Tests overwrite or erase entries to change the UPS
  // under a running manager.
  std::map<int, std::string> answers{{4, "xB"}, {145, "No"}, {1101, "No"}};
  std::vector<std::string> calls;
};

using Log = std::vector<std::string>;

// Stands in for each of the six responders, told apart by name. All write to one shared log, so
// the order between responders can be checked, not just who was called. The statuses differ by
// kind of call (7 for items, 8 and 9 for per-event reads and writes), so a test can tell a status
// passed on from one the dispatcher made itself.
class FakeResponder : public Responder {
 public:
  FakeResponder(UpdateObj* owner, std::string name, Log* log) : Responder(owner), name_(std::move(name)), log_(log) {}
  // Writes name, row id, actions and event code, as in "shutdown 200004 LU 202". A row with empty
  // actions leaves two spaces in a row: "shutdown 100300  202".
  int Respond(FlexEvent* type, Event* event) override {
    log_->push_back(name_ + " " + std::to_string(type->GetId()) + " " + type->GetActions() + " " +
                    std::to_string(event->GetCode()));
    return ST_OK;
  }
  int Get(int code, std::string& value) override {
    log_->push_back(name_ + " Get " + std::to_string(code));
    value = name_;
    return 7;
  }
  int Set(int code, const char*) override {
    log_->push_back(name_ + " Set " + std::to_string(code));
    return 7;
  }
  // The answer names both the responder and the code, such as "notifier:10005", so a wrong route
  // shows in the value as well as in the log.
  int GetEventItem(const char* section, int code, std::string& value) override {
    log_->push_back(name_ + " GetEventItem " + section + " " + std::to_string(code));
    value = name_ + ":" + std::to_string(code);
    return 8;
  }
  // Answers 9 and stores nothing; the record tests use this as a refusal.
  int SetEventItem(const char* section, int code, const char* value) override {
    log_->push_back(name_ + " SetEventItem " + section + " " + std::to_string(code) + " " + value);
    return 9;
  }

 private:
  std::string name_;
  // Not owned; the log has to outlive the responder.
  Log* log_;
};

// The user list, with field 6099 as the one that fails in both directions, so that tests can
// follow an error through a record.
class FakeUsers : public BaseUserManager {
 public:
  explicit FakeUsers(Log* log) : log_(log) {}
  int Get(int code, std::string& value) override {
    log_->push_back("users Get " + std::to_string(code));
    value = "ann,bob";
    return 7;
  }
  int Set(int code, const char*) override {
    log_->push_back("users Set " + std::to_string(code));
    return 7;
  }
  int GetUserField(const char* user, int code, std::string& value) override {
    log_->push_back(std::string("user Get ") + user + " " + std::to_string(code));
    // The call is already in the log, and value keeps what the caller put there.
    if (code == 6099) return ST_NO_KEY;
    value = std::string(user) + "-" + std::to_string(code);
    return ST_OK;
  }
  int SetUserField(const char* user, int code, const char* value) override {
    log_->push_back(std::string("user Set ") + user + " " + std::to_string(code) + " " + value);
    // The refused write is logged as well, so the log shows attempts and not successes.
    return code == 6099 ? ST_INVALID : ST_OK;
  }

 private:
  Log* log_;
};

// The paging services. Unlike the user list it has no failing field, so service records always see
// ST_OK from here.
class FakeServices : public BasePagerServiceManager {
 public:
  explicit FakeServices(Log* log) : log_(log) {}
  int Get(int code, std::string&) override {
    log_->push_back("services Get " + std::to_string(code));
    return 7;
  }
  int Set(int code, const char*) override {
    log_->push_back("services Set " + std::to_string(code));
    return 7;
  }
  int GetServiceField(const char* service, int code, std::string& value) override {
    log_->push_back(std::string("service Get ") + service + " " + std::to_string(code));
    value = std::string(service) + "-" + std::to_string(code);
    return ST_OK;
  }
  int SetServiceField(const char* service, int code, const char* value) override {
    log_->push_back(std::string("service Set ") + service + " " + std::to_string(code) + " " + value);
    return ST_OK;
  }

 private:
  Log* log_;
};

// Fills each part with a factory that makes a fake on the manager passed to it. The order of
// assignment here is not the order of acting: the logger is set first, yet the shutdown responder
// is expected to act first.
FlexParts AllFakes(Log* log) {
  FlexParts p;
  auto make = [log](const char* name) {
    // log and name are captured by value, since the factory is called after make has returned. The
    // names are string literals and stay valid.
    return [log, name](FlexManager* fm) -> Responder* { return new FakeResponder(fm, name, log); };
  };
  p.event_logger = make("logger");
  p.notifier = make("notifier");
  p.script_runner = make("script");
  p.shutdowner = make("shutdown");
  p.pager = make("pager");
  p.mailer = make("mailer");
  p.users = [log](FlexManager*) { return new FakeUsers(log); };
  p.services = [log](FlexManager*) { return new FakeServices(log); };
  return p;
}

// Holds a complete setup except for the manager, which each test makes itself once it has chosen
// its parts.
class FlexManagerTest : public ::testing::Test {
 protected:
  explicit FlexManagerTest(const char* ini = gktest::TempInstall::kMinimalIni) : inst_(ini) {}
  // The manager gets the application as its owner first; Init then brings in the parts.
  void Make(const FlexParts& parts) {
    fm_ = std::make_unique<FlexManager>(&app_);
    fm_->Init(parts);
  }
  void MakeFakes() { Make(AllFakes(&log_)); }

  gktest::TempInstall inst_;
  IniConfigManager config_{inst_.IniPath().c_str()};
  StubApp app_;
  Log log_;
  // Declared last and so destroyed first, while the log, the application and the configuration its
  // parts point to still exist.
  std::unique_ptr<FlexManager> fm_;
};

// Supported classes ----------------------------------------------------------------

// The classes of the tables in order, with their masks.
const std::vector<std::pair<long, int>> kClassMasks = {
    {1000, 63}, {1001, 63}, {2000, 63}, {1003, 63}, {2003, 63}, {3003, 29}, {1007, 29}, {1002, 63}, {3000, 29},
    {3004, 29}, {1005, 29}, {1016, 63}, {2001, 63}, {1006, 29}, {3001, 29}, {1013, 29}, {2002, 128}, {1004, 29},
    {3002, 29}, {1014, 8},  {1015, 8},  {2004, 8},  {3016, 29}, {1009, 29}, {3100, 64}, {1100, 64}, {3101, 64},
    {1101, 64}, {3006, 64}, {1010, 64}, {3010, 32}, {1018, 32}, {3013, 32}, {2013, 32}, {1017, 32}, {3014, 32},
    {3015, 32},
};

// Builds the expected answer, each class followed by a comma, the last one included. A class is in
// if its mask shares at least one bit with bits: for 132 (128 + 4), class 1003 with mask 63 shares
// the 4 and is in, 2002 is in through the 128, and 1014 with mask 8 is out.
std::string ClassesFor(int bits) {
  std::string s;
  for (auto [cls, mask] : kClassMasks) {
    if (bits == -1 || (mask & bits)) s += std::to_string(cls) + ",";
  }
  return s;
}

// The first character settles the set for Q, 0 and 5; for x the second one does. The accessory
// adds bit 64 in any spelling of yes.
TEST_F(FlexManagerTest, SupportedClassesFollowTheModelIdentifierAndTheAccessory) {
  MakeFakes();
  struct {
    const char* model;
    const char* accessory;
    int bits;  // -1: every class
  } cases[] = {
      {"Q", "No", 2},  // only the mask-63 classes
      {"Q", "YES", 2 | 64},
      {"0ZX", "No", 61},
      {"5A", "No", 61},  // the first character decides before the second
      {"5A", "yes", 61 | 64},
      {"xB", "No", 132},
      {"xP", "No", 132},
      {"xQ", "No", 136},
      {"xZ", "Yes", 136 | 64},
      {"x9", "No", -1},  // a digit: everything
      {"x@", "No", -1},
      {"x", "No", -1},   // the end of a one-character identifier
      {"", "No", -1},
      {"x\xE9", "No", -1},  // a negative character counts as below '@'
  };
  // One manager serves all cases, so the list has to be worked out anew from the current answers
  // on each read.
  for (auto& c : cases) {
    app_.answers[4] = c.model;
    app_.answers[1101] = c.accessory;
    std::string v;
    EXPECT_EQ(fm_->Get(IC_SUPPORTED_CLASSES, v), ST_OK);
    EXPECT_EQ(v, ClassesFor(c.bits)) << c.model << " " << c.accessory;
  }
  // A list written out by hand, so that the helper is not checked only against itself.
  EXPECT_EQ(ClassesFor(2), "1000,1001,2000,1003,2003,1002,1016,2001,");
  // Without an answer for the model: no class is ruled out.
  app_.answers.erase(4);
  std::string v;
  fm_->Get(IC_SUPPORTED_CLASSES, v);
  EXPECT_EQ(v, ClassesFor(-1));
}

// Unlike the accessory answer, this one is compared with its case: "yes" and "YES" keep the first
// table.
TEST_F(FlexManagerTest, TheSecondTableOnlyForAnExactYes) {
  MakeFakes();
  Event e(202, "311");
  // Each entry holds the UPS answer, the default actions then expected for LineFail, and whether a
  // line failure shuts down. "LUS" has the S and gives "Yes"; "LU" does not.
  for (auto [answer, actions, shuts] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"No", "LUS", "Yes"}, {"Yes", "LU", "No"}, {"yes", "LUS", "Yes"}, {"YES", "LUS", "Yes"}}) {
    app_.answers[145] = answer;
    // Asked again after each change of the answer: the table is chosen per call, not once in Init.
    FlexEvent* row = fm_->FindMatch(&e);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->GetDefaultActions(), actions) << answer;
    std::string v;
    EXPECT_EQ(fm_->Get(IC_LINE_FAIL_SHUTS_DOWN, v), ST_OK);
    EXPECT_EQ(v, shuts) << answer;
  }
}

class LineFailConfigured : public FlexManagerTest {
 protected:
  // This ini replaces the minimal one and covers both kinds of key: letters that differ from the
  // first table's default, and a key that is present but empty.
  LineFailConfigured() : FlexManagerTest("[LineFail]\nActions = LU\n[LineGood]\nActions =\n") {}
};

TEST_F(LineFailConfigured, TheConfiguredActionsDecideWhetherALineFailureShutsDown) {
  MakeFakes();
  std::string v;
  EXPECT_EQ(fm_->Get(IC_LINE_FAIL_SHUTS_DOWN, v), ST_OK);
  EXPECT_EQ(v, "No");
  config_.SetValue("LineFail", "Actions", "LS");
  // The second table's default for LineFail is "LU", which would give "No", so a "Yes" can only
  // come from the configured "LS".
  app_.answers[145] = "Yes";
  fm_->Get(IC_LINE_FAIL_SHUTS_DOWN, v);
  EXPECT_EQ(v, "Yes");  // read again; the table does not matter then
  config_.SetValue("LineFail", "Actions", "");
  fm_->Get(IC_LINE_FAIL_SHUTS_DOWN, v);
  EXPECT_EQ(v, "No");
}

// Dispatch ----------------------------------------------------------------------------

TEST_F(LineFailConfigured, RespondersActInTheFixedOrderWithTheRowsActions) {
  MakeFakes();
  gktest::Recorder observer;
  // The codes under which the observer hears events. 202 is not among them, so the line events
  // below reach the responders alone.
  for (int code : {5007, 8401, 8402, 8403}) fm_->Register(code, &observer);
  // Writes to the same log as the responders, which makes the order between the two visible.
  observer.on_update = [&](Event* e) { log_.push_back("observer " + std::to_string(e->GetCode())); };

  Event fail(202, "311");
  // The cause selects row 200004, while the letters "LU" come from the ini section that all
  // LineFail rows share.
  fail.AddAttribute(3, "343");
  EXPECT_EQ(fm_->Update(&fail), ST_OK);
  // All six are asked although the row has just L and U; deciding whether the letters concern it
  // is left to each responder.
  EXPECT_EQ(log_, (Log{"shutdown 200004 LU 202", "logger 200004 LU 202", "notifier 200004 LU 202",
                       "script 200004 LU 202", "pager 200004 LU 202", "mailer 200004 LU 202"}));
  log_.clear();

  Event good(202, "312");  // configured with no actions: the responders are still asked
  fm_->Update(&good);
  EXPECT_EQ(log_.size(), 6u);
  EXPECT_EQ(log_[0], "shutdown 100300  202");
  log_.clear();

  Event lines(5007, "a\nb\n");  // the last lines: to the observers only
  fm_->Update(&lines);
  EXPECT_EQ(log_, Log{"observer 5007"});
  log_.clear();

  Event final_step(8401, "8405");  // the observers first, then the responders
  fm_->Update(&final_step);
  // One observer and six responders. The check is fatal because the entries are indexed next.
  ASSERT_EQ(log_.size(), 7u);
  EXPECT_EQ(log_[0], "observer 8401");
  EXPECT_EQ(log_[1], "shutdown 200100 LU 8401");
  log_.clear();

  Event cancel(8403, "8403");  // no row without its cause: observers only
  fm_->Update(&cancel);
  EXPECT_EQ(log_, Log{"observer 8403"});
  log_.clear();

  Event unknown(4242, "1");
  // Neither a row nor an observer takes this code, so the event passes without a trace.
  fm_->Update(&unknown);
  EXPECT_TRUE(log_.empty());
}

// Only the logger is given; each other factory is left empty, and the manager has to work without
// those parts.
TEST_F(FlexManagerTest, AbsentPartsAreSkipped) {
  FlexParts parts;
  parts.event_logger = [this](FlexManager* fm) -> Responder* { return new FakeResponder(fm, "logger", &log_); };
  Make(parts);
  Event fail(202, "311");
  fm_->Update(&fail);
  // Row 200000 because there is no cause, and "LUS" because this ini sets no actions and the first
  // table is in use.
  EXPECT_EQ(log_, Log{"logger 200000 LUS 202"});
  std::string v = "kept";
  EXPECT_EQ(fm_->Get(3001, v), ST_NO_NODE);  // nobody to answer it
  EXPECT_EQ(fm_->Set(8401, "8402"), ST_NO_NODE) << "no shutdown is carried out without its responder";
  EXPECT_EQ(fm_->Get(IC_SECONDS_TO_SHUTDOWN, v), ST_OK);
  EXPECT_EQ(fm_->GetEventItem("LineFail", 10014, v), ST_OK);
  // v has been through three reads by now, two of which answered ST_OK. None may have changed it.
  EXPECT_EQ(v, "kept");
}

// Item routing ----------------------------------------------------------------------------

TEST_F(FlexManagerTest, GetAndSetAreRoutedByThousands) {
  MakeFakes();
  struct {
    int code;
    const char* get_by;  // who is asked; "" nobody
    // Not always what the target returned: the notifier answers 7 for 3001, yet the expected
    // status is 0, while the 7 for 9016 is passed on. Writes differ again, with 7 for 3001 but 0
    // for 6002.
    int get_status;
    const char* set_by;
    int set_status;
  } cases[] = {
      {1, "app Get 1", 34, "app Set 1 x", 3},
      {1500, "app Get 1500", 34, "app Set 1500 x", 3},
      {2001, "app Get 2001", 34, "app Set 2001 x", 3},
      {4003, "app Get 4003", 34, "app Set 4003 x", 3},
      {3001, "notifier Get 3001", 0, "notifier Set 3001", 7},
      {5004, "logger Get 5004", 0, "logger Set 5004", 7},
      {6002, "users Get 6002", 0, "users Set 6002", 0},
      {6010, "services Get 6010", 0, "services Set 6010", 0},
      {8008, "shutdown Get 8008", 0, "shutdown Set 8008", 7},
      {9016, "pager Get 9016", 7, "pager Set 9016", 7},
      {7006, "", 0, "", 0},
      {10003, "users Get 10003", 7, "users Set 10003", 0},
      {10004, "users Get 10004", 7, "", 5},   // read only: nothing takes a write
      {10038, "shutdown Get 10038", 7, "", 5},
      {10099, "", 5, "", 5},                   // inside the routed range, answered by nobody
      {20042, "", 5, "", 5},
      {3999, "notifier Get 3999", 0, "notifier Set 3999", 7},
      {8999, "shutdown Get 8999", 0, "shutdown Set 8999", 7},  // the responder says what it answers
      {11000, "", 0, "", 0},
      {-3, "", 0, "", 0},
  };
  for (auto& c : cases) {
    log_.clear();
    // Both lists are emptied before each call; otherwise an earlier call would count against this
    // code.
    app_.calls.clear();
    std::string v;
    EXPECT_EQ(fm_->Get(c.code, v), c.get_status) << c.code;
    Log seen = log_;
    // Joins the two records, so one comparison shows that exactly one target was asked and no
    // other.
    seen.insert(seen.end(), app_.calls.begin(), app_.calls.end());
    // The table choice asks for 145 on the way; only the routed call counts.
    seen.erase(std::remove(seen.begin(), seen.end(), "app Get 145"), seen.end());
    // An empty name in the table stands for an empty list, meaning nobody may be asked.
    EXPECT_EQ(seen, *c.get_by ? Log{c.get_by} : Log{}) << "Get " << c.code;
    log_.clear();
    app_.calls.clear();
    EXPECT_EQ(fm_->Set(c.code, "x"), c.set_status) << c.code;
    // Nothing is filtered out here: a write is expected not to ask for 145 at all.
    seen = log_;
    seen.insert(seen.end(), app_.calls.begin(), app_.calls.end());
    EXPECT_EQ(seen, *c.set_by ? Log{c.set_by} : Log{}) << "Set " << c.code;
  }
}

// Reader and writer are listed apart because they can differ: 10010 is read from the notifier, but
// a write to it reaches nobody.
TEST_F(FlexManagerTest, PerEventSettingsGoToTheirOwners) {
  MakeFakes();
  struct {
    int code;
    const char* reader;  // "" nobody
    const char* writer;
  } cases[] = {
      {3005, "notifier", "notifier"}, {5002, "logger", "logger"},   {8004, "shutdown", "shutdown"},
      {9001, "script", "script"},     {10005, "notifier", "notifier"}, {10010, "notifier", ""},
      {10016, "notifier", "notifier"}, {10017, "shutdown", "shutdown"}, {10018, "script", "script"},
      {10019, "script", "script"},    {10021, "pager", "pager"},     {10023, "pager", "pager"},
      {10025, "mailer", "mailer"},    {10027, "mailer", "mailer"},   {10028, "", ""},
      {4001, "", ""},                 {10001, "", ""},
  };
  for (auto& c : cases) {
    log_.clear();
    // A known text, so that a value left alone can be told from one that was emptied.
    std::string v = "kept";
    int st = fm_->GetEventItem("LineFail", c.code, v);
    if (*c.reader) {
      EXPECT_EQ(log_, Log{std::string(c.reader) + " GetEventItem LineFail " + std::to_string(c.code)});
      EXPECT_EQ(st, 8);
      EXPECT_EQ(v, std::string(c.reader) + ":" + std::to_string(c.code));
    } else {
      EXPECT_TRUE(log_.empty()) << c.code;
      EXPECT_EQ(v, "kept") << c.code;
      // A code without an owner counts as success, so a caller cannot learn from the status that
      // nothing was read.
      EXPECT_EQ(st, ST_OK);
    }
    log_.clear();
    // Goes to the writer column with the section name and value unchanged, and the responder's 9
    // comes back as it is.
    st = fm_->SetEventItem("LineFail", c.code, "v");
    if (*c.writer) {
      EXPECT_EQ(log_, Log{std::string(c.writer) + " SetEventItem LineFail " + std::to_string(c.code) + " v"});
      EXPECT_EQ(st, 9);
    } else {
      EXPECT_TRUE(log_.empty()) << c.code;
      EXPECT_EQ(st, ST_OK);
    }
  }
  // The user lists are read from the user list and never written here.
  log_.clear();
  std::string v;
  // The user list's own status 7 is handed on here, whereas the write below answers ST_OK without
  // asking anyone.
  EXPECT_EQ(fm_->GetEventItem("LineFail", 10020, v), 7);
  EXPECT_EQ(fm_->SetEventItem("LineFail", 10020, "x"), ST_OK);
  EXPECT_EQ(log_, Log{"users Get 10020"});
}

// Configuration records ------------------------------------------------------------------

TransactionItem* Record(TransactionGroup& g, int key, std::vector<std::pair<int, const char*>> attrs) {
  // Builds one record and adds it to the group; the pointer is returned so that a test can pass
  // the item on and read its attributes back. An attribute with a null value is a setting to be
  // filled in. The attributes keep the order given, which the write tests depend on.
  auto* item = new TransactionItem(g.GetType(), key, nullptr);
  for (auto& [code, value] : attrs) item->AddAttribute(code, value);
  g.AddItem(item);
  return item;
}

// Turns a missing value into "(null)", because a std::string must not be made from a null pointer.
// It also keeps unset apart from empty.
std::string Attr(TransactionItem* item, int code) {
  const char* v = item->GetAttribute(code);
  return v ? v : "(null)";
}

TEST_F(LineFailConfigured, ClassRecordsReadAndWriteTheClassesSection) {
  MakeFakes();
  TransactionGroup read(TT_RECORD_GET);
  // The key is 20000 plus the class, so 22000 is class 2000, LineFail. 10002 gives the configured
  // letters and 10040 the default ones; 10017 is fetched from the shutdown responder.
  TransactionItem* r = Record(read, 22000, {{10002, nullptr}, {10040, nullptr}, {10017, nullptr}, {10099, "as sent"}});
  EXPECT_EQ(fm_->GetEventConfig(r), ST_OK);
  EXPECT_EQ(Attr(r, 10002), "LU");
  EXPECT_EQ(Attr(r, 10040), "LUS");
  EXPECT_EQ(Attr(r, 10017), "shutdown:10017");
  EXPECT_EQ(Attr(r, 10099), "as sent");  // nobody answers it

  // Writing the default removes the key: the class follows its default again.
  TransactionGroup write(TT_RECORD_SET);
  // "LUS" is the first table's default for this class, so it is removed and not stored.
  TransactionItem* w = Record(write, 22000, {{10017, "60"}, {10002, "LUS"}});
  // The fake shutdown responder refuses (9): the record answers that first
  // refusal, and the setting after it is still written.
  EXPECT_EQ(fm_->SetEventConfig(w), 9);
  std::string v;
  // Any status but ST_OK will do: the point is that the key is gone.
  EXPECT_NE(config_.GetValue("LineFail", "Actions", v), ST_OK);
  EXPECT_EQ(log_.back(), "shutdown SetEventItem LineFail 10017 60");
  EXPECT_STREQ(fm_->FindEventByClass(2000)->GetActions(), "LUS");

  // The same two settings the other way round, now with letters that differ from the default and
  // so are stored.
  TransactionItem* w2 = Record(write, 22000, {{10002, "LU"}, {10017, "60"}});
  EXPECT_EQ(fm_->SetEventConfig(w2), 9);  // a refusal after a setting that was taken
  EXPECT_EQ(config_.GetValue("LineFail", "Actions", v), ST_OK);
  EXPECT_EQ(v, "LU");

  // With the second table in use the default is LU: writing it deletes.
  app_.answers[145] = "Yes";
  // The same "LU" that was stored a moment ago now equals the default, because the default is
  // taken from the table in use at the time of the write.
  TransactionItem* w3 = Record(write, 22000, {{10002, "LU"}});
  EXPECT_EQ(fm_->SetEventConfig(w3), ST_OK);
  EXPECT_NE(config_.GetValue("LineFail", "Actions", v), ST_OK);

  // A line break cannot reach the ini file.
  TransactionItem* w4 = Record(write, 22000, {{10002, "L\nS"}});
  EXPECT_EQ(fm_->SetEventConfig(w4), ST_INVALID);

  // A class without a row: nothing read or written.
  log_.clear();
  // 29999 means class 9999, which has no row. Even 10017, which has a responder, is dropped, yet
  // the record answers ST_OK.
  TransactionItem* none = Record(write, 29999, {{10002, "S"}, {10017, "1"}});
  EXPECT_EQ(fm_->SetEventConfig(none), ST_OK);
  TransactionItem* none_r = Record(read, 20000 + 4242, {{10017, nullptr}});
  EXPECT_EQ(fm_->GetEventConfig(none_r), ST_OK);
  // Still null: without a row the attribute is not touched at all.
  EXPECT_EQ(Attr(none_r, 10017), "(null)");
  EXPECT_TRUE(log_.empty());
}

TEST_F(FlexManagerTest, UserRecordsWithRename) {
  MakeFakes();
  TransactionGroup read(TT_RECORD_GET);
  // 6001 says which user is meant, and the other attributes are that user's fields.
  TransactionItem* r = Record(read, 6101, {{6001, "ann"}, {6002, nullptr}, {6099, "kept"}});
  EXPECT_EQ(fm_->GetEventConfig(r), ST_NO_KEY);  // the last field's status
  EXPECT_EQ(Attr(r, 6002), "ann-6002");
  // A field that cannot be read keeps the value it was sent with.
  EXPECT_EQ(Attr(r, 6099), "kept");
  // Without 6001 there is no user to ask, so nothing is called and the record still succeeds.
  TransactionItem* nameless = Record(read, 6101, {{6002, nullptr}});
  log_.clear();
  EXPECT_EQ(fm_->GetEventConfig(nameless), ST_OK);
  EXPECT_TRUE(log_.empty());

  TransactionGroup write(TT_RECORD_SET);
  // 6011 carries the old name and 6001 the new one. The rename has to be written first, though
  // both names stand behind 6002 here: the remaining fields are addressed to "anna", who does not
  // exist until then.
  TransactionItem* w = Record(write, 6101, {{6002, "ann@example.org"}, {6001, "anna"}, {6011, "ann"}, {6003, "5551"}});
  log_.clear();
  EXPECT_EQ(fm_->SetEventConfig(w), ST_OK);
  EXPECT_EQ(log_, (Log{"user Set ann 6103 anna", "user Set anna 6002 ann@example.org", "user Set anna 6003 5551"}));
  // No old name this time, so there is no rename, and the refusal of 6099 becomes the answer of
  // the record.
  TransactionItem* bad = Record(write, 6101, {{6001, "anna"}, {6099, "x"}});
  EXPECT_EQ(fm_->SetEventConfig(bad), ST_INVALID);

  // A name longer than 128 characters is cut there.
  std::string longname(200, 'n');
  TransactionItem* lr = Record(read, 6101, {{6001, longname.c_str()}, {6002, nullptr}});
  fm_->GetEventConfig(lr);
  // The fake builds its answer from the name it receives, so the 128 characters show what reached
  // the user list.
  EXPECT_EQ(Attr(lr, 6002), std::string(128, 'n') + "-6002");
}

// Follows the pattern of the user records with codes of its own: 10030 is the name, 10031 the old
// name, and the rename goes out as 10104.
TEST_F(FlexManagerTest, ServiceRecordsWithRename) {
  MakeFakes();
  TransactionGroup read(TT_RECORD_GET);
  TransactionItem* r = Record(read, 10032, {{10030, "Beeper"}, {10033, nullptr}});
  EXPECT_EQ(fm_->GetEventConfig(r), ST_OK);
  EXPECT_EQ(Attr(r, 10033), "Beeper-10033");

  TransactionGroup write(TT_RECORD_SET);
  TransactionItem* w = Record(write, 10032, {{10031, "Beeper"}, {10030, "Buzz"}, {10034, "5"}});
  log_.clear();
  EXPECT_EQ(fm_->SetEventConfig(w), ST_OK);
  // The old name is used for the rename only; the field after it already goes to "Buzz".
  EXPECT_EQ(log_, (Log{"service Set Beeper 10104 Buzz", "service Set Buzz 10034 5"}));
}

TEST_F(FlexManagerTest, FindersUseTheCurrentTable) {
  MakeFakes();
  // Case is ignored, and the first row of that name in table order is returned: 200001, not the
  // general row 200000.
  EXPECT_EQ(fm_->FindEventIdByName("linefail"), 200001);
  EXPECT_EQ(fm_->FindEventIdByName("NoSuchType"), 0);
  // A null name gives 0, the same answer as an unknown one.
  EXPECT_EQ(fm_->FindEventIdByName(nullptr), 0);
  ASSERT_NE(fm_->FindEventByClass(1004), nullptr);
  // The first row of the class in table order, which need not have the lowest id: 100402 stands
  // before 100401 and 100400.
  EXPECT_EQ(fm_->FindEventByClass(1004)->GetId(), 100402);
  EXPECT_EQ(fm_->FindEventByClass(4242), nullptr);
  app_.answers[145] = "Yes";
  // The same manager now answers from the second table, so a row found earlier should not be taken
  // for the current one after the UPS answer changes.
  EXPECT_STREQ(fm_->FindEventByClass(2000)->GetDefaultActions(), "LU");
  ASSERT_NE(fm_->GetEventLogger(), nullptr);
  // Shows that the factory was called with this very manager as its argument.
  EXPECT_EQ(fm_->GetEventLogger()->Manager(), fm_.get());
}

}  // namespace
