// The shutdown responder on the injected clock with the real default delays:
// the whole sequence after a line failure, its cancellation, a low battery
// and a lost communication on battery, administrative and scheduled
// shutdowns, the refused cancel during the second delay, and the items.
// Nothing runs: the launcher and the process end are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/timer.h"
#include "server/flexevent.h"
#include "server/flexmgr.h"
#include "server/shutdown.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"

using gktest::FakeClock;
using gktest::TempInstall;
using gktest::TestRuntime;

namespace {

// One ordered account of everything the sequence did, with the second at
// which it happened (counted from the start of the test).
struct Journal {
  explicit Journal(FakeClock& c) : clock(c), t0(c.WallNow()) {}
  long Now() const { return static_cast<long>(clock.WallNow() - t0); }
  void Add(const std::string& what) { lines.push_back("+" + std::to_string(Now()) + " " + what); }
  // The lines that begin with `what` after the time stamp.
  std::vector<std::string> Of(const std::string& what) const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.find(" " + what) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  FakeClock& clock;
  time_t t0;
  std::vector<std::string> lines;
};

// The dispatcher as far as the responder sees it: it journals what reaches
// it, answers the device's items from a table, journals the turn-off
// commands, and hands every event to the responder under the first matching
// event type of the real tables.
class StubDispatcher : public UpdateObj {
 public:
  StubDispatcher(Journal& j, int table) : journal_(j) { BuildFlexTable(table, rows_); }
  ~StubDispatcher() override {
    for (FlexEvent* f : rows_) delete f;
  }

  int Update(Event* e) override {
    std::string line = "event " + std::to_string(e->GetCode()) + "=" + (e->GetValue() ? e->GetValue() : "");
    for (int attr : {IC_SHUTDOWN_CAUSE, 7038, 32}) {
      if (const char* v = e->GetAttribute(attr)) line += " " + std::to_string(attr) + ":" + v;
    }
    journal_.Add(line);
    if (!responder) return ST_OK;
    for (FlexEvent* row : rows_) {
      if (!row) break;
      if (row->Matches(e)) {
        row->GetActions();
        responder->Respond(row, e);
        break;
      }
    }
    return ST_OK;
  }
  int Get(int code, std::string& value) override {
    auto it = answers.find(code);
    if (it == answers.end()) return ST_NO_VALUE;
    value = it->second;
    return ST_OK;
  }
  int Set(int code, const char* value) override {
    journal_.Add("set " + std::to_string(code) + "=" + (value ? value : "(null)"));
    return ST_OK;
  }

  std::map<int, std::string> answers = {{2022, "Smart"}, {30, "2"}};
  Responder* responder = nullptr;

 private:
  Journal& journal_;
  FlexEvent* rows_[kFlexTableSlots] = {};
};

// Journals the program it is asked to run; runs nothing.
class ScriptRecorder : public Launcher {
 public:
  explicit ScriptRecorder(Journal& j) : journal_(j) { SetGkLauncher(this); }
  ~ScriptRecorder() override { SetGkLauncher(nullptr); }
  pid_t Start(const LaunchRequest& r) override {
    Note("start", r);
    return 4242;
  }
  int Run(const LaunchRequest& r) override {
    Note("run", r);
    return 0;
  }

 private:
  void Note(const char* how, const LaunchRequest& r) {
    std::string line = how;
    for (const std::string& a : r.argv) line += " " + a;
    if (gktest::FileExists(kShutdownMarker)) line += " (marker already there)";
    journal_.Add(line);
  }
  Journal& journal_;
};

class ExitRecorder : public Terminator {
 public:
  explicit ExitRecorder(Journal& j) : journal_(j) { SetGkTerminator(this); }
  ~ExitRecorder() override { SetGkTerminator(nullptr); }
  void Exit(int status) override {
    journal_.Add("exit " + std::to_string(status) + (gktest::FileExists(kShutdownMarker) ? " marker" : " no marker"));
  }

