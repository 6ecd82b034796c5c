// xgridkeeper's main window against the daemon on the UPS simulator at the
// real line rate, under a private X server (or $DISPLAY when it is set),
// in a throw-away installation with the network off:
//   - the time from the simulator's line-failure alert to the main window's
//     status box showing "On Battery" on the warning colour (the box's
//     pixels, as shown), median and worst of a number of failures.
//
//   gk_bench_panes [failures, default 20]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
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
  pid_t child = -1;
  int result_fd = -1;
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
        if (!FailLater()) {
          failed = true;
          why = "cannot start the line failure";
          End();
          return true;
        }
        phase = kWaitingBattery;
        deadline = NowMs() + 30000;
        return true;
      case kWaitingBattery: {
        if (!StatusShows("On Battery", WARNINGCOLOR)) return false;
        double shown = NowMs();
        if (!FailureSent()) {
          failed = true;
          why = "the simulator refused the line failure";
          End();
          return true;
        }
        latencies.push_back(shown - started);
        std::printf("  failure %2d: %7.1f ms\n", done + 1, latencies.back());
        std::fflush(stdout);
        phase = kRestoring;
        return true;
      }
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
  // The line fails a while from now, from a child process: failures come
  // at every phase of the client's one-second tick, as a real one would,
  // not just after the tick that saw the line come back. The child tells
  // when it asked the simulator, on the monotonic clock all processes share.
  bool FailLater() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    int delay_ms = (done * 379) % 1000;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(fds[0]);
      timespec pause{delay_ms / 1000, (delay_ms % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
      double at = NowMs();
      bool ok = sim->ControlOk("line fail");
      if (!ok) at = -1;
      ssize_t n = write(fds[1], &at, sizeof at);
      _exit(n == static_cast<ssize_t>(sizeof at) ? 0 : 1);
    }
    close(fds[1]);
    child = pid;
    result_fd = fds[0];
    return true;
  }
  // Waits for the child; false when the failure was not sent.
  bool FailureSent() {
    double at = -1;
    ssize_t n = read(result_fd, &at, sizeof at);
    close(result_fd);
    int status = 0;
    waitpid(child, &status, 0);
    started = at;
    return n == static_cast<ssize_t>(sizeof at) && at > 0;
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
