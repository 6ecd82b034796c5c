// An IPv4 socket as a stream of the link: the base of the TCP and UDP
// sockets, and the one place where the link's sockets are set up (created,
// addressed, bound, made non-blocking).
#ifndef GK_COMM_BASESOCKET_H
#define GK_COMM_BASESOCKET_H

#include <netinet/in.h>

#include <string>

#include "comm/linkstream.h"

class BaseSocket : public LinkStream {
 public:
  // Port kinds and the configuration items that give their ports.
  enum PortKind { kDataPort = 0, kAlertPort = 1, kDiscoveryPort = 3 };
  // The source name of the sockets' lines in the error log.
  static constexpr const char* kSource = "qsxsocket";

  // `mode` 0: any local address; 1: the address itself (TCP) or any address
  // with a port the system chooses (UDP). The port comes from the
  // configuration by kind.
  BaseSocket(const NetAddr& address, int mode, int kind);
  // The socket of one accepted connection.
  BaseSocket(const BaseSocket& listening, int accepted_fd);
  // Leaves the descriptor open: its owner closes it first.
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
  // Binds to the socket address: 0 or 33. A stream socket may take a port
  // that a connection of an earlier run still holds; a datagram socket's
  // port is its own alone.
  int Bind();
  // Another local address ("" any) and port for Bind.
  int SetLocalAddress(const std::string& dotted, int port);
  // Every operation from now on returns at once (the daemon's sockets);
  // sockets accepted from a non-blocking socket are non-blocking too.
  int SetNonBlocking();
  bool NonBlocking() const { return non_blocking_; }

  long ReadSome(char* buffer, size_t length) override;
  long WriteSome(const char* data, size_t length) override;

  int GetPort() const { return port_; }
  // The port the socket is bound to, -1 when none.
  int BoundPort() const;
  // Another port than the configured one (tests use 0).
  void SetPort(int port);
  const sockaddr_in& SocketAddress() const { return sa_; }
  // The socket address as a dotted address: the peer's for an accepted
  // connection.
  std::string AddressText() const;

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
  bool non_blocking_ = false;
  sockaddr_in sa_{};
};

#endif
