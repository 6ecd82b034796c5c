/*
 * Equality for the root objects, and the conversion of numbers and times to text. The object
 * comparisons first require a non-null argument with the same class id, which is what lets them
 * cast it down. Containers then walk two cursors in step and leave each pair to the element's own
 * Equal.
 */
#include "common/obj.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/clock.h"

bool TextsEqual(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

int QsxString::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return std::strcmp(static_cast<const QsxString*>(other)->GetText(), GetText()) == 0;
}

Attribute::Attribute(int code, int value) : code_(code) { SetValue(value); }

int Attribute::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const Attribute*>(other)->code_ == code_;
}

// A null is refused and the previous value stays, whereas the constructor that takes a text stores
// a null as an absent value.
int Attribute::SetValue(const char* value) {
  if (!value) return ST_NO_VALUE;
  value_.Assign(value);
  return ST_OK;
}

int Attribute::SetValue(int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  return SetValue(buf);
}

int TAttribute::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  auto* o = static_cast<const TAttribute*>(other);
  return TextsEqual(GetName(), o->GetName()) && TextsEqual(GetValue(), o->GetValue());
}

TimeStamp::TimeStamp() : time_(GkClock().WallNow()) {}

int TimeStamp::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const TimeStamp*>(other)->time_ == time_;
}

std::string TimeStamp::Format() const {
  char buf[32];
  struct tm tmv;
  time_t t = time_;
  if (!localtime_r(&t, &tmv)) return std::string();
  size_t n = strftime(buf, sizeof buf, "%d%b%y %H:%M:%S", &tmv);
  return std::string(buf, n);
}

int Container::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  // A Container that does not override ClassId shares the id of a plain Obj, so the id check alone
  // does not prove that the other object is a container.
  auto* o = dynamic_cast<const Container*>(other);
  if (!o) return 0;
  std::unique_ptr<ContainerCursor> a(NewCursor());
  std::unique_ptr<ContainerCursor> b(o->NewCursor());
  if (!a || !b) return 0;
  for (;;) {
    const Obj* x = a->Next();
    const Obj* y = b->Next();
    // At least one side has run out here. The pointers match only when both are null, so 2
    // elements against 3 are unequal.
    if (!x || !y) return x == y;
    if (!x->Equal(y)) return 0;
  }
}
