// The client program's application: its process-wide services (the task
// runtime in its one-pass mode, the timer service), the communication
// controller with the server directory, and the front end that owns the
// windows. Afterwards it is the front end's gateway to the server: item
// reads and writes, whole groups, registrations for events, connecting to a
// server by name and the list of discovered servers all pass through it.
#ifndef GK_CLIENT_CLIENTAPP_H
#define GK_CLIENT_CLIENTAPP_H

#include <functional>
#include <memory>
#include <string>

#include "common/mainapp.h"

class BaseClientApplication;
class ClientCommController;
class List;
class ProcessManager;
class TransactionGroup;
class UnixTimerManager;

// The front end as the application sees it: the object that runs the
// toolkit's loop. The toolkit layer supplies the real one.
class ClientFrontEnd : public UpdateObj {
 public:
  // Returns once the toolkit loop has ended.
  virtual int Run() = 0;
};

// Makes the front end for an application and the program's arguments.
using FrontEndFactory = std::function<ClientFrontEnd*(BaseClientApplication* app, int argc, char** argv)>;

class BaseClientApplication : public MainApplication {
 public:
  // The configuration and the error logger of the client's host; no
  // controller and no front end yet.
  explicit BaseClientApplication(FrontEndFactory make_front_end = nullptr);
  // Deletes the front end, shuts down what is left, and deletes the process
  // manager when it made it.
  ~BaseClientApplication() override;

  // Without controller nothing happens. Otherwise the observer is
  // registered with the application (for 7008 and a failed connect) and
  // with the controller (everything the server and the directory tell). 0.
  int Register(int code, UpdateObj* observer) override;
  int Unregister(int code, UpdateObj* observer) override;
  // 46 without controller. 2001 connects to the host named by the value:
  // the old connection goes first; a failure is told as 207 = 381, a
  // success as 7008 (attribute 4: the server's model identifier) and then
  // polling starts. The connect's status is answered (115 a wrong password,
  // 116 no usable salt, 33 refused, 52 or 85 the pipes). Any other code is
  // the controller's.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int Start() override { return ST_OK; }
  // The timer service's wait.
  int Idle() override;
  // Deletes the controller (with its device and directory) and the timer
  // service. Safe to call more than once.
  int Shutdown() override;
  // The client sends event configuration as item groups.
  int GetEventConfig(TransactionItem*) override { return ST_OK; }
  int SetEventConfig(TransactionItem*) override { return ST_OK; }
  // A process manager in one-pass mode when there is none yet; the front
  // end; its loop. Touches nothing of this object once the loop has ended:
  // the front end may have deleted the application by then.
  virtual int Run(int argc, char** argv);
  // The controller's; 46 without controller.
  virtual int SetGroup(TransactionGroup* group);
  virtual int GetGroup(TransactionGroup* group);
  // The discovered servers (UnixBinderyEntry), NULL when there are none.
  virtual List* GetServerList();

  ClientCommController* GetController() const { return controller_.get(); }
  ClientFrontEnd* GetFrontEnd() const { return front_end_; }

 protected:
  // The application owns the controller it is given (the one before goes).
  void SetController(ClientCommController* controller);
  // A process manager in one-pass mode, unless one exists.
  void MakeProcessManager();

  UnixTimerManager* timers_ = nullptr;

 private:
  int Connect(const char* host);

  FrontEndFactory make_front_end_;
  std::unique_ptr<ClientCommController> controller_;
  ClientFrontEnd* front_end_ = nullptr;
  ProcessManager* own_process_manager_ = nullptr;
};

class ClientApplication : public BaseClientApplication {
 public:
  explicit ClientApplication(FrontEndFactory make_front_end = nullptr)
      : BaseClientApplication(std::move(make_front_end)) {}

  // The services and the controller (whose directory runs its first
  // discovery at once), then the front end and its loop. 0.
  int Run(int argc, char** argv) override;
  // The services and the controller alone: what Run does before the front
  // end. 0.
  int Start() override;
};

// What the program's main does: one application, run; it has been shut
// down and deleted by the front end when this returns. 0.
int RunClient(int argc, char** argv, FrontEndFactory make_front_end);

#endif
