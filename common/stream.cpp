/*
 * Compares ports by address alone; null or a non-Port gives 0.
 */
#include "common/stream.h"

int Port::Equal(const Obj* other) const {
  auto* port = dynamic_cast<const Port*>(other);
  return port && address_.Equal(port->address_) ? 1 : 0;
}
