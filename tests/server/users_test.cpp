// Users and paging services against real ini files: renames and removals
// that follow through every event type's lists by whole names, the refusal
// of names and values that would corrupt the configuration or a script,
// and the pager's view of a user.
#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "common/transact.h"
#include "server/flexmgr.h"
#include "server/users.h"
#include "tests/support/tempinstall.h"

namespace {

// The names and spellings are picked for the tests: "joanna" contains "ann", so a list edit by
// substring would show. Some lists end in a comma, one has a space after its comma, and the flags
// are written Yes, yes and YES.
const char kUsersIni[] =
    "[Network]\n UseTCP = NO\n"
    "[EventUsers]\n Users = joanna,ann,bob,carl\n"
    "[Pager]\n Services = farbeep,metro\n"
    "[Messaging]\n NotifyUsers = ann,joanna\n AdminNotifyUsers = bob\n"
    "[EMail]\n Users = bob,carl,\n"
    "[joanna]\n NotificationEnabled = Yes\n PagerService = metro\n"
    "[ann]\n NotificationEnabled = yes\n NotificationAddress = ann\n PagerService = farbeep\n"
    "[bob]\n PagerService = farbeep\n EMailAddress = bob@example.com\n"
    "[carl]\n PagingEnabled = YES\n"
    "[farbeep]\n AnswerDelay = 7\n ExitCode = #9\n"
    "[metro]\n AnswerDelay = 3\n"
    "[LineFail]\n NotifyUserList = joanna,ann\n PageUsers = ann,bob\n"
    "[LowBattery]\n AdminNotifyUserList = ann\n EMailUsers = bob,carl,\n"
    "[CommunicationLost]\n PageUsers = bob,ann,\n"
    "[HumidityOutOfRange]\n EMailUsers = ann, bob\n";

// Google Test builds a new fixture object for each test, so each starts from a fresh copy of
// kUsersIni and no rename or removal carries over.
class UsersTest : public ::testing::Test {
 protected:
  // Any status but ST_OK reads as "(missing)". This lets the tests tell a key that is gone from a
  // key that is still there with an empty value, which comes back as "".
  std::string Key(const char* section, const char* key) {
    std::string v;
    if (ReadSectionKey(section, key, v) != ST_OK) return "(missing)";
    return v;
  }
  // Reads a configuration item by its numeric code. The status is dropped, so unlike Key this
  // cannot tell an absent item from an empty one.
  std::string Item(int code) {
    std::string v;
    ConfigGet(Cfg(code), v);
    return v;
  }

