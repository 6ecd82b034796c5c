/*
 * Runs tasks cooperatively on one thread: each loop pass waits for readable descriptors, lets one
 * handler run, then runs the timed tasks that are due. Tasks reach the manager through the global
 * pointer, and their setters re-sort them in the timed list, whose order depends on the next run
 * stored in the task itself. The descriptor list and the watched bit set describe the same
 * descriptors and are changed together. Since a task may remove or reschedule itself or others
 * while it runs, the loops look again from the head of the list after each run.
 */
#include "common/procmgr.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/errlog.h"

ProcessManager* gProcessManager = nullptr;

// ---- Threadable ----

Threadable::Threadable() { std::snprintf(name_, sizeof name_, "%s", "Unknown"); }

// The qualified call bypasses virtual dispatch. The manager only compares the pointer with its
// entries, so a half-destroyed task can still be removed, and removing one that has already left
// does no harm.
Threadable::~Threadable() {
  if (gProcessManager) gProcessManager->ProcessManager::RemoveObject(this);
}

void Threadable::SetName(const char* name) {
  if (name) std::snprintf(name_, sizeof name_, "%s", name);
}

// The next run is passed on unchanged, so an interval alone schedules nothing: a task whose next
// run is 0 gets an entry at the end of the list and waits there.
void Threadable::SetInterval(int32_t seconds) {
  interval_ = seconds;
  if (gProcessManager) gProcessManager->AddOrUpdateTimed(this, next_run_);
}

void Threadable::SetNextRun(time_t t) {
  // The time must be stored before the re-sort, because the list compares the tasks' own next runs
  // and ignores the argument.
  next_run_ = t;
  if (gProcessManager) gProcessManager->AddOrUpdateTimed(this, t);
}

void Threadable::ScheduleIn(time_t seconds) { SetNextRun(SteadyNow() + seconds); }

int Threadable::Detach() { return gProcessManager ? gProcessManager->RemoveObject(this) : ST_OK; }

int Threadable::Stop() { return gProcessManager ? gProcessManager->RemoveObject(this) : ST_OK; }

int Threadable::Signal() {
  semaphores_[2].Signal();
  return ST_OK;
}

// ---- Thread ----

Thread::~Thread() {
  if (task_) {
    // Detach while the task is still whole, so that an override of Detach in its class is the one
    // that runs.
    task_->Detach();
    delete task_;
  }
}

int Thread::Start() {
  if (task_ && gProcessManager) gProcessManager->AddThreadable(task_);
  return ST_OK;
}

// ---- TimedListElement ----

namespace {
uint64_t g_timed_serial = 0;
}  // namespace

TimedListElement::TimedListElement(Threadable* task) : task_(task), serial_(++g_timed_serial) {}

int TimedListElement::IsLess(const QsxSortable* other) const {
  auto* o = static_cast<const TimedListElement*>(other);
  if (!o) return 0;
  time_t mine = task_->GetNextRun();
  time_t theirs = o->task_->GetNextRun();
  // Zero counts as later than any real time: 50 is less than 0, but 0 is not less than 50, and two
  // zeros are not less than each other.
  if (mine == 0) return 0;
  return (theirs == 0 || mine < theirs) ? 1 : 0;
}

int TimedListElement::IsGreater(const QsxSortable* other) const {
  auto* o = static_cast<const TimedListElement*>(other);
  return o ? o->IsLess(this) : 0;
}

// ---- ProcessManager ----

ProcessManager::ProcessManager(int32_t mode) : mode_(mode) {
  FD_ZERO(&watched_);
  gProcessManager = this;
}

ProcessManager::~ProcessManager() {
  // Cleared first, and only if no later manager has taken the pointer over. Tasks destroyed after
  // this find null and skip their removal; the tasks themselves are not owned and only leave the
  // list.
  if (gProcessManager == this) gProcessManager = nullptr;
  timed_.ClearAndDelete();
  files_.ClearAndDelete();
  tasks_.Clear();
}

bool ProcessManager::IsWatched(int descriptor) const {
  return descriptor >= 0 && descriptor < FD_SETSIZE && FD_ISSET(descriptor, &watched_);
}

int ProcessManager::AddThreadable(Threadable* task) {
  if (task && !tasks_.Contains(task)) tasks_.Append(task);
  return ST_OK;
}

int ProcessManager::TaskCount() const { return tasks_.Count(); }

int ProcessManager::RemoveObject(Threadable* task) {
  if (!task) return ST_OK;
  tasks_.RemoveElement(task);
  RemoveTimed(task);
  for (Node* n = files_.Head(); n;) {
    // The successor is read before the node goes, as one task may handle several descriptors and
    // the walk must go on after a removal.
    Node* next = n->next;
    auto* f = static_cast<FileListElement*>(n->element);
    if (f->GetHandler() == task) {
      if (f->GetDescriptor() >= 0 && f->GetDescriptor() < FD_SETSIZE) FD_CLR(f->GetDescriptor(), &watched_);
      files_.RemoveNode(n);
      delete f;
    }
    n = next;
  }
  return ST_OK;
}

