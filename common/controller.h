// The fronts of devices towards the application: Controller, the abstract
// base, and CommController, which owns one communication device and forwards
// to it.
#ifndef GK_COMMON_CONTROLLER_H
#define GK_COMMON_CONTROLLER_H

#include <string>

#include "common/updateobj.h"

class CommDevice;

class Controller : public UpdateObj {
 public:
  int Set(int code, const char* value) override = 0;
  int Get(int code, std::string& value) override = 0;
  virtual int Open() = 0;
  // The salt of the password login, NULL when there is none.
  virtual const char* GetPasswordSalt() = 0;
};

class CommController : public Controller {
 public:
  CommController() = default;
  ~CommController() override;

  // Registers the observer with the controller, and the controller with the
  // device for the code, so that the device's events reach the observer
  // through the controller. 0.
  int Register(int code, UpdateObj* observer) override;
  // Unregisters the observer; once the controller has no observer of the
  // code left, it leaves the device's observers of it. 0.
  int Unregister(int code, UpdateObj* observer) override;
  // The device's Set and Get; 34 without a device.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // Opens the device and keeps the result as the controller's status; 34
  // without a device.
  int Open() override;

  CommDevice* GetDevice() const { return device_; }

 protected:
  // The controller owns the device it is given and deletes the one before.
  void SetDevice(CommDevice* device);

 private:
  CommDevice* device_ = nullptr;
};

#endif
