/*
 * Keeps track of notices that wait on a timer, withdraws them when an answering event arrives, and
 * fills in the tokens of message texts. A derived responder calls Respond first to cancel what the
 * new event answers, then arms its own timer and hands the id to AddPending; when the timer fires,
 * its Update removes or replaces the entry. The timer id is the one link between pending_ and
 * gTimerManager, so the two have to be changed together.
 */
#include "server/responder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/calendar.h"
#include "common/event.h"
#include "common/timer.h"
#include "server/flexevent.h"

// PendingEvent ----------------------------------------------------------------

PendingEvent::PendingEvent(int timer_id, FlexEvent* type)
    : type_(type), timer_id_(timer_id), due_time_(gTimerManager ? gTimerManager->GetTimerExpiry(timer_id) : 0) {}

long PendingEvent::GetSecondsLeft() const {
  return gTimerManager ? gTimerManager->GetSecondsToExpiry(timer_id_) : 0;
}

int PendingEvent::GetCancelClasses(std::string& classes) const {
  const char* c = type_ ? type_->GetCancelClasses() : nullptr;
  if (!c) return ST_NOT_CANCELLED;
  classes = c;
  return ST_OK;
}

int PendingEvent::IsCancelledBy(const FlexEvent* new_type) {
  std::string classes;
  // More than a test: on a match the timer is killed, so the caller must drop this entry. With the
  // classes "3,7", an event of class 7 matches the second token.
  if (!new_type || GetCancelClasses(classes) != ST_OK) return ST_NOT_CANCELLED;
  long wanted = new_type->GetClass();
  TokenString tokens(classes.c_str(), ",");
  for (char* t = tokens.NextToken(); t; t = tokens.NextToken()) {
    if (std::atol(t) == wanted) {
      if (gTimerManager) gTimerManager->KillTimer(timer_id_);
      return ST_OK;
    }
  }
  return ST_NOT_CANCELLED;
}

void PendingEvent::SetTimer(int new_timer_id) {
  timer_id_ = new_timer_id;
  // The notice has now been announced once, so cancelling it later no longer counts as
  // unannounced.
  first_ = 0;
  if (gTimerManager) due_time_ = gTimerManager->GetTimerExpiry(new_timer_id);
}

// Responder -------------------------------------------------------------------

Responder::Responder(UpdateObj* owner) : owner_(owner) {}

Responder::~Responder() {
  // A timer left armed would deliver to a responder that is gone.
  for (Node* n = pending_.Head(); n; n = n->next) {
    auto* p = static_cast<PendingEvent*>(n->element);
    if (gTimerManager) gTimerManager->KillTimer(p->GetTimerId());
  }
  pending_.ClearAndDelete();
}

int Responder::Respond(FlexEvent* type, Event*) { return CancelPending(type); }

int Responder::CancelPending(const FlexEvent* new_type, long* earliest_left) {
  int result = ST_OK;
  bool any = false;
  int count = pending_.Count();
  Node* n = pending_.Head();
  for (int i = 0; i < count && n; ++i) {
    Node* next = n->next;
    auto* p = static_cast<PendingEvent*>(n->element);
    // Read before IsCancelledBy, which kills the timer. If entries with 30 and 12 seconds left are
    // both cancelled, *earliest_left becomes 12; if none is, it stays untouched.
    long left = p->GetSecondsLeft();
    if (p->IsCancelledBy(new_type) == ST_OK) {
      // One cancelled entry that was never announced is enough to decide the result for the whole
      // call.
      if (p->GetFirst()) result = ST_CANCELLED_UNANNOUNCED;
      if (earliest_left && (!any || left < *earliest_left)) *earliest_left = left;
      any = true;
      pending_.RemoveNode(n);
      delete p;
    }
    n = next;
  }
  return result;
}

void Responder::AddPending(int timer_id, FlexEvent* type) {
  // Cancelling comes before the append; a type that lists its own class would otherwise cancel the
  // entry just being added.
  if (pending_.Count() > 0) CancelPending(type);
  pending_.Append(new PendingEvent(timer_id, type));
}

PendingEvent* Responder::FindPending(int timer_id) const {
  for (Node* n = pending_.Head(); n; n = n->next) {
    auto* p = static_cast<PendingEvent*>(n->element);
    if (p->GetTimerId() == timer_id) return p;
  }
  return nullptr;
}

int Responder::DeliverNow(const Event* event) {
  if (!event || !gTimerManager) return 0;
  // The ids are collected first because Update may remove or replace entries while the loop runs.
  std::vector<int> ids;
  for (Node* n = pending_.Head(); n; n = n->next) ids.push_back(static_cast<PendingEvent*>(n->element)->GetTimerId());
  int done = 0;
  for (int id : ids) {
    auto* t = dynamic_cast<EventTimer*>(gTimerManager->FindTimer(id));
    if (!t || !t->GetEvent() || t->GetEventSerial() != event->GetSerial()) continue;
    // The event is copied before its timer is cancelled, and the timer is cancelled before Update,
    // so the notice can't go out a second time when it expires.
    Event copy(*t->GetEvent());
    gTimerManager->CancelTimer(id);
    Update(&copy);
    ++done;
  }
  return done;
}

