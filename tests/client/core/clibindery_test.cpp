// The client's directory of servers: status texts and rows, replies read,
// merged and expired on the fake clock, and a directory without network.
#include <gtest/gtest.h>

#include <regex>

#include "client/clibindery.h"
#include "client/clicodes.h"
#include "comm/udpsocket.h"
#include "common/transact.h"
#include "tests/client/core/clientrig.h"

namespace {

using gktest::ClientRig;
using gktest::Recorder;
using gktest::ReplyText;

// The cases with two bits fix the order of precedence. A running test, for example, hides the
// battery state: 0x80 with 0x01 gives the alarm test and a blank marker, where 0x01 with 0x100
// gives "On Battery" and "! ".
TEST(ClientDiscovery, StatusTextOfTheStateBits) {
  const struct {
    long bits;
    const char* text;
    const char* marker;
  } cases[] = {
      {0x0, "On Line", "  "},
      {0x80 | 0x01, "Alarm Test In Progress", "  "},
      {0x20 | 0x400, "Self Test In Progress", "  "},
      {0x08 | 0x01, "Calibrating Run Time", "  "},
      {0x400 | 0x01, "Shutting Down", "! "},
      {0x200 | 0x02, "Abnormal Condition Detected", "! "},
      {0x03, "Low Battery", "! "},
      {0x02 | 0x4000, "Has a Bad Battery", "! "},
      {0x01 | 0x100, "On Battery", "! "},
      {0x100 | 0x04, "Overloaded", "! "},
      {0x04 | 0x800, "Volt Lift Activated", "! "},
      {0x800, "On Bypass", "! "},
      {0x1000, "On Bypass", "! "},
      {0x2000 | 0x10, "On Bypass", "! "},
      {0x10, "Needs a New Battery", "! "},
      {0x40, "Status Unknown", "? "},
      {0x4000, "Simulating Power Failure", "  "},
  };
  // The status text depends on the bits alone, so the loop needs no directory here.
  UnixClientBinderyLoop loop(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    std::string marker = "  ";
    EXPECT_STREQ(loop.StatusText(c.bits, &marker), c.text);
    EXPECT_EQ(marker, c.marker);
  }
}

// The arguments of ReplyText are host, model, state, salt and a code. With 301 or 337 in the last
// place the row says that no UPS was found, whatever model and state came along. State "3" is 0x01
// and 0x02 together and reads "Low Battery".
TEST(ClientDiscovery, RowTextsFromWhatTheReplySays) {
  // Longer than a row may show: the model is cut to 63 characters.
  const std::string long_model(100, 'M');
  const struct {
    std::string reply;
    std::string row;
  } cases[] = {
      {ReplyText("hostA", "Corvo 1250", "0", "$1$ab$", "302"), "  hostA (Corvo 1250 On Line)"},
      {ReplyText("hostA", "Corvo 1250", "3", "", "302"), "! hostA (Corvo 1250 Low Battery)"},
      {ReplyText("hostA", "Corvo 1250", "1", "", "301"), "! hostA (No UPS Found - Check Cable)"},
      {ReplyText("hostA", "Corvo 1250", "0", "", "337"), "! hostA (No UPS Found - Check Cable)"},
      // What the server could not read comes empty: the defaults stand.
      {ReplyText("hostA", "", "", "", "302"), "  hostA (Unknown UPS Model Status Unknown)"},
      {ReplyText("hostA", "", "", "", ""), "  hostA (Unknown UPS Model Status Unknown)"},
      {"031|1|public|9|1|0|0|2011~hostB|", "  hostB (Unknown UPS Model Status Unknown)"},
      {"026|1|public|9|1|0|0|2011~|", "  Unknown Host (Unknown UPS Model Status Unknown)"},
      // Shown as text, never acted on; one row each.
      {ReplyText("hostA", "Model\n%s%n\x1b[2J", "0", "", "302"), "  hostA (Model?%s%n?[2J On Line)"},
      {ReplyText("hostA", long_model, "0", "", "302"), "  hostA (" + std::string(63, 'M') + " On Line)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // A new rig and directory per case, so that the first entry is the one this reply made.
    ClientRig rig;
    UnixClientBindery directory;
    UnixClientBinderyLoop loop(&directory);
    EXPECT_EQ(loop.HandleReply(c.reply.c_str()), ST_OK);
    ASSERT_NE(directory.GetEntries(), nullptr);
    EXPECT_EQ(static_cast<UnixBinderyEntry*>(directory.GetEntries()->First())->GetName(), c.row);
  }
}

// Two kinds of refusal. Text that does not read as a message gives ST_NOT_OPEN. A well-formed
// message that names no acceptable server is passed over with ST_OK: the request's own item 2010,
// a 2011 that is not the first item, or a host with a blank, a control character or 64 characters.
TEST(ClientDiscovery, RepliesThatAreNoServersRepliesAddNothing) {
  const struct {
    std::string text;
    int status;
  } cases[] = {
      {"", ST_NOT_OPEN},
      {"garbage", ST_NOT_OPEN},
      {"030|2|public|9|1|0|0|2011~hostA|", ST_NOT_OPEN},
      {"031|1|public|9|1|0|0|2010~hostA|", ST_OK},
      {"045|1|public|9|1|0|0|78~Corvo|2011~hostA|", ST_OK},
      {"023|1|public|9|1|0|0|", ST_OK},
      {ReplyText("host A", "Corvo", "0", "", "302"), ST_OK},
      {ReplyText(std::string(64, 'h'), "Corvo", "0", "", "302"), ST_OK},
      {ReplyText("host\x01", "Corvo", "0", "", "302"), ST_OK},
      {"049|1|public|9|1|0|0|2011\t207~302~Model~fuzzhost|", ST_OK},
      {"038|1|public|9|1|0|0|2011\t207~302~a\tb|", ST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClientRig rig;
    UnixClientBindery directory;
    UnixClientBinderyLoop loop(&directory);
    EXPECT_EQ(loop.HandleReply(c.text.c_str()), c.status);
    // The list is not made until a first entry needs it, so it is null here and not merely empty.
    EXPECT_EQ(directory.GetEntries(), nullptr);
  }
}

TEST(ClientDiscovery, MergeAnnouncesNewAndChangedServersAndKeepsTheFirstSalt) {
  ClientRig rig;
  UnixClientBindery directory;
  UnixClientBinderyLoop loop(&directory);
  Recorder seen;
  for (int code : {IC_SERVER_FOUND, IC_SERVER_CHANGED, IC_SERVER_GONE}) directory.Register(code, &seen);

  loop.HandleReply(ReplyText("hostA", "Corvo 1250", "0", "$1$first$", "302").c_str());
  loop.HandleReply(ReplyText("hostB", "Corvo 700", "0", "", "302").c_str());
  // The same again: nothing new.
  loop.HandleReply(ReplyText("hostA", "Corvo 1250", "0", "$1$first$", "302").c_str());
  // Three replies but two events: a reply that leaves the row as it was is merged silently.
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.Count(IC_SERVER_FOUND, "  hostA (Corvo 1250 On Line)"), 1);
  EXPECT_EQ(seen.Count(IC_SERVER_FOUND, "  hostB (Corvo 700 On Line)"), 1);

  loop.HandleReply(ReplyText("hostA", "Corvo 2200", "0", "$1$first$", "302").c_str());
  EXPECT_EQ(seen.Count(IC_SERVER_CHANGED, "  hostA (Corvo 2200 On Line)"), 1);
  // A reply in hostA's name with another salt changes the row, never the
  // salt, and says so once in the error log.
  loop.HandleReply(ReplyText("hostA", "Corvo 2200", "1", "ab", "302").c_str());
  // Sent twice to show that the repeat causes neither a second event nor a second line in the log.
  loop.HandleReply(ReplyText("hostA", "Corvo 2200", "1", "ab", "302").c_str());
  EXPECT_EQ(seen.Count(IC_SERVER_CHANGED, "! hostA (Corvo 2200 On Battery)"), 1);
  // The salt first heard for a host stays, so a later reply under the same name cannot replace it.
  // An empty salt reads as null, just like a host that is not in the directory.
  EXPECT_STREQ(directory.FindExtra("hostA"), "$1$first$");
  EXPECT_EQ(directory.FindExtra("hostB"), nullptr);
  EXPECT_EQ(directory.FindExtra("hostC"), nullptr);
  std::vector<std::string> warned = gktest::Matching(
      gktest::SplitLines(rig.ErrorLog()), "another login salt");
  EXPECT_EQ(warned.size(), 1u);
  EXPECT_EQ(directory.GetEntries()->Count(), 2);
}

// The age of an entry runs from its last reply. hostB is last heard at 0, so at 30 it is exactly
// 30 seconds old and stays, and the run at 35 drops it. hostA is renewed before each expiry and
// never ages.
TEST(ClientDiscovery, AServerHeardEveryFiveSecondsStaysAndOneThatStopsGoesAfterThirtySeconds) {
  ClientRig rig;
  UnixClientBindery directory;
  UnixClientBinderyLoop loop(&directory);
  Recorder seen;
  directory.Register(IC_SERVER_GONE, &seen);
  const std::string a = ReplyText("hostA", "Corvo", "0", "", "302"), b = ReplyText("hostB", "Corvo", "0", "", "302");
  loop.HandleReply(a.c_str());
  loop.HandleReply(b.c_str());
  // Two minutes: hostA answers every run, hostB never again.
  for (int t = 5; t <= 120; t += 5) {
    rig.clock.Advance(5);
    loop.HandleReply(a.c_str());
    loop.ExpireEntries();
    if (t == 30) {
      EXPECT_EQ(seen.Count(IC_SERVER_GONE), 0) << "gone after exactly 30 seconds";
    }
    if (t == 35) {
      EXPECT_EQ(seen.Count(IC_SERVER_GONE, "  hostB (Corvo On Line)"), 1);
    }
  }
  EXPECT_EQ(seen.Count(IC_SERVER_GONE), 1);
  ASSERT_EQ(directory.GetEntries()->Count(), 1);
  EXPECT_STREQ(static_cast<UnixBinderyEntry*>(directory.GetEntries()->First())->GetAddress(), "hostA");
  // 31 seconds of silence drop it; setting the wall clock does not.
  rig.clock.StepWall(3600);
  // The wall clock has jumped an hour, but ages are measured on a clock that such a step does not
  // move, so hostA stays.
  loop.ExpireEntries();
  EXPECT_EQ(seen.Count(IC_SERVER_GONE), 1);
  rig.clock.Advance(31);
  loop.ExpireEntries();
  EXPECT_EQ(seen.Count(IC_SERVER_GONE), 2);
  // With the last entry gone the list is null again, as it was before the first reply.
  EXPECT_EQ(directory.GetEntries(), nullptr);
}

// Either setting alone is enough to keep the network off. Init then returns before it makes a
// socket, a task or a list, and callers must be ready for null from all three.
TEST(ClientDiscovery, WithoutNetworkNoSocketIsMadeAndTheListStaysEmpty) {
  for (const char* ini : {"[Network]\n UseTCP = NO\n", "[Network]\n SimNetworkAttached = NONETWORK\n"}) {
    SCOPED_TRACE(ini);
    ClientRig rig(ini);
    UnixClientBindery directory;
    EXPECT_EQ(directory.Init(), ST_NETWORK_OFF);
    EXPECT_EQ(directory.GetSocket(), nullptr);
    EXPECT_EQ(directory.GetTask(), nullptr);
    EXPECT_EQ(directory.GetEntries(), nullptr);
  }
}

TEST(ClientDiscovery, TheRequestIsTheServersDiscoveryItem) {
  ClientRig rig;
  UnixClientBinderyLoop loop(nullptr);
  const std::string request = loop.RequestText();
  EXPECT_TRUE(std::regex_match(request, std::regex(R"(\d{3}\|1\|public\|9\|\d+\|0\|0\|2010~\|)"))) << request;
  // The three leading digits give the length of the whole text, themselves included. The
  // expression above leaves the fifth field open to any number, so the length is checked against
  // the actual text and not a constant.
  EXPECT_EQ(std::stoul(request.substr(0, 3)), request.size());
  EXPECT_EQ(loop.GetPort(), 5456);
}

}  // namespace
