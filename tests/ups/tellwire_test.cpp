// The smart protocol: alert characters, the cut rule, registration through
// the registers, and Set sequences against the simulator's state machine.
#include <gtest/gtest.h>

#include "tests/sim/simline.h"
#include "tests/sim/upsmodel.h"
#include "tests/ups/upstest.h"
#include "ups/tellwire.h"

namespace {

using upssim::SimLine;
using upssim::UpsModel;
using upstest::EventTexts;
using upstest::LineRunner;

// Each row gives the reply before and after, and the events as code:value. ! $ % + and | each
// leave an event, while ? = * & and a lone # go without one. A pair ## stays, so ### loses just
// its third. In #?#! the two # are not neighbours, so neither is kept.
TEST(StripAlerts, Table) {
  struct Case {
    std::string in, out;
    std::vector<std::string> events;
  } cases[] = {
      {"NA!\r\n", "NA\r\n", {"202:311"}},
      {"!$%+|08", "08", {"202:311", "202:312", "201:307", "201:308", "223:223"}},
      {"?=*&08", "08", {}},
      {"#08", "08", {}},
      {"##uD4", "##uD4", {}},
      {"###", "##", {}},
      {"#?#!", "", {"202:311"}},
      {"", "", {}},
      {"SM", "SM", {}},
  };
  for (const auto& c : cases) {
    List alerts;
    std::string reply = c.in;
    TellwireProtocol::StripAlerts(&reply, &alerts);
    EXPECT_EQ(reply, c.out) << c.in;
    EXPECT_EQ(EventTexts(&alerts), c.events) << c.in;
    alerts.ClearAndDelete();
  }
  std::string reply = "!08";
  TellwireProtocol::StripAlerts(&reply, nullptr);  // no list: removed all the same
  EXPECT_EQ(reply, "08");
}

// Line ends at the front are passed over, and the cut falls at the first CR or LF after some other
// character. So A\rB\n gives A, while a lone \n stays as it is instead of becoming empty.
TEST(CutAtLineEnd, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"SM\r\n", "SM"}, {"SM\n", "SM"}, {"SM", "SM"},   {"\r\nOK\r\n", "\r\nOK"},
      {"\n", "\n"},     {"", ""},       {"A\rB\n", "A"}, {"\n\nX\nY", "\n\nX"},
  };
  for (const auto& c : cases) {
    std::string r = c.in;
    TellwireProtocol::CutAtLineEnd(&r);
    EXPECT_EQ(r, c.out);
  }
}

TEST(Tellwire, GetStripsAlertsCutsAndParses) {
  TellwireProtocol p(5.0);
  TransactionGroup g(TT_GET);
  auto* item = new TransactionItem(TT_GET, 401, "");
  g.AddItem(item);
  ASSERT_EQ(p.Build(&g), 0);
  auto* m = static_cast<Message*>(g.GetChildList()->First());
  EXPECT_STREQ(m->GetText(), "Y");
  EXPECT_EQ(m->GetTimeout(), 250);
  m->SetReply("NA!\r\n");
  List alerts;
  // The group is made current before the reply is parsed, as the value and the status end up in
  // its item. NA gives 14 both as the result and as the item's status.
  p.SetCurrentGroup(&g);
  EXPECT_EQ(p.ParseResponse(m, &alerts, nullptr), 14);
  EXPECT_EQ(EventTexts(&alerts), std::vector<std::string>{"202:311"});
  EXPECT_STREQ(item->GetValue(), "NA");
  EXPECT_EQ(item->GetStatus(), 14);
  alerts.ClearAndDelete();
}

// The alert stands before, inside and behind the two digits, and each time the byte is read as 08.
// That gives 312 and 308 first, then 307 from the %, so an observer taking the events in order
// ends with 307.
TEST(Tellwire, AlertsReadWithAReplyComeAfterTheReplysOwnNews) {
  // The UPS answered the status byte before the battery ran low: the byte's
  // "not low" must not undo the alert that followed it.
  for (const char* reply : {"%08\r\n", "0%8\r\n", "08%\r\n"}) {
    TellwireProtocol p(5.0);
    TransactionGroup g(TT_GET);
    g.AddItem(new TransactionItem(TT_GET, 210, ""));
    ASSERT_EQ(p.Build(&g), 0);
    auto* m = static_cast<Message*>(g.GetChildList()->First());
    m->SetReply(reply);
    List alerts;
    p.SetCurrentGroup(&g);
    EXPECT_EQ(p.ParseResponse(m, &alerts, nullptr), 6) << reply;
    EXPECT_EQ(EventTexts(&alerts), (std::vector<std::string>{"202:312", "201:308", "201:307"})) << reply;
    alerts.ClearAndDelete();
  }
}