 private:
  Journal& journal_;
};

Event LineFail() {
  Event e(202, 311);
  e.AddAttribute(3, 357);
  return e;
}
Event LineGood() { return Event(202, 312); }
Event LowBattery() { return Event(201, 309); }
Event CommLostOnBattery() { return Event(207, 337); }
Event CommEstablished() { return Event(207, 302); }

struct Rig {
  explicit Rig(const std::string& ini = "", int table = 1)
      : install(ini.c_str()), config(install.IniPath().c_str()), dispatcher(journal, table) {
    gktest::ResetProcessCounters();
  }
  ~Rig() { delete responder; }

  Shutdowner& Start() {
    responder = new Shutdowner(&dispatcher);
    dispatcher.responder = responder;
    return *responder;
  }
  void Send(Event e) { dispatcher.Update(&e); }
  // The UPS's low-battery warning time it answers; nullptr: it answers none.
  void WarningMinutes(const char* minutes) {
    if (minutes) {
      dispatcher.answers[30] = minutes;
    } else {
      dispatcher.answers.erase(30);
    }
  }
  // Runs the timer task, one second at a time, until `second`.
  void RunTo(long second) {
    while (journal.Now() < second) rt.Tick();
  }
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const std::string& l : journal.lines) {
      if (l.find(" event 202") == std::string::npos && l.find(" event 201") == std::string::npos &&
          l.find(" event 207") == std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }

  FakeClock clock;
  Journal journal{clock};
  TempInstall install;
  IniConfigManager config;
  TestRuntime rt{clock};
  StubDispatcher dispatcher;
  ScriptRecorder launcher{journal};
  ExitRecorder terminator{journal};
  Shutdowner* responder = nullptr;
};

using Lines = std::vector<std::string>;

TEST(Shutdown, ALineFailureRunsTheWholeSequenceWithTheDefaultDelays) {
  Rig rig;
  Shutdowner& s = rig.Start();
  std::vector<std::string> notices;
  s.SetFinalNoticeHook([&](Event* e) { rig.journal.Add("final notices " + std::to_string(e->GetCode())); });
  rig.Send(LineFail());
  ASSERT_EQ(s.PendingCount(), 1);
  std::string left;
  EXPECT_EQ(s.Get(IC_SECONDS_TO_SHUTDOWN, left), 0);
  EXPECT_EQ(left, "300");

  rig.RunTo(329);
  EXPECT_EQ(s.PendingCount(), 0) << "the stale entry of the first delay is gone";
  EXPECT_EQ(s.Get(IC_SECONDS_TO_SHUTDOWN, left), 0);
  EXPECT_EQ(left, "1");
  rig.RunTo(400);
  EXPECT_EQ(rig.Steps(), (Lines{
                             "+300 event 8406=8406 8006:LineFail 7038:404 32:30",
                             "+330 event 8401=8405 8006:LineFail 7038:404 32:30",
                             "+330 final notices 8401",
                             "+330 set 404=",
                             "+330 run ./gkshut.sh",
                             "+330 exit 1 marker",
                         }));
  EXPECT_TRUE(gktest::FileExists(rig.install.InWork(".wardd.nexit")));
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);
}

TEST(Shutdown, TheLineReturningCancelsOnlyTheFirstDelay) {
  struct Case {
    long returns_at;
    bool shuts_down;
  } cases[] = {{100, false}, {299, false}, {310, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returns_at);
    Rig rig;
    rig.Start();
    rig.Send(LineFail());
    rig.RunTo(c.returns_at);
    rig.Send(LineGood());
    rig.RunTo(1000);
    EXPECT_EQ(!rig.journal.Of("run ./gkshut.sh").empty(), c.shuts_down);
    EXPECT_EQ(rig.journal.Of("event 8406").size(), c.shuts_down ? 1u : 0u);
    if (c.shuts_down) {
      EXPECT_EQ(rig.journal.Of("exit"), Lines{"+330 exit 1 marker"});
    }
  }
}

