// The TCP connection of a client: framed by the three-digit length every
// message of the link begins with. Every wait is bounded; no write raises
// SIGPIPE.
#ifndef GK_COMM_TCPSOCKET_H
#define GK_COMM_TCPSOCKET_H

#include "comm/basesocket.h"

class TcpSocket : public BaseSocket {
 public:
  static constexpr int kWriteWaitMs = 500;

  TcpSocket(const NetAddr& address, int mode, int kind);
  TcpSocket(const TcpSocket& listening, int accepted_fd);

  // Writes a text that begins with its length, whole, waiting at most
  // 500 ms: 0, 10 failed, 62 nothing to write or the peer has gone, 12
  // time-out, 121 longer than a message may be.
  int Write(const char* text) override;
  // Reads one message: the three-digit length, then the rest, and never a
  // byte of the message after it. 0; 12 time-out before it began; 62 the
  // peer closed; 11 a broken length, a read failure or a time-out inside
  // the message (what came of it is kept for the next read); 121 a message
  // longer than the buffer (read and dropped, so the next message is still
  // found). `length` goes out as the characters read.
  int Read(char* buffer, int& length, int timeout_ms) override;
  // 62 once the peer has closed and nothing is left to read.
  int CheckConnection() override;
  bool LengthFramed() const override { return true; }
  // The accepted descriptor, or -1 when none came within the time-out. The
  // peer's address goes into this socket's address.
  int Accept(int timeout_ms);
  // 0, 33 refused or failed, 12 not made within the time-out.
  int Connect(int timeout_ms);
  int Listen(int backlog);
  // Each write goes out at once (a whole message per write).
  int SetNoDelay();
  // Whether the peer has closed or reset the connection.
  bool PeerLeft() const;

 protected:
  int SetupAddress() override;
};

#endif
