// The client's connection to one server: the data stream that carries its
// requests and polls, and the alert stream on which the server pushes
// events. Over TCP the two connections and the password login; over named
// pipes the attach, the handshake and the plain hello. Everything the device
// receives becomes events for its observers (the controller); a failed
// exchange is told as 207 = 381.
#ifndef GK_CLIENT_CLIENDEV_H
#define GK_CLIENT_CLIENDEV_H

#include <memory>
#include <string>
#include <vector>

#include "comm/linkstream.h"
#include "comm/loglimit.h"
#include "common/cdevice.h"
#include "common/procmgr.h"

class ClientCommController;
class Fifo;
class FifoPair;
class Message;
class Stream;
class TransactionGroup;

class BaseClientCommDevice : public CommDevice {
 public:
  static constexpr int kReplyCapacity = 8192;
  static constexpr int kReplyTimeoutMs = 9000;
  // Client type 1 announces itself as "Lanman", any other as "GetSetAlert".
  static constexpr int kLanmanClient = 1;

  // `controller` is the owner (not owned); `host` the server's host name.
  BaseClientCommDevice(ClientCommController* controller, const char* host, int client_type);
  // Closes and deletes the data stream.
  ~BaseClientCommDevice() override;

  // 207 keeps the state word in step with the server's: 301, 337 and 383
  // suspend polling, 302 resumes it, 381 closes the device. Then 7041.
  int Update(Event* event) override;
  // The observer; a code the link may poll joins the one poll group. 0.
  int Register(int code, UpdateObj* observer) override;
  // Once nobody observes a code it leaves the poll group. 0.
  int Unregister(int code, UpdateObj* observer) override;
  // The link's protocol.
  int CreateProtocol() override;
  // One request on the data stream and its reply (8192 characters, 9000 ms).
  // 0; 10 without data stream; the write's status; 11 no reply. The
  // message's status is 34 on any failure, and then, unless the stream is
  // closed, 207 = 381 goes to the observers.
  int SendMessage(Message* message) override;

  virtual const char* GetHostName() const { return host_.c_str(); }
  virtual Stream* GetAlertStream() { return nullptr; }
  // The four-step login on the data stream with the controller's password
  // and salt; 0, 115 refused or a wrong password, 116 no usable salt, or
  // the transport's status.
  virtual int Login();
  // The plain hello on the data stream: 0, 118 without stream, 120 nothing
  // built, or the status of reading the reply.
  virtual int RegisterClient();
  // An alert text: each item of the group becomes an event for the
  // observers, in order; a value holding '~' or TAB is handed on with
  // blanks for them (and logged). 0, 35 when the text is no group.
  virtual int ParseIncoming(const char* text);
  // Tells the observers that the server is gone: 207 = 381.
  void ServerLost();

  const char* GetChallenge() const { return challenge_.empty() ? nullptr : challenge_.c_str(); }
  // NULL keeps the old one.
  void SetChallenge(const char* challenge) {
    if (challenge) challenge_ = challenge;
  }
  int GetClientType() const { return client_type_; }
  // The one group that polls every pollable code observed; NULL when none.
  TransactionGroup* GetPollGroup() const { return poll_group_; }
  ClientCommController* GetController() const { return controller_; }

 protected:
  Stream* DataStream() const { return GetPort(); }
  // The device owns the stream (the one before is closed and deleted).
  void SetDataStream(Stream* stream);
  // Reads one message from the data stream into `text`.
  int ReadData(std::string* text, int capacity, int timeout_ms);
  int WriteData(const std::string& text);

 private:
  ClientCommController* controller_;
  std::string host_;
  int client_type_;
  std::string challenge_;
  TransactionGroup* poll_group_ = nullptr;  // owned by the poll list once added
  LogLimiter lines_{"cliendev"};  // lines what the server sends causes
};

class ClientCommDevice : public BaseClientCommDevice {
 public:
  // Waits for a lock another program holds on a pipe handshake file: at
  // most this many pauses of a second.
  static constexpr int kLockWaits = 5;
  static constexpr int kDataConnectMs = 10000;
  static constexpr int kAlertConnectMs = 1000;
  static constexpr int kHandshakeReadMs = 5000;
  static constexpr int kHandshakeCapacity = 80;

  // The base part, the protocol, and the device following the server's
  // communication state (207).
  ClientCommDevice(ClientCommController* controller, const char* host, int client_type);
  // Stops the alert task (which closes the alert stream), removes client
  // pipes the server left, then the base part.
  ~ClientCommDevice() override;

  int CreatePort() override { return ST_OK; }
  // TCP with the login, or (UseTCP = NO) the pipes with the hello; then the
  // server's communication state and the poll task. 0, or the first failure.
  int Open() override;
  // The alert stream while the alert task has not taken it, else the task's.
  Stream* GetAlertStream() override;
  virtual int ConnectTcp();
  virtual int ConnectFifo();

  // Whether the transport is the named pipes ([Network] UseTCP = NO).
  static bool UsePipes();

 private:
  int AttachFifo();
  int StartAlertTask();
  void StopAlertTask();
  int HandshakeStep(FifoPair* pair, const char* failure);
  void RemoveClientPipes();

  std::unique_ptr<LinkStream> alert_stream_;
  std::unique_ptr<Fifo> pub_data_, pub_alert_;
  std::unique_ptr<Thread> alert_thread_;
  std::string data_path_, alert_path_;
  bool pipes_ = false;
};

// The task that reads the alert stream whenever it is readable.
class AlertLoop : public Threadable {
 public:
  // Taken from the stream in one run at most, so that a chatty server
  // cannot hold the client.
  static constexpr size_t kGatherLimit = 16 * 1024;

  // Takes the stream (owned: closed and deleted with the task) and opens it
  // when it is closed.
  AlertLoop(BaseClientCommDevice* device, LinkStream* stream);
  ~AlertLoop() override;

  // Takes what has come, without waiting, and hands each whole message to
  // the device; the server closing its end tells of a lost server (once).
  int Run() override;
  // Hands one message to the device.
  int Dispatch(const char* text, int size);
  LinkStream* GetStream() const { return stream_.get(); }

 private:
  BaseClientCommDevice* device_;
  std::unique_ptr<LinkStream> stream_;
  bool lost_ = false;
};

#endif
