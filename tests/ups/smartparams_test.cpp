// Every poll-parameter class of the command table on valid, empty, short and
// garbage replies, and the register decoders over sequences of bytes.
#include <gtest/gtest.h>

#include "tests/ups/upstest.h"
#include "ups/cmdtable.h"
#include "ups/identity.h"
#include "ups/smartparams.h"

namespace {

using upstest::EventTexts;

// One reply and what its class makes of it. An empty `rewritten` stands for an empty reply as well
// as for none, since Parse below turns both into "".
struct ParseCase {
  int code;
  std::string reply;
  int status;
  std::string rewritten;  // the reply after the parse
};

// The protocol lives as long as the test, so its parameter objects remember earlier replies from
// one Parse to the next. The register tests depend on that, and on the events of all parses going
// to the one list.
class SmartParams : public ::testing::Test {
 protected:
  TellwireProtocol protocol{5.0};
  List alerts;
  // The list does not delete its events by itself, so whatever the last parse posted is freed
  // here.
  ~SmartParams() override { alerts.ClearAndDelete(); }

  // Runs one reply through the class of `code`. The parse may rewrite the reply inside the
  // message, so the text is copied out before the local message goes. With `with_alerts` false the
  // class gets no list, which changes its status where it would have posted an event.
  int Parse(int code, const std::string& reply, std::string* out, bool with_alerts = true) {
    Message m(code);
    m.SetReply(reply.c_str());
    PollParam* p = protocol.GetParam(code);
    EXPECT_NE(p, nullptr) << code;
    int st = p->Parse(&m, with_alerts ? &alerts : nullptr);
    *out = m.GetReply() ? m.GetReply() : "";
    return st;
  }
};

TEST_F(SmartParams, EveryClassOnValidEmptyShortAndGarbageReplies) {
  const std::string id = kUpsIdentityText;
  // The last column differs from the reply where a class translates it: code 9 reads "0123:" as
  // 123 and multiplies by 60, giving 7380; code 8 reads "1F" as hexadecimal, giving 31; code 41
  // turns two letters into an event code. A reply that earns a nonzero status keeps its text.
  // Empty replies are not alike: depending on the class they are accepted with 0 or refused with
  // 33, 11 or 68.
  const ParseCase cases[] = {
      // default length checks
      {1, "000", 0, "000"}, {1, "", 33, ""}, {1, "00", 33, "00"},
      {2, "001", 0, "001"}, {2, "QZ9.XQ", 33, "QZ9.XQ"},
      {4, "6QD", 0, "6QD"}, {4, "6Q", 33, "6Q"},
      {5, "024", 0, "024"}, {5, "", 33, ""},
      {22, "GK2601000123", 0, "GK2601000123"}, {22, "", 0, ""},
      {23, "01/15/26", 0, "01/15/26"}, {23, "01/15/2", 33, "01/15/2"},
      {25, "132", 0, "132"}, {25, "13", 33, "13"}, {26, "", 33, ""},
      {27, "10", 0, "10"}, {28, "1150", 33, "1150"}, {29, "H", 0, "H"}, {29, "HM", 33, "HM"},
      {30, "05", 0, "05"}, {31, "T", 0, "T"}, {32, "180", 0, "180"}, {33, "", 33, ""}, {35, "ON ", 0, "ON "},
      {106, "OK", 0, "OK"}, {106, "O", 33, "O"},
      {128, "05", 0, "05"}, {128, "5", 33, "5"}, {129, "0000", 0, "0000"}, {129, "000", 33, "000"},
      {131, "GK SIM 1400", 0, "GK SIM 1400"}, {131, "", 0, ""}, {136, "113.4.D", 0, "113.4.D"},
      // texts taken as they come
      {21, "UPS_SIM1", 0, "UPS_SIM1"}, {21, "", 0, ""}, {24, "x", 0, "x"},
      // points
      {6, "100.0", 0, "100.0"}, {6, "10.00", 33, "10.00"}, {6, "", 33, ""}, {6, "100", 33, "100"},
      {11, "27.50", 0, "27.50"}, {11, "027.5", 0, "027.5"}, {11, "2750.", 33, "2750."}, {11, "", 33, ""},
      {13, "60.00", 0, "60.00"}, {13, "060.0", 33, "060.0"},
      {12, "035.0", 0, "035.0"}, {14, "120.0", 0, "120.0"}, {14, "12.00", 33, "12.00"},
      {15, "121.0", 0, "121.0"}, {16, "", 33, ""}, {17, "120", 33, "120"}, {18, "QZ9XQ", 33, "QZ9XQ"},
      // rewriting
      {9, "0123:", 0, "7380"}, {9, ">>>>", 0, "9999"}, {9, "012", 33, "012"}, {9, ">>>x", 33, ">>>x"},
      {9, "01234", 33, "01234"}, {9, ":0123", 33, ":0123"}, {9, "", 33, ""},
      {3, "O", 0, "353"}, {3, "R", 0, "358"}, {3, "Z", 0, "Z"}, {3, "", 0, ""},
      {8, "1F", 0, "31"}, {8, "", 0, ""}, {8, "QZ", 33, "QZ"},
      {41, "OK", 0, "313"}, {41, "BT", 0, "314"}, {41, "NG", 0, "315"}, {41, "NO", 0, "380"},
      {41, "??", 0, "??"}, {41, "", 11, ""},
      // commands
      {10, id, 0, id}, {10, "", 11, ""}, {10, "GK-UPS0", 26, "GK-UPS0"},
      {401, "SM", 0, "SM"}, {401, "", 11, ""}, {401, "S", 14, "S"}, {401, "NA", 14, "NA"},
      {402, "OK", 0, "OK"}, {402, "", 11, ""}, {402, "NA", 15, "NA"},
      {403, "OK", 0, "OK"}, {403, "", 0, ""}, {403, "NA", 16, "NA"},
      {404, "OK", 0, "OK"}, {404, "NA", 17, "NA"},
      {405, "OK", 0, "OK"}, {405, "", 11, ""}, {405, "NA", 18, "NA"},
      {406, "OK", 0, "OK"}, {406, "", 0, ""}, {406, "NA", 11, "NA"},
      {407, "", 0, ""}, {407, "NA", 11, "NA"},
      {408, "OK", 0, "OK"}, {408, "", 11, ""}, {408, "NO", 20, "NO"}, {408, "NA", 21, "NA"},
      {409, "OK", 0, "OK"}, {409, "", 0, ""}, {409, "NA", 19, "NA"},
      {20, "OK", 0, "OK"}, {20, "", 11, ""},
      {220, "BYP", 0, "BYP"}, {220, "INV", 0, "INV"}, {220, "", 11, ""}, {220, "BY", 35, "BY"},
      // the accessory: no reply is 68
      {1001, "25.50", 0, "25.50"}, {1001, "", 68, ""}, {1001, "025.5", 33, "025.5"},
      {1002, "045.0", 0, "045.0"}, {1002, "", 68, ""}, {1002, "45.00", 33, "45.00"},
      {1007, "0F", 0, "0F"}, {1007, "", 68, ""}, {1007, "0", 33, "0"},
      {1028, "4Ax", 0, "4Ax"}, {1028, "", 68, ""}, {1028, "5Ax", 33, "5Ax"}, {1028, "4A", 33, "4A"},
      // pass-through rows
      {7001, "anything", 0, "anything"}, {7003, "", 0, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Parse(c.code, c.reply, &out), c.status) << c.code << " '" << c.reply << "'";
    EXPECT_EQ(out, c.rewritten) << c.code << " '" << c.reply << "'";
  }
  // The list was offered to every parse above, so this also shows that none of these classes posts
  // anything for these replies.
  EXPECT_TRUE(EventTexts(&alerts).empty());
}

// The status depends on the list: 6 when the event was posted, 4 when there was no list to post
// to. An empty reply is 11 and posts nothing, so four parses leave two events.
TEST_F(SmartParams, LineQualityPostsItsEvent) {
  std::string out;
  EXPECT_EQ(Parse(211, "FF", &out), 6);
  EXPECT_EQ(out, "317");
  EXPECT_EQ(Parse(211, "00", &out), 6);
  EXPECT_EQ(out, "316");
  EXPECT_EQ(Parse(211, "", &out), 11);
  EXPECT_EQ(Parse(211, "FF", &out, false), 4);
  EXPECT_EQ(EventTexts(&alerts), (std::vector<std::string>{"211:317", "211:316"}));
}

// One reply of a sequence. `events` names what this step posts, not what has gathered since the
// start.
struct Step {
  std::string reply;
  int status;
  std::string rewritten;
  std::vector<std::string> events;
};

// The steps run in order against one protocol, so what a step posts depends on the replies before
// it. `parse` is passed in because Parse is a protected member of the fixture: a lambda written in
// a test body may call it, this free function may not.
void RunSteps(SmartParams* self, int code, const std::vector<Step>& steps, List* alerts,
              const std::function<int(int, const std::string&, std::string*)>& parse) {
  (void)self;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Removes the events of the step before, so that each comparison sees its own step alone.
    alerts->ClearAndDelete();
    std::string out;
    EXPECT_EQ(parse(code, steps[i].reply, &out), steps[i].status) << code << " step " << i;
    EXPECT_EQ(out, steps[i].rewritten) << code << " step " << i;
    EXPECT_EQ(EventTexts(alerts), steps[i].events) << code << " step " << i;
  }
}

