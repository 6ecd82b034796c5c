// How often the idle task loop wakes up and how much processor time it
// takes, on the real clock. Two set-ups: the daemon's (the timer task with a
// pending delay and a watched, silent descriptor) and a loop without timed
// work (which waits 10 ms at a time).
//
//   gk_bench_idle [seconds per set-up, default 10]
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/timer.h"

namespace {

class CountingClock : public SystemClock {
 public:
  int WaitReadable(int nfds, fd_set* readable, int timeout_ms) override {
    ++waits;
    return Clock::WaitReadable(nfds, readable, timeout_ms);
  }
  long waits = 0;
};

class Idle : public Threadable {
 public:
  int Run() override { return 0; }
};

void OnAlarm(int) {
  if (gProcessManager) gProcessManager->Stop();
}

double CpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void Measure(const char* name, bool daemon_like, int seconds) {
  CountingClock clock;
  SetGkClock(&clock);
  {
    ProcessManager pm(ProcessManager::kLoop);
    int sv[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    Thread reader(new Idle);
    reader.Start();
    pm.AddFile(reader.GetTask(), sv[0]);
    UnixTimerManager* timers = nullptr;
    UpdateObj target;
    if (daemon_like) {
      timers = new UnixTimerManager;
      Event pending(8402, "8402");
      timers->SetEventTimer(3600, &pending, &target);
    }
    // The loop is stopped from outside, by an alarm, so that nothing timed
    // but what the set-up holds is there.
    alarm(static_cast<unsigned>(seconds));
    int64_t t0 = clock.MonotonicMs();
    double c0 = CpuSeconds();
    pm.Run();
    double wall = (clock.MonotonicMs() - t0) / 1000.0;
    double cpu = CpuSeconds() - c0;
    std::printf("%-28s %6.1f s  %8.1f wake-ups/s  %8.3f ms CPU per minute  (%.4f %%)\n", name, wall,
                clock.waits / wall, cpu / wall * 60.0 * 1000.0, cpu / wall * 100.0);
    delete timers;
    close(sv[0]);
    close(sv[1]);
  }
  SetGkClock(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1) seconds = 1;
  struct sigaction sa = {};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  Measure("daemon loop (timer task)", true, seconds);
  Measure("loop without timed work", false, seconds);
  return 0;
}
