#include "common/rlock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/clock.h"

namespace {
struct flock Range(short type, off_t offset, short whence, off_t length) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_start = offset;
  lock.l_whence = whence;
  lock.l_len = length;
  return lock;
}

constexpr int kRetryMs = 5;

}  // namespace

WriterLock TakeWriterLock(int fd, int wait_ms) {
  int64_t deadline = GkClock().MonotonicMs() + wait_ms;
  // Bounded also when the lock comes and goes faster than it can be seen.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    struct flock lock = Range(F_WRLCK, 0, SEEK_SET, 0);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return WriterLock::kTaken;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return WriterLock::kUnavailable;
    struct flock holder = Range(F_WRLCK, 0, SEEK_SET, 0);
    if (fcntl(fd, F_OFD_GETLK, &holder) != 0) return WriterLock::kUnavailable;
    // A read lock can only be a reader's: our writers take none.
    if (holder.l_type == F_RDLCK) return WriterLock::kReadersOnly;
    int64_t left = deadline - GkClock().MonotonicMs();
    if (left <= 0) return WriterLock::kBusy;
    if (holder.l_type == F_UNLCK) continue;  // let go meanwhile
    GkClock().WaitReadable(0, nullptr, static_cast<int>(left < kRetryMs ? left : kRetryMs));
  }
  return WriterLock::kBusy;
}

RecordLock::RecordLock(const char* path, off_t length) : path_(path ? path : "") {
  if (!path) return;
  // O_NONBLOCK keeps a planted FIFO from stalling the open; it is no regular
  // file and is refused below.
  fd_ = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    perror("Error rlock open failure ");
    return;
  }
  owns_fd_ = true;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    perror("Error rlock open failure ");
    close(fd_);
    fd_ = -1;
    owns_fd_ = false;
    return;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // Only grow the file: its bytes may be locked by another process already.
  if (st.st_size < length) {
    size_t missing = static_cast<size_t>(length - st.st_size);
    std::string fill(missing, 'a');
    if (pwrite(fd_, fill.data(), missing, st.st_size) != static_cast<ssize_t>(missing)) perror("Error rlock write ");
  }
}

RecordLock::RecordLock(int fd) : fd_(fd) {}

RecordLock::~RecordLock() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
}

int RecordLock::lock_reg(int cmd, short type, off_t offset, short whence, off_t length) {
  struct flock lock = Range(type, offset, whence, length);
  int r = fcntl(fd_, cmd, &lock);
  if (r < 0) perror("fcntl error ");
  return r;
}

pid_t RecordLock::lock_test(short type, off_t offset, short whence, off_t length) {
  struct flock lock = Range(type, offset, whence, length);
  if (fcntl(fd_, F_GETLK, &lock) < 0) {
    perror("fcntl error ");
    return -1;
  }
  if (lock.l_type == F_UNLCK) return 0;
  return lock.l_pid;
}
