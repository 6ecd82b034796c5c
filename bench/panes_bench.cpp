// xgridkeeper's main window against the daemon on the UPS simulator at the
// real line rate, under a private X server (or $DISPLAY when it is set),
// in a throw-away installation with the network off:
//   - the time from the simulator's line-failure alert to the main window's
//     status box showing "On Battery" on the warning colour (the box's
//     pixels, as shown), median and worst of a number of failures.
//
//   gk_bench_panes [failures, default 20]
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/bridgewin.h"
#include "client/frontend.h"
#include "client/statpanes.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/panes/motif_support.h"
#include "tests/client/toolkit_support.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

BridgeWindow* Main() {
  FrontEnd* fe = FrontEnd::Current();
  return fe ? dynamic_cast<BridgeWindow*>(fe->GetMainWindow()) : nullptr;
}

// The status box as shown: its text and the colour of its pixels.
bool StatusShows(const char* text, PaletteIndex colour) {
  BridgeWindow* b = Main();
  if (!b) return false;
  const char* v = b->ServerStatus()->Status()->GetValue();
  if (!v || std::string(v) != text) return false;
  xvtl_test_sync();
  gktest::MainPicture pic(b, "");
  return pic.Ok() && pic.StatusBox() == pic.Palette(colour);
}

struct Bench {
  int failures = 20;
  int done = 0;
  double started = 0;
  std::vector<double> latencies;
  upssim::SimProcess* sim = nullptr;
  bool failed = false;
  std::string why;
  enum Phase { kConnecting, kFailing, kWaitingBattery, kRestoring, kWaitingLine, kEnd } phase = kConnecting;
  double deadline = 0;

  // One step from the loop's idle time; true when it acted.
  bool Step() {
    double now = NowMs();
    if (phase != kEnd && deadline > 0 && now > deadline) {
      failed = true;
      why = "no progress within the time limit (phase " + std::to_string(phase) + ")";
      End();
      return true;
    }
    switch (phase) {
      case kConnecting:
        if (!StatusShows("On Line", STATUSPANECOLOR)) return false;
        phase = kFailing;
        return true;
      case kFailing:
        started = NowMs();
        if (!sim->ControlOk("line fail")) {
          failed = true;
          why = "the simulator refused the line failure";
          End();
          return true;
        }
        phase = kWaitingBattery;
        deadline = NowMs() + 30000;
        return true;
      case kWaitingBattery:
        if (!StatusShows("On Battery", WARNINGCOLOR)) return false;
        latencies.push_back(NowMs() - started);
        std::printf("  failure %2d: %7.1f ms\n", done + 1, latencies.back());
        std::fflush(stdout);
        phase = kRestoring;
        return true;
      case kRestoring:
        sim->ControlOk("line back");
        phase = kWaitingLine;
        deadline = NowMs() + 30000;
        return true;
      case kWaitingLine:
        if (!StatusShows("On Line", STATUSPANECOLOR)) return false;
        if (++done >= failures) {
          End();
        } else {
          phase = kFailing;
        }
        return true;
      case kEnd:
        return false;
    }
    return false;
  }
  void End() {
    phase = kEnd;
    if (FrontEnd* fe = FrontEnd::Current()) xvtl_test_command(fe->GetMainWindowHandle(), kMenuExit);
  }
  static int Hook(void* ctx) { return static_cast<Bench*>(ctx)->Step() ? 1 : 0; }
};

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  if (argc > 1) bench.failures = std::max(1, std::atoi(argv[1]));
  std::string why;
  if (!gktest::EnsureDisplay(&why)) {
    std::fprintf(stderr, "gk_bench_panes: %s\n", why.c_str());
    return 1;
  }
  upssim::SimOptions options;
  options.pace = true;
  upssim::SimProcess sim(options);
  if (!sim.Ok()) {
    std::fprintf(stderr, "gk_bench_panes: the simulator: %s\n", sim.Error().c_str());
    return 1;
  }
  bench.sim = &sim;
  gktest::Sandbox box(gktest::Sandbox::DaemonIni(sim.Link()).c_str());
  pid_t daemon = box.Start({{"-n", "-u"}});
  if (!gktest::Sandbox::WaitFor([&] { return box.HasEvent("100200 "); }, 60000)) {
    std::fprintf(stderr, "gk_bench_panes: the daemon did not reach the UPS\n%s", box.Stderr(daemon).c_str());
    return 1;
  }
  std::printf("line-failure alert to the main window's status box, %d failures (paced line):\n", bench.failures);
  bench.deadline = NowMs() + 60000;
  xvtl_test_on_idle(&Bench::Hook, &bench);
  static char name[] = "xgridkeeper";
  char* client_argv[] = {name, nullptr};
  RunXGridkeeper(1, client_argv);
  xvtl_test_on_idle(nullptr, nullptr);
  kill(daemon, SIGTERM);
  box.Wait(daemon);
  if (bench.failed || bench.latencies.empty()) {
    std::fprintf(stderr, "gk_bench_panes: %s\n", bench.why.empty() ? "nothing measured" : bench.why.c_str());
    return 1;
  }
  std::vector<double> sorted = bench.latencies;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                    : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("median %.1f ms, worst %.1f ms, best %.1f ms over %zu failures\n", median, sorted.back(),
              sorted.front(), sorted.size());
  return 0;
}