// The status byte comes back in decimal, 0x50 as 80. Its memory shows in equal replies with
// different events: the first 08 posts the line and the battery alone, while the 08 after 11 adds
// 209:351, since 11 had posted 209:322. Likewise 0A posts 206:319 and 205:304 because A8 had
// posted 318 and 303 one step earlier. Empty and garbage replies post nothing.
TEST_F(SmartParams, RegisterSequences) {
  auto parse = [this](int code, const std::string& r, std::string* out) { return Parse(code, r, out); };
  // The status byte; a set bit posts at every poll, a cleared one once, but
  // the line and the low battery are told at every poll either way.
  RunSteps(this, 210,
           {{"08", 6, "8", {"202:312", "201:308"}},
            {"50", 6, "80", {"202:311", "201:307"}},
            {"08", 6, "8", {"202:312", "201:308"}},
            {"11", 6, "17", {"209:322", "201:308"}},
            {"08", 6, "8", {"209:351", "202:312", "201:308"}},
            {"0C", 6, "12", {"202:312", "201:308", "203:305"}},
            // the end of a boost is not a line failure
            {"08", 6, "8", {"202:312", "201:308", "203:306"}},
            {"A8", 6, "168", {"202:312", "201:308", "206:318", "205:303"}},
            {"0A", 6, "10", {"202:312", "201:308", "206:319", "205:304", "210:326"}},
            {"08", 6, "8", {"202:312", "201:308", "210:327"}},
            {"", 11, "", {}},
            {"QZ", 33, "QZ", {}}},
           &alerts, parse);
  // 1B is 27. The 00 after it posts the counterpart of each event from the step before, 362 for
  // 361 and 368 for 369, with the same number behind the slash.
  RunSteps(this, 116,
           {{"04", 6, "4", {"217:367"}},
            {"00", 6, "0", {"217:366"}},
            {"1B", 6, "27", {"214:361", "220:369/111", "220:369/112", "220:369/113"}},
            {"00", 6, "0", {"214:362", "220:368/111", "220:368/112", "220:368/113"}}},
           &alerts, parse);
  // One reply can end one condition and begin another. Going from 80 to 20 posts the end, 368/114,
  // before the beginning, 369/115.
  RunSteps(this, 7,
           {{"80", 6, "128", {"220:369/114"}}, {"20", 6, "32", {"220:368/114", "220:369/115"}},
            {"00", 6, "0", {"220:368/115"}}},
           &alerts, parse);
  RunSteps(this, 101,
           {{"28", 6, "40", {"220:369/109", "220:369/110"}}, {"00", 6, "0", {"220:368/109", "220:368/110"}}},
           &alerts, parse);
  std::string out;
  // Without a list these registers answer 4 in place of 6, as the line quality does.
  EXPECT_EQ(Parse(210, "08", &out, false), 4);
  EXPECT_EQ(Parse(101, "08", &out, false), 4);
}

