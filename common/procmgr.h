// The cooperative task runtime: tasks (Threadable) with their handles
// (Thread), and the process-wide ProcessManager that runs them from one
// select() loop, by time and by readable descriptor.
//
// Times of tasks (next run, start time) are whole seconds on the steady
// clock, SteadyNow() (common/clock.h), never wall-clock seconds: schedule a
// task with SetNextRun(SteadyNow() + n), or ScheduleIn(n). A next run of 0
// means "not scheduled": such a task waits at the end of the timed list and
// never runs by time until it is given a real next run.
//
// After a burst of descriptor activity the loop runs the newest descriptor's
// handler once more, 5 seconds later, whether or not its descriptor is ready
// (the "kick"). A handler must therefore never take an idle descriptor for
// end-of-file or a lost peer: it checks readiness itself or reads with a
// bounded wait.
#ifndef GK_COMMON_PROCMGR_H
#define GK_COMMON_PROCMGR_H

#include <sys/select.h>

#include <csignal>
#include <cstdint>
#include <ctime>

#include "common/qlist.h"
#include "common/updateobj.h"

class ProcessManager;

// The process-wide process manager; set by its constructor, cleared by its
// destructor.
extern ProcessManager* gProcessManager;

class Threadable : public UpdateObj {
 public:
  Threadable();
  // Leaves the process manager: a task never outlives its entries there.
  ~Threadable() override;

  // The task's body: one step, run to its end.
  virtual int Run() = 0;
  // Copies at most 31 characters; NULL changes nothing.
  virtual void SetName(const char* name);
  virtual const char* GetName() const { return name_; }
  virtual int32_t GetInterval() const { return interval_; }
  // Stores the interval and (re)sorts the task in the timed list.
  virtual void SetInterval(int32_t seconds);
  virtual time_t GetStartTime() const { return start_time_; }
  virtual void SetStartTime(time_t t) { start_time_ = t; }
  virtual time_t GetNextRun() const { return next_run_; }
  // Stores the time (steady seconds) and (re)sorts the task in the timed list.
  virtual void SetNextRun(time_t t);
  // With the no-op semaphores both return at once.
  virtual int WaitForSignal() { return semaphores_[0].Wait(); }
  virtual int Wake() { return semaphores_[0].Signal(); }
  // Both leave the process manager (ProcessManager::RemoveObject).
  virtual int Detach();
  virtual int Stop();

  // Always 0: loops that test it never stop on it.
  int IsStopRequested() const { return 0; }
  // Signals the third semaphore after a run; 0.
  int Signal();
  // SetNextRun(SteadyNow() + seconds).
  void ScheduleIn(time_t seconds);
  // A timed task runs at its time. One that asks for it here is also
  // brought forward to the next second whenever a descriptor has something
  // to read (work that what came may concern).
  void SetRunsOnActivity(bool yes) { runs_on_activity_ = yes; }
  bool RunsOnActivity() const { return runs_on_activity_; }

 private:
  NullSemaphore semaphores_[3];
  char name_[32];
  int32_t interval_ = 10;
  time_t start_time_ = 0;
  time_t next_run_ = 0;
  bool runs_on_activity_ = false;

  friend class ProcessManager;
};

// The handle that owns a task and registers it.
class Thread {
 public:
  explicit Thread(Threadable* task) : task_(task) {}
  // Detaches the task and deletes it.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Registers the task with the process manager; 0.
  int Start();
  int Wake() { return task_ ? task_->Wake() : ST_OK; }
  int Detach() { return task_ ? task_->Detach() : ST_OK; }
  int Stop() { return task_ ? task_->Stop() : ST_OK; }
  int WaitForSignal() { return task_ ? task_->WaitForSignal() : ST_OK; }
  // Runs the task's body once.
  int Run() { return task_ ? task_->Run() : ST_NO_TASK; }
  Threadable* GetTask() const { return task_; }

 private:
  Threadable* task_;
};

// The timed-list entry of a scheduled task, ordered by next run; entries
// with equal times keep the newest first and unscheduled ones (next run 0)
// go last.
class TimedListElement : public QsxSortable {
 public:
  explicit TimedListElement(Threadable* task);
  Threadable* GetTask() const { return task_; }
  int IsLess(const QsxSortable* other) const override;
  int IsGreater(const QsxSortable* other) const override;
  uint64_t GetSerial() const { return serial_; }

