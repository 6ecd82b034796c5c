// The shutdown responder: after an event type's shutdown delay it announces
// the preparation for shutdown, after a second delay the final shutdown; it
// then tells the UPS how to turn itself off, runs the installation's system
// shutdown script and ends the daemon. It owns the shutdown schedule (smart
// signalling only) and answers the shutdown items 8000 to 8999.
//
// Both delays run on the monotonic clock. The process ends through the
// terminator below, so that tests can watch the end without ending.
#ifndef GK_SERVER_SHUTDOWN_H
#define GK_SERVER_SHUTDOWN_H

#include <functional>
#include <map>
#include <string>

#include "server/responder.h"
#include "server/schedule.h"

// How the process ends after the shutdown script.
class Terminator {
 public:
  virtual ~Terminator() = default;
  // Ends the process with `status` (exit handlers run). Only a test's
  // terminator returns.
  virtual void Exit(int status) = 0;
};

class SystemTerminator : public Terminator {
 public:
  void Exit(int status) override;
};

// The terminator in use; the system's unless a test installed another.
Terminator& GkTerminator();
// Installs `terminator` (not owned); nullptr goes back to the system's.
void SetGkTerminator(Terminator* terminator);

// The system shutdown script, started from the working directory, and the
// marker left behind once it has run.
constexpr const char* kShutdownScript = "./gkshut.sh";
constexpr const char* kShutdownMarker = "./.wardd.nexit";

class BaseShutdowner : public Responder {
 public:
  // Asks the owner for the signalling type (2022); unless it is "Simple",
  // creates the schedule and watches it for 8402 and 8403.
  explicit BaseShutdowner(UpdateObj* owner);
  ~BaseShutdowner() override;

  // Arms the first delay of an event type with the action S.
  int Respond(FlexEvent* type, Event* event) override;
  // The steps of the sequence and the schedule's announcements.
  int Update(Event* event) override;
  // The shutdown items 8000 to 8999 it answers, and 10038; 5 for any other
  // code.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // 10017: the first delay of the event type named by `section`.
  int GetEventItem(const char* section, int code, std::string& value) override;
  int SetEventItem(const char* section, int code, const char* value) override;

  virtual void ShutdownSystem() = 0;
  // Tells the UPS how to turn itself off (through the owner, to the device).
  virtual void FinalShutdown(Event* event);
  // Runs once the final shutdown has been announced, before the UPS is told
  // and the script runs: the hook below delivers what must reach the users
  // first.
  virtual void BeforeFinalShutdown(Event* event);

  // Called with the final-shutdown event before the shutdown script runs,
  // so that the final notices are out while the host is still up.
  void SetFinalNoticeHook(std::function<void(Event*)> hook) { final_notice_hook_ = std::move(hook); }

  // Seconds until the next shutdown step (10038): the earliest of the UPS's
  // run time left, the waiting first delays and the running second delay.
  int GetSecondsToShutdown(std::string& value);
  // The second delay in seconds (8004); the status of the section lookup.
  int SecondDelay(long* seconds, std::string* text = nullptr);
  // The first delay of an event type, before what an earlier event already
  // armed is taken into account; the status of the section lookup.
  int FirstDelay(const char* type_name, long* seconds, std::string* text = nullptr);
  // Both delays of an event type's sequence: a low battery's end with half
  // of the UPS's low-battery warning time still left (logged, with `log`,
  // when configured delays are shortened for it). `latest`, when given: the
  // seconds from now by which the shutdown script must have started, -1
  // when the sequence has no such bound.
  int BatteryDelays(const char* type_name, long* first, long* second, std::string* text, bool log,
                    long* latest = nullptr);
  // Whether a client's cancel would remove the shutdown that waits.
  bool CanCancel();

  ShutdownManager* GetScheduler() const { return scheduler_; }
  // The timer of the running second delay; 0 before it.
  int GetFinalTimer() const { return final_timer_; }

 protected:
  // Set once the process has been asked to end.
  bool ending_ = false;

 private:
  void PrepareStep(Event* event);
  void FinalStep(Event* event);
  // Arms the first delay of `type` for `event`, never later than `left`
  // seconds from now; the timer, 0 when none.
  int Arm(FlexEvent* type, const Event& event, long left, int* status = nullptr);
  // The UPS is on battery, as its model last knew it.
  bool OnBattery();
  // The UPS's low-battery warning time in seconds, as last read; false when
  // never known.
  bool WarningSeconds(long* seconds);

  ShutdownManager* scheduler_ = nullptr;  // owned; NULL with simple signalling
  int final_timer_ = 0;
  long last_warning_ = -1;  // the UPS's warning time as last read, seconds
  std::function<void(Event*)> final_notice_hook_;
  // A shutdown for the line lost on battery (by its timer) and the shutdown
  // the mains called for that it replaced.
  std::map<int, FlexEvent*> replaced_power_;
};

class Shutdowner : public BaseShutdowner {
 public:
  explicit Shutdowner(UpdateObj* owner) : BaseShutdowner(owner) {}

  void ShutdownSystem() override;
  // The UPS told, then the shutdown script: quick after a low battery when
  // so configured.
  void FinalShutdown(Event* event) override;
  // Starts the script (with "QUICK" when `normal` is 0) without a shell and
  // waits for it, leaves the marker and ends the process with status 1.
  virtual void RunShutdownScript(int normal);
};

#endif
