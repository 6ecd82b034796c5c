// A client of the link for tests and benchmarks, written apart from the
// daemon's connection code: blocking sockets with time-outs, its own framed
// reads. It shares only the text codec and the login texts.
#ifndef GK_TESTS_PEER_GCIPPEER_H
#define GK_TESTS_PEER_GCIPPEER_H

#include <string>
#include <vector>

namespace gkpeer {

// Reads one message whose first three characters give its length: 0, 12
// time-out, 62 closed, 11 a bad prefix or one longer than `capacity`.
int ReadFramed(int fd, std::string* message, size_t capacity, int timeout_ms);
// Reads one NUL-ended message from a pipe.
int ReadNul(int fd, std::string* message, int timeout_ms);
// Writes all bytes (no SIGPIPE): 0 or 10.
int WriteAll(int fd, const std::string& bytes);
// A TCP connection to `address`:`port` (from the local address `source`
// when one is given), -1 on failure.
int ConnectTcp(const std::string& address, int port, const std::string& source = "");
// A discovery request (id `id`, padded to a whole datagram) broadcast to
// 255.255.255.255:`port`, and the first reply: 0, 12 time-out, 10 when it
// could not be sent. Only for tests in a network namespace of their own.
int Discover(int port, int id, std::string* reply, int timeout_ms = 2000);

class Peer {
 public:
  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The data connection, then the alert connection, from `source` when one
  // is given.
  bool Connect(const std::string& address, int data_port, int alert_port, const std::string& source = "");
  // The four-step login; answers the client end's status.
  int Login(const std::string& password, const std::string& salt, const std::string& host = "peerhost");
  // The plain hello.
  int Hello(const std::string& host = "peerhost");
  // Sends a request text and reads its reply.
  int Exchange(const std::string& request, std::string* reply, int timeout_ms = 9000);
  // A Get (type 0) or Set (type 1) of `items` ("code" or "code=value").
  std::string MakeRequest(int type, int id, const std::vector<std::string>& items) const;
  int ReadAlert(std::string* alert, int timeout_ms);
  void Close();

  int DataFd() const { return data_; }
  int AlertFd() const { return alert_; }

 private:
  int data_ = -1;
  int alert_ = -1;
};

}  // namespace gkpeer


namespace gkpeer {

// A local client on the named pipes, as the graphical client attaches:
// its own two pipes named after `tag`, announced on the public pipes, the
// handshake on both pairs, then the plain hello.
class PipeClient {
 public:
  PipeClient(const std::string& dir, long tag);
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Creates and opens the client pipes and announces them.
  bool Announce();
  // The handshake; 0, 85 when the server did not verify in time.
  int Handshake(int timeout_ms = 8000);
  int Hello();
  int Exchange(const std::string& request, std::string* reply, int timeout_ms = 9000);
  int ReadAlert(std::string* alert, int timeout_ms);
  const std::string& DataPath() const { return data_path_; }
  const std::string& AlertPath() const { return alert_path_; }

 private:
  std::string dir_, data_path_, alert_path_;
  int data_in_ = -1, alert_in_ = -1;
};

}  // namespace gkpeer

#endif
