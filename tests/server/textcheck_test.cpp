// The checks of client and configuration texts, and whole-name list edits.
#include <gtest/gtest.h>

#include <string>

#include "server/textcheck.h"

namespace tc = textcheck;

namespace {

// Runs the text checks over tables and single calls, pairing accepted texts with near misses: a
// forbidden character, a bad first character, an empty text or one just too long. The name,
// address, dial, modem and device checks give a yes or no. The list functions work on
// comma-separated names, comparing whole entries and tolerating blanks and stray commas.
TEST(TextCheck, UserAndServiceNames) {
  // An entry name must be a plain name that is not also a reserved section name, so no row has
  // entry true with plain false.
  struct Case {
    std::string name;
    bool plain, entry;
  };
  // The length limit lies between 31 characters, accepted, and 32, refused. A leading underscore
  // passes, while a leading dash or dot does not.
  const Case cases[] = {
      {"ann", true, true},
      {"bob_1", true, true},
      {"a.b-c", true, true},
      {"_ops", true, true},
      {std::string(31, 'x'), true, true},
      {std::string(32, 'x'), false, false},
      {"", false, false},
      {"-x", false, false},
      {".hidden", false, false},
      {"a b", false, false},
      {"a]b", false, false},
      {"a=b", false, false},
      {"a;b", false, false},
      {"x\r", false, false},
      {"x\nRunCommandFilesAsRoot", false, false},
      {"../etc", false, false},
      // Sections the system itself reads, in any case.
      {"EVENTTEXT", true, false},
      {"eventtext", true, false},
      {"EventText", true, false},
      {"PopupText", true, false},
      {"Shutdown", true, false},
      {"LineFail", true, false},
      {"FinalShutdown", true, false},
      {"Security", true, false},
      {"Network", true, false},
      {"COMMANDFILE", true, false},
      {"Messaging", true, false},
      {"LineVoltageSensor", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tc::IsPlainName(c.name), c.plain) << c.name;
    EXPECT_EQ(tc::IsEntryName(c.name), c.entry) << c.name;
  }
}

TEST(TextCheck, MailAddresses) {
  struct Case {
    std::string address;
    bool ok;
  };
  // A bare local name such as john_smith passes without a domain. Once there is an @, the domain
  // must be present, with no empty label and no dash at either end. The last row is 250 + 5 = 255
  // characters and is too long.
  const Case cases[] = {
      {"ann@example.com", true},
      {"a.b+c_d%e-f@mail.example-x.org", true},
      {"root@localhost", true},
      {"-x@y", false},
      {".x@y", false},
      {"a@b@c", false},
      {"a b@c", false},
      {"a;b@c", false},
      {"$(id)@c", false},
      {"`id`@c", false},
      {"a|b@c", false},
      {"a@-c", false},
      {"a@c-", false},
      {"a@c..d", false},
      {"a@.c", false},
      {"a@c\r\nRCPT", false},
      {"", false},
      {"a@", false},
      {"@c", false},
      {"john_smith", true},
      {"-n", false},
      {".profile", false},
      {"a;b", false},
      {std::string(250, 'a') + "@b.cd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tc::IsMailAddress(c.address), c.ok) << c.address;
}

TEST(TextCheck, DialStringsAndModemTexts) {
  EXPECT_TRUE(tc::IsDialString("5551234", false));
  EXPECT_TRUE(tc::IsDialString("*70,555#1", false));
  // The second argument says whether an empty number is acceptable; the same text fails with
  // false.
  EXPECT_TRUE(tc::IsDialString("", true));
  EXPECT_FALSE(tc::IsDialString("", false));
  EXPECT_FALSE(tc::IsDialString("12;ATZ", false));
  EXPECT_FALSE(tc::IsDialString("12\rATZ", false));
  EXPECT_FALSE(tc::IsDialString("12\n", false));
  EXPECT_FALSE(tc::IsDialString("12 34", false));
  EXPECT_FALSE(tc::IsDialString("-1", false));
  // One text of 65 valid digits, so length alone is the cause.
  EXPECT_FALSE(tc::IsDialString(std::string(65, '1'), false));

  EXPECT_TRUE(tc::IsModemText(""));
  // Blanks are fine in modem texts, unlike in dial strings, but a semicolon or line end is refused
  // in both.
  EXPECT_TRUE(tc::IsModemText("AT&F E0 V1"));
  EXPECT_FALSE(tc::IsModemText("ATZ;ATDT911"));
  EXPECT_FALSE(tc::IsModemText("ATZ\r"));
  EXPECT_FALSE(tc::IsModemText("ATZ\nATDT911"));
  EXPECT_FALSE(tc::IsModemText(std::string(81, 'A')));

  EXPECT_TRUE(tc::IsNotifyAddress("ann"));
  // A terminal may follow the @, and its name may contain a slash.
  EXPECT_TRUE(tc::IsNotifyAddress("ann@pts/3"));
  EXPECT_FALSE(tc::IsNotifyAddress("-n"));
  EXPECT_FALSE(tc::IsNotifyAddress("ann bob"));
  EXPECT_FALSE(tc::IsNotifyAddress("ann\nbob"));
  EXPECT_FALSE(tc::IsNotifyAddress(""));

  EXPECT_TRUE(tc::IsDevicePath("/dev/modem"));
  EXPECT_TRUE(tc::IsDevicePath("/dev/pts/7"));
  EXPECT_FALSE(tc::IsDevicePath("dev/ttyS1"));
  // Starting with /dev/ is not enough: a path that climbs out again with .. is refused, as is the
  // bare directory.
  EXPECT_FALSE(tc::IsDevicePath("/dev/../etc/shadow"));
  EXPECT_FALSE(tc::IsDevicePath("/etc/passwd"));
  EXPECT_FALSE(tc::IsDevicePath("/dev/tty S1"));
  EXPECT_FALSE(tc::IsDevicePath("/dev/"));
}

TEST(TextCheck, ListsMatchWholeNamesOnly) {
  // joanna contains the letters ann, so a plain substring search would also find it in the list
  // without ann below.
  EXPECT_TRUE(tc::ListHas("joanna,ann", "ann"));
  // Case, surrounding blanks and a trailing comma do not affect the match.
  EXPECT_TRUE(tc::ListHas("joanna, ANN ,", "ann"));
  EXPECT_FALSE(tc::ListHas("joanna", "ann"));
  EXPECT_FALSE(tc::ListHas("anna,", "ann"));
  EXPECT_FALSE(tc::ListHas("", "ann"));

  struct Case {
    std::string list, name, without;
  };
  // The result is rebuilt without blanks or a trailing comma, and each match goes: "ann, bob,ann"
  // loses both ann entries and leaves "bob". Removing the last name gives an empty list.
  const Case deletes[] = {
      {"joanna,ann", "ann", "joanna"},
      {"ann,joanna", "ann", "joanna"},
      {"joanna,ann,", "ann", "joanna"},
      {"ann,bob,carl", "bob", "ann,carl"},
      {"ann,bob", "bob", "ann"},
      {"bob,carl,", "bob", "carl"},
      {"ann, bob,ann", "ann", "bob"},
      {"joanna", "ann", "joanna"},
      {"ann", "ann", ""},
  };
  for (const Case& c : deletes) EXPECT_EQ(tc::ListWithout(c.list, c.name), c.without) << c.list;

  EXPECT_EQ(tc::ListRenamed("joanna,ann", "ann", "anna"), "joanna,anna");
  // Unlike ListWithout, renaming keeps the trailing comma.
  EXPECT_EQ(tc::ListRenamed("joanna,ann,", "ann", "anna"), "joanna,anna,");
  EXPECT_EQ(tc::ListRenamed("joanna,", "ann", "anna"), "joanna,");
  EXPECT_EQ(tc::ListRenamed("", "ann", "anna"), "");

  // Entries are trimmed and empty ones dropped, so the double comma and the final one add nothing.
  EXPECT_EQ(tc::SplitList(" ann, bob ,,carl,"), (std::vector<std::string>{"ann", "bob", "carl"}));
  EXPECT_TRUE(tc::IsNameList("ann,bob,"));
  // An empty list is valid, though an empty name is not.
  EXPECT_TRUE(tc::IsNameList(""));
  EXPECT_FALSE(tc::IsNameList("ann,b;ob"));
}

}  // namespace