TimedListElement* ProcessManager::FindTimed(const Threadable* task) const {
  for (Node* n = timed_.Head(); n; n = n->next) {
    auto* e = static_cast<TimedListElement*>(n->element);
    if (e->GetTask() == task) return e;
  }
  return nullptr;
}

int ProcessManager::HasTimed(const TimedListElement* entry) const { return timed_.Contains(entry) ? 1 : 0; }

int ProcessManager::AddOrUpdateTimed(Threadable* task, time_t) {
  if (!task) return ST_OK;
  TimedListElement* e = FindTimed(task);
  if (e) {
    // The entry is reused, not recreated: it keeps its serial and its run count, so a task that
    // reschedules itself inside Run is still recognised by RunDueTimed and still held to its
    // limit.
    timed_.RemoveElement(e);
  } else {
    e = new TimedListElement(task);
  }
  timed_.InsertSorted(e);
  return ST_OK;
}

int ProcessManager::RemoveTimed(Threadable* task) {
  TimedListElement* e = FindTimed(task);
  if (!e) return ST_INVALID;
  timed_.RemoveElement(e);
  delete e;
  return ST_OK;
}

int ProcessManager::AddFile(Threadable* handler, int descriptor) {
  // An fd_set has a fixed size, and setting a bit outside it would write past its end. This check
  // lets the rest of the code use the descriptors of listed entries without testing them again.
  if (descriptor < 0 || descriptor >= FD_SETSIZE) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "Descriptor %d cannot be watched (limit %d); not served", descriptor,
                  FD_SETSIZE);
    LogError(msg, "procmgr", __LINE__, false);
    return ST_INVALID;
  }
  if (FD_ISSET(descriptor, &watched_) || FindFile(nullptr, descriptor)) return ST_ALREADY;
  FD_SET(descriptor, &watched_);
  // The maximum only grows. After removals it may be higher than needed, which merely makes the
  // wait examine more bits.
  if (descriptor > max_fd_) max_fd_ = descriptor;
  files_.Prepend(new FileListElement(handler, descriptor));
  return ST_OK;
}

int ProcessManager::RemoveFile(Threadable* handler, int descriptor) {
  if (!IsWatched(descriptor)) return ST_INVALID;
  FD_CLR(descriptor, &watched_);
  // One entry per descriptor: the caller's own when there is one, else the
  // one that holds it, so that no entry outlives its bit.
  FileListElement* f = FindFile(handler, descriptor);
  if (!f) f = FindFile(nullptr, descriptor);
  if (f) {
    files_.RemoveElement(f);
    delete f;
  }
  return ST_OK;
}

FileListElement* ProcessManager::FindFile(const Threadable* handler, int descriptor) const {
  for (Node* n = files_.Head(); n; n = n->next) {
    auto* f = static_cast<FileListElement*>(n->element);
    if (handler && f->GetHandler() != handler) continue;
    if (descriptor < 0 || f->GetDescriptor() == descriptor) return f;
  }
  return nullptr;
}

TimedListElement* ProcessManager::FirstScheduled() const {
  // Unscheduled entries sort last, so the head is the earliest scheduled.
  auto* e = static_cast<TimedListElement*>(timed_.First());
  return (e && e->GetTask()->GetNextRun() != 0) ? e : nullptr;
}

// The wait is capped at a second so that the loop regularly gets to test its stop flag and the
// pending kick. With a next run of 120 and the clock at 119400 ms the answer is 600; at 118000 ms
// the 2000 left become 1000.
int ProcessManager::NextTimeoutMs() const {
  if (mode_ != kLoop || timed_.Count() == 0) return 10;
  TimedListElement* e = FirstScheduled();
  if (!e) return 1000;
  int64_t due_ms = static_cast<int64_t>(e->GetTask()->GetNextRun()) * 1000;
  int64_t now_ms = GkClock().MonotonicMs();
  if (now_ms >= due_ms) return 0;
  int64_t left = due_ms - now_ms;
  return left > 1000 ? 1000 : static_cast<int>(left);
}

int ProcessManager::Dispatch(const fd_set* ready, int limit) {
  if (files_.Count() == 0 || !ready) return ST_OK;
  // Activity brings forward only the timed work that asks for it; every
  // other task runs at its time (a discovery run every few seconds must not
  // come with every alert).
  time_t now = SteadyNow();
  // Collected first and moved afterwards, since re-sorting an entry during the walk would change
  // the list under it. With now at 100, a next run of 160 becomes 101, while 101, an overdue time
  // and 0 stay as they are.
  std::vector<Threadable*> forward;
  for (Node* n = timed_.Head(); n; n = n->next) {
    Threadable* t = static_cast<TimedListElement*>(n->element)->GetTask();
    if (t->runs_on_activity_ && t->next_run_ != 0 && t->next_run_ > now + 1) forward.push_back(t);
  }
  for (Threadable* t : forward) {
    t->next_run_ = now + 1;
    AddOrUpdateTimed(t, t->next_run_);
  }
  // Served descriptors are remembered by number, not by entry, because a handler may delete
  // entries. Each round searches from the head again and skips these numbers.
  std::vector<int> served;
  while (static_cast<int>(served.size()) < limit) {
    FileListElement* pick = nullptr;
    for (Node* n = files_.Head(); n; n = n->next) {
      auto* f = static_cast<FileListElement*>(n->element);
      int fd = f->GetDescriptor();
      if (!FD_ISSET(fd, ready)) continue;
      bool done = false;
      for (int s : served) done = done || s == fd;
      if (!done) {
        pick = f;
        break;
      }
    }
    if (!pick) break;
    served.push_back(pick->GetDescriptor());
    // The handler may remove its own entry, or itself, while it runs.
    pick->GetHandler()->Run();
  }
  return ST_OK;
}

