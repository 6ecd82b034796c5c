// Timers: identifiers, order, one delivery per second, the delivered copy,
// cancelling, and both clocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/event.h"
#include "common/timer.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"

using gktest::FakeClock;
using gktest::Recorder;
using gktest::TestRuntime;

namespace {

// The clock is declared before the runtime because the runtime is built on it and must be
// destroyed first. The constructor body runs after these members are built, so the counters are
// reset last and the first timer of a test gets identifier 1.
class Timers : public ::testing::Test {
 protected:
  Timers() { gktest::ResetProcessCounters(); }
  FakeClock clock;
  TestRuntime rt{clock};
  TimerManager& tm = rt.timers;
  Recorder target;
};

TEST_F(Timers, TheTimerTaskIsRegisteredAndRunsEverySecond) {
  Threadable* task = rt.timers.GetThread()->GetTask();
  EXPECT_STREQ(task->GetName(), "Timer Manager");
  EXPECT_EQ(task->GetInterval(), 1);
  // Being due at once with an interval of one second, the task runs at the first Tick and then
  // once for each further one, which the second counts in the other tests rely on.
  EXPECT_EQ(task->GetNextRun(), SteadyNow());
  EXPECT_EQ(rt.pm.TaskCount(), 1);
  EXPECT_EQ(gTimerManager, &tm);
  EXPECT_STREQ(rt.timers.GetTypeName(), "UNIXTIMERMANAGER");
  EXPECT_EQ(tm.Wait(500), 0);
}

TEST_F(Timers, IdentifiersStartAtOneAndAreNeverReused) {
  Event e(100, "v");
  EXPECT_EQ(tm.SetEventTimer(5, &e, &target), 1);
  EXPECT_EQ(tm.SetEventTimer(5, &e, &target), 2);
  // Cancelling 2 does not free its number: the next timer gets 3.
  tm.CancelTimer(2);
  EXPECT_EQ(tm.SetEventTimer(5, &e, &target), 3);
  // A missing event or target answers 0, which is no timer's identifier, and arms nothing. That
  // leaves timers 1 and 3, hence the count of 2 at the end.
  EXPECT_EQ(tm.SetEventTimer(5, nullptr, &target), 0);
  EXPECT_EQ(tm.SetEventTimer(5, &e, nullptr), 0);
  DateTimeObj when;
  EXPECT_EQ(tm.SetEventTimerAt(&when, nullptr, &target), 0);
  EXPECT_EQ(tm.SetEventTimerAt(&when, &e, nullptr), 0);
  EXPECT_EQ(tm.TimerCount(), 2);
}

// A run delivers one timer at most, even when several are due. With delays {3, 1, 2} the timers 1,
// 2, 3 are due at seconds 3, 1, 2, so the order is 2, 3, 1. With {0, 0, 1} the tie goes to 2,
// armed last; 1 follows in the second run ahead of 3, because it expires earlier although both are
// due by then.
TEST_F(Timers, DeliveryOrderAndOnePerSecond) {
  struct Case {
    const char* what;
    std::vector<int> delays;  // armed in this order; ids 1, 2, ...
    // Ids delivered at each of the following seconds (0: none that second).
    std::vector<int> per_second;
  } cases[] = {
      {"delay 0 comes with the next run", {0}, {1, 0}},
      {"earlier expiry first", {3, 1, 2}, {2, 3, 1, 0, 0}},
      {"ties: the last armed first, one a second", {2, 2, 2}, {0, 3, 2, 1, 0}},
      {"a backlog drains one a second, in order", {0, 0, 1}, {2, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    // The table names timers by position, so numbering has to start at 1 again for each row. The
    // count of 0 checked at the end of a row ensures that no timer carries over into the next.
    gktest::ResetProcessCounters();
    std::vector<int> ids;
    Event e(42, "x");
    for (int d : c.delays) ids.push_back(tm.SetEventTimer(d, &e, &target));
    std::vector<int> got;
    for (size_t s = 0; s < c.per_second.size(); ++s) {
      // Comparing the count before and after the tick tells a silent second from a delivery. If a
      // tick delivered two, only the later one would be noted and the list would no longer match.
      size_t before = target.Count();
      rt.Tick();
      got.push_back(target.Count() > before ? std::stoi(target.Last().Attr(IC_TIMER_ID)) : 0);
    }
    EXPECT_EQ(got, c.per_second) << c.what;
    EXPECT_EQ(tm.TimerCount(), 0) << c.what;
    target.Clear();
  }
}

TEST_F(Timers, TheDeliveredCopyCarriesTheIdentifierAndTheCallersEventIsUntouched) {
  Event e(321, "value");
  e.SetAttribute(9, "nine");
  int id = tm.SetEventTimer(0, &e, &target);
  DateTimeObj now;
  int at = tm.SetEventTimerAt(&now, &e, &target);
  // Two runs are needed for two timers due together; the third would expose a repeated delivery.
  rt.Tick(3);
  ASSERT_EQ(target.Count(), 2u);
  // Same due second: the calendar timer, armed last, comes first.
  const auto& cal = target.Events()[0];
  const auto& rel = target.Events()[1];
  // A calendar delivery carries no identifier attribute, although SetEventTimerAt does answer one
  // to the caller.
  EXPECT_FALSE(cal.HasAttr(IC_TIMER_ID));
  EXPECT_EQ(rel.Attr(IC_TIMER_ID), std::to_string(id));
  for (const auto* r : {&cal, &rel}) {
    EXPECT_EQ(r->code, 321);
    EXPECT_EQ(r->value, "value");
    EXPECT_EQ(r->serial, e.GetSerial());
    EXPECT_EQ(r->Attr(9), "nine");
  }
  // The identifier is put on the copy alone, so the same event can be armed many times.
  EXPECT_EQ(e.GetAttribute(IC_TIMER_ID), nullptr);
  EXPECT_NE(at, id);
}

TEST_F(Timers, CancellingIncludingDuringOwnDelivery) {
  Event e(1, "a");
  int a = tm.SetEventTimer(1, &e, &target);
  int b = tm.SetEventTimer(1, &e, &target);
  int c = tm.SetEventTimer(2, &e, &target);
  // With b gone, a is the first delivery. Its handler then cancels c before c comes due, so the
  // only other delivery is the timer armed from inside the handler.
  tm.KillTimer(b);
  tm.CancelTimer(999);
  EXPECT_EQ(tm.FindTimer(b), nullptr);
  // The target cancels the timer being delivered, then another one, and
  // arms a new one, all from inside its Update.
  int fresh = 0;
  target.on_update = [&](Event* ev) {
    int self = std::stoi(ev->GetAttribute(IC_TIMER_ID));
    tm.CancelTimer(self);
    tm.RemoveTimer(tm.FindTimer(self));
    tm.CancelTimer(c);
    EXPECT_STREQ(ev->GetValue(), "a");  // still whole during its delivery
    // Without the guard each delivery would arm another timer and the list would never empty. The
    // event passed on already holds the identifier of a, so the new delivery must have it replaced
    // by that of fresh.
    if (!fresh) fresh = tm.SetEventTimer(0, ev, &target);
  };
  rt.Tick(4);
  ASSERT_EQ(target.Count(), 2u);
  EXPECT_EQ(target.Events()[0].Attr(IC_TIMER_ID), std::to_string(a));
  EXPECT_EQ(target.Events()[1].Attr(IC_TIMER_ID), std::to_string(fresh));
  EXPECT_EQ(tm.TimerCount(), 0);
  tm.CancelTimer(a);  // fired already: nothing happens
}

TEST_F(Timers, ExpiryIsShownOnTheWallClock) {
  Event e(1, "a");
  int id = tm.SetEventTimer(300, &e, &target);
  EXPECT_EQ(tm.GetTimerExpiry(id), clock.WallNow() + 300);
  EXPECT_EQ(tm.GetSecondsToExpiry(id), 300);
  // The expiry is converted to wall time when asked for, not stored that way: after the clock goes
  // back an hour, the answer is an hour earlier too, still 300 seconds from now.
  clock.StepWall(-3600);
  EXPECT_EQ(tm.GetTimerExpiry(id), clock.WallNow() + 300);
  // Both queries answer 0 for an unknown identifier.
  EXPECT_EQ(tm.GetTimerExpiry(12345), 0);
  EXPECT_EQ(tm.GetSecondsToExpiry(12345), 0);
}

TEST_F(Timers, AWallClockStepMovesNoDelay) {
  for (int step : {3600, -3600}) {
    target.Clear();
    Event e(8402, "8402");
    int64_t armed = clock.MonotonicMs();
    tm.SetEventTimer(300, &e, &target);
    int64_t fired = -1;
    target.on_update = [&](Event*) { fired = clock.MonotonicMs(); };
    bool stepped = false;
    // The hook runs inside the clock's waits, so it can act in the middle of pm.Run. It steps the
    // wall clock once, 100 seconds after arming, and stops the loop after the delivery, or after
    // 400 seconds if there is none, so that a failure cannot hang the test.
    clock.on_wait = [&](int) {
      int64_t t = clock.MonotonicMs() - armed;
      if (!stepped && t >= 100000) {
        clock.StepWall(step);
        stepped = true;
      }
      if (fired >= 0 || t > 400000) rt.pm.Stop();
    };
    rt.pm.Run();
    // Both hooks hold references to variables of this loop pass and must be gone before those are.
    clock.on_wait = nullptr;
    target.on_update = nullptr;
    ASSERT_GE(fired, 0) << step;
    // The tolerance of 1000 ms is the one-second interval of the timer task.
    EXPECT_NEAR(static_cast<double>(fired - armed), 300000.0, 1000.0) << step;
    EXPECT_EQ(target.Count(), 1u);
  }
}

TEST_F(Timers, CalendarTimersFollowTheWallClock) {
  Event e(409, "409");
  DateTimeObj at(clock.WallNow() + 600);
  int cal = tm.SetEventTimerAt(&at, &e, &target);
  int rel = tm.SetEventTimer(300, &e, &target);
  EXPECT_EQ(tm.GetTimerExpiry(cal), clock.WallNow() + 600);
  // The clock is set 20 minutes on: the calendar moment has passed, the
  // delay has not, and the list is put back in order.
  clock.StepWall(1200);
  rt.Tick();
  ASSERT_EQ(target.Count(), 1u);
  EXPECT_FALSE(target.Last().HasAttr(IC_TIMER_ID));
  // One tick plus 298 makes 299 seconds, just short of the delay; two more pass 300.
  rt.Tick(298);
  EXPECT_EQ(target.Count(), 1u);
  rt.Tick(2);
  ASSERT_EQ(target.Count(), 2u);
  EXPECT_EQ(target.Last().Attr(IC_TIMER_ID), std::to_string(rel));
}

TEST_F(Timers, ACalendarTimeThatHasPassedIsDeliveredAtTheNextRun) {
  Event e(5, "x");
  DateTimeObj past(clock.WallNow() - 86400);
  tm.SetEventTimerAt(&past, &e, &target);
  rt.Tick();
  EXPECT_EQ(target.Count(), 1u);
}

TEST_F(Timers, TimerObjects) {
  Event* ev = new Event(7, "seven");
  // The timer takes over the event it is given, so the test does not delete it.
  EventTimer t(ev, &target, 10);
  EXPECT_EQ(t.ClassId(), CID_EVENTTIMER);
  EXPECT_EQ(t.GetEventSerial(), ev->GetSerial());
  EXPECT_EQ(t.GetExpiry(), SteadyNow() + 10);
  EXPECT_EQ(t.GetDueTime(), clock.WallNow() + 10);
  EventTimer copy(t);  // owns a copy of the event: both can go
  EXPECT_EQ(copy.GetId(), t.GetId());
  EXPECT_EQ(copy.Equal(&t), 1);
  EXPECT_NE(copy.GetEvent(), t.GetEvent());
  EventTimer later(new Event(7, "x"), &target, 11);
  EXPECT_EQ(later.Equal(&t), 0);
  EXPECT_EQ(t.IsLess(&later), 1);
  EXPECT_EQ(later.IsGreater(&t), 1);
  EXPECT_EQ(t.IsLess(nullptr), 0);
  // A timer without an event reports serial 0, and firing it answers 0 without calling the target.
  EventTimer none(nullptr, &target, 0);
  EXPECT_EQ(none.GetEventSerial(), 0);
  EXPECT_EQ(none.Fire(), 0);
  EXPECT_EQ(target.Count(), 0u);
}

TEST(TimerManagerLife, DeletingTheManagerDeletesItsTimersAndItsTask) {
  FakeClock clock;
  ProcessManager pm;
  Recorder target;
  {
    // The inner scope ends the manager while the process manager and the target still exist. Its
    // timer has ten seconds left and never fires, so the manager has to free it, take its task out
    // of the process manager and clear the global pointer.
    UnixTimerManager tm;
    Event e(1, "x");
    tm.SetEventTimer(10, &e, &target);
    EXPECT_EQ(pm.TaskCount(), 1);
  }
  EXPECT_EQ(gTimerManager, nullptr);
  EXPECT_EQ(pm.TaskCount(), 0);
  EXPECT_EQ(pm.TimedCount(), 0);
}

}  // namespace
