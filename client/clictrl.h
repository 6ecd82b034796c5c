// The client's communication controller: one server at a time through the
// current device, the server directory, the host chosen last and the typed
// password. Everything the device and the directory report becomes events
// for the observers registered here; a lost server is told as 207 = 381 once
// the device has been torn down, on the timer task's next run.
#ifndef GK_CLIENT_CLICTRL_H
#define GK_CLIENT_CLICTRL_H

#include <string>

#include "common/accountdb.h"
#include "common/controller.h"

class BaseClientCommDevice;
class ClientBindery;
class List;
class TransactionGroup;

class ClientCommController : public CommController {
 public:
  // `owner` is the client application (not owned).
  explicit ClientCommController(UpdateObj* owner);
  // Cancels a pending teardown, deletes the device, wipes the password.
  ~ClientCommController() override;

  // 207 = 381 (the server lost) is held back: a timer of 0 seconds brings a
  // copy back, which tears the device down and then reaches the observers;
  // any other 381 meanwhile is dropped. Every other event goes to the
  // observers.
  int Update(Event* event) override;
  // The observer, then this controller with the directory (7025, 7026,
  // 7027) or with the device (every other code, when there is one). 0.
  int Register(int code, UpdateObj* observer) override;
  int Unregister(int code, UpdateObj* observer) override;
  // 2317 and 7037 keep the host name, 7028 the password; every other code
  // is the device's, 46 without device.
  int Set(int code, const char* value) override;
  // 7019 "YES" (0) or "NO" (84) as the directory says; 7028 the password;
  // 2001 the short local host name; every other code the device's, 46
  // without device.
  int Get(int code, std::string& value) override;
  int Open() override { return ST_OK; }
  // The salt the stored host announced in its discovery reply; NULL when
  // there is none.
  const char* GetPasswordSalt() override;
  // The directory's entries, NULL when there are none.
  virtual List* GetServerList();
  // Keeps the host, replaces the device by a new one opened on it, and
  // carries the registrations over. The status (also the controller's
  // status word): 0, or why the connection failed, in which case no device
  // remains.
  virtual int Connect(const char* host, int client_type);
  // Deletes the device and forgets the host. 0.
  virtual int Disconnect();
  // The device's; 46 without device.
  virtual int GetGroup(TransactionGroup* group);
  virtual int SetGroup(TransactionGroup* group);
  virtual UpdateObj* GetApplication() const { return owner_; }
  // The device's polling; 46 without device.
  int StartPolling();

  const char* GetHost() const { return host_.Get(); }
  // The typed password as kept (empty when none).
  const SecretText& Password() const { return password_; }
  ClientBindery* GetDirectory() const { return directory_; }
  BaseClientCommDevice* GetClientDevice() const;
  // Whether a teardown is waiting for the timer task.
  bool TeardownPending() const { return teardown_timer_ != 0; }

 protected:
  // The directory, owned by the platform part.
  void SetDirectory(ClientBindery* directory) { directory_ = directory; }
  // Makes the device for a connection (not yet opened).
  virtual BaseClientCommDevice* MakeDevice(const char* host, int client_type);

 private:
  void CancelTeardown();
  static bool IsDirectoryCode(int code);

  UpdateObj* owner_;
  NullableText host_;
  SecretText password_;
  ClientBindery* directory_ = nullptr;
  int teardown_timer_ = 0;
  int teardown_serial_ = 0;
  bool lost_told_ = false;
};

// The platform part: the directory is the client's discovery directory,
// started when the controller is made.
class UnixClientCommController : public ClientCommController {
 public:
  explicit UnixClientCommController(UpdateObj* owner);
  ~UnixClientCommController() override;
};

#endif
