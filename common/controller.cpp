/*
 * Forwards reads, writes and registrations to the one device it owns, registering itself there on
 * behalf of its own observers.
 */
#include "common/controller.h"

#include "common/cdevice.h"

CommController::~CommController() {
  // The device unregisters from us as it goes; by then it is no longer ours
  // to forward to.
  CommDevice* device = device_;
  device_ = nullptr;
  delete device;
}

void CommController::SetDevice(CommDevice* device) {
  // Setting the same device again would otherwise delete the object that stays in use.
  if (device == device_) return;
  CommDevice* old = device_;
  device_ = device;
  delete old;
}

int CommController::Register(int code, UpdateObj* observer) {
  UpdateObj::Register(code, observer);
  if (device_) device_->Register(code, this);
  return ST_OK;
}

int CommController::Unregister(int code, UpdateObj* observer) {
  UpdateObj::Unregister(code, observer);
  // Counted after the removal: with two observers of a code, the first to leave keeps the device
  // registration and the second ends it.
  bool still_observed = GetDispatcher() && GetDispatcher()->ObserverCount(code) > 0;
  if (device_ && !still_observed) device_->Unregister(code, this);
  return ST_OK;
}

int CommController::Set(int code, const char* value) {
  return device_ ? device_->Set(code, value) : ST_DEVICE_CLOSED;
}

int CommController::Get(int code, std::string& value) {
  return device_ ? device_->Get(code, value) : ST_DEVICE_CLOSED;
}

int CommController::Open() {
  int result = device_ ? device_->Open() : ST_DEVICE_CLOSED;
  SetStatus(result);
  return result;
}