TEST(Tellwire, StrayBytesGiveTheirAlertsAndNothingElse) {
  TellwireProtocol p(5.0);
  std::string bytes = "!#late reply\n%";
  List alerts;
  p.TakeAlerts(&bytes, &alerts);
  EXPECT_EQ(EventTexts(&alerts), (std::vector<std::string>{"202:311", "201:307"}));
  EXPECT_EQ(bytes, "late reply\n");
  alerts.ClearAndDelete();
  SimpleUpsProtocol simple;
  bytes = "!";
  simple.TakeAlerts(&bytes, &alerts);
  EXPECT_EQ(alerts.Count(), 0) << "simple signalling has no alert characters";
}

TEST(Tellwire, RegistrationGoesThroughTheRegisters) {
  TellwireProtocol p(5.0);
  struct Case {
    int code;
    int result;
    int polled_as;
    int item_status;
  } cases[] = {
      {202, 0, 210, 0},  // the first of the status bits claims the byte
      {201, 32, 201, 3}, // later ones are refused
      {210, 32, 210, 3},
      {214, 0, 116, 0},
      {217, 32, 217, 3},
      {220, 0, 7, 0},
      {101, 0, 101, 0},
      {6, 0, 6, 0},
      {401, 32, 401, 9},  // not pollable
      {19, 9, 19, 0},     // no entry
  };
  // One protocol object serves all rows and remembers what was claimed, so their order matters:
  // 202 becomes 210, and after that 201 and 210 itself are refused with 32 and item status 3.
  for (const auto& c : cases) {
    TransactionGroup g(TT_GET);
    auto* item = new TransactionItem(TT_GET, c.code, "");
    g.AddItem(item);
    EXPECT_EQ(p.CheckAndBuild(&g), c.result) << c.code;
    EXPECT_EQ(item->GetCode(), c.polled_as) << c.code;
    EXPECT_EQ(item->GetStatus(), c.item_status) << c.code;
  }
}

// Runs whole Set and Get sequences in one process: runner drives protocol, whose bytes go through
// line to model. Line and runner take pointers to members declared before them, so the order of
// declaration counts. Drift is off so that readings hold still. line.Sent() keeps growing during a
// test, so later expectations contain the earlier bytes.
class SetSequence : public ::testing::Test {
 protected:
  UpsModel model{"basic"};
  SimLine line{&model};
  TellwireProtocol protocol{5.0};
  LineRunner runner{&protocol, &line};
  void SetUp() override { model.Control("drift off", 0, nullptr); }
};

TEST_F(SetSequence, Kind5StepsToTheWantedValue) {
  // The allowed values are 129, 132, 135 and 138, so from 132 the steps lead through 135 and 138
  // round to 129.
  ASSERT_EQ(model.ChoiceValue('u'), "132");
  EXPECT_EQ(runner.Set(25, "129"), 0);
  EXPECT_EQ(model.ChoiceValue('u'), "129");
  // query, then again, step, compare: three times round from 132 to 129
  EXPECT_EQ(line.Sent(), "uu-uu-uu-u");
  EXPECT_EQ(runner.Set(25, "129"), 0);  // already there: one query
  EXPECT_EQ(line.Sent(), "uu-uu-uu-uu");
}

TEST_F(SetSequence, Kind5RefusesAValueThatIsNotAllowed) {
  EXPECT_EQ(runner.Set(25, "999"), 30);
  // Stepping stopped when the first value shown had come round again twice.
  std::string sent = line.Sent();
  EXPECT_EQ(sent.rfind("uu-u", 0), 0u);
  // With four values the first one is back after 4 steps and again after 8, which also leaves the
  // UPS on the 132 it started with.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '-'), 8);
  EXPECT_EQ(model.ChoiceValue('u'), "132");
}

TEST_F(SetSequence, Kind5StepsNoFurtherThanTheListWhenTheFirstValueNeverComesBack) {
  // The first reply is spoilt: the value it showed never comes round.
  model.Control("fault u garbage once", 0, nullptr);
  // No later reading equals the spoilt first one, so a limit on the number of steps has to end the
  // search.
  EXPECT_EQ(runner.Set(25, "999"), 30);
  std::string sent = line.Sent();
  EXPECT_LE(std::count(sent.begin(), sent.end(), '-'), 9) << sent;
}

