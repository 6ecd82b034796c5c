// The UPS device layer against the simulator at the real line rate (2400
// baud, 10 bits a character) on the real clock and the real task loop:
//   - the time of a full poll cycle of a plain smart UPS (13 groups);
//   - the time from an alert character leaving the UPS to its event;
//   - the measured time of single exchanges against the lower bound that
//     the bytes sent and received at 2400 baud and the 70 ms pause after
//     every command character allow.
//
//   gk_bench_upsline [cycles, default 3] [alerts, default 5]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/config.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/timer.h"
#include "common/updateobj.h"
#include "tests/sim/simprocess.h"
#include "ups/upsdev.h"

namespace {

constexpr double kCharMs = 1000.0 / 240.0;
constexpr double kPauseMs = 70.0;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Remembers when each event arrived.
class Watch : public UpdateObj {
 public:
  int Update(Event* e) override {
    seen.push_back({NowMs(), e->GetCode(), e->GetValue() ? e->GetValue() : ""});
    if (on_event) on_event(e);
    return 0;
  }
  struct Seen {
    double ms;
    int code;
    std::string value;
  };
  std::vector<Seen> seen;
  std::function<void(Event*)> on_event;
};

// Runs `check` every loop pass (a task due at once each time) and stops the
// loop when it says so or the time is up.
class Until : public Threadable {
 public:
  Until(std::function<bool()> check, double limit_ms) : check_(std::move(check)), end_(NowMs() + limit_ms) {}
  int Run() override {
    if (check_() || NowMs() > end_) gProcessManager->Stop();
    SetNextRun(SteadyNow());
    return 0;
  }

 private:
  std::function<bool()> check_;
  double end_;
};

void RunLoop(ProcessManager& pm, std::function<bool()> check, double limit_ms) {
  auto* until = new Until(std::move(check), limit_ms);
  Thread thread(until);  // owns the task
  thread.Start();
  until->SetInterval(0);
  until->SetNextRun(SteadyNow());
  pm.Run();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  int alerts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  upssim::SimOptions options;
  options.pace = true;
  upssim::SimProcess sim(options);
  if (!sim.Ok()) {
    std::fprintf(stderr, "gk_bench_upsline: %s\n", sim.Error().c_str());
    return 1;
  }
  sim.Control("drift off");
  char dir[] = "/tmp/gkbench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string ini = std::string(dir) + "/gridkeeper.ini";
  if (FILE* f = std::fopen(ini.c_str(), "w")) {
    std::fprintf(f, "[Ups]\n SignallingType = Smart\n PortName = %s\n PortType = Serial\n Protocol = Tellwire\n"
                 " CableType = Normal\n UpsPollInterval = 4\n", sim.Link().c_str());
    std::fclose(f);
  }
  IniConfigManager config(ini.c_str());
  ProcessManager pm(ProcessManager::kLoop);
  UnixTimerManager timers;
  Watch owner, watch;
  auto ctl = std::make_unique<DevComContrl>(&owner);
  const int codes[] = {202, 8, 41, 6, 11, 13, 14, 15, 16, 17, 9, 18, 12};
  const int groups = static_cast<int>(sizeof codes / sizeof codes[0]);
  for (int code : codes) ctl->Register(code, &watch);
  ctl->Register(207, &watch);
  if (ctl->Open() != 0) {
    std::fprintf(stderr, "gk_bench_upsline: the UPS does not answer\n");
    return 1;
  }

  // 1. Poll cycles: from the first command of a cycle at the UPS to the last
  //    reply of that cycle leaving it.
  double log_from = 0;
  for (const auto& e : sim.Log()) log_from = std::max(log_from, e.ms);
  auto cycle_values = [&] {
    size_t n = 0;
    for (const auto& s : watch.seen) n += s.code != 207;
    return n;
  };
  RunLoop(pm, [&] { return cycle_values() >= static_cast<size_t>(groups) * (cycles + 1); }, 20000.0 * (cycles + 2));
  std::vector<double> cycle_ms;
  {
    double start = -1, last_tx = -1;
    int commands = 0;
    for (const auto& e : sim.Log()) {
      if (e.ms <= log_from) continue;
      if (e.dir == "RX") {
        for (char c : e.bytes) {
          if (c == 'Q') {
            if (start >= 0 && commands == groups) cycle_ms.push_back(last_tx - start);
            start = e.ms;
            commands = 0;
          }
          ++commands;
        }
      } else if (e.dir == "TX" && start >= 0) {
        last_tx = e.ms;
      }
    }
  }

  // 2. Alert to event: the alert is taken the moment it arrives.
  std::vector<double> alert_ms;
  for (int i = 0; i < alerts; ++i) {
    const char* alert = i % 2 == 0 ? "alert %" : "alert +";
    const char* value = i % 2 == 0 ? "307" : "308";
    ctl->Register(201, &watch);
    double sent = NowMs();
    double got = -1;
    watch.on_event = [&](Event* e) {
      if (got < 0 && e->GetCode() == 201 && std::string(e->GetValue() ? e->GetValue() : "") == value) got = NowMs();
    };
    sim.Control(alert);
    RunLoop(pm, [&] { return got >= 0; }, 15000);
    watch.on_event = nullptr;
    if (got >= 0) alert_ms.push_back(got - sent);
  }

  // 3. Single exchanges against their lower bound.
  ctl.reset();  // no polling in between
  auto ctl2 = std::make_unique<DevComContrl>(&owner);
  ctl2->Open();
  double measured = 0, bound = 0;
  size_t rx = 0, tx = 0;
  const int asked[] = {210, 8, 41, 6, 11, 13, 14, 15, 16, 17, 9, 18, 12, 4, 10, 131};
  for (int code : asked) {
    double before = 0;
    for (const auto& e : sim.Log()) before = std::max(before, e.ms);
    std::string value;
    double t0 = NowMs();
    ctl2->Get(code, value);
    measured += NowMs() - t0;
    size_t sent = 0, received = 0;
    for (const auto& e : sim.Log()) {
      if (e.ms <= before) continue;
      if (e.dir == "RX") sent += e.bytes.size();
      if (e.dir == "TX") received += e.bytes.size();
    }
    rx += sent;
    tx += received;
    // Neither the pauses after the command characters nor the characters
    // crossing the line (the reply may cross during the last pause) can be
    // cut short.
    bound += std::max(sent * kPauseMs, (sent + received) * kCharMs);
  }
  std::printf("UPS line at 2400 baud (simulator, plain smart UPS, %d poll groups)\n", groups);
  std::printf("  full poll cycle:            median %7.1f ms over %zu cycles\n", Median(cycle_ms), cycle_ms.size());
  std::printf("  alert character to event:   median %7.1f ms over %zu alerts\n", Median(alert_ms), alert_ms.size());
  std::printf("  exchanges: %zu characters sent, %zu received in %zu exchanges\n", rx, tx,
              sizeof asked / sizeof asked[0]);
  std::printf("  measured %.1f ms, lower bound %.1f ms (max of 70 ms per command character and\n"
              "  4.17 ms per character on the line, per exchange), ratio %.3f\n",
              measured, bound, bound > 0 ? measured / bound : 0);
  ctl2.reset();
  std::remove(ini.c_str());
  rmdir(dir);
  return 0;
}
