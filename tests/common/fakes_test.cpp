// The stream and protocol stand-ins behave as the tests built on them rely on.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <cstring>

#include "common/event.h"
#include "common/message.h"
#include "common/transact.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeprotocol.h"
#include "tests/support/fakestream.h"

namespace {

// Pins down how the scripted stream and protocol behave, since other tests take their behaviour
// for granted. Stream tests write, read through this helper and compare the status with the text
// received, while a fake clock shows how long a read would have waited. Protocol tests build
// messages from transaction groups, then feed a reply back through the parser. The helper also
// checks that the reported length matches the NUL-terminated text.
std::pair<int, std::string> ReadOnce(gktest::FakeStream& s, int capacity, int timeout_ms) {
  char buf[64];
  int length = capacity;
  int r = s.Read(buf, length, timeout_ms);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buf));
  return {r, buf};
}

// The zero timeout makes select return at once, so this asks about the present state and does not
// wait for input.
bool Readable(int fd) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{0, 0};
  return ::select(fd + 1, &set, nullptr, nullptr, &tv) == 1;
}

}  // namespace

TEST(FakeStreamTest, ScriptLatencyAndTimeouts) {
  gktest::FakeClock clock;
  gktest::FakeStream s("/dev/ttyS0", &clock);
  EXPECT_EQ(s.GetPortState(), Stream::kClosed);
  EXPECT_EQ(s.Write("Y"), ST_WRITE_FAILED);
  ASSERT_EQ(s.Initialize(), 0);
  // These steps are used up in order, one per write: a reply after 200 ms, no reply, a failed
  // write, and a reply after 900 ms. The answer to B is tied to the text written instead.
  s.Reply("SM", 200).Silence().WriteFails().Reply("late", 900);
  s.Answer("B", "27.2");
  int64_t t0 = clock.MonotonicMs();

  EXPECT_EQ(s.Write("Y"), 0);
  EXPECT_EQ(ReadOnce(s, 64, 500), std::make_pair(0, std::string("SM")));
  EXPECT_EQ(clock.MonotonicMs() - t0, 200);
  EXPECT_EQ(s.Write("Y"), 0);
  EXPECT_EQ(ReadOnce(s, 64, 500), std::make_pair(11, std::string()));
  // The silent read uses its full 500 ms, which added to the earlier 200 gives 700.
  EXPECT_EQ(clock.MonotonicMs() - t0, 700);
  EXPECT_EQ(s.Write("Y"), ST_WRITE_FAILED);
  EXPECT_EQ(s.Write("Y"), 0);
  EXPECT_EQ(ReadOnce(s, 64, 500), std::make_pair(11, std::string()));  // the late reply is lost
  EXPECT_EQ(ReadOnce(s, 64, 0), std::make_pair(11, std::string()));
  EXPECT_EQ(s.Write("B"), 0);
  EXPECT_EQ(ReadOnce(s, 3, 0), std::make_pair(0, std::string("27")));  // capacity counts the NUL
  EXPECT_EQ(ReadOnce(s, 64, 0), std::make_pair(0, std::string(".2")));
  // Failed writes are not recorded: neither the one before Initialize nor the scripted failure
  // appears here.
  EXPECT_EQ(s.Writes(), (std::vector<std::string>{"Y", "Y", "Y", "B"}));
  EXPECT_EQ(s.LastTimeout(), 0);
}

TEST(FakeStreamTest, DescriptorIsReadableWhileInputWaits) {
  gktest::FakeStream s;
  EXPECT_EQ(s.GetFd(), -5);
  s.UseDescriptor();
  ASSERT_GE(s.GetFd(), 0);
  s.Open();
  EXPECT_FALSE(Readable(s.GetFd()));
  s.Incoming("!");
  s.Incoming("$");
  EXPECT_TRUE(Readable(s.GetFd()));
  // Two pieces of input stay separate, so one read returns just the first although the buffer has
  // room for both. The descriptor must remain readable until the second is taken.
  EXPECT_EQ(ReadOnce(s, 64, 0).second, "!");
  EXPECT_TRUE(Readable(s.GetFd()));
  EXPECT_EQ(ReadOnce(s, 64, 0).second, "$");
  EXPECT_FALSE(Readable(s.GetFd()));
  EXPECT_EQ(s.CheckConnection(), 0);
  s.PeerCloses();
  EXPECT_EQ(s.CheckConnection(), ST_PEER_CLOSED);
  EXPECT_EQ(ReadOnce(s, 64, 0).first, ST_PEER_CLOSED);
  s.Close();
  EXPECT_EQ(s.GetPortState(), Stream::kClosed);
  EXPECT_EQ(s.Closes(), 1);
}

TEST(FakeProtocolTest, BuildsMessagesAndParsesReplies) {
  gktest::FakeProtocol p;
  p.AddCode(202, "Q");
  p.AddCode(404, "S", false);
  TransactionGroup get(TT_GET);
  get.AddItem(new TransactionItem(TT_GET, 202, ""));
  EXPECT_EQ(p.CheckAndBuild(&get), 0);
  ASSERT_EQ(get.GetChildList()->Count(), 1);
  auto* m = static_cast<Message*>(get.GetChildList()->First());
  EXPECT_STREQ(m->GetText(), "Q");

  TransactionGroup set(TT_SET);
  set.AddItem(new TransactionItem(TT_SET, 404, "5"));
  // The false given for code 404 makes CheckAndBuild refuse it, while Build alone still produces
  // S5 from its text S and the value 5.
  EXPECT_EQ(p.CheckAndBuild(&set), gktest::FakeProtocol::kNotPollable);
  EXPECT_EQ(p.Build(&set), 0);
  EXPECT_STREQ(static_cast<Message*>(set.GetChildList()->First())->GetText(), "S5");

  TransactionGroup unknown(TT_GET);
  unknown.AddItem(new TransactionItem(TT_GET, 7, ""));
  EXPECT_EQ(p.Build(&unknown), gktest::FakeProtocol::kUnknownCode);
  EXPECT_EQ(unknown.FindItem(7)->GetStatus(), gktest::FakeProtocol::kUnknownCode);

  p.AlertOn('!', 202, "311");
  p.FollowUp(202, 20, "-");
  // The alert character arrives in the middle of the reply. Parsing has to take it out, leaving
  // 311 for the item, and report it as a separate event for code 202.
  m->SetReply("3!11");
  List alerts, follow;
  // The parser stores the value in the current group, so the group has to be set before the reply
  // is parsed.
  p.SetCurrentGroup(&get);
  EXPECT_EQ(p.ParseResponse(m, &alerts, &follow), 0);
  EXPECT_STREQ(get.FindItem(202)->GetValue(), "311");
  ASSERT_EQ(alerts.Count(), 1);
  EXPECT_EQ(static_cast<Event*>(alerts.First())->GetCode(), 202);
  ASSERT_EQ(follow.Count(), 1);
  EXPECT_STREQ(static_cast<Message*>(follow.First())->GetText(), "-");
  alerts.ClearAndDelete();
  follow.ClearAndDelete();
}
