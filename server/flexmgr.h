// The event-to-action dispatcher: finds an event's type in the current table,
// reads the type's actions, and lets the responders act on them in a fixed
// order (shutdown, event log, user notification, command file, pager,
// e-mail). It owns the responders, the user list and the paging services,
// routes the item codes 3000-10999 to them, and serves the per-class, per-user
// and per-service configuration records of the clients.
#ifndef GK_SERVER_FLEXMGR_H
#define GK_SERVER_FLEXMGR_H

#include <functional>
#include <string>

#include "common/updateobj.h"
#include "server/flexevent.h"
#include "server/responder.h"

class FlexManager;
class TransactionItem;

// Item codes of the configuration records.
constexpr int IC_CLASS_RECORD_BASE = 20000;  // + event class
constexpr int IC_USER_RECORD = 6101;
constexpr int IC_USER_NAME = 6001;
constexpr int IC_USER_OLD_NAME = 6011;
constexpr int IC_USER_RENAME = 6103;
constexpr int IC_SERVICE_RECORD = 10032;
constexpr int IC_SERVICE_NAME = 10030;
constexpr int IC_SERVICE_OLD_NAME = 10031;
constexpr int IC_SERVICE_RENAME = 10104;
constexpr int IC_SERVICE_LIST = 6010;
constexpr int IC_EVENT_ACTIONS = 10002;
constexpr int IC_DEFAULT_ACTIONS = 10040;
constexpr int IC_SUPPORTED_CLASSES = 10001;
constexpr int IC_LINE_FAIL_SHUTS_DOWN = 10039;
constexpr int IC_SECOND_TABLE = 145;   // "Yes": the UPS wants the second table
constexpr int IC_MODEL_ID = 4;
constexpr int IC_ACCESSORY_PRESENT = 1101;

// The users that can be notified, paged and mailed, one configuration
// section each.
class BaseUserManager : public UpdateObj {
 public:
  virtual int GetUserField(const char* user, int code, std::string& value) = 0;
  // Code 6103 moves the user to the name in `value`.
  virtual int SetUserField(const char* user, int code, const char* value) = 0;
};

// The paging services, one configuration section each.
class BasePagerServiceManager : public UpdateObj {
 public:
  virtual int GetServiceField(const char* service, int code, std::string& value) = 0;
  // Code 10104 moves the service to the name in `value`.
  virtual int SetServiceField(const char* service, int code, const char* value) = 0;
};

// How the dispatcher makes its parts; an empty maker leaves that part out
// (the dispatcher then skips it).
struct FlexParts {
  std::function<Responder*(FlexManager*)> event_logger;
  std::function<Responder*(FlexManager*)> notifier;
  std::function<Responder*(FlexManager*)> script_runner;
  std::function<Responder*(FlexManager*)> shutdowner;
  std::function<Responder*(FlexManager*)> pager;
  std::function<Responder*(FlexManager*)> mailer;
  std::function<BaseUserManager*(FlexManager*)> users;
  std::function<BasePagerServiceManager*(FlexManager*)> services;
};

// The parts of the daemon.
FlexParts DaemonFlexParts();

class FlexManager : public UpdateObj {
 public:
  // Builds both tables. `owner` (the application) answers the UPS and host
  // items; not owned.
  explicit FlexManager(UpdateObj* owner);
  ~FlexManager() override;

  // Makes the parts, in this order: event logger, notifier, command-file
  // runner, shutdown responder, pager, mailer, users, services.
  int Init(const FlexParts& parts = DaemonFlexParts());

  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  int GetEventConfig(TransactionItem* record);
  int SetEventConfig(TransactionItem* record);

  // The table in use: the second while the UPS answers 145 with "Yes".
  bool UsesSecondTable();
  FlexEvent* const* CurrentTable();
  // The first row of the current table that takes the event, or NULL.
  FlexEvent* FindMatch(const Event* event);
  FlexEvent* FindEventByClass(long event_class);
  // The identifier of the first row of that name (case ignored), or 0.
  long FindEventIdByName(const char* name);
  // 1 when the connected UPS knows events of the row's type.
  int SupportsEvent(const FlexEvent* row);
  // The model bits the row masks are tested against; -1 for every type.
  int ModelBits();

  // One per-event setting of the section (an event type's name), routed to
  // the part that owns the code; a code nobody owns leaves the value.
  int GetEventItem(const char* section, int code, std::string& value);
  int SetEventItem(const char* section, int code, const char* value);

  UpdateObj* GetOwner() const { return owner_; }
  Responder* GetEventLogger() const { return event_logger_; }
  Responder* GetNotifier() const { return notifier_; }
  Responder* GetScriptRunner() const { return script_runner_; }
  Responder* GetShutdowner() const { return shutdowner_; }
  Responder* GetPager() const { return pager_; }
  Responder* GetMailer() const { return mailer_; }
  BaseUserManager* GetUserManager() const { return users_; }
  BasePagerServiceManager* GetPagerServiceManager() const { return services_; }

 private:
  int GetPerEvent(int code, std::string& value);
  int ReadClassRecord(TransactionItem* record);
  int WriteClassRecord(TransactionItem* record);
  int ReadUserRecord(TransactionItem* record);
  int WriteUserRecord(TransactionItem* record);
  int ReadServiceRecord(TransactionItem* record);
  int WriteServiceRecord(TransactionItem* record);
  // The responder owning a per-event code, or NULL.
  Responder* EventItemOwner(int code, bool for_write);

  UpdateObj* owner_;
  Responder* event_logger_ = nullptr;
  Responder* mailer_ = nullptr;
  Responder* shutdowner_ = nullptr;
  Responder* notifier_ = nullptr;
  Responder* script_runner_ = nullptr;
  Responder* pager_ = nullptr;
  BaseUserManager* users_ = nullptr;
  BasePagerServiceManager* services_ = nullptr;
  FlexEvent* table1_[kFlexTableSlots];
  FlexEvent* table2_[kFlexTableSlots];
};

#endif
