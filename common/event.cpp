/*
 * Gives each newly made event a serial from one shared counter and keeps its further attributes in
 * a list it owns. Lookups walk that list from the head, so when a code occurs twice the first
 * attribute is the one read, replaced or removed. A null value is turned away before the list is
 * touched.
 */
#include "common/event.h"

#include <cstdio>

#include "common/counters.h"

namespace {
ProcessCounter& Serials() {
  static ProcessCounter c(1);
  return c;
}
}  // namespace

void ResetEventSerials() { Serials().Reset(); }

Event::Event(int code, const char* value) : serial_(Serials().Next()), own_(code, value) {}

Event::Event(int code, int value) : serial_(Serials().Next()), own_(code, value) {}

// The serial is copied, not drawn, so copying does not advance the numbering. Attributes are
// cloned because each event deletes its own.
Event::Event(const Event& other) : Obj(other), serial_(other.serial_), own_(other.own_) {
  for (Node* n = other.attributes_.Head(); n; n = n->next) {
    attributes_.Append(new Attribute(*static_cast<Attribute*>(n->element)));
  }
}

Event::~Event() { attributes_.ClearAndDelete(); }

int Event::Equal(const Obj* other) const {
  // The class check has to come before the cast below.
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const Event*>(other)->GetCode() == GetCode();
}

Attribute* Event::FindAttribute(int code) const {
  for (Node* n = attributes_.Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    if (a->GetCode() == code) return a;
  }
  return nullptr;
}

const char* Event::GetAttribute(int code) const {
  Attribute* a = FindAttribute(code);
  return a ? a->GetValue() : nullptr;
}

int Event::SetAttribute(int code, const char* value) {
  if (!value) return ST_NO_VALUE;
  if (Attribute* a = FindAttribute(code)) return a->SetValue(value);
  attributes_.Append(new Attribute(code, value));
  return ST_OK;
}

int Event::SetAttribute(int code, int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  return SetAttribute(code, buf);
}

int Event::AddAttribute(int code, const char* value) {
  if (!value) return ST_NO_VALUE;
  attributes_.Append(new Attribute(code, value));
  return ST_OK;
}

int Event::AddAttribute(int code, int value) {
  attributes_.Append(new Attribute(code, value));
  return ST_OK;
}

int Event::AddAttribute(int code, double value) {
  char buf[64];
  // Two decimals are kept: 2.5 is stored as "2.50".
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return AddAttribute(code, buf);
}

int Event::AddAttribute(Attribute* attribute) {
  if (!attribute) return ST_NO_VALUE;
  // The destructor deletes it, so it must come from new and belong to no other list.
  attributes_.Append(attribute);
  return ST_OK;
}

void Event::RemoveAttribute(int code) {
  if (Attribute* a = FindAttribute(code)) {
    attributes_.RemoveElement(a);
    delete a;
  }
}
