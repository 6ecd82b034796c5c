// An IPv4 socket as a stream: the base of the TCP and UDP sockets.
#ifndef GK_COMM_BASESOCKET_H
#define GK_COMM_BASESOCKET_H

#include <netinet/in.h>

#include <string>

#include "common/stream.h"

class BaseSocket : public Stream {
 public:
  // Port kinds and the configuration items that give their ports.
  enum PortKind { kDataPort = 0, kAlertPort = 1, kDiscoveryPort = 3 };

  // `mode` 0: any local address; 1: the address itself (TCP) or any address
  // with a port the system chooses (UDP). The port comes from the
  // configuration by kind.
  BaseSocket(const NetAddr& address, int mode, int kind);
  // The socket of one accepted connection.
  BaseSocket(const BaseSocket& listening, int accepted_fd);
  ~BaseSocket() override = default;

  int Initialize() override { return ST_OK; }
  // Creates the socket when closed: 0 or 7.
  int Open() override;
  int Write(const char*) override { return ST_OK; }
  int Read(char*, int& length, int) override {
    length = 0;
    return ST_OK;
  }
  // 0 or 87.
  int Close() override;
  int GetFd() override { return fd_; }
  // 1 when readable at once, else 0.
  int Poll();
  // 0 or 33.
  int Bind();

  int GetPort() const { return port_; }
  // The port the socket is bound to, -1 when none.
  int BoundPort() const;
  // Another port than the configured one (tests use 0).
  void SetPort(int port);
  const sockaddr_in& SocketAddress() const { return sa_; }

  static int PortForKind(int kind);

 protected:
  virtual int SetupAddress() = 0;
  void SetAddressAny(int port);
  int SetAddressText(const char* dotted, int port);

  int family_ = AF_INET;
  int type_ = -1;
  int protocol_ = -1;
  int mode_;
  int fd_ = -1;
  int port_;
  sockaddr_in sa_{};
};

#endif
