/*
 * Keeps armed timers in a list sorted by expiry and fires the head once it is due. A timer runs on
 * the steady clock or, for calendar timers, on wall time; GetExpiry turns both into steady time so
 * that they sort together. UnixTimerLoop calls FireDue, which delivers at most one timer per run
 * and then deletes it, as the manager owns its timers. A step of the wall clock shifts calendar
 * expiries, so AddTimer and FireDue first restore the order.
 */
#include "common/timer.h"

#include <algorithm>
#include <vector>

#include "common/clock.h"
#include "common/counters.h"
#include "common/event.h"

TimerManager* gTimerManager = nullptr;

namespace {
int32_t NextTimerId() {
  static ProcessCounter ids(1);
  return ids.Next();
}

// With wall time 1000 and steady time 400 the offset is 600, so a calendar timer due at wall 1060
// expires at steady 460.
time_t WallMinusSteady() { return GkClock().WallNow() - SteadyNow(); }
}  // namespace

// ---- Timer ----

Timer::Timer(long delay_seconds) : id_(NextTimerId()), calendar_(false), due_(SteadyNow() + delay_seconds) {}

Timer::Timer(AtWallTime, time_t wall_due) : id_(NextTimerId()), calendar_(true), due_(wall_due) {}

int Timer::Equal(const Obj* other) const {
  auto* t = dynamic_cast<const Timer*>(other);
  return (t && t->id_ == id_ && t->GetExpiry() == GetExpiry()) ? 1 : 0;
}

time_t Timer::GetExpiry() const { return calendar_ ? due_ - WallMinusSteady() : due_; }

time_t Timer::GetDueTime() const { return calendar_ ? due_ : due_ + WallMinusSteady(); }

// Each kind is tested against its own clock, so the offset plays no part here.
bool Timer::IsDue() const { return calendar_ ? GkClock().WallNow() >= due_ : SteadyNow() >= due_; }

int Timer::IsLess(const QsxSortable* other) const {
  // The cast is unchecked: only Timer objects may be compared with this one or share its list.
  auto* t = static_cast<const Timer*>(other);
  return (t && GetExpiry() < t->GetExpiry()) ? 1 : 0;
}

int Timer::IsGreater(const QsxSortable* other) const {
  auto* t = static_cast<const Timer*>(other);
  return (t && t->GetExpiry() < GetExpiry()) ? 1 : 0;
}

// ---- EventTimer ----

EventTimer::EventTimer(Event* event, UpdateObj* target, long delay_seconds)
    : Timer(delay_seconds), event_(event), target_(target) {}

EventTimer::EventTimer(Event* event, UpdateObj* target, AtWallTime tag, time_t wall_due)
    : Timer(tag, wall_due), event_(event), target_(target) {}

// Clones the event because the destructor deletes it; the target pointer is shared.
EventTimer::EventTimer(const EventTimer& other)
    : Timer(other), event_(other.event_ ? new Event(*other.event_) : nullptr), target_(other.target_) {}

EventTimer::~EventTimer() { delete event_; }

int EventTimer::Fire() {
  if (event_ && target_) target_->Update(event_);
  return ST_OK;
}

int EventTimer::GetEventSerial() const { return event_ ? event_->GetSerial() : 0; }

// ---- TimerManager ----

TimerManager::TimerManager(UpdateObj* owner) : owner_(owner), wall_offset_(WallMinusSteady()) {
  // The manager built last becomes the global one; the destructor resets the pointer only if it
  // still names that object.
  gTimerManager = this;
}

TimerManager::~TimerManager() {
  if (gTimerManager == this) gTimerManager = nullptr;
  timers_.ClearAndDelete();
}

void TimerManager::AddTimer(Timer* timer) {
  if (!timer) return;
  ResortIfWallStepped();
  timers_.InsertSorted(timer);
}

Timer* TimerManager::FindTimer(int id) const {
  for (Node* n = timers_.Head(); n; n = n->next) {
    auto* t = static_cast<Timer*>(n->element);
    if (t->GetId() == id) return t;
  }
  return nullptr;
}

void TimerManager::CancelTimer(int id) {
  Timer* t = FindTimer(id);
  // This is also the way out for a timer being fired: FireDue has unlinked it, so cancelling its
  // id does nothing.
  if (!t) return;
  timers_.RemoveElement(t);
  delete t;
}

void TimerManager::KillTimer(int id) { CancelTimer(id); }

void TimerManager::RemoveTimer(Timer* timer) {
  // A firing timer is left to FireDue, which deletes it after the delivery.
  if (!timer || timer == firing_) return;
  timers_.RemoveElement(timer);
  delete timer;
}

int TimerManager::FireTimer(Timer* timer) { return timer ? timer->Fire() : ST_OK; }

int TimerManager::SetEventTimer(long delay_seconds, const Event* event, UpdateObj* target) {
  if (!event || !target) return 0;
  // The EventTimer owns and deletes this copy; the caller keeps its own event.
  Event* copy = new Event(*event);
  auto* t = new EventTimer(copy, target, delay_seconds);
  AddTimer(t);
  // The id goes into the timer's copy, so the target receives it along with the event.
  copy->SetAttribute(IC_TIMER_ID, t->GetId());
  return t->GetId();
}

