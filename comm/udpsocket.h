// The discovery datagrams.
#ifndef GK_COMM_UDPSOCKET_H
#define GK_COMM_UDPSOCKET_H

#include <string>

#include "comm/basesocket.h"

class UdpSocket : public BaseSocket {
 public:
  UdpSocket(const NetAddr& address, int mode, int kind);

  // 255.255.255.255, port 0: the one address broadcasts go to.
  int GetBroadcastAddresses(sockaddr_in* addresses, int* count);
  // 0, 84 network switched off, 10 a send failed, 8 not a datagram socket.
  int Broadcast(int port, const char* data, int length);
  int SendTo(const NetAddr& address, int port, const char* data, int length);
  int SendTo(const sockaddr_in& to, const char* data, int length);
  // One datagram within the time-out: 0, 12, 11, 31 or 8. The sender is
  // the address it came from, as received (no name lookup).
  int RecvFrom(std::string* sender, int* sender_port, char* buffer, int& length, int timeout_ms);
  // The same with the sender's socket address; with a time-out of 0 it
  // never waits.
  int RecvFrom(sockaddr_in* sender, char* buffer, int& length, int timeout_ms);
  // Turns the broadcast permission on: 0, or 33 when it could not be set
  // (said on standard error).
  int EnableBroadcast();

 protected:
  int SetupAddress() override;
};

#endif
