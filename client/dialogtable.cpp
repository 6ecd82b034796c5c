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
#include "client/dialogs/logdialogs.h"
#include "client/dialogs/portdialogs.h"
#include "client/dialogs/settingsdialogs.h"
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

// A log viewer, with the items and buttons the front end names.
template <typename Viewer>
DialogOpener ViewerOpener() {
  return [](FrontEnd& parent, const DialogRequest& request) {
    Viewer dialog(&parent, request.rid, request.contents_item ? request.contents_item : Viewer::kContents,
                  request.close_item ? request.close_item : Viewer::kClose,
                  request.arg1 ? request.arg1 : Viewer::kIdSettings, request.arg2 ? request.arg2 : Viewer::kIdErase);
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
  factory.Add(kRidPowerFailParameters, OpenerOf<XVTPowerFailParamDialog>());
  factory.Add(kRidUpsCharacteristics, OpenerOf<XVTUPSCharDialog>());
  factory.Add(kRidUpsTests, OpenerOf<XVTUPSTestsDialog>());
  factory.Add(kRidAccessory, OpenerOf<XVTSondarUPSDialog>());
  factory.Add(kRidUpsComm, OpenerOf<XVTUpsCommDialog>());
  factory.Add(kRidAccessoryComm, OpenerOf<XVTAIOCommDialog>());
  factory.Add(kRidLogSettings, [](FrontEnd& parent, const DialogRequest& request) {
    XVTConfigLogDialog dialog(&parent, request.rid, request.group,
                              dynamic_cast<XVTListBasedDialog*>(request.parent_list));
    if (request.before_run) request.before_run();
    return dialog.Run();
  });
  factory.Add(kRidEventLog, ViewerOpener<XVTEventLogDialog>());
  factory.Add(kRidDataLog, ViewerOpener<XVTDataLogDialog>());
  factory.Add(kRidEventActions, OpenerOf<XVTEventActionsDialog>());
  factory.Add(kRidUsers, OpenerOf<XVTUsersDialog>());
}
