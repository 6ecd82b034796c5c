// The daemon's side of the client/server link as a whole: the listener, one
// device per client, the items of every request carried out against the
// application, and the application's events passed on to the clients.
#ifndef GK_COMM_SRVCTRL_H
#define GK_COMM_SRVCTRL_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/linkstream.h"
#include "comm/loglimit.h"
#include "common/controller.h"
#include "common/updateobj.h"

class Listener;
class Thread;
class ServerCommDevice;
class TransactionGroup;
class TransactionItem;

class ServerCommController : public Controller {
 public:
  static const int kCodes[9];
  // Logged-in clients served at once ([Network] MaxClients); connections
  // still in their set-up do not count.
  static constexpr int kDefaultClientLimit = 32;
  // Connections in their set-up (login or hello) at once, in all and from
  // one address. One past either cap takes the place of the oldest such
  // connection (of the busiest address) when that one has been in its
  // set-up for kSetupGraceMs at least; otherwise it is closed at once.
  static constexpr int kMaxSetUp = 16;
  static constexpr int kMaxSetUpPerAddress = 4;
  static constexpr int64_t kSetUpGraceMs = 1000;
  // Failed logins from one address within the window that block it.
  static constexpr int kFailuresBeforeBlock = 5;
  static constexpr int64_t kFailureWindowMs = 60000;
  static constexpr int64_t kBlockMs = 60000;
  static constexpr int kGetBuffer = 4096;

  explicit ServerCommController(UpdateObj* owner);
  ~ServerCommController() override;

  // Starts listening: named pipes in `pipe_dir` when UseTCP is "NO", else
  // TCP on `address` and the two ports. Runs the listener and a sweep of the
  // deadlines (once a second) on the task runtime. 0, or the status of
  // what failed (logged): the caller retries.
  int Open() override;
  int StartListening();
  // Where Open listens; the defaults are the configured ones.
  void SetTcpEndpoint(const std::string& address, int data_port, int alert_port) {
    address_ = address;
    data_port_ = data_port;
    alert_port_ = alert_port;
  }
  void SetPipeDirectory(const std::string& dir) { pipe_dir_ = dir; }
  Listener* GetListener() const { return listener_.get(); }
  // Takes every client the listener has ready.
  void AcceptClients();

  // Takes a client whose streams were just accepted. Refused at once (false,
  // streams closed) when no logged-in client can be added, for an address
  // that failed too many logins, or past the set-up caps.
  bool AddClient(std::unique_ptr<LinkStream> data, std::unique_ptr<LinkStream> alert, const std::string& peer);
  // Whether a client that has just logged in may be served: false (and the
  // device ended, logged) at the client limit.
  bool RoomToServe(ServerCommDevice* device);
  // Whether a pipe client is connected (served or saying hello) and still
  // there; the ones that have gone are ended here.
  bool PipeClientServed();
  // The rate limit of the lines that peers cause.
  LogLimiter* PeerLog() { return &peer_log_; }
  // The device goes; it is deleted by the next Reap.
  void RemoveClient(ServerCommDevice* device);
  // Deletes the devices that ended.
  void Reap();
  // Deadlines and output of every device, then Reap.
  void Sweep(int64_t now_ms);

  // Carries out the items of a request in order; always 0.
  int ProcessTransactionGroup(TransactionGroup* group);
  int Update(Event* event) override;
  int Get(int code, std::string& value) override;
  int Set(int code, const char* value) override;
  // Event-configuration records (types 8 and 9).
  int GetItem(TransactionItem* item);
  int SetItem(TransactionItem* item);
  // The server has no login salt of its own.
  const char* GetPasswordSalt() override { return nullptr; }

  // Login failures, per source address.
  void LoginFailed(const std::string& peer, int64_t now_ms);
  bool SourceBlocked(const std::string& peer, int64_t now_ms);

  // [Network] UseTCP as read at start: only "NO" turns TCP off; every
  // other value means TCP with the login.
  void SetUseTcp(const std::string& value) { use_tcp_ = value; }
  bool PipesOnly() const { return PipesOnly(use_tcp_); }
  // Whether a UseTCP value means local named-pipe clients only (and so no
  // discovery either): linkcfg::PipesOnly.
  static bool PipesOnly(const std::string& use_tcp);
  bool WithLogin() const { return !PipesOnly(); }

  void SetClientLimit(int limit) { client_limit_ = limit > 0 ? limit : kDefaultClientLimit; }
  int ClientLimit() const { return client_limit_; }
  int ClientCount() const;
  int ServingCount() const;
  // Connections in their set-up, in all or from `peer` alone.
  int SetUpCount() const;
  int SetUpCount(const std::string& peer) const;
  const std::vector<std::unique_ptr<ServerCommDevice>>& Clients() const { return clients_; }

  using RecordHandler = std::function<int(TransactionItem*)>;
  void SetRecordHandlers(RecordHandler get, RecordHandler set) {
    get_record_ = std::move(get);
    set_record_ = std::move(set);
  }
  // The short host name that answers 2001.
  void SetHostName(const std::string& name) { host_name_ = name; }
  UpdateObj* Owner() const { return owner_; }

  // Whether a Get of `code` reaches anything in the daemon.
  static bool Routed(int code);
  // Whether a value may be stored: none of '|', '~', TAB, CR, LF.
  static bool AcceptableValue(const char* value);

 private:
  void Refuse(const std::string& peer, const char* why);
  // Makes room for one more connection in set-up from `peer`: false when
  // there is none.
  bool SetUpRoomFor(const std::string& peer, int64_t now_ms);
  // Watches exactly the listener's descriptors of the moment.
  void WatchListener();

  struct Failures {
    int count = 0;
    int64_t first_ms = 0;
    int64_t blocked_until_ms = 0;
  };

  UpdateObj* owner_;
  std::vector<std::unique_ptr<ServerCommDevice>> clients_;
  std::map<std::string, Failures> failures_;
  std::string use_tcp_ = "Yes";
  std::string address_;
  int data_port_ = 5454, alert_port_ = 5455;
  std::string pipe_dir_;
  std::string host_name_;
  int client_limit_ = kDefaultClientLimit;
  RecordHandler get_record_, set_record_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Thread> listener_task_;
  std::vector<int> watched_;
  std::unique_ptr<Thread> sweep_task_;
  bool stopped_ = false;
  LogLimiter peer_log_;
};

#endif
