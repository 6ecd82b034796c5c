// Descriptor primitives of the link that never wait and never raise SIGPIPE.
#ifndef GK_COMM_NETIO_H
#define GK_COMM_NETIO_H

#include <cstddef>
#include <string>

#include "comm/channel.h"

namespace netio {

bool SetNonBlocking(int fd);
// > 0 bytes read, 0 nothing waiting, -1 closed by the peer or failed.
long ReceiveSome(int fd, char* buffer, size_t length);
// Bytes taken (0 when full), -1 on failure. Sockets only.
long SendSome(int fd, const char* data, size_t length);
// The same for pipes: a reader that went away gives -1, not a signal.
long WriteSome(int fd, const char* data, size_t length);
// The dotted address of a connected socket's peer, "" when unknown.
std::string PeerAddress(int fd);
// Waits at most `timeout_ms` for `fd` to be readable (or writable):
// 1 ready, 0 time-out, -1 failure.
int WaitReadable(int fd, int timeout_ms);
int WaitWritable(int fd, int timeout_ms);
// Sends all of `data`, waiting at most `timeout_ms` in all: 0, or the
// status of the failure (10 write failed, 12 time-out, 62 peer gone).
int SendAll(int fd, const char* data, size_t length, int timeout_ms, bool socket);

}  // namespace netio

// A connected TCP socket as a channel; owns its descriptor.
class SocketChannel : public Channel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { Close(); }
  long Receive(char* buffer, size_t length) override { return netio::ReceiveSome(fd_, buffer, length); }
  long Send(const char* data, size_t length) override { return netio::SendSome(fd_, data, length); }
  int Fd() const override { return fd_; }
  bool LengthFramed() const override { return true; }
  void Close() override;

 private:
  int fd_;
};

#endif
