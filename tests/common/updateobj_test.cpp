/*
 * Checks how a subject delivers events to observers registered under an event code, and how events
 * carry their value and attributes. Several tests change things from inside a delivery: an Actor's
 * callback unregisters, deletes or adds an observer, or deletes the subject, and call counts then
 * show whom the running delivery still reached. The closing tests cover event serials, comparison,
 * copying and attribute texts. The fixture resets the process counters before each test, so
 * serials start from a known point.
 */
#include "common/updateobj.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"

using gktest::Recorder;

namespace {

// Calls `act` once, the first time it receives an event.
class Actor : public UpdateObj {
 public:
  explicit Actor(std::function<void()> act = nullptr) : act_(std::move(act)) {}
  void SetAction(std::function<void()> act) { act_ = std::move(act); }
  int Update(Event*) override {
    ++calls;
    if (act_) {
      auto a = std::move(act_);
      // A moved-from std::function is in an unspecified state, so it is emptied explicitly. This
      // happens before the call, so an action that triggers another Update cannot run itself
      // again.
      act_ = nullptr;
      a();
    }
    return 0;
  }
  int calls = 0;

 private:
  std::function<void()> act_;
};

class ObserverTest : public ::testing::Test {
 protected:
  void SetUp() override { gktest::ResetProcessCounters(); }
};

}  // namespace

TEST_F(ObserverTest, DeliveryFollowsRegistrationOrderAndCode) {
  UpdateObj subject;
  std::vector<int> order;
  Recorder r202, r203;
  r202.on_update = [&](Event*) { order.push_back(3); };
  struct Tap : UpdateObj {
    std::vector<int>* order; int id;
    int Update(Event*) override { order->push_back(id); return 0; }
  } t1, t2;
  t1.order = t2.order = &order;
  t1.id = 1;
  t2.id = 2;
  ASSERT_EQ(subject.Register(202, &t1), 0);
  ASSERT_EQ(subject.Register(202, &t2), 0);
  ASSERT_EQ(subject.Register(202, &r202), 0);
  ASSERT_EQ(subject.Register(203, &r203), 0);

  Event e(202, "1");
  subject.Update(&e);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r203.Count(), 0u);

  Event nobody(999, "x");
  EXPECT_EQ(subject.Update(&nobody), 0);
}

TEST_F(ObserverTest, RegisterTwiceAndUnregisterStatuses) {
  UpdateObj subject;
  Recorder r;
  EXPECT_EQ(subject.Unregister(202, &r), 0);  // never had an observer
  EXPECT_EQ(subject.Register(202, &r), 0);
  EXPECT_EQ(subject.Register(202, &r), ST_DUPLICATE);
  EXPECT_EQ(subject.GetDispatcher()->ObserverCount(202), 1);
  // On the fresh subject above, removing an unknown observer gave 0; once a node for another code
  // exists, an unknown code gives ST_NO_NODE.
  EXPECT_EQ(subject.Unregister(203, &r), ST_NO_NODE);
  EXPECT_EQ(subject.Unregister(202, &r), 0);
  EXPECT_EQ(subject.Unregister(202, &r), 0);  // node kept, observer already gone
  EXPECT_EQ(subject.GetDispatcher()->ObserverCount(202), 0);
  EXPECT_EQ(subject.GetDispatcher()->GetNodes()->Count(), 1);
}

