// The link's text codec: golden texts, the length prefix, round trips and
// malformed input.
#include "comm/gcip.h"

#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <random>
#include <string>

#include "common/message.h"
#include "common/transact.h"
#include "tests/support/reset.h"

namespace {

using Group = std::unique_ptr<TransactionGroup>;

// Checks GcipProtocol in both directions: groups are built into text and compared with exact
// strings, and texts are parsed back into groups or merged into a group that was sent. MakeGroup
// and Add put a group together, Built returns the text that Build left in it, and Describe
// flattens a group so that two can be compared as strings. Replies need one more step, since
// ParseResponse works on the group last given to SetCurrentGroup. The last tests look at the item
// table, which decides the codes CheckAndBuild accepts.
Group MakeGroup(int type, int id, const char* community = nullptr) {
  Group g(new TransactionGroup(type));
  g->SetId(id);
  if (community) g->SetCommunity(community);
  return g;
}

// The item is handed over to the group and not deleted here; the returned pointer is for adding
// attributes while the group is alive.
TransactionItem* Add(TransactionGroup* g, int type, int code, const char* value) {
  auto* item = new TransactionItem(type, code, value);
  EXPECT_EQ(g->AddItem(item), ST_OK);
  return item;
}

// Build returns only a status. The text ends up in the group's first child message, so it is
// fetched from there; a missing message or text reads as an empty string.
std::string Built(TransactionGroup* g) {
  GcipProtocol p;
  EXPECT_EQ(p.Build(g), ST_OK);
  auto* m = static_cast<Message*>(g->GetChildList()->First());
  return m && m->GetText() ? m->GetText() : "";
}

// Everything a group carries on the wire, as one comparable text.
std::string Describe(TransactionGroup* g) {
  // A null community shows as "(null)" and so differs from an empty one, while null and empty
  // values look the same. Status and error index are left out, so a test that cares about them
  // must check them itself.
  std::string s = "type=" + std::to_string(g->GetType()) + " id=" + std::to_string(g->GetId()) +
                  " community=" + (g->GetCommunity() ? g->GetCommunity() : "(null)");
  for (Node* n = g->GetItemList()->Head(); n; n = n->next) {
    auto* it = static_cast<TransactionItem*>(n->element);
    s += " [" + std::to_string(it->GetType()) + ":" + std::to_string(it->GetCode()) + "=" +
         (it->GetValue() ? it->GetValue() : "") ;
    for (Node* a = it->GetAttributeList()->Head(); a; a = a->next) {
      auto* at = static_cast<Attribute*>(a->element);
      s += " " + std::to_string(at->GetCode()) + ":" + (at->GetValue() ? at->GetValue() : "");
    }
    s += "]";
  }
  return s;
}

}  // namespace

TEST(GcipBuild, GoldenTexts) {
  {
    auto g = MakeGroup(TT_GET, 5);
    Add(g.get(), TT_GET, 4, nullptr);
    Add(g.get(), TT_GET, 6, nullptr);
    // The fields are length, version, community, type, id, status and error index, then the items
    // as code~value, each closed by '|'. The community was not set, so "public" is written.
    EXPECT_EQ(Built(g.get()), "027|1|public|0|5|0|0|4~|6~|");
  }
  {
    auto g = MakeGroup(TT_GET, 0);
    EXPECT_EQ(Built(g.get()), "021|1|public|0|0|0|0|");
  }
  {
    auto g = MakeGroup(TT_RECORD_SET, 1);
    auto* it = Add(g.get(), TT_RECORD_SET, 2011, "hostA");
    it->AddAttribute(78, "Model");
    it->AddAttribute(210, "8");
    // Attributes stand between the item's code and its value, each as TAB, code, '~', value. The
    // header takes 21 bytes and the item 26, which gives 047.
    EXPECT_EQ(Built(g.get()), "047|1|public|9|1|0|0|2011\t78~Model\t210~8~hostA|");
  }
  {
    auto g = MakeGroup(TT_ALERT, 12, "private");
    auto* it = Add(g.get(), TT_ALERT, 207, "381");
    it->AddAttribute(2311, "srv1");
    // An alert has a different header: the word ServerName comes before the id, and there are no
    // status and error index fields.
    EXPECT_EQ(Built(g.get()), "048|1|private|3|ServerName|12|207\t2311~srv1~381|");
  }
  {
    auto g = MakeGroup(TT_SET, 7);
    g->SetStatus(35);
    g->SetErrorIndex(2);
    Add(g.get(), TT_SET, 12, "5");
    Add(g.get(), TT_SET, 13, "a b");
    EXPECT_EQ(Built(g.get()), "034|1|public|1|7|35|2|12~5|13~a b|");
  }
}

