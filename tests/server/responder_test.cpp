// The responder base: pending actions, their cancellation by the classes of
// later events with the "never announced" result, and token expansion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "server/flexevent.h"
#include "server/responder.h"
#include "tests/support/fakeclock.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"

namespace {

// Answers the seconds until the next shutdown step, as the dispatcher does.
class StubOwner : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    if (code != IC_SECONDS_TO_SHUTDOWN) return ST_NO_NODE;
    if (!answers) return ST_NO_NODE;
    value = seconds;
    return ST_OK;
  }
  bool answers = true;
  std::string seconds = "300";
};

// A responder that announces after a delay, optionally again and again, as
// the notifiers do: the pattern every delaying responder follows.
class Announcer : public Responder {
 public:
  explicit Announcer(UpdateObj* owner) : Responder(owner) {}
  int Set(int, const char*) override { return ST_OK; }
  int Get(int, std::string&) override { return ST_OK; }
  int GetEventItem(const char*, int, std::string&) override { return ST_OK; }
  int SetEventItem(const char*, int, const char*) override { return ST_OK; }

  int Respond(FlexEvent* type, Event* event) override {
    last_result = Responder::Respond(type, event);
    if (last_result == ST_CANCELLED_UNANNOUNCED) return last_result;
    if (!type->DoesNotifyUsers()) return ST_OK;
    Event copy(*event);
    copy.SetCode(7032);
    copy.SetValue(type->GetName());
    if (repeat > 0) copy.SetAttribute(7031, repeat);
    AddPending(gTimerManager->SetEventTimer(delay, &copy, this), type);
    return ST_OK;
  }
  int Update(Event* event) override {
    if (event->GetCode() != 7032) return ST_OK;
    delivered.push_back(event->GetValue());
    int old_id = std::atoi(event->GetAttribute(IC_TIMER_ID));
    int new_id = 0;
    if (event->GetAttribute(7031)) new_id = gTimerManager->SetEventTimer(repeat, event, this);
    ReplacePending(old_id, new_id);
    return ST_OK;
  }

  int delay = 5;
  int repeat = 0;
  int last_result = -1;
  std::vector<std::string> delivered;
};

class PendingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gktest::ResetProcessCounters();
    BuildFlexTable(1, table_);
    for (FlexEvent* f : table_) {
      if (f) f->GetActions();
    }
  }
  void TearDown() override {
    for (FlexEvent* f : table_) delete f;
  }
  FlexEvent* TypeOf(const Event& e) {
    for (FlexEvent* f : table_) {
      if (f && f->Matches(&e)) return f;
    }
    return nullptr;
  }
  // The event arrives: the responder answers.
  int Arrive(Announcer& r, int code, const char* value) {
    Event e(code, value);
    FlexEvent* type = TypeOf(e);
    EXPECT_NE(type, nullptr);
    r.Respond(type, &e);
    return r.last_result;
  }

  gktest::TempInstall inst_;
  IniConfigManager config_{inst_.IniPath().c_str()};
  gktest::FakeClock clock_;
  gktest::TestRuntime rt_{clock_};
  StubOwner owner_;
  FlexEvent* table_[kFlexTableSlots];
};

TEST_F(PendingTest, AReturnBeforeTheFailureWasAnnouncedIsNotAnnouncedEither) {
  Announcer r(&owner_);
  EXPECT_EQ(Arrive(r, 202, "311"), ST_OK);  // line fails
  ASSERT_EQ(r.PendingCount(), 1);
  rt_.Tick(3);
  int timers = gTimerManager->TimerCount();
  EXPECT_EQ(Arrive(r, 202, "312"), ST_CANCELLED_UNANNOUNCED);  // line returns within the delay
  EXPECT_EQ(r.PendingCount(), 0);
  EXPECT_EQ(gTimerManager->TimerCount(), timers - 1);  // the waiting timer is gone
  rt_.Tick(60);
  EXPECT_TRUE(r.delivered.empty());
}

