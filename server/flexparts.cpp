// The parts the daemon's dispatcher makes: the one place where a responder,
// the user list or the paging services are added to the daemon.
#include "server/baselogr.h"
#include "server/flexmgr.h"
#include "server/shutdown.h"
#include "server/users.h"

FlexParts DaemonFlexParts() {
  FlexParts parts;
  parts.event_logger = [](FlexManager* fm) -> Responder* { return new EventLogger(fm); };
  parts.shutdowner = [](FlexManager* fm) -> Responder* { return new Shutdowner(fm); };
  parts.users = [](FlexManager* fm) -> BaseUserManager* { return new UserManager(fm); };
  parts.services = [](FlexManager* fm) -> BasePagerServiceManager* { return new PagerServiceManager(fm); };
  return parts;
}