TEST(GcipBuild, ReusesTheFirstChildMessage) {
  auto g = MakeGroup(TT_GET, 3);
  // A message that is already the first child gets the text, so a caller may attach its own and
  // keep the pointer. Only a group without one gets a new message, with code 999 and the group's
  // type.
  auto* m = new Message(42, 0);
  g->AddChild(m);
  Built(g.get());
  EXPECT_EQ(g->GetChildList()->Count(), 1);
  EXPECT_STREQ(m->GetText(), "021|1|public|0|3|0|0|");
  auto g2 = MakeGroup(TT_SET, 1);
  Built(g2.get());
  auto* made = static_cast<Message*>(g2->GetChildList()->First());
  EXPECT_EQ(made->GetCode(), 999);
  EXPECT_EQ(made->GetType(), TT_SET);
}

TEST(GcipBuild, ValuesThatCannotTravelAreBlankedAndLineEndsTravel) {
  auto g = MakeGroup(TT_GET, 1);
  auto* it = Add(g.get(), TT_GET, 5005, "a|b~c\td\r\ne");
  it->AddAttribute(6001, "x|y");
  std::string text = Built(g.get());
  // Each '|', '~' or TAB inside a value becomes one blank, so the length does not change and the
  // separators stay unambiguous. CR and LF are kept.
  EXPECT_EQ(text, "046|1|public|0|1|0|0|5005\t6001~x y~a b c d\r\ne|");
  // Several lines in one value (a page of a log) come back as they went.
  std::unique_ptr<TransactionGroup> back(GcipProtocol().ParseRequest(text.c_str()));
  ASSERT_TRUE(back);
  EXPECT_STREQ(static_cast<TransactionItem*>(back->GetItemList()->First())->GetValue(), "a b c d\r\ne");
}

TEST(GcipPrefix, WorkedExamples) {
  // The length counts its own digits. A body of 996 gives 999 with three digits; 997 would give
  // 1000, which needs a fourth digit and so becomes 1001. The total 1000 therefore never occurs.
  const std::pair<size_t, const char*> cases[] = {{0, "003"},   {5, "008"},   {9, "012"},   {24, "027"},
                                                  {96, "099"},  {97, "100"},  {98, "101"},  {99, "102"},
                                                  {996, "999"}, {997, "1001"}, {998, "1002"}};
  for (const auto& c : cases) EXPECT_EQ(GcipProtocol::Prefix(c.first), c.second) << c.first;
}

TEST(GcipPrefix, EqualsTheTextLengthForEveryBodyLength) {
  for (size_t body = 0; body <= 1100; ++body) {
    std::string prefix = GcipProtocol::Prefix(body);
    size_t total = prefix.size() + body;
    EXPECT_EQ(std::stoul(prefix), total) << body;
    EXPECT_EQ(prefix.size(), body + 3 <= 999 ? 3u : 4u) << body;
  }
  // And through Build: a value grows the body one character at a time.
  for (size_t len = 0; len <= 1100 - 24; len += 7) {
    auto g = MakeGroup(TT_GET, 5);
    Add(g.get(), TT_GET, 4, std::string(len, 'v').c_str());
    std::string text = Built(g.get());
    EXPECT_EQ(std::stoul(text.substr(0, text.find('|'))), text.size()) << len;
  }
}

TEST(GcipCheckType, Table) {
  // One digit passes, also with a single zero before it. Two-digit numbers from 10, a third digit,
  // a sign, a blank or an empty field answer 101.
  const std::pair<const char*, int> cases[] = {{"0", 0},   {"9", 0},    {"07", 0},  {"09", 0}, {"10", 101},
                                               {"1a", 101}, {"", 101},  {"001", 101}, {"-1", 101}, {" 1", 101}};
  for (const auto& c : cases) EXPECT_EQ(GcipProtocol::CheckType(c.first), c.second) << c.first;
}

TEST(GcipParseRequest, ReadsAGetRequest) {
  GcipProtocol p;
  // The caller owns the returned group, hence the unique_ptr.
  std::unique_ptr<TransactionGroup> g(p.ParseRequest("027|1|public|0|5|0|0|4~|6~|"));
  ASSERT_TRUE(g);
  EXPECT_TRUE(p.LastParseComplete());
  EXPECT_EQ(Describe(g.get()), "type=0 id=5 community=public [0:4=] [0:6=]");
  // The parser also leaves the request text in a child message with code 999, the same place where
  // Build puts its text.
  auto* m = static_cast<Message*>(g->GetChildList()->First());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetCode(), 999);
  EXPECT_STREQ(m->GetText(), "027|1|public|0|5|0|0|4~|6~|");
}

