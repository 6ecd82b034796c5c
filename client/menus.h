// The client's menu bar (resource 1031) by entry, and the rules the front
// end's commands follow: which UPS states allow bypass, where the help pages
// are and which browser may show them.
#ifndef GK_CLIENT_MENUS_H
#define GK_CLIENT_MENUS_H

#include <cstdint>
#include <string>

#include "client/toolkit/xvt.h"

// The entries of menu bar 1031.
enum MenuTag : MENU_TAG {
  kMenuHelpPages = 1001,
  kMenuAbout = 1003,
  kMenuSelectServer = 1033,
  kMenuShutdownSchedule = 1035,
  kMenuShutdownNow = 1036,  // "Shutdown Server Now..." / "Cancel Server Shutdown"
  kMenuEventLog = 1040,
  kMenuDataLog = 1041,
  kMenuLogSettings = 1043,
  kMenuUpsCharacteristics = 1045,
  kMenuPowerFailParameters = 1046,
  kMenuCommPorts = 1047,
  kMenuEventActions = 1049,
  kMenuUsers = 1050,
  kMenuAccessory = 1052,
  kMenuDisplaySettings = 1054,
  kMenuUpsTests = 1056,
  kMenuSelfTest = 1058,
  kMenuCalibration = 1059,  // "Initiate ..." / "Cancel Run Time Calibration"
  kMenuSimulatePowerFail = 1060,
  kMenuLightsTest = 1061,
  kMenuBypass = 1063,  // "Put UPS on Bypass" / "Take UPS off Bypass"
  kMenuExit = 32009,
};

// Every entry of the bar, in the order of the table above.
extern const MENU_TAG kAllMenuTags[];
extern const int kAllMenuTagCount;

// Resource identifiers of the dialogs the commands open.
enum DialogRid : int {
  kRidSelectServer = 7,
  kRidUpsTests = 8,
  kRidPowerFailParameters = 9,
  kRidShutdownSchedule = 10,
  kRidLogSettings = 11,
  kRidUpsCharacteristics = 12,
  kRidDisplaySettings = 13,
  kRidUpsComm = 14,
  kRidInitShutdown = 15,
  kRidAccessory = 16,
  kRidAbout = 17,
  kRidEventLog = 18,
  kRidDataLog = 19,
  kRidPassword = 20,
  kRidEventActions = 22,
  kRidUsers = 27,
  kRidAccessoryComm = 31,
};

// The UPS state bits on which bypass turns: on bypass, and the states in
// which the UPS may not be put on bypass (on battery, boost, line-failure
// hold, bypass by failure, bypass supply fault).
constexpr uint32_t kStateOnBypass = 0x3800;
constexpr uint32_t kStateNoBypass = 0x3045;

// The help page under the installation directory `install_dir`, however its
// slashes are written: "/" + its non-empty parts joined by "/" +
// "/help/intro.htm".
std::string HelpPagePath(const char* install_dir);

// Whether `browser` (the [Help] WebBrowser setting) may be started: an
// absolute path to a regular file this process may execute. Answers "" when
// it may, else the note to show.
std::string CheckHelpBrowser(const std::string& browser);

#endif
