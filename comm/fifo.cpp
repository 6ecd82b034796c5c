/*
 * Carries the link over named pipes: makes or names a pipe, opens it without waiting, moves
 * messages through it, and joins two pipes into a two-way stream. A path has to be set before
 * opening. Copies share one descriptor and destroying a single pipe closes nothing, so exactly one
 * holder must close it; the pair does that for its two. Reads and writes return at once except
 * Read, which may wait up to its time-out.
 */
#include "comm/fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "comm/textutil.h"
#include "common/errlog.h"

namespace {
// An open descriptor that is a pipe, or -1 (closed).
int KeepIfPipe(int fd) {
  struct stat st;
  // Checked on the open descriptor, not the path, so a name that changes meanwhile cannot alter
  // the answer.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

Fifo::Fifo(const char* path, mode_t mode) { Create(path, mode); }

Fifo::Fifo(const Fifo& other)
    : LinkStream(), fd_(other.fd_), mode_(other.mode_), path_(other.path_), source_(other.source_) {
  // The base part is built afresh, so the state has to be carried over by hand to match the shared
  // descriptor.
  SetPortState(other.GetPortState());
}

void Fifo::Name(const char* path, mode_t mode) {
  path_ = path ? path : "";
  mode_ = mode;
}

int Fifo::Create(const char* path, mode_t mode) {
  Name(path, mode);
  if (path_.empty() || path_.size() > kMaxPath) {
    LogError(("mkfifo failure: path too long or empty: " + text::Printable(path_)).c_str(), source_, 0, false);
    return ST_OPEN_FAILED;
  }
  // An existing name passes here whatever it is; the opening calls refuse it later if it is no
  // pipe.
  if (mkfifo(path_.c_str(), mode_) != 0 && errno != EEXIST) {
    LogError("mkfifo failure ", source_, 0, true);
    return ST_OPEN_FAILED;
  }
  return ST_OK;
}

int Fifo::Open() {
  if (fd_ >= 0) return fd_;
  // With reading and writing both open, Linux does not wait for a partner, and the pipe keeps a
  // writer of its own, so reads meet no end of file when the other side leaves.
  int fd = KeepIfPipe(open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd < 0) {
    LogError("fifo open failure", source_, 0, true);
    return -1;
  }
  fd_ = fd;
  SetPortState(kOpen);
  return fd_;
}

int Fifo::OpenForWriting() {
  if (fd_ >= 0) return fd_;
  int fd = KeepIfPipe(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd < 0) return -1;
  fd_ = fd;
  SetPortState(kOpen);
  return fd_;
}

long Fifo::ReadSome(char* buffer, size_t length) { return ReadNow(fd_, buffer, length, false); }

long Fifo::WriteSome(const char* data, size_t length) { return WriteNow(fd_, data, length, false); }

bool Fifo::PeerPresent() {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLOUT, 0};
  // A pipe's writing end reports POLLERR once the last reader has gone. A poll that fails or
  // reports nothing counts as present.
  return !(poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)));
}

int Fifo::Write(const char* text) {
  if (fd_ < 0 || !text) return ST_WRITE_FAILED;
  size_t n = std::strlen(text) + 1;
  // A partial write is a failure too: "SERVER_CONNECTED" must go out as 17 bytes, its NUL
  // included.
  return WriteSome(text, n) == static_cast<long>(n) ? ST_OK : ST_WRITE_FAILED;
}

int Fifo::Read(char* buffer, int& length, int timeout_ms) {
  int capacity = length;
  length = -1;
  if (fd_ < 0 || !buffer || capacity < 1) return ST_NOT_OPEN;
  // At most two reads: one at once and one after the wait. If the second still finds nothing, the
  // call ends as a time-out instead of waiting anew.
  for (bool waited = false;; waited = true) {
    long n = ReadSome(buffer, static_cast<size_t>(capacity - 1));
    if (n > 0) {
      buffer[n] = '\0';
      length = static_cast<int>(n);
      return ST_OK;
    }
    if (n == kPeerClosed) {
      // Opened for reading alone and every writer gone.
      buffer[0] = '\0';
      length = 0;
      return ST_OK;
    }
    if (n == kFailed) {
      LogError("fifo read failure", source_, 0, true);
      return ST_NOT_OPEN;
    }
    if (waited) return ST_TIMEOUT;
    int w = WaitReadable(fd_, timeout_ms);
    if (w == 0) return ST_TIMEOUT;
    if (w < 0) {
      LogError("fifo read select failure", source_, 0, true);
      return ST_NOT_OPEN;
    }
  }
}

int Fifo::Close() {
  int r = 0;
  if (fd_ >= 0) r = close(fd_);
  fd_ = -1;
  SetPortState(kClosed);
  return r;
}

uid_t Fifo::Owner() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return static_cast<uid_t>(-1);
  return st.st_uid;
}

int Fifo::GiveGroup(gid_t group) {
  if (fd_ < 0) return ST_SYSCALL_FAILED;
  if (group != static_cast<gid_t>(-1) && fchown(fd_, static_cast<uid_t>(-1), group) != 0) return ST_SYSCALL_FAILED;
  // The mode is set explicitly because mkfifo reduced it by the process's umask.
  return fchmod(fd_, mode_) == 0 ? ST_OK : ST_SYSCALL_FAILED;
}

void Fifo::CopyFrom(const Fifo& other) {
  // The descriptor held before is overwritten, not closed, so the caller must have closed it.
  fd_ = other.fd_;
  mode_ = other.mode_;
  path_ = other.path_;
  source_ = other.source_;
  SetPortState(other.GetPortState());
}

FifoPair::~FifoPair() {
  // Needed here because the pipes' own destructors leave their descriptors open.
  input_.Close();
  output_.Close();
}

int FifoPair::Open() {
  input_.Open();
  return output_.Open();
}

void FifoPair::SetInput(const Fifo& f) { input_.CopyFrom(f); }

void FifoPair::SetOutput(const Fifo& f) { output_.CopyFrom(f); }