TEST(GcipParseRequest, ItemTypesFollowTheGroup) {
  GcipProtocol p;
  // In a group of type 8, an item with attributes keeps type 8 while one without becomes type 0,
  // so one group can hold both kinds.
  const std::pair<const char*, const char*> cases[] = {
      {"|1|public|1|3|0|0|12~5|", "type=1 id=3 community=public [1:12=5]"},
      {"|1|public|8|3|0|0|20005\t6001~bob~|6~|", "type=8 id=3 community=public [8:20005= 6001:bob] [0:6=]"},
      {"|1|public|9|4|0|0|6101\t6001~ann\t6011~old~x|", "type=9 id=4 community=public [9:6101=x 6001:ann 6011:old]"},
      {"|1|c|3|ServerName|9|207\t2311~srv~381|", "type=3 id=9 community=c [3:207=381 2311:srv]"},
      // In a plain Get or Set group an item with attributes keeps its type
      // (and so its place) instead of being dropped.
      {"|1|public|0|2|0|0|4\t1~a~|6~|", "type=0 id=2 community=public [0:4= 1:a] [0:6=]"},
      {"|1|public|07|", "type=7 id=0 community=public"},
      // A value that holds a separator is kept whole for the server to refuse.
      {"|1|public|1|2|0|0|12~a~b|13~c\td|", "type=1 id=2 community=public [1:12=a~b] [1:13=c\td]"},
  };
  for (const auto& c : cases) {
    // The rows start at the first '|'; the length is put in front here, so a row can be changed
    // without counting.
    std::string text = GcipProtocol::Prefix(std::strlen(c.first)) + c.first;
    ResetTransactionIds();
    std::unique_ptr<TransactionGroup> g(p.ParseRequest(text.c_str()));
    ASSERT_TRUE(g) << text;
    // The type 7 text ends after its type and carries no id, so the id is set to 0 to match the
    // expected text.
    if (g->GetType() == 7) g->SetId(0);
    EXPECT_EQ(Describe(g.get()), c.second) << text;
  }
}

TEST(GcipParseRequest, MalformedInputTable) {
  struct Case {
    const char* text;
    bool group;        // a group comes back at all
    bool complete;     // the whole text was read
    const char* log;   // part of what is logged
  };
  // A row that goes wrong in the version, community or type gives no group. One that goes wrong
  // later still gives a group, so a caller must ask LastParseComplete before relying on it.
  const Case cases[] = {
      {"027|2|public|0|5|0|0|4~|6~|", false, false, "Bad GCIP Version Number -- Is 2 Should Be 1"},
      {"027|1|public|10|5|0|0|4~|", false, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|1a|5|0|0|4~|", false, false, "Internal Error: Bad Transaction Group"},
      {"027|1||0|5|0|0|4~|", false, false, "Internal Error: Bad Transaction Group"},
      {"no separator at all", false, false, "Internal Error: Bad Transaction Group"},
      {"", false, false, "Internal Error: Bad Transaction Group"},
      {"x27|1|public|0|5|0|0|4~|", false, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|x|0|0|4~|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|abc~|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|-5~|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|4|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|4\tx~1~|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|4~|6~", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|0|5|0|0|99999999999~|", true, false, "Internal Error: Bad Transaction Group"},
      {"027|1|public|3|Other|5|207~1|", true, false, "Internal Error: Bad Transaction Group"},
      // A forged line break in the version is not written to the log as one.
      {"027|1\nforged|public|0|5|0|0|", false, false, "Is 1\\x0Aforged Should Be 1"},
  };
  GcipProtocol p;
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    std::unique_ptr<TransactionGroup> g(p.ParseRequest(c.text));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g != nullptr, c.group) << c.text;
    EXPECT_EQ(p.LastParseComplete(), c.complete) << c.text;
    EXPECT_NE(log.find(c.log), std::string::npos) << c.text << " logged: " << log;
    // The first line break must also be the last character, so each failure logs exactly one line.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one log line for " << c.text;
  }
  EXPECT_EQ(p.ParseRequest(nullptr), nullptr);
}

