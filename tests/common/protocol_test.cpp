/*
 * Exercises the parameter table that a Protocol keeps by numeric code, and the default reply check
 * of SmartPollParam. Stub parameters are handed over through SetParam by unique_ptr and looked up
 * again by code, so ownership shows as a destructor count. That count, g_deleted, is shared by the
 * whole process, so a test that checks it has to zero it first.
 */
#include "common/protocol.h"

#include <gtest/gtest.h>

#include "common/message.h"

namespace {

int g_deleted = 0;

class CountedParam : public PollParam {
 public:
  CountedParam(int code, const char* cmd, int pollable) : PollParam(code, cmd, 1000, pollable, 0) {}
  ~CountedParam() override { ++g_deleted; }
  int Parse(Message*, List*) override { return 0; }
};

class OtherParam : public PollParam {
 public:
  explicit OtherParam(int code) : PollParam(code, "X", 10, 1, 1) {}
  int Parse(Message*, List*) override { return 0; }
};

class StubProtocol : public Protocol {
 public:
  int Build(TransactionGroup*) override { return 0; }
  int CheckAndBuild(TransactionGroup*) override { return 0; }
  int ParseResponse(Message*, List*, List*) override { return 0; }
  TransactionGroup* ParseRequest(const char*) override { return nullptr; }
  int ParseValue(Message*, const char*) override { return 0; }
};

}  // namespace

TEST(Protocol, AvailabilityFollowsThePollableFlag) {
  StubProtocol p;
  EXPECT_EQ(p.IsItemAvailable(202), 0);
  p.SetParam(std::make_unique<CountedParam>(202, "Q", 0));
  EXPECT_EQ(p.IsItemAvailable(202), 0);
  // Storing under a code already in use replaces the entry, and the answer then comes from the new
  // parameter's flag.
  p.SetParam(std::make_unique<CountedParam>(202, "Q", 1));
  EXPECT_EQ(p.IsItemAvailable(202), 1);
}

TEST(Protocol, CodesOutsideTheTableAreUnknown) {
  StubProtocol p;
  for (int code : {-1, -100000, 10000, 10032, 20005, 40001, 2147483647}) {
    EXPECT_EQ(p.IsItemAvailable(code), 0) << code;
    EXPECT_EQ(p.GetParam(code), nullptr) << code;
    EXPECT_EQ(p.SetParam(std::make_unique<OtherParam>(code)), ST_NO_NODE) << code;
  }
  // 9999 is the highest code accepted and 10000 above is refused, while 0 is valid and -1 is not.
  EXPECT_EQ(p.SetParam(std::make_unique<OtherParam>(9999)), 0);
  EXPECT_EQ(p.IsItemAvailable(9999), 1);
  EXPECT_EQ(p.SetParam(std::make_unique<OtherParam>(0)), 0);
  EXPECT_EQ(p.IsItemAvailable(0), 1);
}

TEST(Protocol, DeletingTheProtocolDeletesItsParameters) {
  g_deleted = 0;
  {
    StubProtocol p;
    p.SetParam(std::make_unique<CountedParam>(1, "A", 1));
    p.SetParam(std::make_unique<CountedParam>(2, "B", 1));
    p.SetParam(std::make_unique<CountedParam>(2, "C", 1));  // replaces, deleting B
    EXPECT_EQ(g_deleted, 1);
  }
  // One deletion came from the replacement; the protocol's destructor adds the two still stored, A
  // and C.
  EXPECT_EQ(g_deleted, 3);
}

TEST(PollParam, CommandCopiesAndSameCode) {
  CountedParam none(5, nullptr, 1), q(202, "Q", 1);
  OtherParam other(202);
  EXPECT_FALSE(none.GetCommand().has_value());
  auto a = q.GetCommand(), b = q.GetCommand();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, "Q");
  a->append("changed");
  EXPECT_EQ(*q.GetCommand(), "Q");
  // The commands differ, "Q" against "X", so only the code 202 can make these two match.
  EXPECT_EQ(q.SameCode(&other), 1);
  EXPECT_EQ(q.SameCode(&none), 0);
  EXPECT_EQ(q.ClassId(), 68);
}

TEST(SmartPollParam, DefaultReplyCheck) {
  // Length 0 accepts any reply but null, even an empty one. Length 5 wants exactly five
  // characters: "123.4" passes and the four of "12.4" give ST_BAD_FORM.
  struct { int length; const char* reply; int status; } cases[] = {
      {0, "anything", 0}, {0, "", 0}, {5, "123.4", 0}, {5, "12.4", ST_BAD_FORM}, {5, nullptr, ST_BAD_FORM}, {0, nullptr, ST_BAD_FORM},
  };
  for (auto& c : cases) {
    SmartPollParam p(6, "f", 1000, 1, 0, c.length);
    Message m(6);
    m.SetReply(c.reply);
    EXPECT_EQ(p.Parse(&m, nullptr), c.status) << c.length << " " << (c.reply ? c.reply : "(null)");
  }
}
