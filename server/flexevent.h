// Event types: which UPS or server events a type stands for, the identifier
// they are logged and announced under, the actions taken for them unless the
// configuration says otherwise, and the event classes that cancel their
// waiting actions. The dispatcher holds two fixed tables of them.
#ifndef GK_SERVER_FLEXEVENT_H
#define GK_SERVER_FLEXEVENT_H

#include <string>

#include "common/obj.h"

class Event;

// Item codes of the server events.
constexpr int IC_SERVER_STATE = 2101;       // event: 2201 started, 2202 stopped
constexpr int SERVER_STARTED = 2201;
constexpr int SERVER_STOPPED = 2202;
constexpr int IC_SERVER_NAME = 2311;        // attribute: the server's name
constexpr int IC_LAST_EVENT_LINES = 5007;   // event: the last event-log lines
constexpr int IC_FINAL_SHUTDOWN = 8401;
constexpr int IC_ADMIN_SHUTDOWN = 8402;
constexpr int IC_CANCEL_SHUTDOWN = 8403;
constexpr int IC_PREPARE_SHUTDOWN = 8406;
constexpr int IC_SHUTDOWN_CAUSE = 8006;     // attribute: the type that started a shutdown
constexpr int IC_SECONDS_TO_SHUTDOWN = 10038;

// Event types per table, including the empty rows that end a table.
constexpr int kFlexTableSlots = 70;

class FlexEvent {
 public:
  // `name` and `cancel_classes` are constants of the table and are kept as
  // given; the default actions are copied.
  FlexEvent(const char* name, int model_mask, int code, int value, int attribute_code, int attribute_value, long id,
            const char* default_actions, const char* cancel_classes);
  virtual ~FlexEvent() = default;
  FlexEvent(const FlexEvent&) = delete;
  FlexEvent& operator=(const FlexEvent&) = delete;

  // 1 when the event is one of this type: same code, the value unless any,
  // and, when an attribute is named, its first occurrence with the value
  // unless any. Otherwise 0.
  int Matches(const Event* event) const;

  // The configured [name] Actions (an empty value counts), else the
  // default; kept as the actions the letter tests look at.
  const char* GetActions();
  // NULL: no actions kept.
  void SetActions(const char* actions);

  const char* GetName() const { return name_; }
  int GetModelMask() const { return model_mask_; }
  long GetId() const { return id_; }
  // The event class, identifier / 100.
  long GetClass() const { return id_ / 100; }
  // The severity digit, identifier / 100000.
  long GetSeverity() const { return id_ / 100000; }
  const char* GetDefaultActions() const { return default_actions_.c_str(); }
  // NULL when no class cancels this type.
  const char* GetCancelClasses() const { return cancel_classes_; }
  int GetCode() const { return code_; }

  // The letter tests on the actions of the last GetActions (upper case only).
  int DoesLog() const { return HasLetter('L'); }
  int DoesNotifyUsers() const { return HasLetter('U'); }
  int DoesNotifyAdmins() const { return HasLetter('A'); }
  int DoesCommandFile() const { return HasLetter('C'); }
  int DoesPage() const { return HasLetter('P'); }
  int DoesMail() const { return HasLetter('M'); }
  int DoesShutdown() const { return HasLetter('S'); }

 private:
  int HasLetter(char letter) const;

  const char* name_;
  int model_mask_;
  int code_;
  int value_;
  int attribute_code_;
  int attribute_value_;
  long id_;
  std::string default_actions_;
  const char* cancel_classes_;
  NullableText actions_;
};

// Fills `slots` with new event types of table 1 or 2 (`table`); the slots
// after the last row stay NULL. The caller owns the types.
void BuildFlexTable(int table, FlexEvent* slots[kFlexTableSlots]);

#endif
