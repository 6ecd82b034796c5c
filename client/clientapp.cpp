/*
 * Joins a front end to the communication controller and owns the objects both depend on. Starting
 * makes the process manager, the timer manager and the controller, in that order, and then the
 * front end's loop runs. Requests from the front end pass through to the controller, except that
 * setting the host name switches servers. The outcome of a switch is told to the observers as a
 * connected or a lost event.
 */
#include "client/clientapp.h"

#include "client/clicodes.h"
#include "client/clictrl.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/timer.h"

namespace {
// The connected event carries at most this much of the model identifier.
constexpr size_t kModelIdMax = 31;
}  // namespace

BaseClientApplication::BaseClientApplication(FrontEndFactory make_front_end)
    : make_front_end_(std::move(make_front_end)) {}

BaseClientApplication::~BaseClientApplication() {
  ClientFrontEnd* front_end = front_end_;
  // The member is cleared before the delete, so code run by the front end's destructor finds no
  // half-destroyed front end here. The controller goes next, then the timers, and the process
  // manager last, because the device's alert task uses it.
  front_end_ = nullptr;
  delete front_end;
  Shutdown();
  delete own_process_manager_;
}

void BaseClientApplication::MakeProcessManager() {
  // An existing process manager is used but not owned; the destructor deletes one made here.
  if (!gProcessManager) own_process_manager_ = new ProcessManager(ProcessManager::kOnePass);
}

int BaseClientApplication::Register(int code, UpdateObj* observer) {
  if (!controller_) return ST_OK;
  // Observers are kept in both places, because the connected and lost events of Connect are raised
  // by this object and the rest by the controller. Without a controller nothing is recorded,
  // though the result is still 0.
  UpdateObj::Register(code, observer);
  controller_->Register(code, observer);
  return ST_OK;
}

int BaseClientApplication::Unregister(int code, UpdateObj* observer) {
  int result = UpdateObj::Unregister(code, observer);
  if (controller_) result = controller_->Unregister(code, observer);
  return result;
}

int BaseClientApplication::Connect(const char* host) {
  // A controller must be in place; Set checks this before it comes here. The old server is dropped
  // first, so a failed switch leaves no connection.
  controller_->Disconnect();
  int status = controller_->Connect(host, 0);
  if (status != ST_OK) {
    Event lost(IC_COMM_STATE, COMM_STATE_SERVER_LOST);
    UpdateObj::Update(&lost);
    return status;
  }
  Event connected(IC_CONNECTED, host ? host : "");
  std::string model;
  // The status is not looked at: if the model cannot be read, the attribute is sent empty. A name
  // of 40 characters is cut to 31.
  Get(IC_MODEL_ID, model);
  if (model.size() > kModelIdMax) model.resize(kModelIdMax);
  connected.AddAttribute(IC_MODEL_ID, model.c_str());
  UpdateObj::Update(&connected);
  // An observer may have asked for another server meanwhile.
  if (controller_) controller_->StartPolling();
  return ST_OK;
}

int BaseClientApplication::Set(int code, const char* value) {
  if (!controller_) return ST_NO_CONNECTION;
  if (code == IC_HOST_NAME) return Connect(value);
  return controller_->Set(code, value);
}

int BaseClientApplication::Get(int code, std::string& value) {
  return controller_ ? controller_->Get(code, value) : ST_NO_CONNECTION;
}

int BaseClientApplication::SetGroup(TransactionGroup* group) {
  return controller_ ? controller_->SetGroup(group) : ST_NO_CONNECTION;
}

int BaseClientApplication::GetGroup(TransactionGroup* group) {
  return controller_ ? controller_->GetGroup(group) : ST_NO_CONNECTION;
}

List* BaseClientApplication::GetServerList() { return controller_ ? controller_->GetServerList() : nullptr; }

int BaseClientApplication::Idle() { return gTimerManager ? gTimerManager->Wait(1000) : ST_OK; }

void BaseClientApplication::SetController(ClientCommController* controller) { controller_.reset(controller); }

int BaseClientApplication::Shutdown() {
  // The controller must go before the timers, since its destructor cancels a pending teardown. A
  // second call finds nothing left and does no harm.
  SetController(nullptr);
  if (timers_) {
    UnixTimerManager* timers = timers_;
    timers_ = nullptr;
    delete timers;
  }
  return ST_OK;
}

int BaseClientApplication::Run(int argc, char** argv) {
  MakeProcessManager();
  if (make_front_end_) front_end_ = make_front_end_(this, argc, argv);
  if (!front_end_) return ST_OK;
  // The front end may delete this application before its loop returns.
  ClientFrontEnd* front_end = front_end_;
  front_end->Run();
  return ST_OK;
}

int ClientApplication::Start() {
  // A second call changes nothing while a controller exists. The timers come before the
  // controller, whose teardown after a lost server runs on them.
  if (GetController()) return ST_OK;
  MakeProcessManager();
  if (!timers_) timers_ = new UnixTimerManager(this);
  auto* controller = new UnixClientCommController(this);
  SetController(controller);
  controller->Open();
  return ST_OK;
}

int ClientApplication::Run(int argc, char** argv) {
  // Start comes first because the front end may register observers or set a host as soon as it is
  // made, and both need the controller.
  Start();
  return BaseClientApplication::Run(argc, argv);
}

int RunClient(int argc, char** argv, FrontEndFactory make_front_end) {
  auto* app = new ClientApplication(std::move(make_front_end));
  // The front end may have deleted the application by the time Run returns, so `app` must not be
  // used afterwards.
  app->Run(argc, argv);
  return 0;
}
