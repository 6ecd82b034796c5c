/*
 * Keeps one entry for each watched child and calls its callback once the child has ended or the
 * waiting time is over. Watch adds an entry and Attach registers the task with the runtime, which
 * then runs Check on a descriptor or on the one-second timer. Check drops finished entries and
 * detaches the task when none remain. WaitForAll calls Check itself, so it does not depend on the
 * runtime's loop.
 */
#include "server/childwatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/clock.h"
#include "common/errlog.h"

namespace {
void Log(const std::string& message) { LogError(message.c_str(), "childwatch", __LINE__, false); }
}  // namespace

SystemChildWatch::SystemChildWatch() : task_(this) {}

SystemChildWatch::~SystemChildWatch() {
  // Detached before the descriptors are closed, so the runtime does not go on polling closed
  // numbers. Callbacks still outstanding are dropped without a call.
  task_.Detach();
  for (Entry& e : entries_) {
    if (e.pidfd >= 0) close(e.pidfd);
  }
}

int SystemChildWatch::Task::Run() {
  owner_->Check();
  return ST_OK;
}

// May be called repeatedly, as Watch and Check do: both lookups prevent a second registration. The
// timer is needed even with descriptors, because the give-up time passes without any descriptor
// becoming readable.
void SystemChildWatch::Attach() {
  if (!gProcessManager) return;
  if (!gProcessManager->FindTimed(&task_)) {
    gProcessManager->AddThreadable(&task_);
    task_.SetInterval(1);
    task_.ScheduleIn(1);
  }
  for (Entry& e : entries_) {
    if (e.pidfd >= 0 && !gProcessManager->FindFile(&task_, e.pidfd)) gProcessManager->AddFile(&task_, e.pidfd);
  }
}

int SystemChildWatch::Watch(pid_t pid, std::function<void(bool)> done) {
  if (pid <= 0) {
    // The callback runs inside this call, before the caller has an identifier. The returned 0
    // matches no entry, since identifiers start at 1.
    if (done) done(true);
    return 0;
  }
  Entry e;
  e.id = next_id_++;
  e.pid = pid;
  // Where the kernel lacks this call the result is -1, and Ended falls back to waitpid.
  e.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  e.since = SteadyNow();
  e.done = std::move(done);
  entries_.push_back(std::move(e));
  Attach();
  return entries_.back().id;
}

void SystemChildWatch::Forget(int id) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id != id) continue;
    if (entries_[i].pidfd >= 0) {
      // Taken out of the runtime before the close, because the next file opened may get the same
      // number.
      if (gProcessManager) gProcessManager->RemoveFile(&task_, entries_[i].pidfd);
      close(entries_[i].pidfd);
    }
    entries_.erase(entries_.begin() + static_cast<long>(i));
    break;
  }
  if (entries_.empty()) task_.Detach();
}

bool SystemChildWatch::Ended(Entry& e) {
  int status = 0;
  if (e.pidfd >= 0) {
    pollfd p{e.pidfd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    // Reaped here unless child signals are ignored (then it is gone already).
    waitpid(e.pid, &status, WNOHANG);
    return true;
  }
  // No process descriptor: a zombie is reaped; a child that the system
  // reaped itself no longer exists (should a new process have taken its
  // number meanwhile, the wait ends at the give-up time instead).
  pid_t r = waitpid(e.pid, &status, WNOHANG);
  if (r == e.pid) return true;
  if (r == 0) return false;
  return kill(e.pid, 0) != 0 && errno == ESRCH;
}

void SystemChildWatch::WaitForAll(int max_ms) {
  int64_t deadline = GkClock().MonotonicMs() + max_ms;
  Check();
  while (!entries_.empty() && GkClock().MonotonicMs() < deadline) {
    // Sleeps in slices of 50 ms, so the end of a child is noticed at most about one slice late.
    GkClock().WaitReadable(0, nullptr, 50);
    Check();
  }
}

void SystemChildWatch::Check() {
  time_t now = SteadyNow();
  std::vector<std::pair<std::function<void(bool)>, bool>> finished;
  for (size_t i = 0; i < entries_.size();) {
    Entry& e = entries_[i];
    bool ended = Ended(e);
    // An end seen in the same check wins over the time limit. A child watched since second 100 is
    // given up from second 400 on.
    bool given_up = !ended && now - e.since >= kGiveUpSeconds;
    if (!ended && !given_up) {
      ++i;
      continue;
    }
    if (given_up) Log("A started program (pid " + std::to_string(e.pid) + ") is still running; no longer waited for");
    if (e.pidfd >= 0) {
      if (gProcessManager) gProcessManager->RemoveFile(&task_, e.pidfd);
      close(e.pidfd);
    }
    finished.emplace_back(std::move(e.done), ended);
    // The index stays, as the next entry has moved into this place. The callbacks wait in the
    // separate list because they may call Watch or Forget, which change entries_.
    entries_.erase(entries_.begin() + static_cast<long>(i));
  }
  if (entries_.empty()) task_.Detach();
  else Attach();
  // Last, so that what they start is watched as well.
  for (auto& f : finished) {
    if (f.first) f.first(f.second);
  }
}

namespace {
SystemChildWatch& SystemWatch() {
  static SystemChildWatch watch;
  return watch;
}
ChildWatch* g_watch = nullptr;
}  // namespace

ChildWatch& GkChildWatch() { return g_watch ? *g_watch : SystemWatch(); }

void SetGkChildWatch(ChildWatch* watch) { g_watch = watch; }

