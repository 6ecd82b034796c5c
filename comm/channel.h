// The byte channel beneath a client connection on the server: never waits,
// never raises SIGPIPE.
#ifndef GK_COMM_CHANNEL_H
#define GK_COMM_CHANNEL_H

#include <cstddef>
#include <string>

class Channel {
 public:
  virtual ~Channel() = default;
  // Bytes read now (> 0), 0 when nothing is waiting, -1 when the peer has
  // closed or the channel failed.
  virtual long Receive(char* buffer, size_t length) = 0;
  // Bytes taken now (0 when the channel is full), -1 on failure.
  virtual long Send(const char* data, size_t length) = 0;
  // The descriptor to watch for input, -1 when there is none.
  virtual int Fd() const = 0;
  // Messages carry a three-digit length (TCP) or end with a NUL (pipes).
  virtual bool LengthFramed() const = 0;
  // Whether the peer is still there (checked when nothing else tells).
  virtual bool PeerPresent() { return true; }
  virtual void Close() = 0;
};

#endif
