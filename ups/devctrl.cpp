#include "ups/devctrl.h"

#include <cstdlib>

#include "common/errlog.h"
#include "common/event.h"
#include "common/mainapp.h"
#include "ups/device.h"
#include "ups/firmware.h"
#include "ups/sensorenv.h"
#include "ups/sensors.h"

namespace {
// Configuration items.
constexpr CfgCode kCfgSignallingType = Cfg(1);
constexpr CfgCode kCfgAccessory = Cfg(207);
// Item codes the controller also registers at its owner.
constexpr int kOwnerCode = 2102;
// The controller's own timer event: build the model again.
constexpr int kRetryModel = 7045;
constexpr int kRetryModelSeconds = 5;

bool Is(const char* text, int code) { return text && std::to_string(code) == text; }
}  // namespace

bool UpsLink::SimpleSignalling() {
  std::string signalling;
  upsenv::CfgGet(kCfgSignallingType, signalling);
  return upsenv::SameWord(signalling, "SIMPLE");
}

DeviceController::DeviceController(UpdateObj* owner, UpsLinkFactory factory) : owner_(owner) {
  if (factory) comm_ = factory(this);
  if (comm_) {
    UpdateObj* comm = comm_->Controller();
    comm->Register(uic::kCommState, this);
    comm->Register(uic::kShutdownSequence, this);
    comm->Register(uic::kTurnOffEvent, this);
    SetStatus(comm_->Status());
  }
  at_owner_.Add(owner_, IC_OWNER_GONE);
}

DeviceController::~DeviceController() {
  upsenv::KillTimer(retry_timer_);
  // The model and the accessory go first: they unregister from the
  // communication controller.
  ups_.reset();
  accessory_.reset();
  if (comm_) {
    UpdateObj* comm = comm_->Controller();
    comm->Unregister(uic::kCommState, this);
    comm->Unregister(uic::kShutdownSequence, this);
    comm->Unregister(uic::kTurnOffEvent, this);
  }
  comm_.reset();
}

UpdateObj* DeviceController::CommObj() const { return comm_ ? comm_->Controller() : nullptr; }

bool DeviceController::Closed() const { return !comm_ || comm_->IsClosed(); }

int DeviceController::Open() {
  if (comm_) comm_->Open();
  return ST_OK;
}

int DeviceController::Register(int code, UpdateObj* observer) {
  int st = UpdateObj::Register(code, observer);
  if (st != ST_OK) return st;
  if (code == kOwnerCode || code == uic::kAdminShutdown || code == uic::kAdminShutdownCancelled) {
    at_owner_.Add(owner_, code);
    return ST_OK;
  }
  // Events of the model reach the observer through this controller (which
  // also rewrites some); registering the observer at the model as well would
  // deliver them twice.
  UpdateObj* target = nullptr;
  if (code >= 0 && code < 1000) target = ups_.get();
  if (code >= 1000 && code < 2000) target = accessory_.get();
  if (!target) return ST_OK;
  st = target->Register(code, this);
  return st == ST_DUPLICATE ? ST_OK : st;
}

int DeviceController::Get(int code, std::string& value) {
  switch (code / 1000) {
    case 0:
      if (code == uic::kCommState) {
        if (comm_) return CommObj()->Get(code, value);
        value = "301";
        return ST_OK;
      }
      if (ups_ && (!Closed() || code == 145)) return ups_->Get(code, value);
      return ST_INVALID;
    case 1:
      if (code == uic::kAccessoryActive) {
        value = accessory_active_ ? "Yes" : "No";
        return ST_OK;
      }
      if (accessory_ && accessory_active_ && !Closed()) return accessory_->Get(code, value);
      return UPS_ACCESSORY_SILENT;
    case 7:
      if (code == uic::kReconnect && comm_) return CommObj()->Get(code, value);
      return ST_OK;
    case 10:
      if (owner_) owner_->Get(code, value);
      return ST_OK;
    default:
      return ST_OK;
  }
}

int DeviceController::Set(int code, const char* value) {
  switch (code / 1000) {
    case 0:
      if (IsTurnOffItem(code)) return TurnOff(code, value);
      // A request that cannot be carried out says so.
      if (!ups_) return ST_INVALID;
      if (Closed()) return ST_DEVICE_CLOSED;
      return ups_->Set(code, value);
    case 1:
      if (accessory_ && accessory_active_) return accessory_->Set(code, value);
      return UPS_ACCESSORY_SILENT;
    case 7:
      if (code == uic::kReconnect && comm_) return CommObj()->Set(code, value);
      return ST_OK;
    default:
      return ST_OK;
  }
}

int DeviceController::TurnOff(int code, const char* value) {
  // The turn-off is written into the turn-off command file whether or not
  // the UPS answers now: the line may have been lost during the outage, or
  // the UPS never answered since the start.
  if (ups_) return ups_->Set(code, value);
  if (!comm_) return ST_DEVICE_CLOSED;
  UpdateObj* comm = CommObj();
  switch (code) {
    case uic::kTurnOffOnBattery: return TurnOffUpsOnBatterySensor(this, comm).Set(code, value);
    case uic::kSleep: return PutUpsToSleepSensor(this, comm).Set(code, value);
    default: return comm->Set(code, value);
  }
}

