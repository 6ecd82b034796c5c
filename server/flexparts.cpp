// The parts the daemon's dispatcher makes: the one place where a responder,
// the user list or the paging services are added to the daemon.
#include "server/baselogr.h"
#include "server/flexmgr.h"
#include "server/shutdown.h"

FlexParts DaemonFlexParts() {
  FlexParts parts;
  parts.event_logger = [](FlexManager* fm) -> Responder* { return new EventLogger(fm); };
  parts.shutdowner = [](FlexManager* fm) -> Responder* { return new Shutdowner(fm); };
  return parts;
}
