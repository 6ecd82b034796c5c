// User notification: the action letters U (notify users) and A (notify
// administrators). After a delay a message goes to every logged-in user or
// to chosen users through the installation's scripts "wall.sh" and
// "notifier.sh"; a user notice can repeat at an interval until an event
// cancels it. BaseNotifier holds the logic, Notifier starts the scripts.
#ifndef GK_SERVER_NOTIFIER_H
#define GK_SERVER_NOTIFIER_H

#include <string>

#include "server/responder.h"

// Item codes of the notifier.
namespace ntf {
constexpr int kDelayed = 7032;         // the delayed notice
constexpr int kRepeatEvery = 7031;     // attribute: the repeat interval, "%.2f"
constexpr int kShutdownDelay = 7033;   // attribute: lowered on each repetition
constexpr int kType = 10011;           // attribute (and per-event item): All or Some
constexpr int kUsers = 10012;          // attribute (and per-event item): the users
constexpr int kAdminUsers = 10005;
constexpr int kMessage = 10006;
constexpr int kMessageAlso = 10013;
constexpr int kAdminDelay = 10007;
constexpr int kAdminRepeat = 10008;
constexpr int kAdminInterval = 10009;
constexpr int kAllowedTypes = 10010;
constexpr int kDelay = 10014;
constexpr int kRepeat = 10015;
constexpr int kInterval = 10016;
}  // namespace ntf

// The scripts, in the installation directory.
constexpr const char* kWallScript = "wall.sh";
constexpr const char* kNotifierScript = "notifier.sh";

class BaseNotifier : public Responder {
 public:
  explicit BaseNotifier(UpdateObj* owner) : Responder(owner) {}

  // Arms the user and administrator notices of the event type; 92 when the
  // event answers one that was never announced.
  int Respond(FlexEvent* type, Event* event) override;
  // 7032: the notice is sent, and armed again when it repeats.
  int Update(Event* event) override;
  // 3001-3007: the global message settings.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // 10005-10016: the per-event settings.
  int GetEventItem(const char* section, int code, std::string& value) override;
  int SetEventItem(const char* section, int code, const char* value) override;

  // Sends `message` to everybody ("All") or to the comma-separated
  // `addresses` ("Some"); any other type sends nothing.
  virtual int Notify(const std::string& message, const std::string& type, const std::string& addresses) = 0;

  // The event type's message: its NotifyMessage, else [PopupText] <class>,
  // else [EventText] <identifier>. 0 when one was found; otherwise the last
  // lookup's status with "Notify message <identifier>".
  int GetMessage(const char* type_name, long id, std::string& message);
  // The notification address of every listed user whose notification is
  // enabled, each followed by a comma.
  void ResolveAddresses(const std::string& users, std::string& addresses);

 private:
  // Arms one notice; `repeat_every` empty for a single one.
  void Arm(FlexEvent* type, const Event* event, long delay, const std::string& message, const char* notify_type,
           const std::string& users, const std::string& repeat_every);
  long TypeId(const char* section);
};

class Notifier : public BaseNotifier {
 public:
  explicit Notifier(UpdateObj* owner) : BaseNotifier(owner) {}
  // Writes the message file (and the user file) in the private directory
  // and starts the script as root, without waiting; the files go once the
  // script has ended.
  int Notify(const std::string& message, const std::string& type, const std::string& addresses) override;
};

#endif
