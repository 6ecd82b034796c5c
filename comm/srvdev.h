// The server's side of one client connection: the login or hello, then the
// client's requests, and the alerts pushed to it. Every step is driven by
// input becoming readable or by a deadline passing; nothing waits.
#ifndef GK_COMM_SRVDEV_H
#define GK_COMM_SRVDEV_H

#include <cstdint>
#include <memory>
#include <string>

#include "comm/gcip.h"
#include "comm/linkstream.h"
#include "comm/login.h"
#include "common/procmgr.h"
#include "common/updateobj.h"

class Event;
class Message;
class ServerCommController;
class TransactionGroup;
class Thread;

class ServerCommDevice : public UpdateObj {
 public:
  enum class State { kLoginHello, kLoginCredentials, kRefusing, kPlainHello, kServing, kDead };

  // Time allowed for each message of the set-up, and for the rest of a
  // request whose first bytes came.
  static constexpr int64_t kSetupTimeoutMs = 9000;
  static constexpr int64_t kRequestTimeoutMs = 500;
  // A refused login is answered after this pause.
  static constexpr int64_t kRefusalDelayMs = 1000;
  // Output waiting for a client that does not read, at most.
  static constexpr size_t kOutputLimit = 64 * 1024;
  // Input taken from a client per wake-up, at most: a client that floods
  // the link holds the loop no longer than that takes.
  static constexpr size_t kReadPerWake = 2048;
  // Codes the device hears from its controller.
  static const int kForwardedCodes[9];

  ServerCommDevice(ServerCommController* controller, std::unique_ptr<LinkStream> data,
                   std::unique_ptr<LinkStream> alert, const std::string& peer);
  ~ServerCommDevice() override;

  // Starts the set-up: the login when `with_login`, else the plain hello.
  int Open(bool with_login);
  // The data stream has input.
  void OnReadable();
  // Deadlines and pending output; `now_ms` on the monotonic clock.
  void Sweep(int64_t now_ms);
  // Events from the controller become alerts; 7041 stops the connection.
  int Update(Event* event) override;

  // Decodes a request, has the controller carry it out and makes the reply
  // text. 35 (and no reply) when the request cannot be decoded. A request
  // of a type not served, or one whose items do not read whole, is carried
  // out in nothing and answered with its error (101, 35) when its kind has a
  // place for a status; otherwise it is dropped.
  int ProcessRequest(const std::string& request, std::string* reply);
  // Whether requests of `type` are carried out: Get, Set and their record
  // forms. Any other type a reader takes is refused.
  static bool Served(int type);
  // The first failing item (counted from 1) gives the group its status and
  // error index.
  static void RecordFirstError(TransactionGroup* group);
  // The reply text, within what the framing carries: a reply that would be
  // too long goes out with status 121 and empty values (without items when
  // even that is too long); a community that leaves no room for the rest
  // comes back as "public".
  static std::string FittedReply(TransactionGroup* group);
  // An alert text within the framing: a value too long is shortened.
  static std::string FittedAlert(TransactionGroup* group);

  State GetState() const { return state_; }
  bool Dead() const { return state_ == State::kDead; }
  bool Serving() const { return state_ == State::kServing; }
  // Still logging in (or saying hello), or being refused.
  bool InSetUp() const { return !Dead() && !Serving(); }
  // When the set-up began (monotonic).
  int64_t OpenedMs() const { return opened_ms_; }
  const std::string& Peer() const { return peer_; }
  const ServerLogin& Login() const { return login_; }
  int DataFd() const { return data_ ? data_->GetFd() : -1; }
  // Whether the client is still there (the pipes tell only when asked).
  bool PeerPresent() { return data_ && data_->PeerPresent(); }
  // Ends the connection now; the controller deletes the device later.
  void Kill(const char* why);

 private:
  void HandleMessage(const std::string& message);
  void ProcessInput();
  void QueueData(const std::string& text);
  void FlushData();
  void SendAlert(const std::string& text);
  void Established();
  // A line about what the peer did, through the controller's limit.
  void Note(const char* kind, const std::string& line);

  ServerCommController* controller_;
  std::unique_ptr<LinkStream> data_;
  std::unique_ptr<LinkStream> alert_;
  std::unique_ptr<Thread> reader_;
  std::string peer_;
  State state_ = State::kDead;
  ServerLogin login_;
  GcipProtocol protocol_;
  int64_t deadline_ms_ = 0;
  int64_t opened_ms_ = 0;
  int64_t partial_since_ms_ = -1;
  std::string refusal_;
  bool alert_dead_ = false;
};

// The reader of one client: runs whenever the client's data descriptor is
// readable.
class ReadLoop : public Threadable {
 public:
  explicit ReadLoop(ServerCommDevice* device);
  int Run() override;

 private:
  ServerCommDevice* device_;
};

#endif
