// The device controller: the server application's one entry to the UPS. It
// owns the communication controller, builds the UPS model and the optional
// environment accessory once the UPS answers, checks the UPS's identity,
// routes reads, writes and registrations of the UPS item codes, and passes
// the UPS events on to the application.
#ifndef GK_UPS_DEVCTRL_H
#define GK_UPS_DEVCTRL_H

#include <functional>
#include <memory>
#include <string>

#include "common/controller.h"
#include "common/updateobj.h"
#include "ups/sensor.h"

class Ups;
class SondarUps;

// What the device controller needs of its communication controller.
class UpsLink {
 public:
  virtual ~UpsLink() = default;
  // The object read, written and observed by item code.
  virtual UpdateObj* Controller() = 0;
  // Its status after construction (non-zero: unusable).
  virtual int Status() = 0;
  virtual int Open() = 0;
  virtual void StartPolling() = 0;
  // The communication device is closed (the UPS does not answer).
  virtual bool IsClosed() = 0;
  // The link speaks simple signalling; by default as the configuration says.
  virtual bool SimpleSignalling();
};

// Builds the communication controller for an owner (the device controller).
using UpsLinkFactory = std::function<std::unique_ptr<UpsLink>(UpdateObj* owner)>;
// The real one (ups/upsdev.h): the UPS communication controller on the
// configured port.
std::unique_ptr<UpsLink> MakeDevComLink(UpdateObj* owner);

class DeviceController : public Controller {
 public:
  explicit DeviceController(UpdateObj* owner, UpsLinkFactory factory = MakeDevComLink);
  ~DeviceController() override;

  int Update(Event* event) override;
  int Register(int code, UpdateObj* observer) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int Open() override;
  // The UPS side has no password.
  const char* GetPasswordSalt() override { return nullptr; }
  // Builds the model on the first established communication; answers its
  // status (0, 11 the firmware revision unreadable, 14 smart mode refused,
  // 26 identity check failed). Without a model it is tried again every 5
  // seconds.
  int CreateDevice();
  // Sets 403, 404 or 407: into the turn-off command file, line or no line.
  int TurnOff(int code, const char* value);

  Ups* GetUps() const { return ups_.get(); }
  SondarUps* GetAccessory() const { return accessory_.get(); }
  UpsLink* GetLink() const { return comm_.get(); }
  bool AccessoryActive() const { return accessory_active_ != 0; }

  // What ends the daemon when the UPS fails the identity check; the default
  // shuts the application down (when the owner is one) and exits with status 1.
  void SetFatalHandler(std::function<void()> handler) { fatal_ = std::move(handler); }

 private:
  bool Closed() const;
  UpdateObj* CommObj() const;
  void Fatal();
  // What communication established does: the model (once), the accessory's
  // state. False when the daemon is to end.
  bool Established();
  // Logs (once in a row) why no model could be built, and tries again.
  void ModelNotBuilt(int status);

  int accessory_active_ = 0;
  bool accessory_announced_ = false;
  int model_failures_ = 0;
  int retry_timer_ = 0;
  std::unique_ptr<UpsLink> comm_;
  std::unique_ptr<Ups> ups_;
  std::unique_ptr<SondarUps> accessory_;
  UpdateObj* owner_;
  Registrations at_owner_{this};
  std::function<void()> fatal_;
};

#endif
