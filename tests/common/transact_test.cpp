/*
 * Checks which items a transaction group accepts, how identifiers are given out and compared, and
 * who frees what. An accepted item belongs to the group, which frees it with its attributes and
 * messages; a refused one stays with the caller. Items and attributes are read back with a First
 * call followed by Next calls until null. Identifiers come from process-wide counters, so the
 * fixture resets them before each test.
 */
#include "common/transact.h"

#include <gtest/gtest.h>

#include "common/message.h"
#include "tests/support/reset.h"

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { gktest::ResetProcessCounters(); }
};

// A group of type 0, 1 or 3 takes its own type alone. Type 8 also takes 0 and type 9 also takes 1,
// but neither takes the other's: 8 refuses 1 and 9, and 9 refuses 0 and 8.
TEST_F(TransactionTest, GroupTypeRules) {
  // group type, item type, accepted
  struct { int group, item; bool ok; } cases[] = {
      {0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 0, false}, {3, 3, true}, {3, 0, false},
      {8, 0, true}, {8, 8, true},  {8, 1, false}, {8, 9, false}, {9, 1, true}, {9, 9, true},
      {9, 0, false}, {9, 8, false}, {0, 8, false}, {1, 9, false},
  };
  for (auto& c : cases) {
    TransactionGroup g(c.group);
    auto* item = new TransactionItem(c.item, 202, "v");
    // The outcome is reported twice, as the return value and as the item's own status, and the two
    // must agree.
    int rc = g.AddItem(item);
    if (c.ok) {
      EXPECT_EQ(rc, 0) << c.group << "<-" << c.item;
      EXPECT_EQ(g.GetItemList()->Count(), 1);
      EXPECT_EQ(item->GetStatus(), 0);
    } else {
      EXPECT_EQ(rc, ST_WRONG_TYPE) << c.group << "<-" << c.item;
      EXPECT_EQ(item->GetStatus(), ST_WRONG_TYPE);
      EXPECT_EQ(g.GetItemList()->Count(), 0);
      delete item;  // still the caller's
    }
  }
}

// Groups and items count separately, so the first of each gets 0.
TEST_F(TransactionTest, IdentifiersStartAtZeroSeparately) {
  TransactionGroup g0(0), g1(0);
  TransactionItem i0(0, 1, nullptr), i1(0, 1, "a"), i2(0, 2, "a");
  EXPECT_EQ(g0.GetId(), 0);
  EXPECT_EQ(g1.GetId(), 1);
  EXPECT_EQ(i0.GetId(), 0);
  EXPECT_EQ(i1.GetId(), 1);
  EXPECT_EQ(i0.Equal(&i1), 1);  // same code, values differ
  EXPECT_EQ(i0.Equal(&i2), 0);
  EXPECT_EQ(g0.Equal(&g1), 0);
  EXPECT_EQ(g0.Equal(&g0), 1);
  EXPECT_EQ(i0.GetValue(), nullptr);
}

TEST_F(TransactionTest, GroupOwnsItemsAttributesAndMessages) {
  // Everything hangs off the group; ASan's leak check proves it is all freed.
  auto* g = new TransactionGroup(TT_SET);
  g->SetCommunity("public");
  auto* item = new TransactionItem(TT_SET, 8401, "1");
  // Attributes arrive both as code and value and as a ready-made object; the walk below must give
  // them in the order they were added.
  item->AddAttribute(2311, "host");
  item->AppendAttribute(new Attribute(6001, "user"));
  item->AddChild(new Message(8401));
  ASSERT_EQ(g->AddItem(item), 0);
  g->AddItem(new TransactionItem(TT_SET, 8402, "2"));
  g->AddChild(new Message(999));
  g->SetFirstChoice("A");
  // FirstItem starts the walk and NextItem moves it on, answering null after the last item.
  EXPECT_EQ(g->FirstItem(), item);
  EXPECT_EQ(g->NextItem()->GetCode(), 8402);
  EXPECT_EQ(g->NextItem(), nullptr);
  EXPECT_EQ(item->FirstAttribute()->GetCode(), 2311);
  EXPECT_EQ(item->NextAttribute()->GetCode(), 6001);
  EXPECT_EQ(item->NextAttribute(), nullptr);
  EXPECT_STREQ(item->GetAttribute(6001), "user");
  EXPECT_EQ(g->FindItem(8402)->GetCode(), 8402);
  delete g;
}

TEST_F(TransactionTest, NewMessageDefaults) {
  // The four constructors must leave the same defaults whatever arguments they take.
  Message m, c(202), ct(202, 3), cta(202, 3, "arg");
  for (Message* x : {&m, &c, &ct, &cta}) {
    EXPECT_EQ(x->GetCharDelay(), 40);
    EXPECT_EQ(x->GetText(), nullptr);
    EXPECT_EQ(x->GetReply(), nullptr);
    EXPECT_EQ(x->GetExpected(), nullptr);
    EXPECT_EQ(x->GetStatus(), 0);
  }
  EXPECT_STREQ(cta.GetArgument(), "arg");
  cta.SetReply("OK");
  Message copy(cta);
  // Clearing the original after copying shows that the copy has its own reply text.
  cta.ClearReply();
  EXPECT_STREQ(copy.GetReply(), "OK");
  EXPECT_EQ(cta.GetReply(), nullptr);
  // Messages compare by code: both have 202, though type, argument and reply differ.
  EXPECT_EQ(copy.Equal(&c), 1);
  EXPECT_EQ(copy.Equal(&m), 0);
}
