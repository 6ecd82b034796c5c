// The simple-signalling protocol's five pseudo-commands.
#include <gtest/gtest.h>

#include "common/message.h"
#include "common/transact.h"
#include "ups/simpleproto.h"

namespace {

TEST(SimpleProtocol, TableAndBuild) {
  SimpleUpsProtocol p;
  for (int code : {202, 201}) EXPECT_EQ(p.IsItemAvailable(code), 1) << code;
  // These three are known to the table, with the code itself as command text, but are not offered
  // as readable items.
  for (int code : {406, 401, 404}) {
    ASSERT_NE(p.GetParam(code), nullptr);
    EXPECT_EQ(p.IsItemAvailable(code), 0) << code;
    EXPECT_STREQ(p.GetParam(code)->CommandText(), std::to_string(code).c_str());
    EXPECT_EQ(p.GetParam(code)->GetTimeout(), 0);
  }
  TransactionGroup g(TT_GET);
  // Code 203 is not in the table. CheckAndBuild and Build report that with different codes, 9 and
  // 32, and Build also leaves its 32 on the item.
  auto* item = new TransactionItem(TT_GET, 203, "");
  g.AddItem(item);
  EXPECT_EQ(p.CheckAndBuild(&g), 9);
  EXPECT_EQ(p.Build(&g), 32);
  EXPECT_EQ(item->GetStatus(), 32);
}

TEST(SimpleProtocol, SetBuildsCommandAndValueWithinItsBound) {
  SimpleUpsProtocol p;
  TransactionGroup g(TT_SET);
  auto* item = new TransactionItem(TT_SET, 406, "1");
  g.AddItem(item);
  ASSERT_EQ(p.Build(&g), 0);
  // Code and value are joined without a separator, "406" + "1", and the text is found on the
  // group's message as well as on the item's.
  EXPECT_STREQ(static_cast<Message*>(g.GetChildList()->First())->GetText(), "4061");
  EXPECT_STREQ(static_cast<Message*>(item->GetChildList()->First())->GetText(), "4061");
  TransactionGroup big(TT_SET);
  auto* long_item = new TransactionItem(TT_SET, 406, std::string(47, '9').c_str());
  big.AddItem(long_item);
  EXPECT_EQ(p.Build(&big), 32);  // 3 + 47 characters do not fit
}

TEST(SimpleProtocol, ParseResponseStoresTheReplyUnchecked) {
  SimpleUpsProtocol p;
  TransactionGroup g(TT_GET);
  auto* item = new TransactionItem(TT_GET, 202, "");
  g.AddItem(item);
  ASSERT_EQ(p.Build(&g), 0);
  auto* m = static_cast<Message*>(g.GetChildList()->First());
  // ParseResponse is not handed a group, so the current one is set before the reply is parsed.
  p.SetCurrentGroup(&g);
  // An empty reply counts as a good answer here, with status 0, whereas many of the smart
  // protocol's classes refuse it.
  m->SetReply("");
  EXPECT_EQ(p.ParseResponse(m, nullptr, nullptr), 0);
  EXPECT_STREQ(item->GetValue(), "");
  EXPECT_EQ(item->GetStatus(), 0);
  m->SetReply("311");
  p.ParseResponse(m, nullptr, nullptr);
  EXPECT_STREQ(item->GetValue(), "311");
  EXPECT_EQ(p.ParseValue(m, ""), 0);
}

}  // namespace
