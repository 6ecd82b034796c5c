// The directory of servers and the daemon's discovery responder: every
// discovery request that reaches the discovery port is answered with the
// host's name, UPS model, UPS state, communication state and login salt.
#ifndef GK_COMM_UNIXSRVBINDERY_H
#define GK_COMM_UNIXSRVBINDERY_H

#include <cstdint>
#include <memory>
#include <string>

#include "comm/gcip.h"
#include "comm/listener.h"
#include "comm/loglimit.h"
#include "comm/udpsocket.h"
#include "common/procmgr.h"
#include "common/netaddr.h"
#include "common/qlist.h"
#include "common/updateobj.h"

// One known server.
class BinderyEntry : public Obj {
 public:
  BinderyEntry(const char* name, const char* address);
  // The same without asking the resolver (the network address stays
  // empty): for entries made from what an unauthenticated peer said.
  struct Unresolved {};
  BinderyEntry(Unresolved, const char* name, const char* address);
  virtual void Touch();
  virtual time_t GetTime() const { return last_seen_; }
  virtual void SetName(const char* name) { name_.Assign(name); }
  // The text only; the network address stays as it was made.
  virtual void SetAddress(const char* address) { address_.Assign(address); }
  virtual const char* GetName() const { return name_.Get(); }
  virtual const char* GetAddress() const { return address_.Get(); }
  // The resolved dotted address of the server's host name.
  const char* GetNetAddrText() const { return net_address_.GetDotted(); }

 private:
  NullableText name_;
  NullableText address_;
  NetAddr net_address_;
  time_t last_seen_;
};

class Bindery : public UpdateObj {
 public:
  Bindery() = default;
  ~Bindery() override;
  virtual int GetLocalHostName(std::string* name) = 0;
  virtual int NetworkAvailable() = 0;
  List* GetEntryList() { return &entries_; }
  GcipProtocol* GetProtocol() { return &protocol_; }

 private:
  List entries_;  // BinderyEntry*, owned
  GcipProtocol protocol_;
};

class ClientBindery : public Bindery {
 public:
  int ClassId() const override { return 164; }
  virtual List* GetEntries() = 0;
  virtual int Init() = 0;
  virtual const char* FindExtra(const char* host) = 0;
};

// Reads the application's items through its owner listener.
class ServerBindery : public Bindery {
 public:
  explicit ServerBindery(Listener* owner) : owner_(owner) {}
  int Get(int code, std::string& value) override { return owner_ ? owner_->Get(code, value) : ST_OK; }
  int Set(int code, const char* value) override { return owner_ ? owner_->Set(code, value) : ST_OK; }
  Listener* OwnerListener() const { return owner_; }

 private:
  Listener* owner_;
};

class UnixServerBindery : public ServerBindery {
 public:
  // Requests answered per wake-up at most, so that a flood cannot hold the
  // loop; the rest wait for the next wake-up.
  static constexpr int kMaxPerRun = 16;

  // Binds the discovery socket to `address` ("" any local address) and
  // `port` (0: the system chooses, for tests).
  UnixServerBindery(Listener* owner, const std::string& address, int port);
  ~UnixServerBindery() override;

  // 0, or the status of what failed (logged).
  int Init();
  int GetLocalHostName(std::string* name) override;
  int NetworkAvailable() override { return 0; }
  UdpSocket* GetSocket() { return &socket_; }
  int GetFd() { return socket_.GetFd(); }
  int Port() const { return socket_.BoundPort(); }
  // Answers what is waiting, at most kMaxPerRun datagrams; the number answered.
  int Run();
  // The reply text for a request, "" when the request gets none.
  std::string BuildReply(const std::string& request);
  // Whether a datagram is waiting.
  bool DatagramWaiting() { return socket_.Poll() == 1; }

 private:
  std::string address_;
  int port_;
  UdpSocket socket_;
  bool ready_ = false;
  std::unique_ptr<Thread> task_;
  LogLimiter log_;
};

// Answers the discovery socket whenever it is readable.
class UnixServerBinderyLoop : public Threadable {
 public:
  explicit UnixServerBinderyLoop(UnixServerBindery* responder) : responder_(responder) { SetName("Server Bindery"); }
  int Run() override {
    responder_->Run();
    return Signal();
  }

 private:
  UnixServerBindery* responder_;
};

// Owns the discovery responder; accepts no clients.
class UdpListener : public Listener {
 public:
  UdpListener(UpdateObj* owner, const std::string& address, int port);
  // Any local address, the configured discovery port (item 179).
  explicit UdpListener(UpdateObj* owner);
  int Init() override;
  std::unique_ptr<AcceptedClient> Accept() override { return nullptr; }
  int Pending() override { return responder_ && responder_->DatagramWaiting() ? 0 : 4; }
  std::vector<int> Fds() const override { return {responder_ ? responder_->GetFd() : -1}; }
  UnixServerBindery* Responder() const { return responder_.get(); }

 private:
  std::unique_ptr<UnixServerBindery> responder_;
};

#endif
