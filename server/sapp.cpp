/*
 * Builds and owns the parts of the daemon and is the junction for their events and item codes.
 * Device, dispatcher and timer events enter through Update, as do the application's own state
 * events; it adds the server name, tells the observers and then, for most codes, the dispatcher.
 * Set and Get choose the part from the thousands of the item code. The order of building and
 * deleting matters, because the dispatcher has to exist before the started event and until after
 * the stopped one.
 */
#include "server/sapp.h"

#include <cstdlib>

#include "common/config.h"
#include "common/controller.h"
#include "common/transact.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/timer.h"
#include "ups/devctrl.h"
#include "ups/host.h"

const int ServerApplication::kDeviceCodes[21] = {202, 201, 212, 9,   328, 8401, 203,  18,   207,  41,  209,
                                                 16,  15,  220, 214, 217, 221,  206, 1001, 1002, 1102};

namespace {
// Update has to stop these four codes short of the dispatcher, since that is where they come from;
// a code added here needs the same exit there.
constexpr int kDispatcherCodes[] = {IC_LAST_EVENT_LINES, IC_FINAL_SHUTDOWN, IC_ADMIN_SHUTDOWN, IC_CANCEL_SHUTDOWN};
}  // namespace

ServerApplication::ServerApplication() : parts_(DaemonServerParts()) {}

ServerApplication::~ServerApplication() {
  // The timer delivers to this object, so it must not outlive it. Once it has fired, Update has
  // already set the identifier to 0.
  if (retry_timer_ && gTimerManager) gTimerManager->KillTimer(retry_timer_);
  retry_timer_ = 0;
  // Whatever Shutdown did not take down goes quietly.
  DeleteParts();
  server_name_.Clear();
  delete host_;
  host_ = nullptr;
  delete own_process_manager_;
  own_process_manager_ = nullptr;
}

void ServerApplication::SetHost(Host* host) {
  delete host_;
  host_ = host;
}

// Going through Update rather than straight to the dispatcher gives the event the server name,
// when one is known, and lets the observers see it too.
void ServerApplication::ServerEvent(int value) {
  Event e(IC_SERVER_STATE, value);
  Update(&e);
}

// Start ------------------------------------------------------------------------

int ServerApplication::Start() {
  BuildParts();
  if (ready_hook_) ready_hook_();
  if (gProcessManager) gProcessManager->Run();
  return ST_OK;
}

int ServerApplication::BuildParts() {
  if (!gProcessManager) own_process_manager_ = new ProcessManager(ProcessManager::kLoop);
  flex_manager_ = new FlexManager(this);
  flex_manager_->Init(parts_.flex);
  // Only the dispatcher is there to take this event; the logger, the device and the client side
  // are built after it.
  ServerEvent(SERVER_STARTED);
  if (parts_.data_logger) data_logger_ = parts_.data_logger(this);
  CreateDeviceController();
  // The result is ignored on purpose of the start: without clients the daemon still runs, and the
  // retry timer tries again later.
  CreateCommController();
  // The host's name is the fallback when the client side did not start or gave an empty name. It
  // is settled before the device opens, so that the device's events can carry it.
  if (host_ && !server_name_.Get()) {
    std::string name;
    host_->Get(IC_SERVER_NAME, name);
    server_name_.Assign(name.c_str());
  }
  StartDeviceController();
  if (ConfigManager* config = GkConfig()) config->ReleaseComponents();
  return ST_OK;
}

int ServerApplication::CreateDeviceController() {
  // A repeated call replaces the controller, and the registrations below are then made on the new
  // object.
  if (device_controller_) {
    delete device_controller_;
    device_controller_ = nullptr;
  }
  if (parts_.device_controller) device_controller_ = parts_.device_controller(this);
  if (device_controller_) {
    for (int code : kDeviceCodes) device_controller_->Register(code, this);
  }
  if (flex_manager_) {
    for (int code : kDispatcherCodes) flex_manager_->Register(code, this);
  }
  return ST_OK;
}

int ServerApplication::CreateCommController() {
  if (!parts_.comm_controller) return ST_OK;
  comm_controller_ = parts_.comm_controller(this);
  if (!comm_controller_) return ST_OK;
  int result = comm_controller_->GetStatus();
  // Open is tried only when the object reports a good status. After either failure the object is
  // deleted and a timer sends 7006 with value 16 to Update three seconds later, which calls this
  // method again, and so on until it opens.
  if (result == ST_OK) result = comm_controller_->Open();
  if (result != ST_OK) {
    delete comm_controller_;
    comm_controller_ = nullptr;
    if (gTimerManager) {
      Event retry(IC_RETRY_CLIENTS, RETRY_CLIENTS_VALUE);
      retry_timer_ = gTimerManager->SetEventTimer(kCommRetrySeconds, &retry, this);
    }
    return result;
  }
  std::string name;
  comm_controller_->Get(2001, name);
  if (!name.empty()) server_name_.Assign(name.c_str());
  return ST_OK;
}

int ServerApplication::StartDeviceController() {
  if (!device_controller_) return ST_DEVICE_CLOSED;
  if (device_controller_->GetStatus() != ST_OK) return device_controller_->GetStatus();
  // Set before Open, so that a 207 event with value 302 arriving during the call does not open a
  // second time. After a failed Open the state stays 1; a controller turned away by its status
  // above leaves it at 0, and the next such event tries again.
  device_state_ = 1;
  int r = device_controller_->Open();
  if (r == ST_OK) device_state_ = 2;
  return r;
}

// Events -------------------------------------------------------------------------

