// The bases of everything a communication device talks through: a port with
// its address, and the byte stream (open, write, read with time-out, close)
// that the serial ports, sockets and named pipes implement.
#ifndef GK_COMMON_STREAM_H
#define GK_COMMON_STREAM_H

#include "common/netaddr.h"
#include "common/updateobj.h"

class Port : public UpdateObj {
 public:
  Port() = default;
  explicit Port(const NetAddr& address) : address_(address) {}

  int ClassId() const override { return CID_PORT; }
  // Another port whose address is NetAddr::Equal to this one's.
  int Equal(const Obj* other) const override;

  // Opens the port. A device treats 7 as "open failed".
  virtual int Initialize() = 0;

  NetAddr& GetAddress() { return address_; }
  const NetAddr& GetAddress() const { return address_; }

 private:
  NetAddr address_;
};

class Stream : public Port {
 public:
  static constexpr int kOpen = 0;
  static constexpr int kClosed = 1;
  static constexpr int kNoDescriptor = -5;

  Stream() = default;
  explicit Stream(const NetAddr& address) : Port(address) {}

  virtual int Open() = 0;
  virtual int Write(const char* text) = 0;
  // Reads what arrives within `timeout_ms` into `buffer`. `length` comes in
  // as the buffer's capacity in bytes, the terminating NUL included, and goes
  // out as the number of bytes read. The text is always NUL-terminated.
  virtual int Read(char* buffer, int& length, int timeout_ms) = 0;
  virtual int Close() = 0;
  // 0 while the peer may still send; 62 once it has closed the stream.
  virtual int CheckConnection() { return ST_OK; }
  virtual int SetMode(int, int) { return ST_OK; }
  // The descriptor the task runtime can watch; -5 for a stream without one.
  virtual int GetFd() { return kNoDescriptor; }
  // The pause between characters of the next write; a stream that paces its
  // writes keeps it. Answers the value.
  virtual int SetCharDelay(int ms) { return ms; }
  // The item code of the request being sent, for streams that answer by
  // code. Answers the code.
  virtual int SetRequestCode(int code) { return code; }

  int GetPortState() const { return port_state_; }
  void SetPortState(int state) { port_state_ = state; }

 private:
  int port_state_ = kClosed;
};

#endif
