// Named pipes as streams of the link: one pipe (Fifo) and two joined into a
// two-way stream (FifoPair, read from the first, write to the second). Each
// message is written with its NUL. The client's end and the daemon's use
// the same classes; the daemon's reads and writes never wait.
#ifndef GK_COMM_FIFO_H
#define GK_COMM_FIFO_H

#include <sys/types.h>

#include <string>

#include "comm/linkstream.h"

class Fifo : public LinkStream {
 public:
  static constexpr size_t kMaxPath = 79;
  // The client's own pipes are its own: nobody else may write into them.
  static constexpr mode_t kClientMode = 0600;

  Fifo() = default;
  // Keeps the path and makes the pipe (an existing pipe is accepted).
  Fifo(const char* path, mode_t mode);
  // The same path, mode and open descriptor.
  Fifo(const Fifo& other);
  Fifo& operator=(const Fifo&) = delete;
  // Leaves the descriptor open: copies may share it.
  ~Fifo() override = default;

  int Initialize() override { return ST_OK; }
  // Opens the existing pipe for reading and writing without waiting, never
  // through a symbolic link and never creating anything else. The mode is
  // left as it is: the pipe may be another program's (GiveGroup sets it on
  // a pipe of one's own). The descriptor, or -1.
  int Open() override;
  // Opens the existing pipe for writing alone, without waiting: -1 when it
  // is no pipe or nobody has it open for reading. Nothing is logged.
  int OpenForWriting();
  // The text and its NUL in one write: 0, or 10.
  int Write(const char* text) override;
  // One read of what arrived within the time-out: 0; 12 nothing came; 11
  // failed or not open. `length` goes out as the bytes read (-1 on failure).
  int Read(char* buffer, int& length, int timeout_ms) override;
  int Close() override;
  int GetFd() override { return fd_; }
  int Fd() const { return fd_; }
  // Keeps the path and the mode, and makes nothing (a pipe someone else
  // made).
  void Name(const char* path, mode_t mode);
  // Name, then mkfifo; 0, or 7 when the path cannot be a pipe (logged).
  int Create(const char* path, mode_t mode);
  // The source name of this pipe's lines in the error log ("cliendev" for
  // the client's, the default).
  void SetLogSource(const char* source) { source_ = source; }

  long ReadSome(char* buffer, size_t length) override;
  long WriteSome(const char* data, size_t length) override;
  // For a pipe open for writing alone: whether a reader still has it open.
  bool PeerPresent() override;

  // The owner of the open pipe, (uid_t)-1 when none is open.
  uid_t Owner() const;
  // Gives the open pipe `group` (nothing for (gid_t)-1) and the mode: 0 or 33.
  int GiveGroup(gid_t group);

  const std::string& Path() const { return path_; }
  mode_t Mode() const { return mode_; }
  // Becomes a copy of `other`: the same path, mode and open descriptor.
  void CopyFrom(const Fifo& other);

 private:
  int fd_ = -1;
  mode_t mode_ = kClientMode;
  std::string path_;
  const char* source_ = "cliendev";
};

class FifoPair : public LinkStream {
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

  long ReadSome(char* buffer, size_t length) override { return input_.ReadSome(buffer, length); }
  long WriteSome(const char* data, size_t length) override { return output_.WriteSome(data, length); }
  bool PeerPresent() override { return output_.PeerPresent(); }

  void SetInput(const Fifo& f);
  void SetOutput(const Fifo& f);
  Fifo& GetInput() { return input_; }
  Fifo& GetOutput() { return output_; }

 private:
  Fifo input_;
  Fifo output_;
};

#endif