int ServerApplication::Update(Event* event) {
  if (!event) return ST_OK;
  int code = event->GetCode();
  if (code == IC_RETRY_CLIENTS && event->GetValue() && std::atoi(event->GetValue()) == RETRY_CLIENTS_VALUE) {
    retry_timer_ = 0;
    CreateCommController();
  }
  // Comes after the retry above, which may just have learned the name from the client side.
  if (const char* name = server_name_.Get()) event->SetAttribute(IC_SERVER_NAME, name);
  bool passed = false;
  if (code == 207 && event->GetValue()) {
    int value = std::atoi(event->GetValue());
    if (value == 302) {
      if (device_state_ == 0) StartDeviceController();
      reconnect_requested_ = 0;
    } else if (value == COMM_RESET_AFTER_RECONNECT && reconnect_requested_) {
      // Second half of a reconnect: Set(2318) raised the flag and started a timer that sends 207
      // with value 383 after one second. The observers hear of it before the controller is told to
      // reopen, and `passed` keeps them from hearing it twice. The flag stays up until a 302
      // arrives.
      UpdateObj::Update(event);
      passed = true;
      if (device_controller_) device_controller_->Set(IC_RETRY_CLIENTS, "Yes");
    }
  }
  if (!passed) UpdateObj::Update(event);
  // The dispatcher hands these to the application itself: never back.
  if (code == IC_LAST_EVENT_LINES || code == IC_FINAL_SHUTDOWN || code == IC_ADMIN_SHUTDOWN ||
      code == IC_CANCEL_SHUTDOWN)
    return ST_OK;
  if (flex_manager_) flex_manager_->Update(event);
  return ST_OK;
}

// Items ------------------------------------------------------------------------------

int ServerApplication::Set(int code, const char* value) {
  // The negative test is needed because -5 / 1000 is 0 in C++ and would reach the device
  // controller. Of the valid codes, 2318 gives 2 and goes to the host, while 7006 gives 7 and is
  // ignored.
  if (code < 0 || code >= 11000) return ST_OK;
  switch (code / 1000) {
    case 0: case 1:
      return device_controller_ ? device_controller_->Set(code, value) : ST_DEVICE_CLOSED;
    case 2:
      if (!host_) return ST_OK;
      if (code == IC_RECONNECT_REQUEST) {
        reconnect_requested_ = 1;
        if (gTimerManager) {
          Event reset(207, COMM_RESET_AFTER_RECONNECT);
          gTimerManager->SetEventTimer(1, &reset, this);
        }
        return ST_OK;
      }
      return host_->Set(code, value);
    case 4:
      return data_logger_ ? data_logger_->Set(code, value) : ST_OK;
    case 3: case 5: case 6: case 8: case 9: case 10:
      if (code == IC_LAN_MANAGER_LOGIN) return LanManagerLogin();
      return flex_manager_ ? flex_manager_->Set(code, value) : ST_OK;
    default:
      return ST_OK;
  }
}

int ServerApplication::Get(int code, std::string& value) {
  if (code < 0 || code >= 11000) return ST_OK;
  switch (code / 1000) {
    case 0: case 1:
      // Cleared first, so that a missing controller does not leave the caller's old text standing.
      // Group 4 without a logger, and groups without a part, leave the value as it was.
      value.clear();
      return device_controller_ ? device_controller_->Get(code, value) : ST_DEVICE_CLOSED;
    case 2:
      value.clear();
      return host_ ? host_->Get(code, value) : ST_OK;
    case 4:
      return data_logger_ ? data_logger_->Get(code, value) : ST_OK;
    case 3: case 5: case 6: case 8: case 9: case 10:
      if (code == IC_LAN_MANAGER_LOGIN) return LanManagerLogin();
      // Without a dispatcher nothing answers: an empty text.
      if (!flex_manager_) {
        value.clear();
        return ST_OK;
      }
      return flex_manager_->Get(code, value);
    default:
      return ST_OK;
  }
}

int ServerApplication::GetEventConfig(TransactionItem* item) {
  if (!item || !flex_manager_) return ST_OK;
  int key = item->GetCode();
  // Keys 20000 to 29999 and the user and service records go to the dispatcher; any other key
  // leaves the item alone and still answers ST_OK.
  if (key / 10000 == 2 || key == IC_USER_RECORD || key == IC_SERVICE_RECORD) return flex_manager_->GetEventConfig(item);
  return ST_OK;
}

int ServerApplication::SetEventConfig(TransactionItem* item) {
  if (!item || !flex_manager_) return ST_OK;
  int key = item->GetCode();
  if (key / 10000 == 2 || key == IC_USER_RECORD || key == IC_SERVICE_RECORD) return flex_manager_->SetEventConfig(item);
  return ST_OK;
}

// Shutdown ----------------------------------------------------------------------------

int ServerApplication::Shutdown() {
  if (shut_down_) return ST_OK;
  // Set before the event goes out, so that a Shutdown called while it is handled returns at once.
  // The event needs the dispatcher and the name, so both are dropped only afterwards.
  shut_down_ = true;
  ServerEvent(SERVER_STOPPED);
  DeleteParts();
  server_name_.Clear();
  delete host_;
  host_ = nullptr;
  return ST_OK;
}

// The dispatcher goes last, so that Update can still hand it an event raised while another part is
// deleted. Clearing the pointers lets the destructor run this again after Shutdown.
void ServerApplication::DeleteParts() {
  delete data_logger_;
  data_logger_ = nullptr;
  delete device_controller_;
  device_controller_ = nullptr;
  delete comm_controller_;
  comm_controller_ = nullptr;
  delete flex_manager_;
  flex_manager_ = nullptr;
}