// A low battery during a line failure: never later than the line failure's
// deadline, and never so late that the shutdown script starts with less than
// half of the UPS's warning time left.
TEST(Shutdown, ALowBatteryNeverPutsTheShutdownOff) {
  struct Case {
    const char* what;
    const char* warning_minutes;  // nullptr: the UPS does not answer
    const char* ini;
    long prepare_at;
    const char* script;
  } cases[] = {
      {"long warning: the line failure's deadline is kept", "10", "", 300, "./gkshut.sh"},
      {"2 minutes' warning: half of 120, less the second delay and a second per timer", "2", "", 128,
       "./gkshut.sh"},
      {"warning unknown: at once", nullptr, "", 101, "./gkshut.sh"},
      {"own delay 0, quick", "10", "[LowBattery]\nShutdownDelay=0\n[Shutdown]\nLowBatteryShutdownType=quick\n", 101,
       "./gkshut.sh QUICK"},
      {"own longer delay: shortened to end at half the warning", "2", "[LowBattery]\nShutdownDelay=500\n", 128,
       "./gkshut.sh"},
      {"own delay within half the warning: kept", "2", "[LowBattery]\nShutdownDelay=20\n", 120, "./gkshut.sh"},
      {"broken own delay: the capped default", "2", "[LowBattery]\nShutdownDelay=soon\n", 128, "./gkshut.sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.ini);
    rig.WarningMinutes(c.warning_minutes);
    rig.Start();
    rig.Send(LineFail());
    rig.RunTo(100);
    rig.Send(LowBattery());
    EXPECT_EQ(rig.responder->PendingCount(), 1);
    rig.RunTo(1000);
    Lines want = {
        "+" + std::to_string(c.prepare_at) + " event 8406=8406 8006:LowBattery 7038:404 32:30",
        "+" + std::to_string(c.prepare_at + 30) + " event 8401=8405 8006:LowBattery 7038:404 32:30",
        "+" + std::to_string(c.prepare_at + 30) + " set 404=",
        "+" + std::to_string(c.prepare_at + 30) + " run " + c.script,
        "+" + std::to_string(c.prepare_at + 30) + " exit 1 marker",
    };
    EXPECT_EQ(rig.Steps(), want);
  }
}

TEST(Shutdown, ALowBatteryAloneWaitsWhatTheWarningLeaves) {
  Rig rig("[Shutdown]\nLowBatteryShutdownType=QUICK\n");
  rig.dispatcher.answers[30] = "5";
  Shutdowner& s = rig.Start();
  std::string v;
  s.GetEventItem("LowBattery", sdc::kEventDelay, v);
  EXPECT_EQ(v, "118");
  rig.Send(LowBattery());
  rig.RunTo(400);
  EXPECT_EQ(rig.journal.Of("event 8406"), Lines{"+118 event 8406=8406 8006:LowBattery 7038:404 32:30"});
  EXPECT_EQ(rig.journal.Of("run"), Lines{"+148 run ./gkshut.sh QUICK"}) << "more than 150 of the 300 seconds left";
}

// The shutdown script starts with at least half of the UPS's low-battery
// warning time still left; configured delays that would run past that
// point are shortened, and the error log says so once.
TEST(Shutdown, ALowBatteryLeavesHalfTheWarningTime) {
  struct Case {
    const char* what;
    const char* warning_minutes;  // nullptr: the UPS does not answer
    const char* ini;
    long prepare_at, run_at;
    bool logged;
  } cases[] = {
      // 240 s of warning: the script starts by 120 s, less a second for each
      // of the two timers.
      {"no delay of its own: the default, capped", "4", "", 88, 118, false},
      {"own delay that fits", "4", "[LowBattery]\nShutdownDelay=60\n", 60, 90, false},
      {"own delay that does not fit", "4", "[LowBattery]\nShutdownDelay=100\n", 88, 118, true},
      {"a second delay longer than half the warning", "2", "[PrepareForShutdown]\nShutdownDelay=90\n", 1, 59, true},
      {"...and a delay of its own", "2", "[LowBattery]\nShutdownDelay=10\n[PrepareForShutdown]\nShutdownDelay=90\n",
       1, 59, true},
      {"warning unknown, own delay: kept", nullptr, "[LowBattery]\nShutdownDelay=100\n", 100, 130, false},
      {"warning unknown, no delay of its own: at once", nullptr, "", 1, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.ini);
    rig.WarningMinutes(c.warning_minutes);
    rig.Start();
    testing::internal::CaptureStderr();
    rig.Send(LowBattery());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("half of the UPS's low-battery warning time") != std::string::npos, c.logged) << log;
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1) << log;
    rig.RunTo(1000);
    EXPECT_EQ(rig.journal.Of("event 8406").size(), 1u);
    EXPECT_EQ(rig.journal.Of("event 8406")[0].rfind("+" + std::to_string(c.prepare_at) + " ", 0), 0u)
        << rig.journal.Of("event 8406")[0];
    EXPECT_EQ(rig.journal.Of("run"), Lines{"+" + std::to_string(c.run_at) + " run ./gkshut.sh"});
  }
}

