// Named pipes as streams, for the client's end of the pipe transport: one
// pipe (Fifo) and two joined into a two-way stream (FifoPair, read from the
// first, write to the second). Each message is written with its NUL.
#ifndef GK_COMM_FIFO_H
#define GK_COMM_FIFO_H

#include <sys/types.h>

#include <string>

#include "common/stream.h"

class Fifo : public Stream {
 public:
  static constexpr size_t kMaxPath = 79;
  // The client's own pipes are its own: nobody else may write into them.
  static constexpr mode_t kClientMode = 0600;

  Fifo() = default;
  // Keeps the path and makes the pipe (an existing pipe is accepted).
  Fifo(const char* path, mode_t mode);
  Fifo(const Fifo& other);
  Fifo& operator=(const Fifo&) = delete;
  ~Fifo() override = default;

  int Initialize() override { return ST_OK; }
  // Opens the existing pipe for reading and writing without waiting, never
  // through a symbolic link and never creating anything else: the
  // descriptor, or -1.
  int Open() override;
  // The text and its NUL in one write: 0, or 10.
  int Write(const char* text) override;
  // One read of what arrived within the time-out: 0; 12 nothing came; 11
  // failed or not open. `length` goes out as the bytes read (-1 on failure).
  int Read(char* buffer, int& length, int timeout_ms) override;
  int Close() override;
  int GetFd() override { return fd_; }
  // mkfifo; 0, or 7 when the path cannot be a pipe (logged).
  int Create(const char* path, mode_t mode);

  const std::string& Path() const { return path_; }
  // Becomes a copy of `other`: the same path, mode and open descriptor.
  void CopyFrom(const Fifo& other);

 private:
  int fd_ = -1;
  mode_t mode_ = kClientMode;
  std::string path_;
};

class FifoPair : public Stream {
 public:
  FifoPair(const Fifo& input, const Fifo& output) : input_(input), output_(output) {}
  // Closes both pipes.
  ~FifoPair() override;

  int Initialize() override { return ST_OK; }
  // Opens the input, then the output; the output's result.
  int Open() override;
  int Write(const char* text) override { return output_.Write(text); }
  int Read(char* buffer, int& length, int timeout_ms) override { return input_.Read(buffer, length, timeout_ms); }
  // Does nothing: the pipes close with the pair.
  int Close() override { return ST_OK; }
  int GetFd() override { return input_.GetFd(); }

  void SetInput(const Fifo& f);
  void SetOutput(const Fifo& f);
  Fifo& GetInput() { return input_; }
  Fifo& GetOutput() { return output_; }

 private:
  Fifo input_;
  Fifo output_;
};

#endif
