// Tells when the programs the daemon started have ended, for the whole
// process: each child is watched through a process descriptor among the
// descriptors of the task runtime (or, where there is none, by looking once
// a second), and one that can be reaped is reaped.
#ifndef GK_SERVER_CHILDWATCH_H
#define GK_SERVER_CHILDWATCH_H

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <vector>

#include "common/procmgr.h"

// Tells when started programs have ended. Tests install a watch of their
// own with SetGkChildWatch, for children that a launcher stand-in only
// pretended to start.
class ChildWatch {
 public:
  virtual ~ChildWatch() = default;
  // Calls `done` once the child `pid` has ended (true), or when it has not
  // ended after kGiveUpSeconds (false). A pid that is not positive (nothing
  // started) is done at the next check. The identifier serves Forget.
  virtual int Watch(pid_t pid, std::function<void(bool ended)> done) = 0;
  // `done` of that watch will not be called.
  virtual void Forget(int id) = 0;
  // Waits, blocking, until every watched child has ended or `max_ms` has
  // passed; the last thing done before the host goes down, so that the
  // final notices have reached their readers.
  virtual void WaitForAll(int max_ms) { (void)max_ms; }

  static constexpr long kGiveUpSeconds = 300;
};

// Children of this process.
class SystemChildWatch : public ChildWatch {
 public:
  SystemChildWatch();
  ~SystemChildWatch() override;
  int Watch(pid_t pid, std::function<void(bool ended)> done) override;
  void Forget(int id) override;
  void WaitForAll(int max_ms) override;
  // Looks at every child once; the task's step.
  void Check();
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    int id;
    pid_t pid;
    int pidfd;
    time_t since;
    std::function<void(bool)> done;
  };
  class Task : public Threadable {
   public:
    explicit Task(SystemChildWatch* owner) : owner_(owner) { SetName("QSX Child Watch"); }
    int Run() override;

   private:
    SystemChildWatch* owner_;
  };
  void Attach();
  static bool Ended(Entry& e);

  std::vector<Entry> entries_;
  int next_id_ = 1;
  Task task_;
};

// The watch in use; the system's unless a test installed another.
ChildWatch& GkChildWatch();
// Installs `watch` (not owned); nullptr goes back to the system's.
void SetGkChildWatch(ChildWatch* watch);

#endif
