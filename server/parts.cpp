// The parts the daemon is made of: the one place where a responder, the user
// list, the paging services, the data logger or the client side are added.
#include "comm/srvctrl.h"
#include "server/baselogr.h"
#include "server/datalogr.h"
#include "server/flexmgr.h"
#include "server/sapp.h"
#include "server/shutdown.h"
#include "server/users.h"
#include "ups/devctrl.h"

FlexParts DaemonFlexParts() {
  FlexParts parts;
  parts.event_logger = [](FlexManager* fm) -> Responder* { return new EventLogger(fm); };
  parts.shutdowner = [](FlexManager* fm) -> Responder* { return new Shutdowner(fm); };
  parts.users = [](FlexManager* fm) -> BaseUserManager* { return new UserManager(fm); };
  parts.services = [](FlexManager* fm) -> BasePagerServiceManager* { return new PagerServiceManager(fm); };
  return parts;
}

ServerParts DaemonServerParts() {
  ServerParts parts;
  parts.flex = DaemonFlexParts();
  parts.device_controller = [](ServerApplication* app) { return new DeviceController(app); };
  parts.data_logger = [](ServerApplication* app) -> UpdateObj* { return new DataLogger(app); };
  parts.comm_controller = [](ServerApplication* app) -> Controller* {
    auto* c = new ServerCommController(app);
    c->SetRecordHandlers([app](TransactionItem* item) { return app->GetEventConfig(item); },
                         [app](TransactionItem* item) { return app->SetEventConfig(item); });
    return c;
  };
  return parts;
}