// A loop held up past the end of a low battery's first delay (a client's
// set-up, a slow step): the second delay makes up for it, so that the script
// still starts with half of the warning time left; a line failure keeps its
// second delay whole.
TEST(Shutdown, ALowBatteryStartsInTimeWhenTheLoopWasHeldUp) {
  struct Case {
    const char* what;
    Event (*event)();
    int held;  // seconds the loop is held up from 80 s on
    long prepare_at, run_at;
  } cases[] = {
      // 240 s of warning: by 120 s, the final timer a second late at most.
      {"low battery, not held", LowBattery, 0, 88, 118},
      {"low battery, held 10 s", LowBattery, 10, 91, 119},
      {"low battery, held past the end", LowBattery, 45, 126, 127},
      {"line failure, held past its first delay", LineFail, 225, 306, 336},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.WarningMinutes("4");
    rig.Start();
    rig.Send(c.event());
    rig.RunTo(80);
    rig.clock.Advance(c.held);
    rig.RunTo(1000);
    ASSERT_EQ(rig.journal.Of("event 8406").size(), 1u);
    EXPECT_EQ(rig.journal.Of("event 8406")[0].rfind("+" + std::to_string(c.prepare_at) + " ", 0), 0u)
        << rig.journal.Of("event 8406")[0];
    EXPECT_EQ(rig.journal.Of("run"), Lines{"+" + std::to_string(c.run_at) + " run ./gkshut.sh"});
  }
}

// A line lost on battery replaces the line failure's shutdown; when the UPS
// answers again while still on battery, that shutdown waits again, no later
// than the loss's own would have come.
TEST(Shutdown, TheUpsAnsweringAgainOnBatteryKeepsAShutdownWaiting) {
  struct Case {
    const char* what;
    bool low_battery;        // a low battery before the loss
    const char* flags;       // the UPS state at the reconnection
    int table;
    long prepare_at;         // 0: no shutdown
    const char* cause;
  } cases[] = {
      {"still on battery: the line failure's shutdown again", false, "1", 1, 138, "LineFail"},
      {"still low: the low battery's", true, "3", 1, 128, "LowBattery"},
      {"back on line meanwhile: nothing", false, "0", 1, 0, ""},
      {"a line failure that never shuts down: nothing", false, "1", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig("", c.table);
    rig.dispatcher.answers[30] = "5";  // 300 s of warning: the loss waits 150 - 2 - 30 at most
    rig.Start();
    rig.Send(LineFail());
    rig.RunTo(10);
    if (c.low_battery) rig.Send(LowBattery());  // due at 10 + 118
    rig.RunTo(20);
    rig.Send(CommLostOnBattery());  // due at 20 + 118, or the low battery's 128
    rig.RunTo(40);
    rig.dispatcher.answers[210] = c.flags;
    rig.Send(CommEstablished());
    EXPECT_EQ(rig.responder->PendingCount(), c.prepare_at ? 1 : 0);
    rig.RunTo(1000);
    Lines prepared = rig.journal.Of("event 8406");
    if (!c.prepare_at) {
      EXPECT_TRUE(prepared.empty()) << testing::PrintToString(prepared);
      continue;
    }
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], "+" + std::to_string(c.prepare_at) + " event 8406=8406 8006:" + c.cause + " 7038:404 32:30");
  }
  // The line's return then cancels the shutdown that came back.
  Rig rig;
  rig.dispatcher.answers[30] = "5";
  rig.dispatcher.answers[210] = "1";
  rig.Start();
  rig.Send(LineFail());
  rig.Send(CommLostOnBattery());
  rig.Send(CommEstablished());
  rig.dispatcher.answers[210] = "0";
  rig.Send(LineGood());
  EXPECT_EQ(rig.responder->PendingCount(), 0);
  rig.RunTo(1000);
  EXPECT_TRUE(rig.journal.Of("run").empty());
}

