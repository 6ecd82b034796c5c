// The daemon's application object: builds the daemon's parts in a fixed
// order, runs the task loop, routes every read and write by item code to the
// part that owns it, passes the UPS events on to its own observers (the
// clients, the data logger) and to the dispatcher, and takes everything down.
#ifndef GK_SERVER_SAPP_H
#define GK_SERVER_SAPP_H

#include <functional>
#include <string>

#include "common/mainapp.h"
#include "server/flexmgr.h"

class Controller;
class DeviceController;
class Host;
class ProcessManager;
class ServerApplication;

// Item codes of the application.
constexpr int IC_RECONNECT_REQUEST = 2318;
constexpr int IC_LAN_MANAGER_LOGIN = 3301;
constexpr int COMM_RESET_AFTER_RECONNECT = 383;
// 7006: value 16 retries the client side; a "Yes" written to the device
// controller reopens the UPS link at once.
constexpr int IC_RETRY_CLIENTS = 7006;
constexpr int RETRY_CLIENTS_VALUE = 16;

// Seconds between attempts to start serving clients.
constexpr int kCommRetrySeconds = 3;

// How the application makes its parts; an empty maker (or one answering
// NULL) leaves the part out.
struct ServerParts {
  std::function<DeviceController*(ServerApplication*)> device_controller;
  std::function<Controller*(ServerApplication*)> comm_controller;
  std::function<UpdateObj*(ServerApplication*)> data_logger;
  FlexParts flex;
};

// The parts of the daemon.
ServerParts DaemonServerParts();

class ServerApplication : public MainApplication {
 public:
  // The UPS event codes the application takes from the device controller.
  static const int kDeviceCodes[21];

  ServerApplication();
  ~ServerApplication() override;

  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // Builds the parts, starts the device and runs the loop until it is
  // stopped; 0.
  int Start() override;
  // What Start does before the loop: builds the parts, starts the device and
  // drops the in-memory configuration; 0.
  int BuildParts();
  int Idle() override { return ST_OK; }
  // The stopped event, then the parts go; a second call does nothing.
  int Shutdown() override;
  int GetEventConfig(TransactionItem* item) override;
  int SetEventConfig(TransactionItem* item) override;
  virtual Host* GetHost() { return host_; }
  virtual int LanManagerLogin() { return ST_OK; }

  int CreateDeviceController();
  int CreateCommController();
  int StartDeviceController();

  // Replaces the makers of the parts (before Start).
  void SetParts(const ServerParts& parts) { parts_ = parts; }
  // Runs once everything is built and the device started, just before the
  // loop: the daemon reports its start from here.
  void SetReadyHook(std::function<void()> hook) { ready_hook_ = std::move(hook); }

  int GetDeviceState() const { return device_state_; }
  const char* GetServerName() const { return server_name_.Get(); }
  DeviceController* GetDeviceController() const { return device_controller_; }
  FlexManager* GetFlexManager() const { return flex_manager_; }
  Controller* GetCommController() const { return comm_controller_; }
  UpdateObj* GetDataLogger() const { return data_logger_; }
  int GetRetryTimer() const { return retry_timer_; }
  bool ReconnectRequested() const { return reconnect_requested_ != 0; }

 protected:
  // The host object; the application owns it.
  void SetHost(Host* host);
  // Deletes the parts that are still there, in the shutdown order.
  void DeleteParts();

 private:
  // The event (2101, value) through the application's own Update.
  void ServerEvent(int value);

  int device_state_ = 0;  // 0 never opened, 1 an open failed, 2 open
  Host* host_ = nullptr;
  NullableText server_name_;
  DeviceController* device_controller_ = nullptr;
  FlexManager* flex_manager_ = nullptr;
  Controller* comm_controller_ = nullptr;
  UpdateObj* data_logger_ = nullptr;
  int reconnect_requested_ = 0;
  int retry_timer_ = 0;

  ServerParts parts_;
  std::function<void()> ready_hook_;
  ProcessManager* own_process_manager_ = nullptr;
  bool shut_down_ = false;
};

#endif
