// The daemon on the UPS simulator at the real line rate, in a throw-away
// installation with recorder scripts:
//   - the time from the simulator's line-fail alert (a blackout: the line
//     at 0 V) to the event-log line (median and worst of a number of
//     failures), on the simulator's realistic line;
//   - the time from the UPS falling silent to the communication-lost line,
//     and from its answering again to the communication-established line;
//   - resident memory after start-up and CPU time per minute while idle,
//     of the daemon program _wardd;
//   - resident memory after 10 000 events: the same daemon built in this
//     process on a simulator line of its own, the events handed to the
//     application as the device controller hands UPS events to it.
//
//   gk_bench_wardd [failures, default 20] [idle seconds, default 60] [events, default 10000]
//                  [losses, default 5]
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "server/unixsapp.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// User and system time of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::string stat = gktest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t EventCount(const gktest::Sandbox& box, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : box.EventLines()) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Waits for the count of lines with `prefix` to reach `count`; the moment
// it was seen, or a negative value.
double WaitForCount(const gktest::Sandbox& box, const std::string& prefix, size_t count, double limit_ms) {
  double end = NowMs() + limit_ms;
  while (NowMs() < end) {
    if (EventCount(box, prefix) >= count) return NowMs();
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
  return -1;
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-44s median %7.1f ms   worst %7.1f ms   (%zu)\n", what, v[v.size() / 2], v.back(), v.size());
}

// Hands `total` events to the application, as UPS events arrive, a batch
// per loop pass once the UPS answers; then stops the loop.
class Injector : public Threadable {
 public:
  Injector(ServerApplication* app, int total) : app_(app), total_(total) {}
  int Run() override {
    std::string comm;
    app_->Get(207, comm);
    if (comm == "302" && !measured_start_) {
      measured_start_ = true;
      rss_before_kb = StatusKb(getpid(), "VmRSS:");
      first_ms = NowMs();
    }
    for (int i = 0; measured_start_ && i < 200 && sent < total_; ++i, ++sent) {
      Event e(202, sent % 2 ? "312" : "311");
      app_->Update(&e);
    }
    if (sent >= total_) {
      last_ms = NowMs();
      gProcessManager->Stop();
    }
    SetNextRun(SteadyNow());
    return Signal();
  }
  int sent = 0;
  long rss_before_kb = -1;
  double first_ms = 0, last_ms = 0;

 private:
  ServerApplication* app_;
  int total_;
  bool measured_start_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int failures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  const int events = argc > 3 ? std::max(2, std::atoi(argv[3])) : 10000;
  const int losses = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  // 1. The daemon program.
  {
    upssim::SimOptions options;
    options.pace = true;
    upssim::SimProcess sim(options);
    if (!sim.Ok()) {
      std::fprintf(stderr, "gk_bench_wardd: %s\n", sim.Error().c_str());
      return 1;
    }
    sim.Control("drift off");
    gktest::Sandbox box(gktest::Sandbox::DaemonIni(sim.Link()).c_str());
    pid_t pid = box.Start({{"-n", "-u"}});
    if (WaitForCount(box, "100200 ", 1, 30000) < 0) {
      std::fprintf(stderr, "gk_bench_wardd: the daemon did not reach the UPS\n%s", box.ErrorLog().c_str());
      return 1;
    }
    std::printf("_wardd resident after start-up              %7ld kB\n", StatusKb(pid, "VmRSS:"));

    std::vector<double> to_line;
    std::vector<double> sent_ms;
    double sim_start_offset = 0;  // bench clock minus simulator clock
    for (int i = 0; i < failures; ++i) {
      double before = NowMs();
      sim.Control("line fail");
      sent_ms.push_back(before);
      double seen = WaitForCount(box, "2000", static_cast<size_t>(i + 1), 30000);
      if (seen < 0) {
        std::fprintf(stderr, "gk_bench_wardd: no line-failure line\n");
        return 1;
      }
      to_line.push_back(seen);
      sim.Control("line back");
      if (WaitForCount(box, "100300 ", static_cast<size_t>(i + 1), 30000) < 0) {
        std::fprintf(stderr, "gk_bench_wardd: no line-return line\n");
        return 1;
      }
    }
    // When each alert left the simulator, on its own clock: the first "!"
    // sent after each "line fail" command.
    std::vector<double> alert_sim_ms, command_sim_ms;
    bool waiting = false;
    for (const auto& e : sim.Log()) {
      if (e.dir == "CTL" && e.bytes == "line fail") {
        command_sim_ms.push_back(e.ms);
        waiting = true;
      } else if (waiting && e.dir == "TX" && e.bytes.find('!') != std::string::npos) {
        alert_sim_ms.push_back(e.ms);
        waiting = false;
      }
    }
    std::vector<double> latency;
    for (size_t i = 0; i < to_line.size() && i < alert_sim_ms.size() && i < command_sim_ms.size(); ++i) {
      // The command reached the simulator right after it was sent.
      sim_start_offset = sent_ms[i] - command_sim_ms[i];
      latency.push_back(to_line[i] - (alert_sim_ms[i] + sim_start_offset));
    }
    if (latency.size() != to_line.size()) {
      std::fprintf(stderr, "gk_bench_wardd: the simulator's log lacks alerts (%zu of %zu)\n", latency.size(),
                   to_line.size());
      return 1;
    }
    Report("line-fail alert to event-log line", latency);

    std::vector<double> lost, regained;
    for (int i = 0; i < losses; ++i) {
      double silent = NowMs();
      sim.Control("mute");
      double seen = WaitForCount(box, "300000 ", static_cast<size_t>(i + 1), 60000);
      double answering = NowMs();
      sim.Control("unmute");
      double back = WaitForCount(box, "100200 ", static_cast<size_t>(i + 2), 60000);
      if (seen < 0 || back < 0) {
        std::fprintf(stderr, "gk_bench_wardd: no communication lost or established line\n");
        return 1;
      }
      lost.push_back(seen - silent);
      regained.push_back(back - answering);
    }
    Report("UPS silent to communication-lost line", lost);
    Report("UPS answering to communication-established line", regained);

    double cpu_before = CpuSeconds(pid);
    timespec idle{idle_seconds, 0};
    nanosleep(&idle, nullptr);
    double cpu = CpuSeconds(pid) - cpu_before;
    std::printf("_wardd CPU while idle                       %7.3f s per minute (over %d s)\n",
                cpu * 60.0 / idle_seconds, idle_seconds);
    kill(pid, SIGTERM);
    box.Wait(pid);
  }

  // 2. The same daemon in this process, for the events.
  {
    upssim::SimProcess sim;
    if (!sim.Ok()) return 1;
    gktest::Sandbox box(gktest::Sandbox::DaemonIni(sim.Link()).c_str());
    UnixServerApplication app;
    gServerApplication = &app;
    Injector* injector = new Injector(&app, events);
    std::unique_ptr<Thread> task;
    app.SetReadyHook([&] {
      task = std::make_unique<Thread>(injector);
      task->Start();
      injector->SetInterval(0);
      injector->SetNextRun(SteadyNow());
    });
    app.Start();
    long after = StatusKb(getpid(), "VmRSS:");
    const int sent = injector->sent;
    const long before = injector->rss_before_kb;
    const double seconds = (injector->last_ms - injector->first_ms) / 1000.0;
    task.reset();  // and the injector with it
    app.Shutdown();
    gServerApplication = nullptr;
    std::printf("in-process daemon resident at first contact %7ld kB\n", before);
    std::printf("in-process daemon resident after %d events %7ld kB (%+ld kB; %.0f events/s)\n", sent, after,
                after - before, seconds > 0 ? sent / seconds : 0.0);
  }
  return 0;
}