// A client's cancel succeeds only when it removes the shutdown that waits;
// refused, it announces nothing.
TEST(Shutdown, ACancelAnswersWhatItDid) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    bool admin;   // an administrator's shutdown now, after the events
    long at;      // the moment of the cancel
    int status;
  } cases[] = {
      {"nothing waits", {}, false, 10, ST_CANNOT_CANCEL},
      {"an administrator's shutdown", {}, true, 10, ST_OK},
      {"a line failure's", {LineFail()}, false, 10, ST_CANNOT_CANCEL},
      {"a low battery's", {LowBattery()}, false, 10, ST_CANNOT_CANCEL},
      {"a lost line on battery", {CommLostOnBattery()}, false, 10, ST_CANNOT_CANCEL},
      {"an administrator's during a line failure", {LineFail()}, true, 10, ST_CANNOT_CANCEL},
      {"the second delay", {}, true, 910, ST_CANNOT_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Shutdowner& s = rig.Start();
    for (const Event& e : c.events) rig.Send(e);
    if (c.admin) s.Set(sdc::kFinal, "8402");
    rig.RunTo(c.at);
    size_t pending = s.PendingCount();
    EXPECT_EQ(s.Set(sdc::kFinal, "8403"), c.status);
    EXPECT_EQ(rig.journal.Of("event 8403").size(), c.status == ST_OK ? 1u : 0u);
    EXPECT_EQ(static_cast<size_t>(s.PendingCount()), c.status == ST_OK ? 0u : pending);
  }
  // A planned shutdown not yet announced is removed by a cancel.
  Rig rig("[Shutdown]\nDailyShutdownEnabled=YES\n");
  Shutdowner& s = rig.Start();
  EXPECT_EQ(s.Set(sdc::kFinal, "8403"), ST_OK);
  rig.RunTo(2 * 86400);
  EXPECT_EQ(rig.journal.Of("event 8402").size(), 1u) << "only the next day's";
}

TEST(Shutdown, CommunicationLostOnBattery) {
  Rig rig("[Shutdown]\nLowBatteryShutdownType=QUICK\n");
  rig.dispatcher.answers[30] = "5";
  rig.Start();
  rig.Send(LineFail());
  rig.RunTo(20);
  // The line is lost: the warning time cannot be read now, and the one read
  // before counts.
  rig.WarningMinutes(nullptr);
  rig.Send(CommLostOnBattery());
  rig.RunTo(1000);
  EXPECT_EQ(rig.Steps(), (Lines{
                             "+138 event 8406=8406 8006:CommunicationLostOnBattery 7038:404 32:30",
                             "+168 event 8401=8405 8006:CommunicationLostOnBattery 7038:404 32:30",
                             "+168 set 404=",
                             "+168 run ./gkshut.sh",
                             "+168 exit 1 marker",
                         }));
}