int ProcessManager::RunDueTimed() {
  if (timed_.Count() == 0) return ST_OK;
  // Read once for the whole call: a task that falls due while others run waits for the next pass.
  time_t now = SteadyNow();
  uint64_t pass = ++pass_;
  for (;;) {
    // The first due entry that has not used up its runs in this call; the
    // list may have changed under the previous run, so look from the head.
    TimedListElement* e = nullptr;
    for (Node* n = timed_.Head(); n; n = n->next) {
      auto* c = static_cast<TimedListElement*>(n->element);
      time_t next = c->GetTask()->GetNextRun();
      // The list is sorted with unscheduled entries last, so nothing after this entry can be due.
      if (next == 0 || next > now) break;
      // A task with interval 0 that leaves its next run alone stays due at its place. After 16
      // runs it is passed over here, so the due tasks behind it get their turn and the loop ends.
      if (c->pass_ == pass && c->runs_ >= kMaxRunsPerPass) continue;
      e = c;
      break;
    }
    if (!e) break;
    if (e->pass_ != pass) {
      e->pass_ = pass;
      e->runs_ = 0;
    }
    ++e->runs_;
    Threadable* task = e->GetTask();
    uint64_t serial = e->GetSerial();
    task->Run();
    // Reschedule only when this very entry is still listed (the task may
    // have removed itself, and a new entry may sit at the same address).
    if (HasTimed(e) && e->GetSerial() == serial) {
      task->SetStartTime(now);
      // This replaces a next run the task set for itself during Run. A task that plans its own
      // times needs an interval of 0.
      if (task->GetInterval() != 0) task->SetNextRun(now + task->GetInterval());
    }
  }
  return ST_OK;
}

void ProcessManager::DropClosedDescriptors() {
  for (Node* n = files_.Head(); n;) {
    Node* next = n->next;
    auto* f = static_cast<FileListElement*>(n->element);
    int fd = f->GetDescriptor();
    // One closed descriptor makes the whole wait fail with EBADF without saying which, so each is
    // probed. The handler is not told, only the log.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      char msg[128];
      std::snprintf(msg, sizeof msg, "Descriptor %d was closed while watched; no longer watched", fd);
      LogError(msg, "procmgr", __LINE__, false);
      FD_CLR(fd, &watched_);
      files_.RemoveNode(n);
      delete f;
    }
    n = next;
  }
}

void ProcessManager::LoopPass() {
  int timeout = NextTimeoutMs();
  // The wait overwrites the set it is given with the ready descriptors, so it works on a copy.
  fd_set work = watched_;
  int n = GkClock().WaitReadable(max_fd_ + 1, &work, timeout);
  if (n < 0 && errno == EBADF) DropClosedDescriptors();
  if (n > 0) {
    Dispatch(&work, 1);
    kick_pending_ = 1;
    last_activity_ms_ = GkClock().MonotonicMs();
  }
  // The kick offers the full watched set as if all were ready, so the newest entry is picked. It
  // fires once per burst: clearing the flag holds it back until new activity.
  if (kick_pending_ && GkClock().MonotonicMs() - last_activity_ms_ > kKickAfterMs) {
    fd_set all = watched_;
    Dispatch(&all, 1);
    last_activity_ms_ = GkClock().MonotonicMs();
    kick_pending_ = 0;
  }
  // A handler may have called Stop during this pass, and then no timed work is started.
  if (running_) RunDueTimed();
}

void ProcessManager::OnePass() {
  fd_set work = watched_;
  int n = GkClock().WaitReadable(max_fd_ + 1, &work, 0);
  if (n < 0 && errno == EBADF) DropClosedDescriptors();
  if (n > 0) Dispatch(&work, 1);
  RunDueTimed();
}

int ProcessManager::Run() {
  if (tasks_.Count() == 0) return ST_NO_TASK;
  if (mode_ != kLoop && mode_ != kOnePass) return ST_BAD_MODE;
  // A task calling Run from its own body would otherwise start a second loop inside the first.
  if (depth_ > 0) return ST_OK;
  ++depth_;
  if (mode_ == kOnePass) {
    OnePass();
  } else {
    running_ = 1;
    while (running_) LoopPass();
  }
  --depth_;
  return ST_OK;
}

// Only lowers the flag; the pass in progress finishes first. A single pass in the other mode never
// looks at it.
int ProcessManager::Stop() {
  running_ = 0;
  return ST_OK;
}