// Asked for directly, a bit is answered in the reply itself with status 0, and nothing is posted
// even though a list is there.
TEST_F(SmartParams, StatusBitsAskedDirectlyAnswerEventCodes) {
  auto parse = [this](int code, const std::string& r, std::string* out) { return Parse(code, r, out); };
  RunSteps(this, 202, {{"08", 0, "312", {}}, {"18", 0, "312", {}}, {"10", 0, "311", {}}, {"", 0, "", {}}},
           &alerts, parse);
  // The previous value keeps the code answered; 308 lacks bit 0x40, so a
  // later reply without the bit stays as it came.
  RunSteps(this, 201, {{"08", 0, "08", {}}, {"48", 0, "307", {}}, {"08", 0, "08", {}}}, &alerts, parse);
  RunSteps(this, 205, {{"08", 0, "304", {}}, {"28", 0, "303", {}}, {"08", 0, "304", {}}}, &alerts, parse);
  // As with 201: 318 is 0x13E and lacks the bit 0x80 that tells 88 from 08, so the later 08 stays
  // as it came.
  RunSteps(this, 206, {{"88", 0, "318", {}}, {"08", 0, "08", {}}}, &alerts, parse);
  // A repeated 00 is answered with 327 again. Code 217 below behaves differently: its second 00
  // comes back untouched.
  RunSteps(this, 213, {{"02", 0, "326", {}}, {"00", 0, "327", {}}, {"00", 0, "327", {}}}, &alerts, parse);
  RunSteps(this, 209, {{"01", 0, "322", {}}, {"00", 0, "351", {}}, {"00", 0, "351", {}}}, &alerts, parse);
  // The very first 00 is already answered, with 306, whereas 214 leaves a first 00 alone and
  // answers 362 only after a bit has been seen.
  RunSteps(this, 203, {{"00", 0, "306", {}}, {"04", 0, "305", {}}, {"00", 0, "306", {}}, {"QZ", 33, "QZ", {}}},
           &alerts, parse);
  RunSteps(this, 214, {{"00", 0, "00", {}}, {"02", 0, "361", {}}, {"01", 0, "360", {}}, {"00", 0, "362", {}}},
           &alerts, parse);
  RunSteps(this, 217, {{"04", 0, "367", {}}, {"00", 0, "366", {}}, {"00", 0, "00", {}}}, &alerts, parse);
}