TEST_F(PendingTest, AReturnAfterARepeatedAnnouncementIsAnnounced) {
  Announcer r(&owner_);
  r.repeat = 30;
  Arrive(r, 202, "311");
  rt_.Tick(5);
  ASSERT_EQ(r.delivered, std::vector<std::string>{"LineFail"});
  ASSERT_EQ(r.PendingCount(), 1);
  EXPECT_EQ(static_cast<PendingEvent*>(r.Pending().First())->GetFirst(), 0);
  r.repeat = 0;  // the return itself is announced once
  EXPECT_EQ(Arrive(r, 202, "312"), ST_OK);
  rt_.Tick(100);
  // The repetition was cancelled; the return came after its own delay.
  EXPECT_EQ(r.delivered, (std::vector<std::string>{"LineFail", "LineGood"}));
  EXPECT_EQ(r.PendingCount(), 0);
}

TEST_F(PendingTest, OnlyTheClassesOfTheCancelListCancel) {
  struct {
    int code;
    const char* value;
    int result;
    int left;
  } cases[] = {
      {41, "313", ST_OK, 1},                      // self-test passed: not in the list
      {2101, "2201", ST_OK, 1},                   // server started
      {201, "309", ST_CANCELLED_UNANNOUNCED, 0},  // low battery supersedes the failure
      {207, "337", ST_CANCELLED_UNANNOUNCED, 0},  // lost on battery
      {203, "305", ST_CANCELLED_UNANNOUNCED, 0},  // voltlift
  };
  for (auto& c : cases) {
    Announcer r(&owner_);
    Arrive(r, 202, "311");
    Event e(c.code, c.value);
    FlexEvent* type = TypeOf(e);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(r.CancelPending(type), c.result) << c.code << "/" << c.value;
    EXPECT_EQ(r.PendingCount(), c.left) << c.code << "/" << c.value;
  }
}

TEST_F(PendingTest, ATypeWithoutCancelListStaysAndTheEarliestCancelledIsReported) {
  Announcer r(&owner_);
  Arrive(r, 202, "312");  // line good, 5 s: nothing cancels it
  r.delay = 40;
  Arrive(r, 202, "311");  // line fails, 40 s
  Event fail(202, "311");
  r.AddPending(gTimerManager->SetEventTimer(12, &fail, &r), TypeOf(fail));  // and again, 12 s
  ASSERT_EQ(r.PendingCount(), 3);
  rt_.Tick(2);
  Event low(201, "309");
  long earliest = -1;
  EXPECT_EQ(r.CancelPending(TypeOf(low), &earliest), ST_CANCELLED_UNANNOUNCED);
  EXPECT_EQ(earliest, 10);
  ASSERT_EQ(r.PendingCount(), 1);
  EXPECT_STREQ(static_cast<PendingEvent*>(r.Pending().First())->GetEventType()->GetName(), "LineGood");
  long untouched = 77;
  EXPECT_EQ(r.CancelPending(TypeOf(low), &untouched), ST_OK);
  EXPECT_EQ(untouched, 77);
}

TEST_F(PendingTest, ReplaceRemoveAndTheDestructorCancelTimers) {
  int before = gTimerManager->TimerCount();
  int first_id = 0;
  {
    Announcer r(&owner_);
    Arrive(r, 202, "311");
    Arrive(r, 207, "301");
    ASSERT_EQ(r.PendingCount(), 2);
    first_id = static_cast<PendingEvent*>(r.Pending().First())->GetTimerId();
    PendingEvent* p = r.FindPending(first_id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFirst(), 1);
    EXPECT_EQ(p->GetDueTime(), clock_.WallNow() + 5);
    EXPECT_EQ(p->GetSecondsLeft(), 5);
    r.ReplacePending(first_id, 999);  // an identifier of no timer: the entry follows it
    EXPECT_EQ(r.FindPending(first_id), nullptr);
    ASSERT_NE(r.FindPending(999), nullptr);
    EXPECT_EQ(r.FindPending(999)->GetFirst(), 0);
    r.ReplacePending(999, 0);
    EXPECT_EQ(r.PendingCount(), 1);
    r.RemovePending(12345);  // unknown: nothing happens
    EXPECT_EQ(r.PendingCount(), 1);
    EXPECT_EQ(gTimerManager->TimerCount(), before + 2);
  }
  // The responder went with its pending entry's timer: that one is gone;
  // the one whose entry was moved to a made-up identifier is not its to cancel.
  EXPECT_EQ(gTimerManager->TimerCount(), before + 1);
  ASSERT_NE(gTimerManager->FindTimer(first_id), nullptr);
  gTimerManager->KillTimer(first_id);
}

// Token expansion ------------------------------------------------------------------