void Responder::ReplacePending(int old_timer_id, int new_timer_id) {
  // An id of 0 means the repeat could not be armed or is not wanted, so the entry goes. Otherwise
  // the same entry lives on under the new id.
  if (new_timer_id == 0) {
    RemovePending(old_timer_id);
    return;
  }
  if (PendingEvent* p = FindPending(old_timer_id)) p->SetTimer(new_timer_id);
}

void Responder::RemovePending(int timer_id) {
  for (Node* n = pending_.Head(); n; n = n->next) {
    auto* p = static_cast<PendingEvent*>(n->element);
    if (p->GetTimerId() == timer_id) {
      pending_.RemoveNode(n);
      delete p;
      return;
    }
  }
}

bool IsQuietAnswer(const FlexEvent* type) {
  // Severity 1 makes an event quiet, except for the four shutdown codes below, which are announced
  // even if the event they answer was not.
  if (!type || type->GetSeverity() != 1) return false;
  int code = type->GetCode();
  return !(code == IC_FINAL_SHUTDOWN || code == IC_ADMIN_SHUTDOWN || code == IC_CANCEL_SHUTDOWN ||
           code == IC_PREPARE_SHUTDOWN);
}

// Token expansion ----------------------------------------------------------------

std::string MinutesAndSeconds(long seconds) {
  char buf[64];
  // Seconds are rounded down to a multiple of 5: 137 gives 2 minutes and 15 seconds, and 3 gives 0
  // and 0.
  std::snprintf(buf, sizeof buf, "in %ld minutes and %ld seconds", seconds / 60, (seconds % 60) / 5 * 5);
  return buf;
}

std::string BlankControls(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // blanked too.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
}

namespace {

constexpr const char* kImminent = ".  Shutdown is imminent.";

struct TokenAttribute {
  const char* name;
  int code;
};

const TokenAttribute kTokenAttributes[] = {
    {"HOSTNAME", 2311},       {"BATTERY_CAPACITY", 6}, {"MAX_VOLTAGE", 15},      {"MIN_VOLTAGE", 16},
    {"LOW_THRESHOLD", 331},   {"HIGH_THRESHOLD", 330}, {"CONTACT_NUMBER", 1008}, {"USER_COMMENT", 1009},
    {"CONTACT_POSITION", 1007}, {"NORMAL_POSITION", 1027},
};

// The number a text holds; false for an empty or non-numeric text.
bool ReadNumber(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 10);
  // Leading digits are enough: "120 s" reads as 120.
  return end != text.c_str();
}

}  // namespace

void Responder::ExpandTokens(std::string& text, const Event* event) {
  // Each piece between "#" signs is compared with the token names, and the signs themselves are
  // dropped. An unknown name therefore appears as plain text.
  TokenString tokens(text.c_str(), "#");
  char* t = tokens.NextToken();
  if (!t) return;
  std::string out;
  bool drop_stop = false;  // the literal after the imminent sentence loses its leading '.'
  for (; t; t = tokens.NextToken()) {
    bool after_imminent = drop_stop;
    drop_stop = false;
    bool done = false;
    for (const TokenAttribute& ta : kTokenAttributes) {
      if (std::strcmp(t, ta.name) != 0) continue;
      const char* v = event ? event->GetAttribute(ta.code) : nullptr;
      out += v ? BlankControls(v) : std::string(t);
      done = true;
      break;
    }
    if (done) continue;
    if (std::strcmp(t, "SHUTDOWN_DELAY") == 0) {
      // A missing attribute leaves the token's name in the text. A value of 120 becomes "in 2
      // minutes and 0 seconds", while 0 or a non-number is shown as it stands.
      const char* v = event ? event->GetAttribute(32) : nullptr;
      long seconds = 0;
      if (!v) {
        out += t;
      } else if (ReadNumber(v, &seconds) && seconds > 0) {
        out += MinutesAndSeconds(seconds);
      } else {
        out += BlankControls(v);
      }
      continue;
    }
    if (std::strcmp(t, "TIME_REMAINING") == 0) {
      std::string v;
      long seconds = 0;
      // The time comes from the owner and not from the event, so it is the time left when the text
      // is expanded.
      if (owner_ && owner_->Get(IC_SECONDS_TO_SHUTDOWN, v) == ST_OK && ReadNumber(v, &seconds) && seconds > 0) {
        out += MinutesAndSeconds(seconds);
      } else {
        // Only the time-remaining phrase gives way: the text around it stays.
        out += kImminent;
        drop_stop = true;
      }
      continue;
    }
    // With no time left, "Going down#TIME_REMAINING#. Save" becomes "Going down.  Shutdown is
    // imminent. Save": the sentence brings its own stop, so the one that follows is skipped.
    out += (after_imminent && t[0] == '.') ? t + 1 : t;
  }
  text = out;
}
