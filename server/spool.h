// The files the daemon hands to the scripts it starts (message, user,
// address and modem-script files): made in a private directory of the
// daemon's under fresh names that nobody can take first, given only the
// owner and mode the reading script needs, and removed once the script that
// reads them has ended, so that they do not pile up during a long outage.
#ifndef GK_SERVER_SPOOL_H
#define GK_SERVER_SPOOL_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/procmgr.h"

// The private directory's name inside the temporary directory.
constexpr const char* kSpoolDirName = "gkspool";
// Every file made there begins with this.
constexpr const char* kSpoolPrefix = "qsx";

// <temporary directory>/gkspool.
std::string SpoolDirectory();
// Makes sure the private directory exists and is private; its path in
// `dir`. A missing temporary directory is made with mode 0711 and the
// directory itself with mode 0710, its group the product account's (0700
// without the account), so that the account can reach the files given to
// it and nobody else can even list them. An existing directory must be a
// real directory (not a link) of the daemon's that nobody else can write.
// ST_OK, or ST_OPEN_FAILED / ST_INVALID with a line in the error log.
int PrepareSpool(std::string* dir);

// One file of the private directory.
class SpoolFile {
 public:
  SpoolFile() = default;
  // Closes the descriptor; the file stays (see RemoveWhenEnded).
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // A new empty file with mode 0600 under a fresh name in the private
  // directory, made exclusively and never through a link; names already
  // taken are passed over. ST_OK, or ST_OPEN_FAILED (errno kept).
  int Create();
  // All of `text`, or ST_WRITE_FAILED.
  int Write(const std::string& text);
  // Owner and mode set on the descriptor (never through the path).
  int GiveTo(uid_t uid, gid_t gid, mode_t mode);
  // ST_OK, or ST_WRITE_FAILED when closing reported an error.
  int Close();
  // Unlinks the file (when it was made) and forgets it.
  void Remove();

  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Tests only: where the fresh names come from (nullptr: random names).
void SetSpoolNameSource(std::function<std::string()> source);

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

// Children of this process, each watched through a process descriptor
// (pidfd) among the descriptors of the task runtime, or where there is none
// by looking once a second; a child that can be reaped is reaped.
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

// Removes the files once the child `pid` has ended (at once when nothing
// was started).
void RemoveWhenEnded(pid_t pid, std::vector<std::string> paths);

#endif
