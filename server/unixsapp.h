// The daemon program: its entry function (environment, configuration and
// root checks, options, signals, the fork into the background, the
// single-instance guard through the pid file, the exit handler) and the
// platform layer of the application, which creates the task runtime, the
// timer service, the host object and the discovery listener.
#ifndef GK_SERVER_UNIXSAPP_H
#define GK_SERVER_UNIXSAPP_H

#include "server/sapp.h"

class Listener;
class ProcessManager;
class Thread;
class TimerManager;

// The one application object of the daemon (it lives in the entry
// function's frame); NULL before and after.
extern ServerApplication* gServerApplication;

// The pid file and the marker a second instance leaves, in the working
// directory, and the script run whenever the daemon ends.
constexpr const char* kPidFile = "wardd.pid";
constexpr const char* kSecondInstanceMarker = "wardd.2";
constexpr const char* kExitScript = "./killhd.sh";

class UnixServerApplication : public ServerApplication {
 public:
  UnixServerApplication() = default;
  ~UnixServerApplication() override;

  // The process manager, the timer service, the host object and (with
  // [Network] UseTCP YES) the discovery listener, then the rest.
  int Start() override;
  // Sleeps one second.
  int Idle() override;
  // The application's parts, then the host, the discovery listener, the
  // timer service and the process manager.
  int Shutdown() override;

  bool Started() const { return started_; }

 private:
  // The host, the discovery listener, the timer service and the process
  // manager, in this order.
  void DeletePlatformParts();

  Listener* discovery_ = nullptr;
  TimerManager* timer_manager_ = nullptr;
  ProcessManager* process_manager_ = nullptr;
  Thread* signal_watch_ = nullptr;
  bool started_ = false;
};

// The entry function of _wardd.
int WarddMain(int argc, char** argv);

#endif