struct ExpandCase {
  const char* text;
  std::vector<std::pair<int, const char*>> attributes;
  const char* seconds;  // the owner's 10038; nullptr: no answer
  const char* want;
};

TEST(ExpandTokens, Table) {
  const std::vector<ExpandCase> cases = {
      {"#HOSTNAME#", {}, "300", "HOSTNAME"},
      {"#HOSTNAME#", {{2311, "alpha"}}, "300", "alpha"},
      {"#HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, "125",
       "alpha will shutdown in 2 minutes and 5 seconds"},
      {"#HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, "295",
       "alpha will shutdown in 4 minutes and 55 seconds"},
      {"#HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, "0",
       "alpha will shutdown .  Shutdown is imminent."},
      {"#HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, "-4",
       "alpha will shutdown .  Shutdown is imminent."},
      {"#HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, nullptr,
       "alpha will shutdown .  Shutdown is imminent."},
      // Only the time-remaining phrase gives way; a full stop before it and
      // the text after it stay, without a doubled full stop.
      {"Power failed. #HOSTNAME# will shutdown #TIME_REMAINING#", {{2311, "alpha"}}, "0",
       "Power failed. alpha will shutdown .  Shutdown is imminent."},
      {"#HOSTNAME# goes down #TIME_REMAINING#. Save your work.", {{2311, "alpha"}}, "0",
       "alpha goes down .  Shutdown is imminent. Save your work."},
      {"Max #MAX_VOLTAGE# V: #HOSTNAME# off #TIME_REMAINING#", {{2311, "alpha"}, {15, "118.0"}}, "0",
       "Max 118.0 V: alpha off .  Shutdown is imminent."},
      {"#SHUTDOWN_DELAY#", {{32, "59"}}, "300", "in 0 minutes and 55 seconds"},
      {"#SHUTDOWN_DELAY#", {{32, "125"}}, "300", "in 2 minutes and 5 seconds"},
      {"#SHUTDOWN_DELAY#", {{32, "0"}}, "300", "0"},
      {"#SHUTDOWN_DELAY#", {{32, "soon"}}, "300", "soon"},
      {"#SHUTDOWN_DELAY#", {}, "300", "SHUTDOWN_DELAY"},
      {"Power failed", {}, "300", "Power failed"},
      {"", {}, "300", ""},
      {"###", {}, "300", "###"},
      {"a##HOSTNAME##b", {{2311, "alpha"}}, "300", "aalphab"},
      {"50# off", {}, "300", "50 off"},
      {"#hostname#", {{2311, "alpha"}}, "300", "hostname"},
      {"#BATTERY_CAPACITY#/#MIN_VOLTAGE#/#LOW_THRESHOLD#/#HIGH_THRESHOLD#",
       {{6, "12.0"}, {16, "98.5"}, {331, "5"}, {330, "35"}},
       "300",
       "12.0/98.5/5/35"},
      {"#CONTACT_NUMBER#:#CONTACT_POSITION#:#NORMAL_POSITION#:#USER_COMMENT#",
       {{1008, "2"}, {1007, "OPEN"}, {1027, "CLOSED"}, {1009, "door"}},
       "300",
       "2:OPEN:CLOSED:door"},
      // Outside text cannot break the line.
      {"#USER_COMMENT# at #HOSTNAME#", {{1009, "door\r\n200001 01/01/27 00:00:00 forged"}, {2311, "al\tpha"}}, "300",
       "door  200001 01/01/27 00:00:00 forged at al pha"},
  };
  StubOwner owner;
  Announcer r(&owner);
  for (const ExpandCase& c : cases) {
    owner.answers = c.seconds != nullptr;
    owner.seconds = c.seconds ? c.seconds : "";
    Event e(202, "311");
    for (auto& [code, value] : c.attributes) e.AddAttribute(code, value);
    std::string text = c.text;
    r.ExpandTokens(text, &e);
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(ExpandTokens, MinutesAndSecondsRoundsDownToFiveSeconds) {
  EXPECT_EQ(MinutesAndSeconds(59), "in 0 minutes and 55 seconds");
  EXPECT_EQ(MinutesAndSeconds(60), "in 1 minutes and 0 seconds");
  EXPECT_EQ(MinutesAndSeconds(299), "in 4 minutes and 55 seconds");
  EXPECT_EQ(MinutesAndSeconds(4), "in 0 minutes and 0 seconds");
}

}  // namespace
