#include "comm/fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "comm/netio.h"
#include "comm/textutil.h"
#include "common/errlog.h"

namespace {
constexpr const char kSource[] = "cliendev";
}  // namespace

Fifo::Fifo(const char* path, mode_t mode) { Create(path, mode); }

Fifo::Fifo(const Fifo& other) : Stream(), fd_(other.fd_), mode_(other.mode_), path_(other.path_) {
  SetPortState(other.GetPortState());
}

int Fifo::Create(const char* path, mode_t mode) {
  path_ = path ? path : "";
  mode_ = mode;
  if (path_.empty() || path_.size() > kMaxPath) {
    LogError(("mkfifo failure: path too long or empty: " + text::Printable(path_)).c_str(), kSource, 0, false);
    return ST_OPEN_FAILED;
  }
  if (mkfifo(path_.c_str(), mode_) != 0 && errno != EEXIST) {
    LogError("mkfifo failure ", kSource, 0, true);
    return ST_OPEN_FAILED;
  }
  return ST_OK;
}

int Fifo::Open() {
  if (fd_ >= 0) return fd_;
  int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    LogError("fifo open failure", kSource, 0, true);
    if (fd >= 0) close(fd);
    return -1;
  }
  fd_ = fd;
  SetPortState(kOpen);
  return fd_;
}

int Fifo::Write(const char* text) {
  if (fd_ < 0 || !text) return ST_WRITE_FAILED;
  size_t n = std::strlen(text) + 1;
  return netio::WriteSome(fd_, text, n) == static_cast<long>(n) ? ST_OK : ST_WRITE_FAILED;
}

int Fifo::Read(char* buffer, int& length, int timeout_ms) {
  int capacity = length;
  length = -1;
  if (fd_ < 0 || !buffer || capacity < 1) return ST_NOT_OPEN;
  int w = netio::WaitReadable(fd_, timeout_ms);
  if (w == 0) return ST_TIMEOUT;
  if (w < 0) {
    LogError("fifo read select failure", kSource, 0, true);
    return ST_NOT_OPEN;
  }
  ssize_t n;
  do {
    n = read(fd_, buffer, static_cast<size_t>(capacity - 1));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN) return ST_TIMEOUT;
    LogError("fifo read failure", kSource, 0, true);
    return ST_NOT_OPEN;
  }
  buffer[n] = '\0';
  length = static_cast<int>(n);
  return ST_OK;
}

int Fifo::Close() {
  int r = 0;
  if (fd_ >= 0) r = close(fd_);
  fd_ = -1;
  SetPortState(kClosed);
  return r;
}

FifoPair::~FifoPair() {
  input_.Close();
  output_.Close();
}

int FifoPair::Open() {
  input_.Open();
  return output_.Open();
}

void Fifo::CopyFrom(const Fifo& other) {
  fd_ = other.fd_;
  mode_ = other.mode_;
  path_ = other.path_;
  SetPortState(other.GetPortState());
}

void FifoPair::SetInput(const Fifo& f) { input_.CopyFrom(f); }

void FifoPair::SetOutput(const Fifo& f) { output_.CopyFrom(f); }
