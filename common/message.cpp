/*
 * Compares messages by code, checking class identifiers before the cast.
 */
#include "common/message.h"

int Message::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const Message*>(other)->code_ == code_;
}