TEST(GcipRoundTrip, ParseOfBuildGivesTheGroupBack) {
  // The fixed seed makes each run try the same 300 groups, so a failure can be repeated.
  std::mt19937 rng(1234);
  // '|', '~' and TAB are missing on purpose: Build turns them into blanks, and the group would not
  // come back equal.
  const char alphabet[] = "abcXYZ019 .,:;-_/$@!#%&*()[]{}<>=+?'\"";
  auto word = [&](int max) {
    std::string s;
    int n = static_cast<int>(rng() % (max + 1));
    // The -1 leaves out the literal's closing NUL, which would cut the value short.
    for (int i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
    return s;
  };
  const int types[] = {TT_GET, TT_SET, TT_ALERT, TT_RECORD_GET, TT_RECORD_SET};
  GcipProtocol p;
  for (int round = 0; round < 300; ++round) {
    int type = types[rng() % 5];
    auto g = MakeGroup(type, static_cast<int>(rng() % 100000), rng() % 3 ? nullptr : "group-x");
    // A group without a community is written as "public" and comes back with that name, so it is
    // set beforehand for the two descriptions to match.
    if (!g->GetCommunity()) g->SetCommunity("public");
    int items = static_cast<int>(rng() % 6);
    for (int i = 0; i < items; ++i) {
      // Items get the type the parser will give them: in a record group, plain Get or Set without
      // attributes and the group's own type with them. Any other choice would come back changed
      // and fail the comparison.
      int itype = type == TT_RECORD_GET ? TT_GET : type == TT_RECORD_SET ? TT_SET : type;
      int attrs = static_cast<int>(rng() % 3);
      if (attrs && (type == TT_RECORD_GET || type == TT_RECORD_SET)) itype = type;
      if (type == TT_GET || type == TT_SET) attrs = 0;
      auto* it = Add(g.get(), itype, static_cast<int>(rng() % 99999), word(20).c_str());
      for (int a = 0; a < attrs; ++a) it->AddAttribute(static_cast<int>(rng() % 99999), word(10).c_str());
    }
    std::string text = GcipProtocol::Text(g.get());
    std::unique_ptr<TransactionGroup> back(p.ParseRequest(text.c_str()));
    ASSERT_TRUE(back) << text;
    EXPECT_TRUE(p.LastParseComplete()) << text;
    EXPECT_EQ(Describe(back.get()), Describe(g.get())) << text;
    // Building again must give the same bytes, which also covers header fields that Describe does
    // not show.
    EXPECT_EQ(GcipProtocol::Text(back.get()), text);
  }
}

TEST(GcipParseResponse, MergesTheReplyIntoTheSentGroup) {
  GcipProtocol p;
  auto g = MakeGroup(TT_GET, 5);
  Add(g.get(), TT_GET, 4, "0");
  auto* six = Add(g.get(), TT_GET, 6, "0");
  six->AddAttribute(1, "old");
  // This must come before ParseResponse, which is handed only the message and merges into the
  // group set here.
  p.SetCurrentGroup(g.get());
  Message m;
  // The length 000 and the version x do not stop the merge. Item 777 is not in the sent group and
  // is passed over without being added.
  m.SetReply("000|x|other|0|5|35|2|4~12.5|6\t1~new\t2~more~99|777~ignored|");
  EXPECT_EQ(p.ParseResponse(&m, nullptr, nullptr), ST_OK);
  // Item 6 becomes type 8 because its reply has attributes: the old value of attribute 1 is
  // replaced and attribute 2 is added. Item 4 has none and keeps type 0.
  EXPECT_EQ(Describe(g.get()), "type=0 id=5 community=other [0:4=12.5] [8:6=99 1:new 2:more]");
  EXPECT_EQ(g->GetStatus(), 35);
  EXPECT_EQ(g->GetErrorIndex(), 2);
}

// A reply's value is read as the link writes values: '~' and TAB, which the
// reader keeps whole, become blanks (and the error log says so); line ends
// stay, since pages of a log travel as lines.
TEST(GcipParseResponse, ValuesThatMayNotTravelAreReadWithBlanks) {
  const struct {
    std::string value, read;
    bool logged;
  } cases[] = {
      {"a~b\tc", "a b c", true},
      {"~~", "  ", true},
      {"line 1\nline 2\r\n", "line 1\nline 2\r\n", false},
      {"12.5", "12.5", false},
  };
  GcipProtocol p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto g = MakeGroup(TT_GET, 5);
    Add(g.get(), TT_GET, 4, "0");
    // Each turn's group is destroyed at the end of the turn while the protocol object lives on, so
    // the new one must be set before the next parse.
    p.SetCurrentGroup(g.get());
    const std::string body = "|1|public|0|5|0|0|4~" + c.value + "|";
    Message m;
    m.SetReply((GcipProtocol::Prefix(body.size()) + body).c_str());
    testing::internal::CaptureStderr();
    // Blanking a character is not a failure: the reply still answers ST_OK, and only the log tells
    // that the value was changed.
    EXPECT_EQ(p.ParseResponse(&m, nullptr, nullptr), ST_OK);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g->FindItem(4)->GetValue(), c.read);
    EXPECT_EQ(log.find("Reply value of item 4 holds '~' or a TAB") != std::string::npos, c.logged) << log;
  }
}