  // Members are built in the order declared and destroyed in reverse. The ini file has to come
  // first because config takes its path, and the two managers come after config.
  gktest::TempInstall inst{kUsersIni};
  IniConfigManager config{inst.IniPath().c_str()};
  // No dispatcher is passed here, as these tests call the managers directly. The dispatcher test
  // further down builds its own pair.
  UserManager users{nullptr};
  PagerServiceManager services{nullptr};
};

// Replacing the text "ann" by "anna" without regard to commas would turn "joanna" into "joannaa",
// which the checks on the lists below would catch.
TEST_F(UsersTest, RenamingAnnReachesEveryListButNeverJoanna) {
  // As the dispatcher does for a user record with 6011 = ann, 6001 = anna.
  ASSERT_EQ(users.SetUserField("ann", usr::kRenameUser, "anna"), ST_OK);
  // The section moves with its values untouched: the address happens to equal the old name, but it
  // is not a reference to the user and so is not renamed.
  EXPECT_EQ(Key("anna", "NotificationAddress"), "ann");
  EXPECT_EQ(Key("ann", "NotificationEnabled"), "(missing)");
  EXPECT_EQ(Key("joanna", "NotificationEnabled"), "Yes");
  // Item 190 is the user list. The new name takes the old one's place, so the order of the list is
  // kept.
  EXPECT_EQ(Item(190), "joanna,anna,bob,carl");
  EXPECT_EQ(Key("LineFail", "NotifyUserList"), "joanna,anna");
  EXPECT_EQ(Key("LineFail", "PageUsers"), "anna,bob");
  EXPECT_EQ(Key("LowBattery", "AdminNotifyUserList"), "anna");
  // Also the classes a particular UPS may not support, and the defaults.
  EXPECT_EQ(Key("CommunicationLost", "PageUsers"), "bob,anna,");
  // The fixture has "ann, bob" here, so rewriting the list drops the space after the comma, while
  // the closing comma of "bob,ann," above survives a rename.
  EXPECT_EQ(Key("HumidityOutOfRange", "EMailUsers"), "anna,bob");
  EXPECT_EQ(Item(182), "anna,joanna");
  // Lists without ann are left exactly as they were.
  EXPECT_EQ(Key("LowBattery", "EMailUsers"), "bob,carl,");
  // No event type gained a list it did not have.
  EXPECT_EQ(Key("LowBattery", "NotifyUserList"), "(missing)");
}

// There is no separate delete call. Users are removed by writing a shorter user list, and whoever
// was in the old list but not in the new one loses the section and the list entries.
TEST_F(UsersTest, DroppedUsersLoseSectionAndPlaceInEveryList) {
  struct Case {
    const char* section;
    const char* key;
    const char* after;
  };
  // Against the fixture's "joanna,ann,bob,carl" this drops ann and bob together.
  ASSERT_EQ(users.Set(usr::kUserList, "joanna,carl"), ST_OK);
  EXPECT_EQ(Item(190), "joanna,carl");
  EXPECT_EQ(Key("ann", "NotificationEnabled"), "(missing)");
  EXPECT_EQ(Key("bob", "EMailAddress"), "(missing)");
  EXPECT_EQ(Key("joanna", "NotificationEnabled"), "Yes");
  // A list that loses its last name stays as a key with an empty value: PageUsers goes from
  // "ann,bob" to "", where Key would answer "(missing)" had the key been deleted.
  const Case cases[] = {
      {"LineFail", "NotifyUserList", "joanna"},  // "joanna,ann": joanna stays whole
      {"LineFail", "PageUsers", ""},              // "ann,bob"
      {"LowBattery", "AdminNotifyUserList", ""},
      {"LowBattery", "EMailUsers", "carl"},       // "bob,carl,": no comma left at the end
      {"CommunicationLost", "PageUsers", ""},
      {"HumidityOutOfRange", "EMailUsers", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.section, c.key), c.after) << c.section << " " << c.key;
  // The default lists.
  EXPECT_EQ(Item(182), "joanna");
  EXPECT_EQ(Item(183), "");
  // "bob,carl," becomes "carl" here too, so a removal drops the closing comma that a rename leaves
  // in place.
  EXPECT_EQ(Item(186), "carl");
}

TEST_F(UsersTest, AUserWhoseNameStartsAnotherStays) {
  ASSERT_EQ(users.Set(usr::kUserList, "joanna,ann,bob,carl,annabel"), ST_OK);
  // The section is added to the file behind the configuration manager's back. The check for
  // annabel's "Yes" below holds only if the manager picks up this edit and does not write an older
  // copy over it.
  gktest::WriteFile(inst.IniPath(), inst.ReadIni() + "[annabel]\n NotificationEnabled = Yes\n");
  // Dropping ann keeps annabel and joanna.
  ASSERT_EQ(users.Set(usr::kUserList, "joanna,bob,carl,annabel"), ST_OK);
  EXPECT_EQ(Key("annabel", "NotificationEnabled"), "Yes");
  EXPECT_EQ(Key("joanna", "NotificationEnabled"), "Yes");
  EXPECT_EQ(Key("LineFail", "NotifyUserList"), "joanna");
}

// These lists are computed from each user's flag, in user list order, with a comma after every
// name. The flag's letter case does not matter: joanna has "Yes", ann "yes" and carl "YES". A user
// without the key, such as bob for notification, counts as off.
TEST_F(UsersTest, UsersWithAFlagEndWithAComma) {
  std::string v;
  users.Get(usr::kNotifiedUsers, v);
  EXPECT_EQ(v, "joanna,ann,");
  users.Get(usr::kPagedUsers, v);
  EXPECT_EQ(v, "carl,");
  // No user has EMailEnabled, so the answer is empty. As v still holds "carl," from the call
  // before, this also shows that Get overwrites the old text.
  users.Get(usr::kMailedUsers, v);
  EXPECT_EQ(v, "");
  // The stored user list comes back as written, without the closing comma of the computed ones.
  users.Get(usr::kUserList, v);
  EXPECT_EQ(v, "joanna,ann,bob,carl");
}

TEST_F(UsersTest, FieldsAnswerTheirDefaults) {
  std::string v;
  struct Case {
    const char* user;
    int code;
    const char* value;
  };
  // A missing flag answers "No" and a missing text answers "". A value that is present is returned
  // in its own spelling, so ann's "yes" is not turned into "Yes".
  const Case cases[] = {
      {"ann", usr::kNotificationEnabled, "yes"}, {"ann", usr::kNotificationAddress, "ann"},
      {"ann", usr::kPagingEnabled, "No"},        {"ann", usr::kPagerNumber, ""},
      {"bob", usr::kEMailEnabled, "No"},         {"bob", usr::kEMailAddress, "bob@example.com"},
      {"nobody", usr::kPagerService, ""},
  };
  for (const Case& c : cases) {
    // The status is ST_OK even for "nobody", who has no section. A caller cannot use it to find
    // out whether a user exists.
    EXPECT_EQ(users.GetUserField(c.user, c.code, v), ST_OK);
    EXPECT_EQ(v, c.value) << c.user << " " << c.code;
  }
  EXPECT_EQ(services.GetServiceField("farbeep", usr::kAnswerDelay, v), ST_OK);
  EXPECT_EQ(v, "7");
  // A missing delay answers "0", where a missing exit code, as for metro below, answers "".
  services.GetServiceField("farbeep", usr::kAccessCodeDelay, v);
  EXPECT_EQ(v, "0");
  services.GetServiceField("metro", usr::kExitCode, v);
  EXPECT_EQ(v, "");
}

TEST_F(UsersTest, NamesAndValuesThatWouldBreakSomethingAreRefusedAndChangeNothing) {
  std::string before = inst.ReadIni();
  struct Case {
    const char* what;
    // The call is wrapped so that building the table runs nothing. Each attempt is made inside the
    // loop, where the file can be compared right after it.
    std::function<int()> call;
  };
  // The user lists below leave out joanna, bob and carl. Accepting one even in part would delete
  // their sections, so an unchanged file shows that the whole list is checked before anyone is
  // removed.
  const Case cases[] = {
      {"a user named EVENTTEXT", [&] { return users.Set(usr::kUserList, "ann,EVENTTEXT"); }},
      {"a user named like a section in other letters", [&] { return users.Set(usr::kUserList, "ann,shutdown"); }},
      {"a user named like an event type", [&] { return users.Set(usr::kUserList, "ann,LineFail"); }},
      {"a user name with a bracket", [&] { return users.Set(usr::kUserList, "ann,a]b"); }},
      {"a user name with a line break", [&] { return users.Set(usr::kUserList, "ann,x\n[Security]"); }},
      {"a user twice", [&] { return users.Set(usr::kUserList, "ann,ANN"); }},
      {"a user named like a service", [&] { return users.Set(usr::kUserList, "ann,farbeep"); }},
      {"a rename to EVENTTEXT", [&] { return users.SetUserField("ann", usr::kRenameUser, "EVENTTEXT"); }},
      {"a rename to another user", [&] { return users.SetUserField("ann", usr::kRenameUser, "joanna"); }},
      {"a field of a user named Security",
       [&] { return users.SetUserField("Security", usr::kNotificationEnabled, "Yes"); }},
      {"an address that reads as an option", [&] { return users.SetUserField("ann", usr::kEMailAddress, "-x@y"); }},
      {"two addresses", [&] { return users.SetUserField("ann", usr::kEMailAddress, "a@b c@d"); }},
      {"a modem command in a pager number", [&] { return users.SetUserField("ann", usr::kPagerNumber, "12;ATZ"); }},
      {"a carriage return in an access code",
       [&] { return users.SetUserField("ann", usr::kPagerAccessCode, "12\rATZ"); }},
      {"a line feed in a notification address",
       [&] { return users.SetUserField("ann", usr::kNotificationAddress, "ann\nroot"); }},
      {"a line feed in a yes-or-no field",
       [&] { return users.SetUserField("ann", usr::kPagingEnabled, "Yes\n[Security]"); }},
      {"a service named Security", [&] { return services.Set(usr::kServiceList, "farbeep,Security"); }},
      {"a service named like a user", [&] { return services.Set(usr::kServiceList, "farbeep,ann"); }},
      {"a modem command in an exit code", [&] { return services.SetServiceField("farbeep", usr::kExitCode, "1;ATH"); }},
      {"a negative delay", [&] { return services.SetServiceField("farbeep", usr::kAnswerDelay, "-5"); }},
      {"a service renamed to EVENTTEXT",
       [&] { return services.SetServiceField("farbeep", usr::kRenameService, "EVENTTEXT"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), ST_INVALID) << c.what;
    // The comparison is with the text from before the first case, so one refusal that leaks a
    // change makes the later cases fail as well. Look at the first failure.
    EXPECT_EQ(inst.ReadIni(), before) << c.what;
  }
  // The fitting values are taken.
  EXPECT_EQ(users.SetUserField("ann", usr::kEMailAddress, "ann@example.com"), ST_OK);
  EXPECT_EQ(users.SetUserField("ann", usr::kPagerNumber, "5551234"), ST_OK);
  EXPECT_EQ(users.SetUserField("ann", usr::kPagerAccessCode, "NoDefault"), ST_OK);
  // Star and hash pass in an exit code, while the semicolon in "1;ATH" above was refused.
  EXPECT_EQ(services.SetServiceField("farbeep", usr::kExitCode, "*9#"), ST_OK);
  EXPECT_EQ(Key("ann", "EMailAddress"), "ann@example.com");
}

// Users refer to their service by name in PagerService, so a change to a service has to be carried
// into the user sections. ann and bob use farbeep; joanna uses metro and serves as the control.
TEST_F(UsersTest, ServicesRenamedAndDeletedTakeTheirUsersAlong) {
  ASSERT_EQ(services.SetServiceField("farbeep", usr::kRenameService, "skynet"), ST_OK);
  // Item 128 is the service list.
  EXPECT_EQ(Item(128), "skynet,metro");
  EXPECT_EQ(Key("skynet", "AnswerDelay"), "7");
  EXPECT_EQ(Key("ann", "PagerService"), "skynet");
  EXPECT_EQ(Key("bob", "PagerService"), "skynet");
  EXPECT_EQ(Key("joanna", "PagerService"), "metro");

  // As with users, leaving a name out of the list deletes it. The users of the deleted service
  // keep the PagerService key with an empty value.
  ASSERT_EQ(services.Set(usr::kServiceList, "metro"), ST_OK);
  EXPECT_EQ(Key("skynet", "AnswerDelay"), "(missing)");
  EXPECT_EQ(Key("ann", "PagerService"), "");
  EXPECT_EQ(Key("bob", "PagerService"), "");
  EXPECT_EQ(Key("joanna", "PagerService"), "metro");
  EXPECT_EQ(Key("metro", "AnswerDelay"), "3");
}

// The clients' records, through the dispatcher as the daemon builds it.
TEST_F(UsersTest, RecordsOfTheClientsReachTheSectionsAndRefusalsStopThere) {
  FlexManager fm(nullptr);
  FlexParts parts;
  // The factories receive the dispatcher itself, so these managers are tied to fm, unlike the
  // fixture's, which were given a null pointer. Both pairs work on the same ini file.
  parts.users = [](FlexManager* f) -> BaseUserManager* { return new UserManager(f); };
  parts.services = [](FlexManager* f) -> BasePagerServiceManager* { return new PagerServiceManager(f); };
  fm.Init(parts);
  // Builds one record and adds it to the group, whose type it takes over. The returned pointer is
  // used after that, so the group is kept in scope as long as its items are. A null value marks an
  // attribute to be read.
  auto record = [](TransactionGroup& g, int key, std::vector<std::pair<int, const char*>> attrs) {
    auto* item = new TransactionItem(g.GetType(), key, nullptr);
    for (auto& [code, value] : attrs) item->AddAttribute(code, value);
    g.AddItem(item);
    return item;
  };
  TransactionGroup write(TT_RECORD_SET);
  // Renamed onto another user: refused, and joanna's section keeps its own.
  std::string before = inst.ReadIni();
  // The last attribute is the probe: joanna has NotificationEnabled = Yes, so writing the fields
  // despite the refused rename would turn it to No.
  TransactionItem* clash = record(write, usr::kUserRecord,
                                  {{usr::kUserName, "joanna"}, {usr::kOldUserName, "ann"}, {usr::kNotificationEnabled, "No"}});
  EXPECT_EQ(fm.SetEventConfig(clash), ST_INVALID);
  EXPECT_EQ(inst.ReadIni(), before);
  // A fitting rename with a field.
  TransactionItem* ok = record(write, usr::kUserRecord,
                               {{usr::kUserName, "anna"}, {usr::kOldUserName, "ann"}, {usr::kPagerNumber, "5551234"}});
  EXPECT_EQ(fm.SetEventConfig(ok), ST_OK);
  // The number lands under the new name, so the rename takes effect before the record's other
  // fields are written.
  EXPECT_EQ(Key("anna", "PagerNumber"), "5551234");
  EXPECT_EQ(Key("LineFail", "NotifyUserList"), "joanna,anna");
  // A refused field anywhere in a record is what the record answers; the
  // refused field is not written, the others are.
  TransactionItem* mixed = record(write, usr::kUserRecord,
                                  {{usr::kUserName, "anna"}, {usr::kEMailAddress, "anna@@example.com"},
                                   {usr::kPagerNumber, "5550000"}, {usr::kEMailEnabled, "Yes"}});
  EXPECT_EQ(fm.SetEventConfig(mixed), ST_INVALID);
  EXPECT_EQ(Key("anna", "EMailAddress"), "(missing)");
  // The number was 5551234 after the rename, so 5550000 shows that a field listed after the
  // refused address is still written. A refused rename, by contrast, stops the whole record.
  EXPECT_EQ(Key("anna", "PagerNumber"), "5550000");
  EXPECT_EQ(Key("anna", "EMailEnabled"), "Yes");
  // User names that are sensor sections are refused.
  for (const char* name : {"OverloadSensor", "ContactSensor", "contactsensor", "MySensor"}) {
    // "contactsensor" is refused like "ContactSensor", so letter case gives no way round the
    // check.
    TransactionItem* sensor = record(write, usr::kUserRecord, {{usr::kUserName, name}, {usr::kEMailEnabled, "No"}});
    EXPECT_EQ(fm.SetEventConfig(sensor), ST_INVALID) << name;
  }
  EXPECT_EQ(fm.Set(usr::kUserList, "anna,OverloadSensor"), ST_INVALID);
  // A refused list answers 35 through the dispatcher's items.
  EXPECT_EQ(fm.Set(usr::kUserList, "anna,EVENTTEXT"), ST_INVALID);
  EXPECT_EQ(fm.Set(usr::kServiceList, "farbeep,Shutdown"), ST_INVALID);
  TransactionItem* svc = record(write, usr::kServiceRecord,
                                {{usr::kServiceName, "farbeep"}, {usr::kExitCode, "9;ATH"}});
  EXPECT_EQ(fm.SetEventConfig(svc), ST_INVALID);
  EXPECT_EQ(Key("farbeep", "ExitCode"), "#9");
  // Reading a user record.
  TransactionGroup read(TT_RECORD_GET);
  // The attribute goes in with a null value, and GetEventConfig fills it in on the same item. The
  // answer is still "ann", since the rename left the address alone.
  TransactionItem* r = record(read, usr::kUserRecord, {{usr::kUserName, "anna"}, {usr::kNotificationAddress, nullptr}});
  EXPECT_EQ(fm.GetEventConfig(r), ST_OK);
  EXPECT_STREQ(r->GetAttribute(usr::kNotificationAddress), "ann");
}

// A user's status depends on the pager number alone. Neither a missing access code, a missing
// service nor disabled paging makes the user incomplete.
TEST(PagerUserTest, SettingsOfTheUserAndItsService) {
  gktest::TempInstall inst(
      "[ann]\n PagerNumber = 5551234\n PagerAccessCode = 77\n PagerService = farbeep\n PagingEnabled = yes\n"
      "[bob]\n PagerNumber = 5559999\n DialOutType = pulse\n"
      "[carl]\n PagerService = farbeep\n"
      "[dora]\n PagerNumber = 1\n PagerService = gone\n"
      "[farbeep]\n AnswerDelay = 7\n AccessCodeDelay = 2\n ExitCode = #9\n");
  // PagerUser is given just a name, so it depends on this configuration object being alive,
  // although nothing below mentions it.
  IniConfigManager config(inst.IniPath().c_str());
  struct Case {
    const char* name;
    int status;
    const char* number;
    const char* access;
    int tone, answer, access_delay;
    const char* exit;
    bool enabled;
  };
  // bob names no service and dora names one without a section, and both get delays of 0 and an
  // empty exit code. carl has no number and is incomplete, yet farbeep's 7, 2 and "#9" are still
  // loaded. Tone dialling is the default, and bob's "pulse" turns it to 0.
  const Case cases[] = {
      {"ann", ST_OK, "5551234", "77", 1, 7, 2, "#9", true},
      {"bob", ST_OK, "5559999", "", 0, 0, 0, "", false},
      {"carl", ST_PAGER_USER_INCOMPLETE, "", "", 1, 7, 2, "#9", false},
      {"dora", ST_OK, "1", "", 1, 0, 0, "", false},
      {"nobody", ST_PAGER_USER_INCOMPLETE, "", "", 1, 0, 0, "", false},
  };
  for (const Case& c : cases) {
    PagerUser u(c.name);
    EXPECT_EQ(u.GetStatus(), c.status) << c.name;
    EXPECT_STREQ(u.GetNumber(), c.number) << c.name;
    EXPECT_STREQ(u.GetAccessCode(), c.access) << c.name;
    EXPECT_EQ(u.IsToneDial(), c.tone) << c.name;
    EXPECT_EQ(u.GetAnswerDelay(), c.answer) << c.name;
    EXPECT_EQ(u.GetAccessCodeDelay(), c.access_delay) << c.name;
    EXPECT_STREQ(u.GetExitCode(), c.exit) << c.name;
    EXPECT_EQ(u.IsPagingEnabled(), c.enabled) << c.name;
  }
}

}  // namespace
