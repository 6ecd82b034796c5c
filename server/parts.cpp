// The parts the daemon is made of: the one place where a responder, the user
// list, the paging services, the data logger or the client side are added.
#include "comm/srvctrl.h"
#include "server/baselogr.h"
#include "server/cmdfile.h"
#include "server/datalogr.h"
#include "server/flexmgr.h"
#include "server/mailer.h"
#include "server/notifier.h"
#include "server/pager.h"
#include "server/sapp.h"
#include "server/shutdown.h"
#include "server/childwatch.h"
#include "server/users.h"
#include "ups/devctrl.h"

namespace {
// How long the shutdown waits for the scripts carrying the final notices.
constexpr int kFinalNoticeWaitMs = 10000;
}  // namespace

FlexParts DaemonFlexParts() {
  FlexParts parts;
  parts.event_logger = [](FlexManager* fm) -> Responder* { return new EventLogger(fm); };
  parts.notifier = [](FlexManager* fm) -> Responder* { return new Notifier(fm); };
  parts.script_runner = [](FlexManager* fm) -> Responder* { return new ScriptRunner(fm); };
  parts.shutdowner = [](FlexManager* fm) -> Responder* {
    auto* s = new Shutdowner(fm);
    // The final notices go out at once, while the host is still up: their
    // delay would outlast the process. The shutdown script waits until the
    // scripts that carry them have ended (for a while at most), so that
    // the users have been told before the system goes down.
    s->SetFinalNoticeHook([fm](Event* e) {
      if (Responder* n = fm->GetNotifier()) n->DeliverNow(e);
      if (Responder* m = fm->GetMailer()) m->DeliverNow(e);
      GkChildWatch().WaitForAll(kFinalNoticeWaitMs);
    });
    return s;
  };
  parts.pager = [](FlexManager* fm) -> Responder* { return new Pager(fm); };
  parts.mailer = [](FlexManager* fm) -> Responder* { return new Mailer(fm); };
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
