// The parts the daemon's dispatcher makes: the one place where a responder,
// the user list or the paging services are added to the daemon.
#include "server/baselogr.h"
#include "server/cmdfile.h"
#include "server/flexmgr.h"
#include "server/mailer.h"
#include "server/notifier.h"
#include "server/pager.h"
#include "server/shutdown.h"
#include "server/users.h"

FlexParts DaemonFlexParts() {
  FlexParts parts;
  parts.event_logger = [](FlexManager* fm) -> Responder* { return new EventLogger(fm); };
  parts.notifier = [](FlexManager* fm) -> Responder* { return new Notifier(fm); };
  parts.script_runner = [](FlexManager* fm) -> Responder* { return new ScriptRunner(fm); };
  parts.shutdowner = [](FlexManager* fm) -> Responder* {
    auto* s = new Shutdowner(fm);
    // The final notices go out at once, while the host is still up: their
    // delay would outlast the process.
    s->SetFinalNoticeHook([fm](Event* e) {
      if (Responder* n = fm->GetNotifier()) n->DeliverNow(e);
      if (Responder* m = fm->GetMailer()) m->DeliverNow(e);
    });
    return s;
  };
  parts.pager = [](FlexManager* fm) -> Responder* { return new Pager(fm); };
  parts.mailer = [](FlexManager* fm) -> Responder* { return new Mailer(fm); };
  parts.users = [](FlexManager* fm) -> BaseUserManager* { return new UserManager(fm); };
  parts.services = [](FlexManager* fm) -> BasePagerServiceManager* { return new PagerServiceManager(fm); };
  return parts;
}
