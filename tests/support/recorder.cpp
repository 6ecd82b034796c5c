/*
 * Turns each delivered event into a self-contained copy, so tests can inspect codes, values and
 * attributes after the event itself is gone. The query methods filter or format those copies in
 * arrival order.
 */
#include "tests/support/recorder.h"

#include "common/event.h"

namespace gktest {

std::string Recorded::Attr(int c) const {
  for (const auto& a : attributes) {
    if (a.first == c) return a.second;
  }
  return std::string();
}

bool Recorded::HasAttr(int c) const {
  for (const auto& a : attributes) {
    if (a.first == c) return true;
  }
  return false;
}

int Recorder::Update(Event* event) {
  Recorded r;
  r.code = event->GetCode();
  r.value_null = event->GetValue() == nullptr;
  // A null value is stored as "", so value_null is what tells it from an empty one.
  r.value = event->GetValue() ? event->GetValue() : "";
  r.serial = event->GetSerial();
  for (Node* n = event->GetAttributeList()->Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    r.attributes.emplace_back(a->GetCode(), a->GetValue() ? a->GetValue() : "");
  }
  events_.push_back(std::move(r));
  // Called after the copy is stored, so the callback already finds this event in Events().
  if (on_update) on_update(event);
  return ST_OK;
}

std::vector<Recorded> Recorder::OfCode(int code) const {
  std::vector<Recorded> out;
  for (const auto& e : events_) {
    if (e.code == code) out.push_back(e);
  }
  return out;
}

std::vector<std::string> Recorder::Lines() const {
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(std::to_string(e.code) + "=" + e.value);
  return out;
}

}  // namespace gktest