TEST_F(ObserverTest, UnregisterDuringDelivery) {
  // Table: which observer the first one removes, and who must then be called.
  struct Case { const char* name; int removes; std::vector<int> called; } cases[] = {
      {"itself", 0, {1, 1, 1}},
      {"the next one", 1, {1, 0, 1}},
      {"the last one", 2, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    UpdateObj subject;
    Recorder* obs[3];
    Recorder r1, r2;
    Actor first;
    obs[1] = &r1;
    obs[2] = &r2;
    // obs[0] is never set, so removes == 0 must pick the Actor here. The cast gives both branches
    // a common type, which Actor* and Recorder* lack.
    UpdateObj* victim = c.removes == 0 ? static_cast<UpdateObj*>(&first) : obs[c.removes];
    first.SetAction([&subject, victim] { subject.Unregister(202, victim); });
    subject.Register(202, &first);
    subject.Register(202, &r1);
    subject.Register(202, &r2);
    Event e(202, "x");
    subject.Update(&e);
    EXPECT_EQ(first.calls, c.called[0]) << c.name;
    EXPECT_EQ(static_cast<int>(r1.Count()), c.called[1]) << c.name;
    EXPECT_EQ(static_cast<int>(r2.Count()), c.called[2]) << c.name;
  }
}

TEST_F(ObserverTest, ObserverDeletedByAnotherIsNotCalled) {
  UpdateObj subject;
  auto* victim = new Recorder;
  Actor killer([&] {
    // Unregistering has to come before the delete, or the subject would keep a pointer to a dead
    // observer.
    subject.Unregister(202, victim);
    delete victim;
  });
  Recorder after;
  subject.Register(202, &killer);
  subject.Register(202, victim);
  subject.Register(202, &after);
  Event e(202, "x");
  subject.Update(&e);  // ASan reports a use after free if the victim is called
  EXPECT_EQ(after.Count(), 1u);
}

TEST_F(ObserverTest, SubjectDeletedDuringDeliveryStopsDelivery) {
  auto* subject = new UpdateObj;
  Recorder later;
  Actor killer([&] { delete subject; });
  subject->Register(202, &killer);
  subject->Register(202, &later);
  Event e(202, "x");
  // The subject is gone when the killer's call returns, so the rest of this delivery must not
  // touch it or go on to the later observer.
  subject->Update(&e);
  EXPECT_EQ(later.Count(), 0u);
}

TEST_F(ObserverTest, ObserversAddedDuringDeliveryWaitForTheNextEvent) {
  UpdateObj subject;
  Recorder late;
  Actor adder([&] { subject.Register(202, &late); });
  subject.Register(202, &adder);
  Event e1(202, "1"), e2(202, "2");
  subject.Update(&e1);
  EXPECT_EQ(late.Count(), 0u);
  // The adder's action was used up by the first event, so nothing is registered again here.
  subject.Update(&e2);
  EXPECT_EQ(late.Count(), 1u);
}

TEST_F(ObserverTest, RegisterAllWithPassesSubscriptionsOn) {
  UpdateObj source, target;
  Recorder obs, watcher;
  source.Register(202, &watcher);
  source.Register(5007, &watcher);
  // The codes come from the source's subscriptions, but the observer entered at the target is obs.
  // Code 203 has none at the source, so the third event leaves no line.
  source.GetDispatcher()->RegisterAllWith(&target, &obs);
  Event a(202, "x"), b(5007, "y"), c(203, "z");
  target.Update(&a);
  target.Update(&b);
  target.Update(&c);
  EXPECT_EQ(obs.Lines(), (std::vector<std::string>{"202=x", "5007=y"}));
}

TEST_F(ObserverTest, EventSerialsAndCopies) {
  Event first(202, "on line");
  Event copy(first);
  // The copy shares serial 1 without using up a number, so this event gets 2 and not 3.
  Event second(203, 7);
  EXPECT_EQ(first.GetSerial(), 1);
  EXPECT_EQ(copy.GetSerial(), 1);
  EXPECT_EQ(second.GetSerial(), 2);
  EXPECT_STREQ(second.GetValue(), "7");
  Event same_code(202, "on battery");
  // Only the code has to match: the values "on line" and "on battery" differ, and the events still
  // compare equal.
  EXPECT_EQ(first.Equal(&same_code), 1);
  EXPECT_EQ(first.Equal(&second), 0);
}

TEST_F(ObserverTest, EventAttributeTexts) {
  Event e(202, "x");
  e.AddAttribute(2311, "alpha");
  e.AddAttribute(2311, "beta");
  // Adding the same code twice keeps both entries; setting it changes the first match, so alpha,
  // beta becomes gamma, beta.
  EXPECT_EQ(e.SetAttribute(2311, "gamma"), 0);
  EXPECT_STREQ(e.GetAttribute(2311), "gamma");
  ASSERT_EQ(e.GetAttributeList()->Count(), 2);
  EXPECT_STREQ(static_cast<Attribute*>(e.GetAttributeList()->Last())->GetValue(), "beta");

  e.AddAttribute(100, 3.14159);
  e.AddAttribute(101, 2.5f);
  e.AddAttribute(102, -3);
  // Setting a code that is not in the list yet adds it.
  e.SetAttribute(103, 42);
  EXPECT_STREQ(e.GetAttribute(100), "3.14");
  EXPECT_STREQ(e.GetAttribute(101), "2.50");
  EXPECT_STREQ(e.GetAttribute(102), "-3");
  EXPECT_STREQ(e.GetAttribute(103), "42");
  EXPECT_EQ(e.GetAttribute(104), nullptr);
  // The cast selects the text overload. A null text is refused and leaves no empty attribute
  // behind.
  EXPECT_EQ(e.SetAttribute(104, static_cast<const char*>(nullptr)), ST_NO_VALUE);
  EXPECT_EQ(e.AddAttribute(104, static_cast<const char*>(nullptr)), ST_NO_VALUE);
  EXPECT_EQ(e.GetAttribute(104), nullptr);
  EXPECT_EQ(e.SetValue(static_cast<const char*>(nullptr)), ST_NO_VALUE);
  EXPECT_STREQ(e.GetValue(), "x");

  Event copy(e);
  e.SetAttribute(2311, "changed");
  EXPECT_STREQ(copy.GetAttribute(2311), "gamma");  // the copy owns its attributes
  EXPECT_EQ(copy.GetAttributeList()->Count(), e.GetAttributeList()->Count());
}
