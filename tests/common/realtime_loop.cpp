// The task loop on the system clock. These are the only tests that let real
// time pass; everything else runs on the fake clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "common/clock.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/timer.h"
#include "tests/support/tasks.h"

using gktest::FnTask;

namespace {

// The system clock, counting the waits of the loop.
class CountingClock : public SystemClock {
 public:
  int WaitReadable(int nfds, fd_set* readable, int timeout_ms) override {
    ++waits;
    // A zero timeout is a poll that returns at once; many of them would mean the loop is spinning.
    if (timeout_ms == 0) ++zero_waits;
    return Clock::WaitReadable(nfds, readable, timeout_ms);
  }
  int waits = 0;
  int zero_waits = 0;
};

// User plus system time of the whole process in microseconds, so only differences between two
// calls are meaningful.
int64_t CpuMicros() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

TEST(RealTimeLoop, IdleServerLoopDoesNotSpin) {
  CountingClock clock;
  SetGkClock(&clock);
  {
    ProcessManager pm(ProcessManager::kLoop);
    int sv[2];
    // Nothing is ever written to this pair; it only gives the loop a descriptor to watch that
    // stays quiet.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Thread reader(new FnTask("reader"));
    reader.Start();
    pm.AddFile(reader.GetTask(), sv[0]);
    // Like the daemon: the timer task every second, with a delay pending.
    UnixTimerManager timers;
    UpdateObj target;
    Event pending(8402, "8402");
    timers.SetEventTimer(600, &pending, &target);
    Thread stopper(new FnTask("stopper", [&](FnTask&) { pm.Stop(); }));
    stopper.Start();
    stopper.GetTask()->ScheduleIn(4);
    int64_t cpu0 = CpuMicros();
    int64_t t0 = clock.MonotonicMs();
    EXPECT_EQ(pm.Run(), 0);
    int64_t wall_ms = clock.MonotonicMs() - t0;
    int64_t cpu_us = CpuMicros() - cpu0;
    std::printf("idle loop: %lld ms, %d waits (%d zero), cpu %lld us (%.3f %%)\n", (long long)wall_ms, clock.waits,
                clock.zero_waits, (long long)cpu_us, 100.0 * cpu_us / (wall_ms * 1000.0));
    // The stop is set 4 seconds ahead, and the bounds allow about one second either way.
    EXPECT_GE(wall_ms, 3000);
    EXPECT_LE(wall_ms, 5100);
    // Waits of up to a second need only four or five passes for this run, so 10 leaves room while
    // a spinning loop would far exceed it.
    EXPECT_LE(clock.waits, 10);
    EXPECT_LE(clock.zero_waits, 2);
    // Both sides are in microseconds: a run of 4000 ms allows 40000 us of CPU.
    EXPECT_LT(cpu_us, wall_ms * 1000 / 100);  // under 1 %
    close(sv[0]);
    close(sv[1]);
  }
  // The clock is a local object, so it is uninstalled before it dies, and only after the block
  // above has destroyed the manager and timers that ran on it.
  SetGkClock(nullptr);
}

void OnSigint(int) {
  // A signal handler gets no context argument, so it reaches the loop through the global pointer.
  if (gProcessManager) gProcessManager->Stop();
}

TEST(RealTimeLoop, SigintDuringTheWaitEndsTheLoop) {
  ProcessManager pm(ProcessManager::kLoop);
  Thread far(new FnTask("far"));
  far.Start();
  far.GetTask()->ScheduleIn(600);  // the loop waits the full second each pass
  struct sigaction sa = {}, old = {};
  sa.sa_handler = OnSigint;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &sa, &old), 0);
  int tell[2];
  ASSERT_EQ(pipe(tell), 0);
  pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Gives the parent time to enter Run() and be inside its first wait when the signal comes.
    usleep(300000);
    // Taken before kill(), so the measured delay cannot come out too short.
    int64_t sent = SystemClock().MonotonicMs();
    kill(parent, SIGINT);
    (void)!write(tell[1], &sent, sizeof sent);
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(0);
  }
  EXPECT_EQ(pm.Run(), 0);
  int64_t ended = SystemClock().MonotonicMs();
  int64_t sent = 0;
  ASSERT_EQ(read(tell[0], &sent, sizeof sent), (ssize_t)sizeof sent);
  waitpid(child, nullptr, 0);
  sigaction(SIGINT, &old, nullptr);
  close(tell[0]);
  close(tell[1]);
  EXPECT_EQ(pm.IsRunning(), 0);
  // A signal 300 ms into a one-second wait leaves about 700 ms to go, so a loop that sat out its
  // wait would exceed 500.
  EXPECT_LT(ended - sent, 500) << "the loop went on waiting after the signal";
  EXPECT_EQ(static_cast<FnTask*>(far.GetTask())->runs, 0);
}

}  // namespace
