// The dialog classes of the program, plugged into the front end's factory
// by the resource identifier the commands open them by (client/menus.h
// names them). One line per dialog class, of the form
//
//   factory.Add(kRidAbout, [](FrontEnd& parent, const DialogRequest& request) {
//     XVTAboutBox dialog(&parent, request.rid);
//     if (request.before_run) request.before_run();
//     return dialog.Run();
//   });
//
// (OpenerOf below writes that opener for a class built from its parent and
// resource identifier.) A resource without a dialog class here beeps when it
// is asked for.
#include "client/dialogs/actiondialogs.h"
#include "client/dialogs/connectdialogs.h"
#include "client/dialogs/displaydialogs.h"
#include "client/dialogs/shutdowndialogs.h"
#include "client/dialogs/userdialogs.h"
#include "client/frontend.h"

namespace {

template <typename Dialog>
DialogOpener OpenerOf() {
  return [](FrontEnd& parent, const DialogRequest& request) {
    Dialog dialog(&parent, request.rid);
    if (request.before_run) request.before_run();
    return dialog.Run();
  };
}

}  // namespace

void RegisterClientDialogs(DialogFactory& factory) {
  factory.Add(kRidSelectServer, OpenerOf<XVTSelectServerDialog>());
  factory.Add(kRidPassword, OpenerOf<XVTGetPasswordDialog>());
  factory.Add(kRidInitShutdown, OpenerOf<XVTInitShutdownDialog>());
  factory.Add(kRidShutdownSchedule, OpenerOf<XVTShutdownScheduleDialog>());
  factory.Add(kRidDisplaySettings, OpenerOf<XVTScreenCharDialog>());
  factory.Add(kRidAbout, OpenerOf<XVTAboutBox>());
  factory.Add(kRidEventActions, OpenerOf<XVTEventActionsDialog>());
  factory.Add(kRidUsers, OpenerOf<XVTUsersDialog>());
}