int DeviceController::CreateDevice() {
  if (ups_ || !comm_) return ST_OK;
  UpdateObj* comm = CommObj();
  int status = ST_OK;
  if (!comm_->SimpleSignalling()) {
    bool tessel, readable;
    {
      FirmwareRevSensor probe(this, comm);
      readable = probe.Readable();
      tessel = probe.Text().IsTessel();
    }
    std::unique_ptr<Ups> model;
    if (!readable) {
      status = UPS_NO_REPLY;
    } else if (tessel) {
      model = std::make_unique<Tessel>(this, comm);
    } else {
      model = std::make_unique<CorvoUps>(this, comm);
    }
    if (model) status = model->GetStatus();
    if (model && status != UPS_NOT_SMART && status != UPS_IDENTITY_MISMATCH && status != UPS_NO_REPLY)
      ups_ = std::move(model);
  } else {
    ups_ = std::make_unique<HaldenUps>(this, comm);
  }
  std::string accessory;
  upsenv::CfgGet(kCfgAccessory, accessory);
  if (!accessory_ && upsenv::SameWord(accessory, "yes")) accessory_ = std::make_unique<SondarUps>(this, comm);
  bool new_accessory = accessory_ && !accessory_announced_;
  if (ups_) {
    ups_->RegisterWithSensors();
    if (Dispatcher* d = GetDispatcher()) d->RegisterAllWith(ups_.get(), this);
  }
  if (new_accessory) {
    if (accessory_->ReloadThresholds() != ST_OK) {
      accessory_.reset();
      new_accessory = false;
    } else if (Dispatcher* d = GetDispatcher()) {
      d->RegisterAllWith(accessory_.get(), this);
    }
  }
  // The sensors read the UPS when they were built, before anybody listened:
  // what was wrong already then is told now.
  if (ups_) ups_->AnnounceConditions();
  if (new_accessory) {
    accessory_->AnnounceConditions();
    accessory_announced_ = true;
  }
  if (!ups_ && status != UPS_IDENTITY_MISMATCH) {
    ModelNotBuilt(status);
  } else if (ups_ && model_failures_ > 0) {
    LogError(("The UPS model is built, " + std::to_string(model_failures_) + " attempts after the first").c_str(),
             "devctrl", __LINE__, false);
    model_failures_ = 0;
  }
  comm_->StartPolling();
  return status;
}

void DeviceController::ModelNotBuilt(int status) {
  // Without a model nothing protects the host: tried again until the UPS
  // lets it be built, with one line in the error log for the whole while.
  if (model_failures_++ == 0) {
    const char* why = status == UPS_NOT_SMART  ? "the UPS did not enter smart mode"
                      : status == UPS_NO_REPLY ? "the UPS did not tell its firmware revision"
                                               : "the UPS did not answer as a UPS does";
    std::string line = std::string("The UPS model cannot be built: ") + why + "; trying again every " +
                       std::to_string(kRetryModelSeconds) + " seconds";
    LogError(line.c_str(), "devctrl", __LINE__, false);
  }
  if (!retry_timer_) {
    Event retry(kRetryModel, kRetryModel);
    retry_timer_ = upsenv::ArmTimer(kRetryModelSeconds, &retry, this);
  }
}

void DeviceController::Fatal() {
  LogError("Failed to authenticate UPS.  Invalid Qsx UPS.", "devctrl", 377, false);
  // The handler may delete this controller: nothing of it is touched after.
  std::function<void()> handler = fatal_;
  if (handler) {
    handler();
    return;
  }
  // The application's shutdown deletes this controller.
  if (auto* app = dynamic_cast<MainApplication*>(owner_)) app->Shutdown();
  upsenv::ExitProcess(1);
}

bool DeviceController::Established() {
  if (CreateDevice() == UPS_IDENTITY_MISMATCH) {
    Fatal();
    return false;
  }
  if (accessory_ && comm_) {
    std::string firmware;
    if (accessory_->Get(uic::kAccessoryFirmware, firmware) != ST_OK) {
      accessory_active_ = 0;
    } else if (!Closed()) {
      accessory_active_ = 1;
    }
  }
  return true;
}

int DeviceController::Update(Event* event) {
  const int code = event->GetCode();
  if (code == kRetryModel) {
    retry_timer_ = 0;
    if (!ups_ && !Closed()) Established();
    return ST_OK;
  }
  if (code == uic::kCommState && Is(event->GetValue(), uvc::kCommEstablished)) {
    if (!Established()) return ST_OK;
    if (Closed()) return ST_OK;
  } else if (code == uic::kCommState && ups_) {
    std::string flags;
    if (ups_->Get(uic::kUpsState, flags) == ST_OK && (std::strtoul(flags.c_str(), nullptr, 10) & ufl::kOnBattery))
      event->SetValue(uvc::kCommLostOnBattery);
  }
  return UpdateObj::Update(event);
}
