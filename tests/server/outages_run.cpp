// The daemon program _wardd through outages, on the UPS simulator's realistic
// line (2400 baud, alerts sent the moment their event happens) with its
// battery model: for each scenario, whether the host is shut down (the
// shutdown script, a recorder, starts) and with how much run time left on the
// battery when it does. Short configured delays keep the runs quick; the
// low-battery warning time is the simulated UPS's own two minutes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "comm/gcip.h"
#include "tests/peer/gcippeer.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

using gktest::Contains;
using gktest::Sandbox;

namespace {

double WallNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Pause(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Every delay short; the line failure's own delay is the scenario's.
std::string OutageIni(const std::string& port, const std::string& extra) {
  return Sandbox::DaemonIni(port, "[PrepareForShutdown]\n ShutdownDelay = 2\n\n" + extra);
}

// One run: the simulator, the daemon in its sandbox, and what the test does
// to the UPS.
class Outage {
 public:
  Outage(double runtime_s, const std::string& extra) : sim_(Paced()) {
    if (!sim_.Ok()) return;
    sim_.Control("battery runtime " + std::to_string(runtime_s));
    box_ = std::make_unique<Sandbox>(OutageIni(sim_.Link(), extra).c_str());
  }
  ~Outage() {
    if (pid_ > 0 && kill(pid_, 0) == 0) {
      kill(pid_, SIGTERM);
      box_->Wait(pid_, 10000);
    }
  }

  bool Ok() const { return sim_.Ok() && box_; }
  Sandbox& Box() { return *box_; }
  upssim::SimProcess& Sim() { return sim_; }

  // Starts the daemon and waits until it talks to the UPS.
  testing::AssertionResult Start() {
    pid_ = box_->Start({{"-n", "-u"}});
    if (!Sandbox::WaitFor([&] { return box_->HasEvent("100200 "); }, 20000))
      return testing::AssertionFailure() << "no communication: " << box_->Stderr(pid_) << box_->ErrorLog();
    return testing::AssertionSuccess();
  }
  void Do(const std::string& command) { EXPECT_TRUE(sim_.ControlOk(command)) << command; }
  // Waits for an event-log line whose identifier begins with `id`.
  testing::AssertionResult Logged(const std::string& id, int timeout_ms = 20000) {
    if (Sandbox::WaitFor([&] { return box_->HasEvent(id); }, timeout_ms)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no " << id << " in " << testing::PrintToString(box_->EventLines());
  }
  // The run time left on the battery model, in seconds.
  double BatteryLeft() {
    std::string answer = sim_.Control("get battery");
    size_t at = answer.find("left=");
    return at == std::string::npos ? -1 : std::atof(answer.c_str() + at + 5);
  }
  bool BatteryEmpty() { return Contains(sim_.Control("get battery"), "empty=1"); }
  bool ShutdownStarted() const {
    for (const std::string& l : box_->Calls())
      if (Contains(l, "gkshut.sh")) return true;
    return false;
  }
  // Waits up to `timeout_ms` for the shutdown script; the run time left on
  // the battery the moment it started (the battery runs down by a second a
  // second), -1 when it did not.
  double WaitForShutdown(int timeout_ms) {
    double left = -1;
    Sandbox::WaitFor(
        [&] {
          if (!ShutdownStarted()) return false;
          // The turn-off command file is written the moment before the
          // script starts.
          struct stat st;
          double started = stat((box_->Root() + "/unitoff.cmd").c_str(), &st) == 0
                               ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9
                               : -1;
          double now = WallNow();
          left = BatteryLeft();
          EXPECT_GT(started, 0) << "no turn-off command file";
          if (started > 0 && !BatteryEmpty()) left += now - started;
          return true;
        },
        timeout_ms);
    return left;
  }
  // Still running (Wait answers -1 when the process has not ended).
  bool DaemonRunning() const { return pid_ > 0 && box_->Wait(pid_, 0) == -1; }
  // The identifiers of the event-log lines, in order.
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const std::string& l : box_->EventLines()) ids.push_back(l.substr(0, l.find(' ')));
    return ids;
  }
  size_t Count(const std::string& id_prefix) const {
    size_t n = 0;
    for (const std::string& id : Ids()) n += id.rfind(id_prefix, 0) == 0;
    return n;
  }
  pid_t Pid() const { return pid_; }

 private:
  static upssim::SimOptions Paced() {
    upssim::SimOptions o;
    o.pace = true;
    return o;
  }
  upssim::SimProcess sim_;
  std::unique_ptr<Sandbox> box_;
  pid_t pid_ = -1;
};

struct Scenario {
  const char* name;
  double runtime_s;     // the battery's run time on a full charge
  std::string ini;      // sections of its own
  std::function<void(Outage&)> play;
  bool shutdown;        // the outcome: the host shut down or not
  double min_left, max_left;  // run time left when the shutdown script started
  int watch_ms;         // how long the outcome is waited for after the play
  std::vector<std::string> logged, not_logged;  // event identifiers (prefixes)
};

std::ostream& operator<<(std::ostream& os, const Scenario& s) { return os << s.name; }

// Event identifiers by class.
const char* const kLineFail = "2000", *const kLineGood = "1003", *const kLowBattery = "2003",
                  *const kDischarged = "3003", *const kRecharged = "1007", *const kCommLost = "3000",
                  *const kCommLostOnBattery = "3004", *const kCommBack = "1002";

const std::string kLineFailDelay = "[LineFail]\n ShutdownDelay = 8\n";

// The line fails for `ms` and comes back.
std::function<void(Outage&)> LineGoneFor(int ms) {
  return [ms](Outage& o) {
    o.Do("line fail");
    Pause(ms);
    o.Do("line back");
  };
}

const Scenario kScenarios[] = {
    {"Blip", 600, kLineFailDelay, LineGoneFor(1500), false, 0, 0, 14000, {kLineFail, kLineGood}, {kLowBattery}},
    {"ShortOutage", 600, kLineFailDelay, LineGoneFor(5000), false, 0, 0, 12000, {kLineFail, kLineGood}, {}},
    {"LongOutage", 300, kLineFailDelay, [](Outage& o) { o.Do("line fail"); }, true, 280, 292, 20000,
     {kLineFail}, {kLineGood}},
    // 130 s of battery: the warning (120 s) comes 10 s into the outage.
    {"LowBatteryWithItsOwnDelay", 130, "[LineFail]\n ShutdownDelay = 600\n\n[LowBattery]\n ShutdownDelay = 2\n",
     [](Outage& o) { o.Do("line fail"); }, true, 108, 118, 30000, {kLineFail, kLowBattery}, {}},
    // Without a delay of its own the script starts with half of the 120 s
    // of warning left, never later.
    {"LowBatteryWithoutADelay", 125, "[LineFail]\n ShutdownDelay = 600\n", [](Outage& o) { o.Do("line fail"); },
     true, 60, 72, 90000, {kLineFail, kLowBattery}, {}},
    {"LowBatteryOnLinePower", 600, kLineFailDelay,
     [](Outage& o) {
       o.Do("lowbatt on");
       EXPECT_TRUE(o.Logged(kDischarged));
       Pause(4000);
       o.Do("lowbatt off");
     },
     false, 0, 0, 12000, {kDischarged, kRecharged}, {kLowBattery}},
    // An alert the status byte never confirms: undone at the next poll, so
    // that the outage after it is an outage and no low battery.
    {"StrayLowBatteryAlertThenAnOutage", 600, kLineFailDelay,
     [](Outage& o) {
       o.Do("alert %");
       EXPECT_TRUE(o.Logged(kRecharged));
       LineGoneFor(4000)(o);
     },
     false, 0, 0, 12000, {kDischarged, kRecharged, kLineFail, kLineGood}, {kLowBattery}},
    // The UPS falls silent on battery and answers again with the line still
    // failed: the line failure's shutdown still comes, no later than it would
    // have come without the silence (8 + 2 s after the failure).
    {"CommunicationLostOnBatteryAndBack", 300, "[LineFail]\n ShutdownDelay = 14\n",
     [](Outage& o) {
       o.Do("line fail");
       EXPECT_TRUE(o.Logged(kLineFail));
       o.Do("mute");
       EXPECT_TRUE(o.Logged(kCommLostOnBattery));
       o.Do("unmute");
       EXPECT_TRUE(o.Logged(kCommBack));
     },
     true, 280, 292, 20000, {kLineFail, kCommLostOnBattery, kCommBack}, {}},
    {"CommunicationLostOnLinePower", 600, kLineFailDelay,
     [](Outage& o) {
       o.Do("mute");
       EXPECT_TRUE(o.Logged(kCommLost));
       Pause(3000);
       o.Do("unmute");
       EXPECT_TRUE(o.Logged(kCommBack));
     },
     false, 0, 0, 12000, {kCommLost, kCommBack}, {kLineFail}},
    {"FlappingLine", 600, kLineFailDelay,
     [](Outage& o) {
       for (int i = 0; i < 5; ++i) {
         o.Do("line fail");
         Pause(1000);
         o.Do("line back");
         Pause(1000);
       }
     },
     false, 0, 0, 12000, {kLineFail, kLineGood}, {kLowBattery}},
    // The line comes back and fails again: the second failure's own delay,
    // counted from the second failure.
    {"Refail", 300, kLineFailDelay,
     [](Outage& o) {
       o.Do("line fail");
       Pause(3000);
       o.Do("line back");
       Pause(2000);
       o.Do("line fail");
     },
     true, 276, 288, 20000, {kLineFail, kLineGood}, {}},
    // The failure happens right behind a status reply: heard at once, not at
    // a later poll, and (a blackout) not held.
    {"AlertRightAfterAReply", 600, "[LineFail]\n ShutdownDelay = 60\n",
     [](Outage& o) {
       o.Do("when Q after line fail");
       double alert = -1;
       Sandbox::WaitFor(
           [&] {
             for (const auto& e : o.Sim().Log())
               if (e.dir == "TX" && Contains(e.bytes, "!")) return true;
             return false;
           },
           10000);
       alert = WallNow();
       EXPECT_TRUE(o.Logged(kLineFail, 5000));
       EXPECT_LT(WallNow() - alert, 1.0) << "heard before the next poll";
       o.Do("line back");
     },
     false, 0, 0, 3000, {kLineFail, kLineGood}, {}},
    // On battery before the daemon starts: reported once the model listens.
    {"OnBatteryAtStart", 300, kLineFailDelay, nullptr, true, 270, 292, 25000, {kLineFail}, {}},
};

class Outages : public testing::TestWithParam<Scenario> {};

TEST_P(Outages, Outcome) {
  const Scenario& s = GetParam();
  Outage o(s.runtime_s, s.ini);
  ASSERT_TRUE(o.Ok()) << o.Sim().Error();
  if (!s.play) o.Do("line fail");
  ASSERT_TRUE(o.Start());
  if (s.play) s.play(o);
  if (s.shutdown) {
    double left = o.WaitForShutdown(s.watch_ms);
    ASSERT_GE(left, 0) << "no shutdown: " << testing::PrintToString(o.Box().EventLines()) << o.Box().ErrorLog();
    EXPECT_GE(left, s.min_left) << "too late";
    EXPECT_LE(left, s.max_left) << "too early";
    EXPECT_EQ(o.Box().Wait(o.Pid(), 10000), 1);
  } else {
    Pause(s.watch_ms);
    EXPECT_FALSE(o.ShutdownStarted()) << testing::PrintToString(o.Box().EventLines());
    EXPECT_TRUE(o.DaemonRunning());
  }
  EXPECT_FALSE(o.BatteryEmpty()) << "the host lost its power";
  for (const std::string& id : s.logged) EXPECT_GT(o.Count(id), 0u) << id << " " << testing::PrintToString(o.Ids());
  for (const std::string& id : s.not_logged) EXPECT_EQ(o.Count(id), 0u) << id << " " << testing::PrintToString(o.Ids());
  if (std::string(s.name) == "FlappingLine") {
    // Every failure and every return, in turn.
    std::vector<std::string> line;
    for (const std::string& id : o.Ids())
      if (id.rfind(kLineFail, 0) == 0 || id.rfind(kLineGood, 0) == 0) line.push_back(id.substr(0, 4));
    ASSERT_EQ(line.size(), 10u) << testing::PrintToString(o.Ids());
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], i % 2 ? kLineGood : kLineFail) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Outages, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

// A client's cancel (Set 8401 = 8403) through the real link, as the daemon
// goes through the states that a cancel meets: it answers success only when
// it removes the waiting shutdown, and nothing else is announced.
TEST(OutageCancel, ACancelThroughTheLinkAnswersWhatItDid) {
  Outage o(600, "[LineFail]\n ShutdownDelay = 600\n");
  ASSERT_TRUE(o.Ok()) << o.Sim().Error();
  ASSERT_TRUE(o.Start());
  Sandbox& box = o.Box();
  ASSERT_TRUE(Sandbox::WaitFor([&] { return gktest::FileExists(box.TmpDir() + "/pub_dlisten"); })) << box.ErrorLog();
  gkpeer::PipeClient client(box.TmpDir(), 4300);
  ASSERT_TRUE(client.Announce());
  ASSERT_EQ(client.Handshake(), 0);
  ASSERT_EQ(client.Hello(), 0);
  int id = 20;
  auto set = [&](const std::string& item) {
    std::string body = "|1|public|1|" + std::to_string(++id) + "|0|0|" + item + "|", reply;
    EXPECT_EQ(client.Exchange(Framed(body), &reply), 0);
    return reply;
  };
  auto answer = [&](int status) {
    return Framed("|1|public|1|" + std::to_string(id) + "|" + std::to_string(status) + "|" + (status ? "1" : "0") +
                  "|8401~8403|");
  };
  struct Step {
    const char* what;
    std::function<void()> before, after;
    int status;
  } steps[] = {
      {"nothing waits", nullptr, nullptr, 140},
      {"an administrator's shutdown", [&] { set("8401~8402"); EXPECT_TRUE(o.Logged("1005")); }, nullptr, 0},
      {"a line failure's",
       [&] {
         o.Do("line fail");
         EXPECT_TRUE(o.Logged(kLineFail));
       },
       nullptr, 140},
      {"a line lost on battery's",
       [&] {
         o.Do("mute");
         EXPECT_TRUE(o.Logged(kCommLostOnBattery));
       },
       [&] {
         o.Do("unmute");
         EXPECT_TRUE(o.Logged(kCommBack));
       },
       140},
      {"a low battery's",
       [&] {
         o.Do("battery charge 15");  // 90 s left: below the warning
         EXPECT_TRUE(o.Logged(kLowBattery));
       },
       nullptr, 140},
  };
  size_t cancels = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.before) s.before();
    std::string reply = set("8401~8403");
    EXPECT_EQ(reply, answer(s.status));
    if (s.status == 0) {
      EXPECT_TRUE(o.Logged("1006"));
      ++cancels;
    }
    if (s.after) s.after();
    Pause(500);
    EXPECT_EQ(o.Count("1006"), cancels) << "a refused cancel announces nothing";
  }
  EXPECT_FALSE(o.ShutdownStarted());
}

}  // namespace
