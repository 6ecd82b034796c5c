// The daemon's waiting points for new clients. Accepting never waits: the
// listening sockets are non-blocking, and a client's two connections are
// paired as they come.
#ifndef GK_COMM_LISTENER_H
#define GK_COMM_LISTENER_H

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "comm/linkstream.h"
#include "comm/loglimit.h"
#include "common/netaddr.h"

class TcpSocket;
class UpdateObj;

// A client accepted by a listener: its data and alert streams.
struct AcceptedClient {
  std::unique_ptr<LinkStream> data;
  std::unique_ptr<LinkStream> alert;
  std::string peer;  // the dotted address, or a name for local clients
};

class Listener {
 public:
  explicit Listener(UpdateObj* owner = nullptr) : owner_(owner) {}
  virtual ~Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The owner's items (the application's).
  virtual int Get(int code, std::string& value);
  virtual int Set(int code, const char* value);
  // 0 when the listener is ready to take clients; the status of what failed
  // otherwise (logged).
  virtual int Init() = 0;
  virtual int Start() { return 0; }
  // Takes what is waiting and answers the next whole client, if any.
  virtual std::unique_ptr<AcceptedClient> Accept() = 0;
  // 0 while something is waiting to be accepted, else 4.
  virtual int Pending() { return 4; }
  virtual int GetHostName(std::string* name);
  // The listener's own address: the short host name.
  virtual NetAddr GetLocalAddress();
  // The descriptors the task loop watches for this listener now; they may
  // change with every Accept and Sweep.
  virtual std::vector<int> Fds() const = 0;
  // Deadlines of half-made connections; `now_ms` monotonic.
  virtual void Sweep(int64_t) {}
  UpdateObj* Owner() const { return owner_; }

 private:
  UpdateObj* owner_;
};

// A client over TCP: a data connection, then within five seconds an alert
// connection from the same address, paired with the oldest data connection
// of that address that came within the grace time (else the oldest). An
// alert connection whose peer has already gone pairs with none.
class TcpListener : public Listener {
 public:
  static constexpr int64_t kAlertWaitMs = 5000;
  // Connections the system holds for the listener until it takes them. A
  // burst that overflows it makes the system drop connection attempts, and
  // an alert connection (on which the client sends nothing) may then be
  // completed only seconds later, past kAlertWaitMs: as many as the system
  // allows (it caps the figure itself).
  static constexpr int kBacklog = SOMAXCONN;
  // Half-made clients held at most, in all and from one address. A data
  // connection past either cap takes the place of the oldest one (of that
  // address, or of all) when that one has waited at least kGraceMs;
  // otherwise it is closed at once.
  static constexpr size_t kMaxPending = 64;
  static constexpr size_t kMaxPendingPerAddress = 4;
  static constexpr int64_t kGraceMs = 1000;

  // Listens on `address` (a dotted address; "" for any local address) and
  // the two ports (0 lets the system choose, for tests).
  TcpListener(UpdateObj* owner, const std::string& address, int data_port, int alert_port);
  ~TcpListener() override;

  int Init() override;
  std::unique_ptr<AcceptedClient> Accept() override;
  int Pending() override { return ready_.empty() ? 4 : 0; }
  std::vector<int> Fds() const override;
  void Sweep(int64_t now_ms) override;

  int DataPort() const;
  int AlertPort() const;
  size_t PendingData() const { return pending_.size(); }

 private:
  struct Half {
    std::unique_ptr<TcpSocket> socket;
    std::string peer;
    int64_t since_ms;
  };
  int OpenListening(int port, int kind, std::unique_ptr<TcpSocket>* out);
  void AcceptData();
  void AcceptAlerts();
  // Makes room for one more half-made client from `peer`: false when there
  // is none.
  bool RoomFor(const std::string& peer, int64_t now_ms);
  void DropHalf(std::deque<Half>::iterator it, const char* why);

  std::string address_;
  int data_port_, alert_port_;
  std::unique_ptr<TcpSocket> data_, alert_;
  std::deque<Half> pending_;
  std::deque<std::unique_ptr<AcceptedClient>> ready_;
  LogLimiter log_;
};

#endif