TEST(Shutdown, AnAdministratorsShutdownNowAndItsCancel) {
  {
    Rig rig;
    Shutdowner& s = rig.Start();
    EXPECT_EQ(s.Set(sdc::kFinal, "8402"), 0);
    rig.RunTo(1000);
    EXPECT_EQ(rig.Steps(), (Lines{
                               "+0 event 8402=8402 8006:8402 7038:403",
                               "+900 event 8406=8406 8006:AdminShutdown 7038:403 32:30",
                               "+930 event 8401=8405 8006:AdminShutdown 7038:403 32:30",
                               "+930 set 403=",
                               "+930 run ./gkshut.sh",
                               "+930 exit 1 marker",
                           }));
  }
  {
    Rig rig;
    Shutdowner& s = rig.Start();
    s.Set(sdc::kFinal, "8402");
    rig.RunTo(500);
    EXPECT_EQ(s.Set(sdc::kFinal, "8403"), 0);
    EXPECT_EQ(s.PendingCount(), 0);
    rig.RunTo(2000);
    EXPECT_EQ(rig.Steps(), (Lines{
                               "+0 event 8402=8402 8006:8402 7038:403",
                               "+500 event 8403=8403 8006:8301",
                           }));
  }
}

TEST(Shutdown, ACancelDuringTheSecondDelayIsRefusedAndNotAnnounced) {
  Rig rig;
  Shutdowner& s = rig.Start();
  s.Set(sdc::kFinal, "8402");
  rig.RunTo(910);
  EXPECT_EQ(s.Set(sdc::kFinal, "8403"), ST_CANNOT_CANCEL);
  rig.RunTo(1000);
  EXPECT_TRUE(rig.journal.Of("event 8403").empty());
  EXPECT_EQ(rig.journal.Of("exit"), Lines{"+930 exit 1 marker"});
}

TEST(Shutdown, TableTwoTakesNoShutdownForALineFailure) {
  Rig rig("", 2);
  Shutdowner& s = rig.Start();
  rig.Send(LineFail());
  EXPECT_EQ(s.PendingCount(), 0);
  rig.RunTo(2000);
  EXPECT_EQ(rig.Steps(), Lines{});
  // A low battery still does.
  rig.Send(LowBattery());
  rig.RunTo(2200);
  EXPECT_EQ(rig.journal.Of("exit").size(), 1u);
}

// A daily shutdown at 5:00 PM with wake-up at 7:00 AM: the preparation
// starts at the planned moment, whether the plan was made long before or
// inside the lead window, and the UPS sleeps until the wake-up.
TEST(Shutdown, AScheduledShutdownPreparesAtThePlannedMomentAndSleepsUntilTheWakeUp) {
  struct Case {
    long start_offset;  // seconds before 17:00 that the test starts
    long prepare_at;    // seconds after the start
  } cases[] = {{7 * 3600, 7 * 3600}, {600, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_offset);
    Rig rig("[Shutdown]\nDailyShutdownEnabled=YES\n");
    rig.clock.SetWall(1798822800 - c.start_offset);  // 2027-01-01 17:00 UTC
    rig.journal.t0 = rig.clock.WallNow();
    rig.Start();
    rig.RunTo(c.prepare_at + 100);
    std::string p = std::to_string(c.prepare_at), f = std::to_string(c.prepare_at + 30);
    Lines steps = rig.Steps();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[1], "+" + p + " event 8406=8406 8006:AdminShutdown 7038:407 32:30");
    EXPECT_EQ(steps[2], "+" + f + " event 8401=8405 8006:AdminShutdown 7038:407 32:30");
    EXPECT_EQ(steps[3], "+" + f + " set 407=50400");
    EXPECT_EQ(steps[4], "+" + f + " run ./gkshut.sh");
  }
}

