// fcntl record locks on a lock file: the pid files, the named-pipe handshake
// files and the companion daemon's lock file.
#ifndef GK_COMMON_RLOCK_H
#define GK_COMMON_RLOCK_H

#include <fcntl.h>
#include <sys/types.h>

#include <string>

// The writers' lock of a file that more than one process rewrites (the
// logs, the configuration file): a write lock of the open file description
// over the whole file. Only a process that opened the file for writing can
// take such a lock, so a process that may only read the file cannot hold a
// writer up with a lock of its own; and the lock is never waited for longer
// than the time given.
enum class WriterLock {
  kTaken,        // held until the descriptor is closed
  kReadersOnly,  // only readers' locks stand in the way: no writer is at work
  kBusy,         // another writer kept it for the whole wait
  kUnavailable,  // the descriptor or its file system takes no such lock
};
// `fd` must be open for writing. Waits through the library clock, at most
// `wait_ms` milliseconds, and only while another writer holds the lock.
WriterLock TakeWriterLock(int fd, int wait_ms);

class RecordLock {
 public:
  // Opens (creating with mode 0644) the lock file read-write, never through
  // a symbolic link and never truncating it, and makes sure it holds at
  // least `length` bytes so that the ranges to lock exist. A failed open
  // leaves the descriptor at -1 after printing "Error rlock open failure ".
  RecordLock(const char* path, off_t length);
  // A lock over a file that is already open (the pid file); not owned.
  explicit RecordLock(int fd);
  // Closes the descriptor the object opened itself, which releases its
  // locks; the file stays, as another process may be holding it.
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  int GetFd() const { return fd_; }
  const char* GetPath() const { return path_.empty() ? nullptr : path_.c_str(); }

  // fcntl(cmd) with a lock of `type` over the range; fcntl's result (0 or
  // -1, after printing "fcntl error ").
  int lock_reg(int cmd, short type, off_t offset, short whence, off_t length);

  // Non-blocking.
  int Read_Lock(off_t offset, short whence, off_t length) { return lock_reg(F_SETLK, F_RDLCK, offset, whence, length); }
  int Write_Lock(off_t offset, short whence, off_t length) { return lock_reg(F_SETLK, F_WRLCK, offset, whence, length); }
  int UnLock(off_t offset, short whence, off_t length) { return lock_reg(F_SETLK, F_UNLCK, offset, whence, length); }
  // Blocking.
  int ReadW_Lock(off_t offset, short whence, off_t length) { return lock_reg(F_SETLKW, F_RDLCK, offset, whence, length); }
  int WriteW_Lock(off_t offset, short whence, off_t length) { return lock_reg(F_SETLKW, F_WRLCK, offset, whence, length); }

  // 0 when a lock of `type` could be taken over the range, else the pid of a
  // process holding a conflicting lock; -1 when fcntl itself failed (callers
  // take any non-zero answer as "held").
  pid_t lock_test(short type, off_t offset, short whence, off_t length);
  pid_t IsReadLock(off_t offset, short whence, off_t length) { return lock_test(F_RDLCK, offset, whence, length); }
  pid_t IsWriteLock(off_t offset, short whence, off_t length) { return lock_test(F_WRLCK, offset, whence, length); }

 private:
  int fd_ = -1;
  bool owns_fd_ = false;
  std::string path_;
};

#endif
