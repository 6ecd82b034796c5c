// The task runtime: scheduling by time, serving descriptors, the loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/procmgr.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tasks.h"

using gktest::FakeClock;
using gktest::FnTask;

namespace {

// A connected pair of stream sockets; [0] is watched, [1] is written.
struct Pair {
  // -1 marks an end that is not open. A test that closes an end itself must put -1 here, or the
  // destructor would close that number again.
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  // Sends just the first character, whatever the length of s.
  void Send(const char* s = "x") { EXPECT_EQ(write(fd[1], s, 1), 1); }
  // Reads what is there without waiting; "" when nothing.
  std::string Drain() {
    // An empty socket, an error and end of file all come back as "", so a handler may drain when
    // nothing has arrived.
    char buf[64];
    ssize_t n = read(fd[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
};

// Members are destroyed in reverse order: the threads with their tasks first, then the manager,
// then the clock. Keep this order of declaration, so that tasks can still take themselves off the
// manager's lists.
class Runtime : public ::testing::Test {
 protected:
  FakeClock clock;
  std::unique_ptr<ProcessManager> pm{new ProcessManager(ProcessManager::kLoop)};
  std::vector<std::unique_ptr<Thread>> threads;

  // Start registers the task, so a manager must exist by then. The returned pointer is borrowed:
  // it must not be used once threads has been cleared.
  FnTask* NewTask(const char* name, std::function<void(FnTask&)> body = nullptr) {
    auto* t = new FnTask(name, std::move(body));
    threads.emplace_back(new Thread(t));
    threads.back()->Start();
    return t;
  }
  // Next-run times are on the steady clock, so the tests derive them from here and not from wall
  // time.
  time_t Now() const { return SteadyNow(); }
};

TEST(RuntimeBasics, RunWithoutTasksOrWithAnUnknownMode) {
  FakeClock clock;
  for (int mode : {0, 1}) {
    ProcessManager pm(mode);
    EXPECT_EQ(pm.Run(), ST_NO_TASK) << mode;
  }
  ProcessManager pm(7);
  // With a task registered, ST_NO_TASK can no longer be the answer and the unknown mode itself is
  // reported.
  Thread t(new FnTask("x"));
  t.Start();
  EXPECT_EQ(pm.Run(), ST_BAD_MODE);
}

TEST(RuntimeBasics, TaskDefaultsAndNames) {
  FnTask t;
  FnTask u;
  EXPECT_EQ(t.GetInterval(), 10);
  EXPECT_EQ(t.GetNextRun(), 0);
  EXPECT_EQ(t.GetStartTime(), 0);
  u.SetName(nullptr);
  EXPECT_STREQ(u.GetName(), "Test Task");
  std::string longname(40, 'n');
  // Names keep at most 31 characters, and a null name leaves the default in place.
  t.SetName(longname.c_str());
  EXPECT_EQ(std::string(t.GetName()), std::string(31, 'n'));
  EXPECT_EQ(t.IsStopRequested(), 0);
  EXPECT_EQ(t.Signal(), 0);
}

TEST_F(Runtime, ThreadRegistersAndItsDeletionForgetsEverything) {
  Pair p;
  FnTask* t = NewTask("t");
  EXPECT_EQ(pm->TaskCount(), 1);
  t->ScheduleIn(5);
  ASSERT_EQ(pm->AddFile(t, p.fd[0]), 0);
  EXPECT_NE(pm->FindTimed(t), nullptr);
  // Deleting the thread must clear the task's registration, its timed entry and its watched
  // descriptor together. The descriptor itself is still open, as Pair owns it.
  threads.clear();
  EXPECT_EQ(pm->TaskCount(), 0);
  EXPECT_EQ(pm->TimedCount(), 0);
  EXPECT_EQ(pm->FileCount(), 0);
  EXPECT_FALSE(pm->IsWatched(p.fd[0]));
}

// With nothing timed, or in one-pass mode, the answer is 10 ms. Otherwise it is the time to the
// earliest scheduled run, kept between 0 and 1000: with a run one second ahead and 300 ms gone,
// 700 remain. In the overdue row the clock moves 101 seconds, past both runs at 95 and 1.
TEST_F(Runtime, NextTimeoutTable) {
  struct Case {
    const char* what;
    int mode;
    std::vector<int> next;  // next runs, seconds from now; -1: interval set, never a next run
    int64_t clock_ms;       // the clock moved on by this much after scheduling
    int want;
  } cases[] = {
      {"nothing timed", 0, {}, 0, 10},
      {"one-pass mode", 1, {3}, 0, 10},
      {"head due now", 0, {0, 4}, 0, 0},
      {"head overdue", 0, {-5 + 100, 1}, 101000, 0},
      {"head one second ahead", 0, {1}, 0, 1000},
      {"head far ahead", 0, {600}, 0, 1000},
      {"part of a second to go", 0, {1}, 300, 700},
      {"only unscheduled tasks", 0, {-1}, 0, 1000},
      {"unscheduled before scheduled", 0, {-1, 3}, 0, 1000},
      {"unscheduled with one due", 0, {-1, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    // Here the manager goes before its threads, the reverse of the other tables, so tasks are also
    // deleted after their manager has gone.
    pm.reset();
    threads.clear();
    pm.reset(new ProcessManager(c.mode));
    time_t base = Now();
    for (int n : c.next) {
      FnTask* t = NewTask("t");
      if (n < 0) {
        // An interval alone puts the task among the timed ones without a next run, which is why
        // the wait becomes 1000 and not 10.
        t->SetInterval(5);
      } else {
        t->SetNextRun(base + n);
      }
    }
    clock.AdvanceMs(c.clock_ms);
    EXPECT_EQ(pm->NextTimeoutMs(), c.want) << c.what;
    // Winds the shared clock back so each row starts from the same moment.
    clock.AdvanceMs(-c.clock_ms);
  }
}

// A task's next run is the start of the pass plus its interval, whatever its due time or duration:
// one due at -3 with interval 5 moves to 5, not 2, and one that takes 3 seconds also moves to 5,
// not 8. Interval 0 makes it due again within the pass, up to kMaxRunsPerPass runs.
TEST_F(Runtime, RunDueTimedTable) {
  // Each task: name, next run (seconds from now; -1 none), interval, and
  // what its body does. The log holds the run order.
  enum Body { kPlain, kSlow3s, kRemoveSelf, kStuck, kMoveAfter3, kSetZeroNext };
  struct Spec {
    const char* name;
    int next;
    int interval;
    Body body;
  };
  struct Case {
    const char* what;
    std::vector<Spec> tasks;
    std::string want_order;
    std::vector<std::pair<const char*, int>> want_next;  // name, next run from the pass start (-1: no entry)
  } cases[] = {
      {"due ties run newest first", {{"a", 0, 5, kPlain}, {"b", 0, 5, kPlain}}, "ba", {{"a", 5}, {"b", 5}}},
      {"earlier first, future waits", {{"a", 2, 5, kPlain}, {"b", -3, 5, kPlain}, {"c", 0, 7, kPlain}}, "bc",
       {{"a", 2}, {"b", 5}, {"c", 7}}},
      {"interval counts from the pass start", {{"s", 0, 5, kSlow3s}}, "s", {{"s", 5}}},
      {"a task that removes itself is not rescheduled", {{"r", 0, 5, kRemoveSelf}, {"a", -1, 5, kPlain}}, "ar",
       {{"r", -1}, {"a", 5}}},
      {"interval 0 runs again until it moves on", {{"m", 0, 0, kMoveAfter3}}, "mmm", {{"m", 2}}},
      {"a task stuck at interval 0 cannot hold the pass", {{"k", -1, 0, kStuck}, {"a", 0, 4, kPlain}},
       std::string(ProcessManager::kMaxRunsPerPass, 'k') + "a", {{"k", -1 + 0}, {"a", 4}}},
      {"an unscheduled task stalls nothing", {{"z", 0, 3, kSetZeroNext}, {"a", 0, 2, kPlain}}, "az",
       {{"z", 3}, {"a", 2}}},
  };
  for (const Case& c : cases) {
    threads.clear();
    pm.reset(new ProcessManager(0));
    std::string order;
    time_t start = Now();
    std::vector<std::pair<std::string, FnTask*>> made;
    for (const Spec& s : c.tasks) {
      FnTask* t = NewTask(s.name);
      Body body = s.body;
      // body and start are copied, the rest is captured by reference. The tasks live on until the
      // next row clears them, but order does not, so they must not run after this row ends.
      t->SetBody([&, body, start](FnTask& self) {
        order += self.GetName();
        switch (body) {
          case kPlain: case kStuck: break;
          case kSlow3s: clock.Advance(3); break;
          case kRemoveSelf: self.Detach(); break;
          case kMoveAfter3: if (self.runs == 3) self.SetNextRun(start + 2); break;
          case kSetZeroNext: self.SetNextRun(0); break;
        }
      });
      // Setting the interval first enters the task in the timed list while it has no next run; the
      // other rows set the time first.
      if (s.body == kSetZeroNext) {
        t->SetInterval(s.interval);  // interval before next run: must not stall the list
        t->SetNextRun(start + s.next);
      } else {
        t->SetNextRun(start + s.next);
        t->SetInterval(s.interval);
      }
      made.emplace_back(s.name, t);
    }
    EXPECT_EQ(pm->RunDueTimed(), 0);
    EXPECT_EQ(order, c.want_order) << c.what;
    for (auto& w : c.want_next) {
      for (auto& m : made) {
        if (m.first != w.first) continue;
        // -1 has two meanings in the table. For r it says the timed entry is gone; for k it is a
        // real time, one second before the pass, since interval 0 never moved it.
        if (w.second == -1 && std::string(w.first) == "r") {
          EXPECT_EQ(pm->FindTimed(m.second), nullptr) << c.what;
        } else {
          EXPECT_EQ(m.second->GetNextRun(), start + w.second) << c.what << " " << w.first;
        }
      }
    }
  }
}

TEST_F(Runtime, StartTimeIsThePassStart) {
  // The body moves the clock by 2 seconds, so a start time read after the run would show start +
  // 2.
  FnTask* t = NewTask("t", [&](FnTask&) { clock.Advance(2); });
  time_t start = Now();
  t->SetNextRun(start);
  t->SetInterval(1);
  pm->RunDueTimed();
  EXPECT_EQ(t->GetStartTime(), start);
}

TEST_F(Runtime, DescriptorsAreServedOnePerPassNewestFirst) {
  Pair p1, p2, p3;
  std::string served;
  FnTask* a = NewTask("a", [&](FnTask&) { served += "a" + p1.Drain(); });
  FnTask* b = NewTask("b", [&](FnTask&) { served += "b" + p2.Drain(); });
  FnTask* c = NewTask("c", [&](FnTask&) { served += "c" + p3.Drain(); });
  ASSERT_EQ(pm->AddFile(a, p1.fd[0]), 0);
  ASSERT_EQ(pm->AddFile(b, p2.fd[0]), 0);
  ASSERT_EQ(pm->AddFile(c, p3.fd[0]), 0);
  p1.Send("1");
  p3.Send("3");
  // The loop serves one descriptor a pass; stop once nothing is left.
  int passes = 0;
  clock.on_wait = [&](int) {
    // Two passes serve the two waiting bytes; the further ones would expose a descriptor served
    // twice. Nothing is sent to b, so it must stay out of the result.
    if (++passes == 4) pm->Stop();
  };
  EXPECT_EQ(pm->Run(), 0);
  EXPECT_EQ(served, "c3a1");
  // Nothing timed: every wait was the 10 ms idle time-out.
  for (int w : clock.Waits()) EXPECT_EQ(w, 10);
}

TEST_F(Runtime, OnePassModeServesOneDescriptorAndRunsDueTasks) {
  pm.reset(new ProcessManager(ProcessManager::kOnePass));
  Pair p1, p2;
  std::string log;
  FnTask* a = NewTask("a", [&](FnTask&) { log += "a" + p1.Drain(); });
  FnTask* b = NewTask("b", [&](FnTask&) { log += "b" + p2.Drain(); });
  FnTask* timed = NewTask("t", [&](FnTask&) { log += "t"; });
  timed->SetNextRun(Now());
  timed->SetInterval(1);
  pm->AddFile(a, p1.fd[0]);
  pm->AddFile(b, p2.fd[0]);
  EXPECT_EQ(pm->Run(), 0);  // nothing readable: the due task still runs
  EXPECT_EQ(log, "t");
  p1.Send("1");
  p2.Send("2");
  clock.Advance(1);
  EXPECT_EQ(pm->Run(), 0);
  EXPECT_EQ(pm->Run(), 0);
  // The first call gives t. The second serves b, the newer handler, and then the timed task, due
  // again after one second. The third finds the clock unmoved, so it serves just a.
  EXPECT_EQ(log, "tb2ta1");
  // In one-pass mode the caller supplies the rhythm, so each wait must return at once.
  for (int w : clock.Waits()) EXPECT_EQ(w, 0);
}

// Activity brings forward only the tasks that ask for it, to the next
// second; the rest keep their times, and the timed list its order.
TEST_F(Runtime, ActivityPullsForwardOnlyTheTimedWorkThatAsks) {
  Pair p;
  FnTask* h = NewTask("h", [&](FnTask&) { p.Drain(); });
  FnTask* slow = NewTask("slow");
  slow->SetNextRun(Now() + 600);
  FnTask* eager = NewTask("eager");
  eager->SetRunsOnActivity(true);
  eager->SetNextRun(Now() + 300);
  FnTask* soon = NewTask("soon");
  soon->SetRunsOnActivity(true);
  soon->SetNextRun(Now() + 1);
  FnTask* idle = NewTask("idle");
  idle->SetRunsOnActivity(true);
  idle->SetInterval(3);  // unscheduled: stays so
  pm->AddFile(h, p.fd[0]);
  p.Send();
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(p.fd[0], &ready);
  // The ready set is built by hand and passed straight in with a count of one, so the effect of
  // activity is seen without the loop or its timed pass.
  pm->Dispatch(&ready, 1);
  EXPECT_EQ(slow->GetNextRun(), Now() + 600);
  EXPECT_EQ(eager->GetNextRun(), Now() + 1);
  EXPECT_EQ(soon->GetNextRun(), Now() + 1);
  EXPECT_EQ(idle->GetNextRun(), 0);
  EXPECT_EQ(h->runs, 1);
  // The list is still in order: the brought-forward tasks lead.
  auto* head = static_cast<TimedListElement*>(pm->Timed().First());
  // Both tasks are now due at the same second, so either may lead.
  EXPECT_TRUE(head->GetTask() == eager || head->GetTask() == soon);
}

// The client's runtime, one pass a second: a task every 5 seconds (the
// discovery) runs every 5 seconds even when something arrives at every
// pass (an alert).
TEST(RuntimeOnePass, ATaskRunsAtItsTimeWhateverArrivesMeanwhile) {
  FakeClock clock;
  ProcessManager pm(ProcessManager::kOnePass);
  Pair p;
  Thread h(new FnTask("alerts", [&](FnTask&) { p.Drain(); }));
  h.Start();
  std::vector<time_t> runs;
  Thread discovery(new FnTask("discovery", [&](FnTask&) { runs.push_back(SteadyNow()); }));
  discovery.Start();
  discovery.GetTask()->SetInterval(5);
  time_t start = SteadyNow();
  discovery.GetTask()->SetNextRun(start + 5);
  pm.AddFile(h.GetTask(), p.fd[0]);
  // Each tick is one second, one arriving byte and one pass. Twenty ticks must give twenty alert
  // runs and discovery at 5, 10, 15 and 20; if activity shifted the schedule, those times would
  // drift.
  for (int tick = 1; tick <= 20; ++tick) {
    clock.Advance(1);
    p.Send();
    pm.Run();
  }
  EXPECT_EQ(runs, (std::vector<time_t>{start + 5, start + 10, start + 15, start + 20}));
  EXPECT_EQ(static_cast<FnTask*>(h.GetTask())->runs, 20);
}

TEST_F(Runtime, WatchingDescriptors) {
  Pair p;
  FnTask* a = NewTask("a");
  FnTask* b = NewTask("b");
  EXPECT_EQ(pm->AddFile(a, p.fd[0]), 0);
  // A descriptor has one handler at a time; a second request is refused and the first stays.
  EXPECT_EQ(pm->AddFile(b, p.fd[0]), ST_ALREADY);
  EXPECT_EQ(pm->RemoveFile(a, p.fd[1]), ST_INVALID);
  EXPECT_EQ(pm->GetMaxFd(), p.fd[0]);
  // -1 asks for whichever descriptor the handler watches.
  EXPECT_EQ(pm->FindFile(a, -1)->GetDescriptor(), p.fd[0]);
  EXPECT_EQ(pm->FindFile(b, -1), nullptr);
  // Removed by the wrong handler: the bit and the entry still go, so the
  // number can be watched again once reused.
  EXPECT_EQ(pm->RemoveFile(b, p.fd[0]), 0);
  EXPECT_FALSE(pm->IsWatched(p.fd[0]));
  EXPECT_EQ(pm->FileCount(), 0);
  EXPECT_EQ(pm->AddFile(b, p.fd[0]), 0);
  EXPECT_EQ(pm->GetMaxFd(), p.fd[0]);
  EXPECT_EQ(pm->RemoveFile(b, p.fd[0]), 0);
  EXPECT_EQ(pm->GetMaxFd(), p.fd[0]);  // never lowered
}

TEST_F(Runtime, DescriptorsSelectCannotWatchAreRefused) {
  FnTask* a = NewTask("a");
  // An fd_set covers 0 to FD_SETSIZE - 1, so FD_SETSIZE is the first number too large. Using
  // FD_SET beyond it would write outside the set.
  for (int fd : {-1, FD_SETSIZE, FD_SETSIZE + 500}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(pm->AddFile(a, fd), ST_INVALID) << fd;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be watched"), std::string::npos) << fd;
  }
  EXPECT_EQ(pm->FileCount(), 0);
  // -1 is the highest descriptor while none has been accepted.
  EXPECT_EQ(pm->GetMaxFd(), -1);
}

TEST_F(Runtime, ADescriptorClosedWhileWatchedDoesNotMakeTheLoopSpin) {
  Pair p;
  FnTask* a = NewTask("a");
  pm->AddFile(a, p.fd[0]);
  FnTask* beat = NewTask("beat");
  // Timed work lets the waits last up to a second. With nothing timed they would be 10 ms each and
  // the bound on their number below would not hold.
  beat->SetNextRun(Now());
  beat->SetInterval(1);
  time_t end = Now() + 3;
  clock.on_wait = [&](int) {
    if (SteadyNow() >= end) pm->Stop();
  };
  testing::internal::CaptureStderr();  // before the close, so it cannot take the number
  close(p.fd[0]);
  int fd = p.fd[0];
  // The number may be reused from here on, so Pair must not close it a second time.
  p.fd[0] = -1;
  pm->Run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pm->IsWatched(fd));
  EXPECT_NE(err.find("closed while watched"), std::string::npos);
  EXPECT_LE(clock.Waits().size(), 6u);  // once a second, not a busy loop
}

// Six seconds after the last arrival the handler is run once more without data. Arrivals at 0 and
// 3 give runs at 0, 3 and 9, because the second one restarts the delay. A kick is no activity
// itself: after the one at 6 none follows at 12.
TEST_F(Runtime, TheKickFollowsEachBurstOnce) {
  struct Case {
    const char* what;
    std::vector<int> writes;   // seconds after the start at which a byte arrives
    std::vector<int> want;     // seconds at which the handler ran
  } cases[] = {
      {"no activity, no kick", {}, {}},
      {"one burst: served, then kicked six seconds on", {0}, {0, 6}},
      {"activity again before the kick moves it", {0, 3}, {0, 3, 9}},
      {"two bursts, two kicks", {0, 10}, {0, 6, 10, 16}},
  };
  for (const Case& c : cases) {
    threads.clear();
    pm.reset(new ProcessManager(0));
    // The previous row's callback refers to locals of that row, which no longer exist, so it is
    // dropped before anything can wait again.
    clock.on_wait = nullptr;
    Pair p;
    int64_t t0 = clock.MonotonicMs();
    std::vector<int> ran;
    std::vector<std::string> got;
    FnTask* h = NewTask("h", [&](FnTask&) {
      ran.push_back(static_cast<int>((clock.MonotonicMs() - t0) / 1000));
      got.push_back(p.Drain());  // a kick finds nothing to read and is no end of file
    });
    pm->AddFile(h, p.fd[0]);
    // A run every second keeps the waits ending on whole seconds, so the recorded times can be
    // compared as integers.
    FnTask* beat = NewTask("beat");
    beat->SetNextRun(SteadyNow());
    beat->SetInterval(1);
    size_t sent = 0;
    clock.on_wait = [&](int) {
      int s = static_cast<int>((clock.MonotonicMs() - t0) / 1000);
      if (sent < c.writes.size() && c.writes[sent] <= s) {
        p.Send();
        ++sent;
      }
      // 25 lies well past the last expected run at 16, leaving room for a surplus kick to show up.
      if (s >= 25) pm->Stop();
    };
    pm->Run();
    EXPECT_EQ(ran, c.want) << c.what;
    // A run at a time a byte arrived read it; a kick read nothing.
    for (size_t i = 0; i < got.size() && i < ran.size(); ++i) {
      bool arrived = std::find(c.writes.begin(), c.writes.end(), ran[i]) != c.writes.end();
      EXPECT_EQ(got[i], arrived ? "x" : "") << c.what << " run " << i;
    }
  }
}

TEST_F(Runtime, IdleLoopWithTimedWorkWakesOncePerSecond) {
  FnTask* beat = NewTask("beat");
  beat->SetNextRun(Now());
  beat->SetInterval(1);
  time_t end = Now() + 60;
  // Stops at the first wait on or after the end time, so the run at second 60 may or may not be
  // included; the bounds below allow for both.
  clock.on_wait = [&](int) {
    if (SteadyNow() >= end) pm->Stop();
  };
  pm->Run();
  EXPECT_GE(beat->runs, 60);
  EXPECT_LE(clock.Waits().size(), 62u);
  int zeros = 0;
  for (int w : clock.Waits()) zeros += w == 0;
  // One zero time-out is allowed because beat is already due when the loop starts. More would mean
  // the loop polls without sleeping.
  EXPECT_LE(zeros, 1);
}

TEST_F(Runtime, RunInsideRunDoesNothing) {
  // -1 shows whether the inner call returned at all. It must answer 0 without running t again,
  // hence the single run at the end, and Stop then ends the outer loop.
  int inner = -1;
  FnTask* t = NewTask("t", [&](FnTask&) {
    inner = pm->Run();
    pm->Stop();
  });
  t->SetNextRun(Now());
  EXPECT_EQ(pm->Run(), 0);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(t->runs, 1);
}

TEST_F(Runtime, RemoveTimedUnschedules) {
  FnTask* t = NewTask("t");
  t->SetNextRun(Now());
  EXPECT_EQ(pm->RemoveTimed(t), 0);
  // The entry went with the first call, so a second removal finds nothing. The task itself remains
  // registered, as the count at the end shows.
  EXPECT_EQ(pm->RemoveTimed(t), ST_INVALID);
  pm->RunDueTimed();
  EXPECT_EQ(t->runs, 0);
  EXPECT_EQ(pm->TaskCount(), 1);
}

}  // namespace
