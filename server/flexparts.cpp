// The parts the daemon's dispatcher makes: the one place where a responder,
// the user list or the paging services are added to the daemon.
#include "server/flexmgr.h"

FlexParts DaemonFlexParts() {
  FlexParts parts;
  return parts;
}