 private:
  Threadable* task_;  // not owned
  uint64_t serial_;   // tells this entry from a later one at the same address
  uint64_t pass_ = 0;  // the RunDueTimed call that last ran the task
  int runs_ = 0;       // runs of the task within that call

  friend class ProcessManager;
};

// A watched descriptor and the task whose Run handles it.
class FileListElement : public Obj {
 public:
  FileListElement(Threadable* handler, int descriptor) : handler_(handler), descriptor_(descriptor) {}
  Threadable* GetHandler() const { return handler_; }
  int GetDescriptor() const { return descriptor_; }

 private:
  Threadable* handler_;  // not owned
  int32_t descriptor_;
};

class ProcessManager : public Obj {
 public:
  enum Mode : int32_t { kLoop = 0, kOnePass = 1 };
  // A task with interval 0 that stays due runs at most this often in one
  // RunDueTimed call; the rest of its runs wait for the next pass.
  static constexpr int kMaxRunsPerPass = 16;
  // The kick follows a burst of activity after this much quiet.
  static constexpr int64_t kKickAfterMs = 5000;

  explicit ProcessManager(int32_t mode = kLoop);
  ~ProcessManager() override;
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Runs at most `limit` handlers of the descriptors in `ready`, newest
  // descriptor first; first brings the tasks that run on activity forward
  // to now + 1 when theirs lies more than a second ahead. 0.
  virtual int Dispatch(const fd_set* ready, int limit);
  // The first entry of `handler` for `descriptor`; a negative descriptor
  // matches any.
  virtual FileListElement* FindFile(const Threadable* handler, int descriptor) const;
  // The select() time-out for the next pass: 10 ms (not the loop mode, or
  // nothing timed), 0 (the first scheduled task is due), else the time until
  // it is due, at most 1000 ms.
  virtual int NextTimeoutMs() const;
  virtual TimedListElement* FindTimed(const Threadable* task) const;
  // Runs every task that is due now, earliest first, ties newest first.
  virtual int RunDueTimed();
  virtual int HasTimed(const TimedListElement* entry) const;
  // Registers a task (it does not schedule it); 0.
  virtual int AddThreadable(Threadable* task);
  // Forgets the task: its registration, its timed entry and its descriptors.
  virtual int RemoveObject(Threadable* task);
  virtual int TaskCount() const;
  // (Re)inserts the task's timed entry by its own next run; `time` is unused.
  virtual int AddOrUpdateTimed(Threadable* task, time_t time);
  // Takes the task out of the timed list; 0, or 35 when it was not there.
  virtual int RemoveTimed(Threadable* task);
  // Watches `descriptor` for `handler`: 0; 3 when already watched; 35 when
  // the descriptor is negative or beyond what select() can watch.
  virtual int AddFile(Threadable* handler, int descriptor);
  // Stops watching `descriptor`: 0, or 35 when it is not watched. The
  // descriptor's entry goes even when another handler added it.
  virtual int RemoveFile(Threadable* handler, int descriptor);
  // Mode 0: the loop until Stop; mode 1: one non-blocking pass. 93 without
  // tasks, 101 for another mode, else 0. A call made from inside a running
  // Run does nothing and answers 0.
  virtual int Run();
  // Ends the loop after the pass in progress; safe from a signal handler.
  virtual int Stop();

  int32_t GetMode() const { return mode_; }
  int IsRunning() const { return running_; }
  int GetMaxFd() const { return max_fd_; }
  bool IsWatched(int descriptor) const;
  int FileCount() const { return files_.Count(); }
  int TimedCount() const { return timed_.Count(); }
  const List& Timed() const { return timed_; }

 private:
  void OnePass();
  void LoopPass();
  void DropClosedDescriptors();
  // The first scheduled entry (next run not 0), or NULL.
  TimedListElement* FirstScheduled() const;

  int32_t mode_;
  volatile sig_atomic_t running_ = 0;
  int depth_ = 0;
  List tasks_;       // Threadable*, not owned
  SortedList timed_;  // TimedListElement*, owned
  List files_;       // FileListElement*, owned; newest first
  int max_fd_ = -1;
  fd_set watched_;
  int64_t last_activity_ms_ = 0;
  int kick_pending_ = 0;
  uint64_t pass_ = 0;
};

#endif
