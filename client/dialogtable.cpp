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
// A resource without a dialog class here beeps when it is asked for.
#include "client/frontend.h"

void RegisterClientDialogs(DialogFactory& factory) { (void)factory; }