TEST(Shutdown, Items) {
  Rig rig("[PrepareForShutdown]\nShutdownDelay=180\n");
  rig.dispatcher.answers[30] = "2";
  rig.dispatcher.answers[80] = "540";
  Shutdowner& s = rig.Start();
  std::string v;
  EXPECT_EQ(s.Get(sdc::kSecondDelay, v), 0);
  EXPECT_EQ(v, "180");
  // The warning time must outlast the second delay.
  EXPECT_EQ(s.Set(sdc::kLowBatteryWarning, "2"), ST_INVALID);
  EXPECT_EQ(s.Set(sdc::kLowBatteryWarning, "five"), ST_INVALID);
  EXPECT_TRUE(rig.journal.Of("set").empty());
  EXPECT_EQ(s.Set(sdc::kLowBatteryWarning, "5"), 0);
  EXPECT_EQ(s.Set(sdc::kLowBatteryWarning, " 05\t"), 0);
  EXPECT_EQ(rig.journal.Of("set"), (Lines{"+0 set 30=5", "+0 set 30=05"})) << "the UPS's spelling, without blanks";
  EXPECT_EQ(s.Get(sdc::kLowBatteryWarning, v), 0);
  EXPECT_EQ(v, "2");
  // The seconds to the next step: the run time left, or an earlier delay.
  EXPECT_EQ(s.Get(IC_SECONDS_TO_SHUTDOWN, v), 0);
  EXPECT_EQ(v, "540");
  rig.Send(LineFail());
  EXPECT_EQ(s.Get(IC_SECONDS_TO_SHUTDOWN, v), 0);
  EXPECT_EQ(v, "300");
  rig.dispatcher.answers.erase(80);
  rig.Send(LineGood());
  v = "untouched";
  EXPECT_EQ(s.Get(IC_SECONDS_TO_SHUTDOWN, v), ST_NO_VALUE);
  EXPECT_EQ(v, "untouched");

  // Per event type: the first delay.
  struct Case {
    const char* section;
    const char* value;
    int status;
    const char* reads;
  } cases[] = {
      {"LineFail", nullptr, 0, "300"},         {"AdminShutdown", nullptr, 0, "900"},
      {"LineFail", "120", 0, "120"},           {"LineFail", "2 min", ST_INVALID, "120"},
      {"LineFail", " 45\t", 0, "45"},          {"LineFail", "007", 0, "7"},
      {"PrepareForShutdown", "100", 0, "100"}, {"PrepareForShutdown", "121", ST_INVALID, "100"},
      {"PrepareForShutdown", " 90", 0, "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + (c.value ? c.value : "-"));
    if (c.value) {
      EXPECT_EQ(s.SetEventItem(c.section, sdc::kEventDelay, c.value), c.status);
    }
    v.clear();
    s.GetEventItem(c.section, sdc::kEventDelay, v);
    EXPECT_EQ(v, c.reads);
  }
  v = "untouched";
  EXPECT_EQ(s.GetEventItem("LineFail", 10018, v), 0);
  EXPECT_EQ(v, "untouched");
  // Scheduler items pass through.
  EXPECT_EQ(s.Get(sdc::kAdminDelay, v), 0);
  EXPECT_EQ(v, "900");
  EXPECT_NE(s.GetScheduler(), nullptr);

  // Codes it does not answer say so; requests and read-only items answer
  // nothing with 0.
  struct Item {
    int code;
    int get, set;
  } items[] = {{8005, ST_NO_NODE, ST_NO_NODE}, {8999, ST_NO_NODE, ST_NO_NODE}, {8402, ST_NO_NODE, ST_NO_NODE},
               {8406, ST_NO_NODE, ST_NO_NODE}, {8409, 0, 0},                     {sdc::kSecondDelay, 0, 0}};
  for (const Item& i : items) {
    SCOPED_TRACE(i.code);
    v = "untouched";
    EXPECT_EQ(s.Get(i.code, v), i.get);
    if (i.get) {
      EXPECT_EQ(v, "untouched");
    }
    EXPECT_EQ(s.Set(i.code, "1"), i.set);
  }
  v = "untouched";
  EXPECT_EQ(s.Get(sdc::kFinal, v), 0);
  EXPECT_EQ(v, "untouched");
  EXPECT_EQ(s.Get(sdc::kSecondDelay, v), 0);
  EXPECT_EQ(v, "90") << "a Set of a read-only item changes nothing";
  EXPECT_EQ(rig.journal.Of("set").size(), 2u);
}

TEST(Shutdown, WithSimpleSignallingThereIsNoSchedule) {
  Rig rig;
  rig.dispatcher.answers[2022] = "simple";
  Shutdowner& s = rig.Start();
  EXPECT_EQ(s.GetScheduler(), nullptr);
  std::string v = "untouched";
  EXPECT_EQ(s.Get(sdc::kAdminDelay, v), 0);
  EXPECT_EQ(v, "untouched");
  EXPECT_EQ(s.Set(sdc::kFinal, "8402"), 0);
  EXPECT_EQ(s.Set(sdc::kFinal, "8403"), ST_CANNOT_CANCEL) << "there is nothing to cancel";
  rig.RunTo(1000);
  EXPECT_EQ(rig.Steps(), Lines{});
  // Nothing here can cancel a waiting shutdown, and a cancel says so.
  rig.Send(LineFail());
  EXPECT_EQ(s.Set(sdc::kFinal, "8403"), ST_CANNOT_CANCEL);
  rig.RunTo(1400);
  EXPECT_EQ(rig.journal.Of("exit"), Lines{"+1330 exit 1 marker"});
}

TEST(Shutdown, DeletingTheResponderKillsItsTimers) {
  Rig rig("[Shutdown]\nDailyShutdownEnabled=YES\n");
  rig.Start();
  rig.Send(LineFail());
  rig.RunTo(305);
  EXPECT_EQ(rig.rt.timers.TimerCount(), 2);  // the schedule and the second delay
  delete rig.responder;
  rig.responder = nullptr;
  rig.dispatcher.responder = nullptr;
  EXPECT_EQ(rig.rt.timers.TimerCount(), 0);
}

// The application as the real dispatcher sees it: the device's items and
// the turn-off commands.
class StubApplication : public UpdateObj {
 public:
  explicit StubApplication(Journal& j) : journal_(j) {}
  int Get(int code, std::string& value) override {
    auto it = answers.find(code);
    if (it == answers.end()) return ST_NO_VALUE;
    value = it->second;
    return ST_OK;
  }
  int Set(int code, const char* value) override {
    journal_.Add("set " + std::to_string(code) + "=" + (value ? value : "(null)"));
    return ST_OK;
  }
  std::map<int, std::string> answers = {{2022, "Smart"}, {30, "2"}, {145, "No"}};

 private:
  Journal& journal_;
};

// The same sequence through the dispatcher itself: the clients see the
// shutdown codes, a client's refused cancel gets its status, and the UPS's
// second table takes no shutdown.
TEST(Shutdown, ThroughTheDispatcher) {
  for (const char* second_table : {"No", "Yes"}) {
    SCOPED_TRACE(second_table);
    Rig rig;
    StubApplication app(rig.journal);
    app.answers[145] = second_table;
    FlexManager fm(&app);
    FlexParts parts;
    parts.shutdowner = [](FlexManager* m) -> Responder* { return new Shutdowner(m); };
    fm.Init(parts);
    gktest::Recorder clients;
    for (int code : {sdc::kFinal, sdc::kAdmin, sdc::kCancel}) fm.Register(code, &clients);
    Event fail = LineFail();
    fm.Update(&fail);
    rig.RunTo(310);
    std::string left;
    int status = fm.Get(IC_SECONDS_TO_SHUTDOWN, left);
    if (std::string(second_table) == "Yes") {
      EXPECT_EQ(status, ST_NO_VALUE);
      EXPECT_EQ(fm.Set(sdc::kFinal, "8403"), ST_CANNOT_CANCEL) << "nothing waits: nothing to cancel";
      rig.RunTo(2000);
      EXPECT_TRUE(rig.journal.Of("run").empty());
      EXPECT_EQ(clients.Lines(), Lines{});
      continue;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(left, "20");
    EXPECT_EQ(fm.Set(sdc::kFinal, "8403"), ST_CANNOT_CANCEL);
    rig.RunTo(400);
    EXPECT_EQ(clients.Lines(), (Lines{"8401=8405"}));
    EXPECT_EQ(rig.journal.lines, (Lines{"+330 set 404=", "+330 run ./gkshut.sh", "+330 exit 1 marker"}));
  }
}

}  // namespace