TEST(GcipParseResponse, UnreadableRepliesAnswer5AndKeepTheValues) {
  GcipProtocol p;
  // The texts break off or go wrong at different depths, from an empty reply to a bad item code
  // after a complete header. Each must leave the sent value as it was.
  const char* cases[] = {"", "027", "027|1|public|1x|5|0|0|", "027|1|public|0|", "027|1|public|0|5|0|",
                         "027|1|public|3|5|", "027|1|public|0|5|0|0|x4~b|"};
  for (const char* c : cases) {
    auto g = MakeGroup(TT_GET, 5);
    Add(g.get(), TT_GET, 4, "kept");
    p.SetCurrentGroup(g.get());
    Message m;
    m.SetReply(c);
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.ParseResponse(&m, nullptr, nullptr), ST_NO_NODE) << c;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Internal Error: Bad Message"), std::string::npos) << c;
    EXPECT_STREQ(g->FindItem(4)->GetValue(), "kept") << c;
  }
}

TEST(GcipItemTable, EntriesAndPollableFlags) {
  GcipProtocol p;
  int entries = 0, pollable = 0;
  for (int code = 0; code < PROTOCOL_TABLE_SIZE; ++code) {
    if (p.GetParam(code)) ++entries;
    // IsItemAvailable is added up as a number, so the sum is a count only while it answers 0 or 1.
    // Adding or removing a table entry changes the totals checked below.
    pollable += p.IsItemAvailable(code);
  }
  EXPECT_EQ(entries, 84);
  EXPECT_EQ(pollable, 38);
  EXPECT_EQ(p.IsItemAvailable(6), 1);
  // Having an entry and being pollable are separate: 5007 has one but is not pollable.
  EXPECT_EQ(p.IsItemAvailable(5007), 0);
  EXPECT_NE(p.GetParam(5007), nullptr);
  // Code 207 travels in alerts but has no entry here, so CheckAndBuild refuses it in the next
  // test.
  EXPECT_EQ(p.GetParam(207), nullptr);
  EXPECT_EQ(p.GetParam(5007)->GetTimeout(), 375);
  EXPECT_EQ(p.GetParam(8008)->GetTimeout(), 75);
}

TEST(GcipItemTable, CheckAndBuildRefusesUnknownCodes) {
  GcipProtocol p;
  auto good = MakeGroup(TT_GET, 1);
  Add(good.get(), TT_GET, 6, "0");
  EXPECT_EQ(p.CheckAndBuild(good.get()), ST_OK);
  EXPECT_EQ(good->GetChildList()->Count(), 1);
  // The codes include -1, below the start of the table, which must be refused like any unknown
  // code.
  for (int code : {207, 2001, 40001, 10000, -1}) {
    auto bad = MakeGroup(TT_GET, 1);
    Add(bad.get(), TT_GET, 6, "0");
    // The unknown code follows a known one, so checking only the first item would not be enough.
    Add(bad.get(), TT_GET, code, "0");
    EXPECT_EQ(p.CheckAndBuild(bad.get()), 32) << code;
    // A refused group gets no message at all, so there is no half-built text to send.
    EXPECT_EQ(bad->GetChildList()->Count(), 0) << code;
  }
}

TEST(GcipItemTable, UpsCommandsKeepTheirCommandTableClass) {
  GcipProtocol p;
  // 6 is a UPS command: its entry carries the command; 5007 is the link's own.
  ASSERT_NE(p.GetParam(6), nullptr);
  EXPECT_NE(p.GetParam(6)->CommandText(), nullptr);
  EXPECT_NE(std::string(p.GetParam(6)->CommandText()), "");
  // The table mixes classes behind one pointer type: the cast fails for 6, whose entry comes from
  // the command table, and succeeds for 5007.
  EXPECT_EQ(dynamic_cast<GcipItemParam*>(p.GetParam(6)), nullptr);
  EXPECT_NE(dynamic_cast<GcipItemParam*>(p.GetParam(5007)), nullptr);
}