int TimerManager::SetEventTimerAt(const DateTimeObj* when, const Event* event, UpdateObj* target) {
  if (!when || !event || !target) return 0;
  auto* t = new EventTimer(new Event(*event), target, Timer::AtWallTime{}, when->ToTime());
  AddTimer(t);
  return t->GetId();
}

time_t TimerManager::GetTimerExpiry(int id) const {
  Timer* t = FindTimer(id);
  return t ? t->GetDueTime() : 0;
}

long TimerManager::GetSecondsToExpiry(int id) const {
  Timer* t = FindTimer(id);
  // Negative when the timer is overdue but not yet fired; an unknown id gives 0.
  return t ? static_cast<long>(t->GetExpiry() - SteadyNow()) : 0;
}

void TimerManager::ResortIfWallStepped() {
  time_t offset = WallMinusSteady();
  time_t moved = offset - wall_offset_;
  // The two clocks tick apart, so their difference wobbles by a second.
  if (moved >= -1 && moved <= 1) return;
  // Stored only after a real step, so slow drift adds up against the old offset until it exceeds a
  // second.
  wall_offset_ = offset;
  std::vector<Timer*> all;
  for (Node* n = timers_.Head(); n; n = n->next) all.push_back(static_cast<Timer*>(n->element));
  bool calendar = false;
  for (Timer* t : all) calendar = calendar || t->IsCalendar();
  // Delay timers do not depend on the offset, so without a calendar timer the order still holds.
  if (!calendar) return;
  // Earliest first; among equal times the one armed last (higher id) first.
  std::stable_sort(all.begin(), all.end(), [](const Timer* a, const Timer* b) {
    if (a->GetExpiry() != b->GetExpiry()) return a->GetExpiry() < b->GetExpiry();
    // Agrees with InsertSorted, which puts a new timer ahead of equal ones.
    return a->GetId() > b->GetId();
  });
  // Frees the nodes only; the timers live on through the vector and are linked again in order.
  timers_.Clear();
  for (Timer* t : all) timers_.Append(t);
}

int TimerManager::FireDue() {
  ResortIfWallStepped();
  auto* t = static_cast<Timer*>(timers_.First());
  if (!t || !t->IsDue()) return 0;
  // Unlinked first: whatever the target does meanwhile (cancel this very
  // timer, arm others) cannot free it under the delivery.
  timers_.RemoveElement(t);
  // Saved and restored so that a target may itself call FireDue during the delivery.
  Timer* outer = firing_;
  firing_ = t;
  FireTimer(t);
  firing_ = outer;
  delete t;
  return 1;
}

// ---- UnixTimerLoop, UnixTimerManager ----

UnixTimerLoop::UnixTimerLoop(TimerManager* manager) : manager_(manager) { SetName("Timer Manager"); }

int UnixTimerLoop::Run() {
  if (manager_) manager_->FireDue();
  Signal();
  return ST_OK;
}

UnixTimerManager::UnixTimerManager(UpdateObj* owner) : TimerManager(owner), thread_(new Thread(new UnixTimerLoop(this))) {
  thread_->Start();
  thread_->GetTask()->SetInterval(1);
  thread_->GetTask()->SetNextRun(SteadyNow());
}

UnixTimerManager::~UnixTimerManager() {
  thread_->Detach();
  delete thread_;
}

// ---- Calendar arithmetic ----

namespace {
// Now, with its time of day replaced by `time`.
DateTimeObj* TodayAt(const DateTimeObj& now, const TimeObj* time) {
  auto* r = new DateTimeObj(now);
  *r->GetTime() = *time;
  r->SetStatus(time->GetStatus() == ST_OK ? ST_OK : ST_BAD_CALENDAR);
  return r;
}
}  // namespace

DateTimeObj* TimerManager::NextDailyTime(const TimeObj* time, long min_lead_seconds) {
  if (!time) return nullptr;
  DateTimeObj now;
  DateTimeObj* r = TodayAt(now, time);
  // At 15:00 a time of 14:00 has passed, so it moves to tomorrow.
  if (time->IsEarlier(now.GetTime())) r->GetDate()->AddDays(1);
  // At 13:58 with a lead of 300 seconds, 14:00 is only 120 seconds away and moves on a day.
  if (r->SecondsUntil() < min_lead_seconds) r->GetDate()->AddDays(1);
  return r;
}

DateTimeObj* TimerManager::NextWeeklyTime(const WeekObj* day, const TimeObj* time) {
  if (!day || !time) return nullptr;
  DateTimeObj now;
  DateTimeObj* r = TodayAt(now, time);
  int today = now.GetDate()->GetWeekday();
  // Adding 7 keeps the result in 0 to 6: from weekday 5 to weekday 1 it is (1 - 5 + 7) % 7 = 3
  // days.
  int ahead = (day->GetDay() - today + 7) % 7;
  // The right weekday, but the time has passed: wait a full week.
  if (ahead == 0 && time->IsEarlier(now.GetTime())) ahead = 7;
  r->GetDate()->AddDays(ahead);
  if (day->GetStatus() != ST_OK) r->SetStatus(ST_BAD_CALENDAR);
  return r;
}

DateTimeObj* TimerManager::NextMonthlyTime(const WeekObj* day, const TimeObj* time) {
  DateTimeObj* r = NextWeeklyTime(day, time);
  // The first such weekday of a month falls on one of its first seven days.
  while (r && r->GetDate()->GetDay() > 7) r->GetDate()->AddDays(7);
  return r;
}
