// Timers: delayed and calendar-timed delivery of events to the objects that
// armed them, and the process-wide timer manager with its task.
//
// A delay runs on the steady clock, so setting the wall clock neither fires
// it early nor holds it; a timer armed for a calendar time runs on the wall
// clock and fires when the wall clock reaches that moment.
#ifndef GK_COMMON_TIMER_H
#define GK_COMMON_TIMER_H

#include <cstdint>
#include <ctime>

#include "common/calendar.h"
#include "common/procmgr.h"
#include "common/qlist.h"
#include "common/updateobj.h"

class Event;
class TimerManager;

// The process-wide timer manager; set by its constructor, cleared by its
// destructor.
extern TimerManager* gTimerManager;

class Timer : public QsxSortable {
 public:
  // Due `delay_seconds` from now on the steady clock; takes the next
  // identifier (the first of a process is 1).
  explicit Timer(long delay_seconds);
  // Due when the wall clock reaches `wall_due` (seconds since the epoch).
  struct AtWallTime {};
  Timer(AtWallTime, time_t wall_due);
  Timer(const Timer& other) = default;
  Timer& operator=(const Timer&) = delete;

  int ClassId() const override { return CID_TIMER; }
  // Same identifier and same expiry.
  int Equal(const Obj* other) const override;
  int IsGreater(const QsxSortable* other) const override;
  int IsLess(const QsxSortable* other) const override;

  // When the timer is due, in steady seconds (the order of the list).
  virtual time_t GetExpiry() const;
  virtual int GetId() const { return id_; }
  // When the timer is due, in wall-clock seconds since the epoch (what a
  // user is shown).
  virtual time_t GetDueTime() const;
  virtual int Fire() = 0;

  bool IsCalendar() const { return calendar_; }
  bool IsDue() const;

 private:
  int32_t id_;
  bool calendar_;
  time_t due_;  // steady seconds, or wall seconds for a calendar timer
};

// Delivers its own copy of an event to a target.
class EventTimer : public Timer {
 public:
  // Takes `event` (owned from now on); `target` is not owned.
  EventTimer(Event* event, UpdateObj* target, long delay_seconds);
  EventTimer(Event* event, UpdateObj* target, AtWallTime, time_t wall_due);
  // Copies the event, so that each timer owns its own.
  EventTimer(const EventTimer& other);
  ~EventTimer() override;

  int ClassId() const override { return CID_EVENTTIMER; }
  // The target's Update with the event, when both are set.
  int Fire() override;
  // The event's serial, 0 without event.
  int GetEventSerial() const;
  Event* GetEvent() const { return event_; }
  UpdateObj* GetTarget() const { return target_; }

 private:
  Event* event_;
  UpdateObj* target_;
};

class TimerManager : public UpdateObj {
 public:
  explicit TimerManager(UpdateObj* owner = nullptr);
  ~TimerManager() override;

  // Inserts in order of expiry; among equal expiries the last added first.
  virtual void AddTimer(Timer* timer);
  // Removes and deletes the timer with that identifier, if any. A timer
  // being delivered is no longer listed: cancelling it does nothing.
  virtual void CancelTimer(int id);
  // Removes and deletes that timer (not the one being delivered, which is
  // deleted once its delivery ends).
  virtual void RemoveTimer(Timer* timer);
  virtual int FireTimer(Timer* timer);
  virtual Timer* FindTimer(int id) const;
  virtual void KillTimer(int id);
  // Arms a timer that delivers a copy of `event` to `target` at `when`
  // (local time; due at once when it has passed). The identifier, or 0 when
  // the event or the target is NULL. The copy carries no attribute 7035.
  virtual int SetEventTimerAt(const DateTimeObj* when, const Event* event, UpdateObj* target);
  // Arms a timer that delivers a copy of `event`, with attribute 7035 set to
  // the identifier, to `target` after `delay_seconds`. The identifier, or 0
  // when the event or the target is NULL.
  virtual int SetEventTimer(long delay_seconds, const Event* event, UpdateObj* target);
  virtual int Wait(int milliseconds) = 0;

  // When the timer is due in wall-clock seconds since the epoch; 0 when
  // there is no such timer.
  time_t GetTimerExpiry(int id) const;
  // Seconds until that timer is due (negative when overdue); 0 when none.
  long GetSecondsToExpiry(int id) const;
  int TimerCount() const { return timers_.Count(); }
  UpdateObj* GetOwner() const { return owner_; }
  const List& Timers() const { return timers_; }

  // Fires the first timer when it is due: one per call. The timer is
  // unlinked before delivery and deleted after it. 1 when one fired.
  int FireDue();

  // The next time of day `time` that lies at least `min_lead_seconds` ahead:
  // today, else tomorrow, else the day after. New object, the caller's.
  static DateTimeObj* NextDailyTime(const TimeObj* time, long min_lead_seconds);
  // The next `day` at `time`: today when it has not passed, else the next
  // such weekday (a week on when today is that day).
  static DateTimeObj* NextWeeklyTime(const WeekObj* day, const TimeObj* time);
  // The first `day` of a month at `time`: this month's when still ahead,
  // else the next month's.
  static DateTimeObj* NextMonthlyTime(const WeekObj* day, const TimeObj* time);

 private:
  // Puts the list back in order after the wall clock was set.
  void ResortIfWallStepped();

  ProtectedSortedList timers_;  // Timer*, owned
  UpdateObj* owner_;
  Timer* firing_ = nullptr;
  time_t wall_offset_;  // wall minus steady seconds when the list was last ordered
};

class UnixTimerLoop : public Threadable {
 public:
  explicit UnixTimerLoop(TimerManager* manager);
  // Fires at most one due timer, then signals.
  int Run() override;

 private:
  TimerManager* manager_;
};

class UnixTimerManager : public TimerManager {
 public:
  // Starts the "Timer Manager" task: every second, from now.
  explicit UnixTimerManager(UpdateObj* owner = nullptr);
  ~UnixTimerManager() override;

  int Wait(int) override { return ST_OK; }
  const char* GetTypeName() const { return "UNIXTIMERMANAGER"; }
  Thread* GetThread() const { return thread_; }

 private:
  Thread* thread_;
};

#endif
