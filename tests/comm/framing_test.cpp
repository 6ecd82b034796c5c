// Cutting streams into messages without waiting.
#include "comm/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Pushes hand-made byte streams through the two readers and the output buffer and checks what
// comes out. FrameReader cuts by the decimal length in front of each message, NulReader at NUL
// bytes, and OutBuffer keeps what a write callback did not take. Drain calls Next until neither a
// message nor an overlong notice comes back, so both kNone and kBadPrefix end it.
std::vector<std::string> Drain(FrameReader& r, std::vector<FrameReader::Result>* results = nullptr) {
  std::vector<std::string> out;
  std::string m;
  for (;;) {
    FrameReader::Result res = r.Next(&m);
    if (results && res != FrameReader::kNone) results->push_back(res);
    if (res == FrameReader::kMessage) out.push_back(m);
    else if (res == FrameReader::kOverlong) continue;
    else break;
  }
  return out;
}
}  // namespace

TEST(FrameReader, AMessageInPiecesComesWhole) {
  const std::string msg = "027|1|public|0|5|0|0|4~|6~|";
  // The cut runs from 1 to 26 of the 27 bytes, so neither piece is empty; cuts 1 and 2 split the
  // length prefix itself.
  for (size_t cut = 1; cut < msg.size(); ++cut) {
    FrameReader r(999);
    r.Feed(msg.data(), cut);
    EXPECT_TRUE(Drain(r).empty()) << cut;
    EXPECT_TRUE(r.Partial());
    r.Feed(msg.data() + cut, msg.size() - cut);
    EXPECT_EQ(Drain(r), std::vector<std::string>{msg}) << cut;
    EXPECT_FALSE(r.Partial());
  }
}

TEST(FrameReader, SeveralMessagesInOneRead) {
  FrameReader r(999);
  std::string a = "021|1|public|0|0|0|0|", b = "027|1|public|0|5|0|0|4~|6~|";
  // The trailing "02" is an unfinished prefix: it must yield no message but count as partial
  // input.
  std::string both = a + b + "02";
  r.Feed(both.data(), both.size());
  EXPECT_EQ(Drain(r), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(r.Partial());
}

TEST(FrameReader, AnOverlongMessageIsSkippedAndTheNextOneStillRead) {
  FrameReader r(100);
  std::string big = "200" + std::string(197, 'x');
  std::string next = "021|1|public|0|0|0|0|";
  std::vector<FrameReader::Result> results;
  // These 50 bytes include the prefix 200, which is over the limit of 100, so the notice comes
  // before the other 150 bytes do. Those are then dropped without a second notice.
  r.Feed(big.data(), 50);
  EXPECT_TRUE(Drain(r, &results).empty());
  EXPECT_EQ(results, std::vector<FrameReader::Result>{FrameReader::kOverlong});
  EXPECT_EQ(r.OverlongLength(), 200u);
  std::string rest = big.substr(50) + next;
  r.Feed(rest.data(), rest.size());
  results.clear();
  EXPECT_EQ(Drain(r, &results), std::vector<std::string>{next});
  EXPECT_EQ(results, std::vector<FrameReader::Result>{FrameReader::kMessage});
}

TEST(FrameReader, BadPrefixesBreakTheStream) {
  // "015" counts its text correctly, but the fifteenth byte is not '|'. "1001" is over the limit
  // of 999, yet it answers kBadPrefix and not kOverlong.
  for (const char* bad : {"abc|1|", "01x|", "015|1|x|0|0|0|0", "000", "1001|1|public|0|0|0|0|", " 27|1|"}) {
    FrameReader r(999);
    r.Feed(bad, std::string(bad).size());
    std::string m;
    EXPECT_EQ(r.Next(&m), FrameReader::kBadPrefix) << bad;
    std::string good = "021|1|public|0|0|0|0|";
    // A bad prefix is final: a good message fed afterwards is not read.
    r.Feed(good.data(), good.size());
    EXPECT_EQ(r.Next(&m), FrameReader::kBadPrefix) << bad;
  }
}

TEST(NulReader, SplitsAtEachNulAndSkipsOverlongPieces) {
  NulReader r(10);
  // The explicit lengths 8 and 9 keep the NULs inside the literals, which would otherwise end the
  // strings early.
  std::string in = std::string("one\0two\0", 8) + std::string(30, 'x') + std::string("\0three\0fo", 9);
  r.Feed(in.data(), in.size());
  std::string m;
  std::vector<std::string> got;
  int overlong = 0;
  for (;;) {
    NulReader::Result res = r.Next(&m);
    if (res == NulReader::kNone) break;
    if (res == NulReader::kOverlong) ++overlong;
    else got.push_back(m);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(overlong, 1);
  EXPECT_TRUE(r.Partial());
}

TEST(OutBuffer, KeepsWhatTheDescriptorDidNotTakeAndRefusesPastItsLimit) {
  OutBuffer out(10);
  EXPECT_TRUE(out.Queue("abcdef"));
  std::string sent;
  EXPECT_TRUE(out.Flush([&](const char* d, size_t n) -> long {
    long take = n > 4 ? 4 : static_cast<long>(n);
    // Taking 0 bytes means "not now": Flush still returns true and keeps the rest, here "ef".
    if (sent.size() >= 4) return 0;
    sent.append(d, take);
    return take;
  }));
  EXPECT_EQ(sent, "abcd");
  EXPECT_EQ(out.Size(), 2u);
  // With 2 bytes kept, 9 more would make 11 and are refused whole; 8 more make exactly 10 and fit.
  EXPECT_FALSE(out.Queue("123456789"));
  EXPECT_TRUE(out.Queue("12345678"));
  EXPECT_FALSE(out.Flush([](const char*, size_t) -> long { return -1; }));
}
