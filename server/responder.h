// The base of the responders that carry out the actions of an event type
// (shut down, log, notify, run a command file, page, mail): the list of
// actions armed on a timer and not yet carried out, their cancellation by
// later events, and the expansion of #TOKEN# placeholders in message texts.
#ifndef GK_SERVER_RESPONDER_H
#define GK_SERVER_RESPONDER_H

#include <ctime>
#include <string>

#include "common/qlist.h"
#include "common/updateobj.h"

class Event;
class FlexEvent;
class FlexManager;

// Statuses of the pending-action handling.
constexpr int ST_NOT_CANCELLED = 91;       // no cancel list, or the class is not in it
constexpr int ST_CANCELLED_UNANNOUNCED = 92;  // a cancelled action had never been carried out

// One action waiting on its timer.
class PendingEvent : public Obj {
 public:
  // `first` is 1 and the due time is the timer's expiry as the timer
  // service has it now.
  PendingEvent(int timer_id, FlexEvent* type);

  int GetFirst() const { return first_; }
  int GetTimerId() const { return timer_id_; }
  // When the timer is due, in wall-clock seconds since the epoch.
  time_t GetDueTime() const { return due_time_; }
  // Seconds until the timer is due on the monotonic clock (negative when
  // overdue); 0 when the timer is gone.
  long GetSecondsLeft() const;
  FlexEvent* GetEventType() const { return type_; }
  // 0 with the type's cancel list, 91 when it has none.
  int GetCancelClasses(std::string& classes) const;
  // 0 when the class of `new_type` is in this entry's cancel list; the
  // entry's timer is then cancelled. Otherwise 91.
  int IsCancelledBy(const FlexEvent* new_type);
  // The action was carried out and armed again under a new timer.
  void SetTimer(int new_timer_id);

 private:
  FlexEvent* type_;  // not owned
  int timer_id_;
  int first_ = 1;
  time_t due_time_;
};

class Responder : public UpdateObj {
 public:
  // `owner` is the dispatcher (not owned).
  explicit Responder(UpdateObj* owner);
  // Deletes the pending entries and cancels their timers.
  ~Responder() override;

  int Set(int code, const char* value) override = 0;
  int Get(int code, std::string& value) override = 0;
  // Cancels what the new event supersedes: CancelPending's result. Every
  // responder but the event logger calls this first.
  virtual int Respond(FlexEvent* type, Event* event);
  virtual int QueryItem(int, std::string&) { return ST_OK; }
  // The per-event settings of this responder; a code it does not own
  // leaves the value as it was.
  virtual int GetEventItem(const char* section, int code, std::string& value) = 0;
  virtual int StoreItem(int, const char*) { return ST_OK; }
  virtual int SetEventItem(const char* section, int code, const char* value) = 0;

  // Walks the pending list once: every entry that the class of `new_type`
  // cancels loses its timer and leaves the list. 92 when one of them had
  // never been carried out, else 0. With `earliest_left`, the fewest seconds
  // left of the cancelled entries is stored there (untouched when none).
  int CancelPending(const FlexEvent* new_type, long* earliest_left = nullptr);
  // Cancels what `type` supersedes (when anything is pending), then records
  // the new timer.
  void AddPending(int timer_id, FlexEvent* type);
  // 0 as the new identifier removes the entry.
  void ReplacePending(int old_timer_id, int new_timer_id);
  void RemovePending(int timer_id);
  PendingEvent* FindPending(int timer_id) const;
  // Carries out at once, as their timers would have, the pending actions
  // that `event` (by its serial) armed: for what must be out before the
  // process ends. The number carried out.
  int DeliverNow(const Event* event);
  int PendingCount() const { return pending_.Count(); }
  const List& Pending() const { return pending_; }

  // Replaces the #TOKEN# placeholders of `text` from the event's attributes
  // and the seconds until the next shutdown step (the owner's 10038).
  void ExpandTokens(std::string& text, const Event* event);

  UpdateObj* GetOwner() const { return owner_; }
  // The dispatcher that owns this responder; NULL for another owner.
  FlexManager* Manager() const;

 private:
  UpdateObj* owner_;
  List pending_;  // PendingEvent*, owned
};

// Whether an event of `type` that cancelled an action never carried out
// stays unannounced itself (the 92 of CancelPending): only news that
// something is back to normal, which answers an announcement nobody heard.
// A warning, or a step of the shutdown sequence, is always announced: it
// supersedes what it cancelled instead of answering it.
bool IsQuietAnswer(const FlexEvent* type);

// "in %d minutes and %d seconds", the seconds rounded down to a multiple of 5.
std::string MinutesAndSeconds(long seconds);

// Every control character (a line break, a tab, an escape ...) replaced by
// a blank, so that outside text cannot break or forge a line.
std::string BlankControls(const char* text);

#endif