TEST_F(SmartParams, RegisterClaimsBelongToOneProtocol) {
  // 202 and 201 share the status byte: the first claims it, the second is
  // refused. Another protocol's claims are its own.
  EXPECT_EQ(protocol.GetParam(202)->RegisterCode(), 53);
  // 3 is the answer to a refused claim. Asking is claiming, so the order of these calls decides
  // who gets 53: in the second protocol below 201 is asked first and receives it.
  EXPECT_EQ(protocol.GetParam(201)->RegisterCode(), 3);
  EXPECT_EQ(protocol.GetParam(220)->RegisterCode(), 80);
  // Refused because 220 has just claimed the register that code 7 reads.
  EXPECT_EQ(protocol.GetParam(7)->RegisterCode(), 3);
  EXPECT_EQ(protocol.GetParam(217)->RegisterCode(), 81);
  EXPECT_EQ(protocol.GetParam(101)->RegisterCode(), 82);
  // A parameter that reads no register has nothing to claim and answers 0.
  EXPECT_EQ(protocol.GetParam(6)->RegisterCode(), 0);
  TellwireProtocol other(5.0);
  EXPECT_EQ(other.GetParam(201)->RegisterCode(), 53);
  EXPECT_EQ(other.GetParam(214)->RegisterCode(), 81);
}

// An entry is "##", a command character, a one-character field, the number of values, their
// length, then the values without separators. In "##uD43129132135138", u stands for code 25, D is
// copied, and 4 values of 3 characters follow: 129, 132, 135 and 138. One # both ends an entry and
// begins the next.
TEST(AllowedValues, DecodesEntriesAndSkipsWhatItCannotTrust) {
  struct Case {
    // The report that starts with \x16 is written as two literals because a hexadecimal escape
    // would otherwise swallow the digits after it.
    std::string report, decoded;
  } cases[] = {
      {"##uD43129132135138", "#25,D,129,132,135,138#"},
      {"##uD43129132135138##k4410TLN", "#25,D,129,132,135,138#31,4,0,T,L,N#"},
      {"##w442020508NO", "#128,4,02,05,08,NO#"},
      {"##E443336168ON OFF", "#35,4,336,168,ON ,OFF#"},
      {"##\x16" "4221020", "#121,4,10,20#"},
      // an unknown command character: its values are skipped
      {"##Y42112##s411H", "#29,4,H#"},
      // cut short: the incomplete entry is dropped
      {"##uD43129132", "#"},
      {"##uD", "#"},
      {"##uDx3", "#"},
      {"", "#"},
  };
  // "##uD43129132" promises 4 × 3 = 12 characters and brings 6, so the entry is dropped whole,
  // without keeping its two complete values. What remains is a lone "#", which is also the result
  // for an empty report.
  for (const auto& c : cases) EXPECT_EQ(DecodeAllowedValues(c.report), c.decoded) << c.report;
  // A report longer than any fixed buffer decodes whole.
  std::string big;
  // Repeated entries are kept and not merged, so 60 copies must give 60 decoded entries.
  for (int i = 0; i < 60; ++i) big += "##k4410TLN";
  std::string decoded = DecodeAllowedValues(big);
  // Each entry takes 13 characters with its leading #, and one closing # follows the last: 60 × 13
  // + 1 = 781.
  EXPECT_EQ(decoded.size(), 60u * std::string("#31,4,0,T,L,N").size() + 1);
}

}  // namespace