TEST_F(SetSequence, Kind4WritesTheTextRightAligned) {
  EXPECT_EQ(runner.Set(21, "ABC"), 0);
  // One query, the minus sign, the text filled with five spaces to eight characters, then three
  // queries that read it back.
  EXPECT_EQ(line.Sent(), "c-     ABCccc");
  EXPECT_EQ(model.Text('c'), "     ABC");
}

TEST_F(SetSequence, Kind4NotConfirmedGives31) {
  model.Control("fault c garbage", 0, nullptr);
  EXPECT_EQ(runner.Set(21, "ABC"), 31);
}

TEST_F(SetSequence, Kind6SendsTheCommandTwiceWithTheLongDelay) {
  EXPECT_EQ(runner.Set(406, "1"), 0);
  EXPECT_EQ(line.Sent(), "ZZ");
  EXPECT_TRUE(model.PoweredOff());
  // The bytes on the line do not show the pause, so it is read from the message. The list and its
  // messages are the caller's to delete.
  List* messages = protocol.MakeDoubledMessage(403);
  auto* m = static_cast<Message*>(messages->First());
  EXPECT_STREQ(m->GetText(), "KK");
  EXPECT_EQ(m->GetCharDelay(), 1100);
  messages->ClearAndDelete();
  delete messages;
}

TEST_F(SetSequence, Kind7SendsTheCommandAlone) {
  EXPECT_EQ(runner.Set(402, "1"), 0);
  EXPECT_EQ(line.Sent(), "A");
  EXPECT_EQ(runner.Set(408, "anything"), 0);
  EXPECT_EQ(model.StatusByte() & 0x01, 0x01);
  EXPECT_EQ(line.Sent(), "AD");
}

TEST_F(SetSequence, Kind0CommandAndRefusals) {
  EXPECT_EQ(runner.Set(401, ""), 0);
  EXPECT_EQ(runner.Set(409, nullptr), 0);
  EXPECT_EQ(line.Sent(), "YW");
  line.Control("line fail");
  EXPECT_EQ(runner.Set(409, ""), 19);  // refused on battery
  EXPECT_EQ(runner.Set(405, ""), 18);
}

TEST_F(SetSequence, ClientValuesThatMayNotBecomeUpsBytesAreRefused) {
  struct Case {
    int code;
    const char* value;
  } cases[] = {
      {21, "NINECHARS"}, {21, "AB!C"}, {21, "A#B"}, {21, "a\nb"}, {24, "\x01"},
      {409, "1"},        {401, "Y"},   {7001, "-ABCDEFGH"}, {14, "X"},
      {407, "1234"},     {407, "12a"}, {25, ""},    {25, nullptr},
  };
  // Text for 21 has room for eight characters, so the nine of NINECHARS fail, as do !, # and a
  // line feed inside it. 407 takes 012 but neither four digits nor a letter, and 25 needs a value.
  for (const auto& c : cases) {
    EXPECT_EQ(runner.Set(c.code, c.value), 35) << c.code << " " << (c.value ? c.value : "NULL");
  }
  EXPECT_EQ(line.Sent(), "") << "nothing reached the line";
  EXPECT_EQ(runner.Set(407, "012"), 0);
  EXPECT_EQ(line.Sent(), "@012");
}

TEST_F(SetSequence, GetThroughTheLineRewritesAndCollectsAlerts) {
  std::string value;
  EXPECT_EQ(runner.Get(9, &value), 0);
  EXPECT_EQ(value, "2700");
  line.Control("line fail");
  EXPECT_EQ(runner.Get(41, &value), 0);
  EXPECT_EQ(value, "380");
  EXPECT_EQ(EventTexts(runner.Alerts()), std::vector<std::string>{"202:311"});
  line.Control("accessory on");
  EXPECT_EQ(runner.Get(1001, &value), 0);
  EXPECT_EQ(value, "25.50");
  line.Control("accessory off");
  EXPECT_EQ(runner.Get(1001, &value), 68);
}

TEST_F(SetSequence, AllowedValuesReportThroughTheProtocol) {
  std::string value;
  EXPECT_EQ(runner.Get(124, &value), 0);
  // Each setting opens with #, its code and D, followed by its values. The entry for 25 is the
  // list the stepping tests walk through.
  EXPECT_EQ(value.rfind("#25,D,129,132,135,138#26,D,097,100,103,106#", 0), 0u) << value;
  EXPECT_EQ(value.back(), '#');
}

}  // namespace
