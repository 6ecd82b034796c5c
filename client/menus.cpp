// The front end's menu commands and the enabling and titles of its menu bar.
#include "client/menus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "client/clicodes.h"
#include "client/frontend.h"
#include "common/calendar.h"
#include "common/config.h"
#include "common/qlist.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

// Turns menu picks into dialogs or UPS commands and keeps the menu bar in step with the
// connection, the UPS family and the state bits. OnCommand either sends a value through Set or
// fills a DialogRequest that goes to OpenDialog at its end. UpdateMenus checks for a window and
// for painting panes, then lets ApplyMenus set the entries and redraws the bar once. Both sides
// read state_bits_, so an entry titled "Cancel ..." also sends the cancelling command. The help
// functions build the page path and vet the configured browser before it is started.
const MENU_TAG kAllMenuTags[] = {
    kMenuHelpPages,          kMenuAbout,          kMenuSelectServer,     kMenuShutdownSchedule, kMenuShutdownNow,
    kMenuEventLog,           kMenuDataLog,        kMenuLogSettings,      kMenuUpsCharacteristics,
    kMenuPowerFailParameters, kMenuCommPorts,     kMenuEventActions,     kMenuUsers,            kMenuAccessory,
    kMenuDisplaySettings,    kMenuUpsTests,       kMenuSelfTest,         kMenuCalibration,
    kMenuSimulatePowerFail,  kMenuLightsTest,     kMenuBypass,           kMenuExit,
};
const int kAllMenuTagCount = static_cast<int>(sizeof kAllMenuTags / sizeof kAllMenuTags[0]);

namespace {

constexpr int kMenuTimerMs = 500;

// These must match what UpsFamilyOf answers. Their order matters too: CheckDipSwitches compares
// with less-than, so 7017 and 7018 both pass its test.
constexpr int kFamilyOlderSmart = 7016;
constexpr int kFamilyNewerSmart = 7017;
constexpr int kFamilyBypass = 7018;

constexpr const char kShutdownNowTitle[] = "Shutdown Server Now...";
constexpr const char kCancelShutdownTitle[] = "Cancel Server Shutdown";
constexpr const char kStartCalibrationTitle[] = "Initiate Run Time Calibration";
constexpr const char kCancelCalibrationTitle[] = "Cancel Run Time Calibration";
constexpr const char kPutOnBypassTitle[] = "Put UPS on Bypass";
constexpr const char kTakeOffBypassTitle[] = "Take UPS off Bypass";

// Case is ignored, and any text other than YES, an empty one included, counts as no.
bool IsYes(const std::string& text) { return strcmpi(text.c_str(), "YES") == 0; }

// Enabling of the entries the family decides; -1 leaves an entry alone.
struct FamilyRow {
  // One row per menu entry; ApplyMenus picks the column by family.
  MENU_TAG tag;
  int older, newer, bypass;  // 7016, 7017, 7018 (0 and 7015 disable all)
};
constexpr int kKeep = -1;
// Not a final value: ApplyMenus turns it into 0 or 1 from the state bits before use.
constexpr int kBypassRule = 2;  // on when the state allows bypass
// A kKeep row leaves the entry as ApplyMenus set it before the loop, but only for families 7016 to
// 7018; for other families the row still disables its entry. Run time calibration, for example, is
// 0 for 7016 and 1 for 7017.
constexpr FamilyRow kFamilyTable[] = {
    {kMenuShutdownSchedule, kKeep, kKeep, kKeep},  {kMenuShutdownNow, kKeep, kKeep, kKeep},
    {kMenuDataLog, kKeep, kKeep, kKeep},           {kMenuUpsCharacteristics, 1, 1, 1},
    {kMenuPowerFailParameters, 1, 1, 1},           {kMenuAccessory, kKeep, kKeep, kKeep},
    {kMenuUpsTests, 1, 1, 1},                      {kMenuSelfTest, 1, 1, 1},
    {kMenuCalibration, 0, 1, 1},                   {kMenuSimulatePowerFail, 1, 1, 1},
    {kMenuLightsTest, 1, 1, 1},                    {kMenuBypass, 0, 0, kBypassRule},
};

}  // namespace

// ---- Help -------------------------------------------------------------------------

std::string HelpPagePath(const char* install_dir) {
  // Rebuilding from the parts evens out doubled and trailing slashes: "/opt//gk/" gives
  // "/opt/gk/help/intro.htm". A null directory is read as empty and gives "/help/intro.htm".
  std::string dir;
  TokenString parts(install_dir ? install_dir : "", "/");
  for (char* part = parts.NextToken(); part; part = parts.NextToken()) dir += std::string("/") + part;
  return dir + "/help/intro.htm";
}

// The order of the tests decides the message: the two settings that name no program come first,
// then the path's form, and the file system is asked last.
std::string CheckHelpBrowser(const std::string& browser) {
  if (browser.empty()) return "Error retrieving web browser path from gridkeeper.ini file.";
  if (strcmpi(browser.c_str(), "not installed") == 0) return "Gridkeeper Help is not installed";
  std::string cannot = "Cannot run web browser " + browser + ".";
  // Only an absolute path names the program that is checked and started.
  if (browser[0] != '/') return cannot;
  struct stat st;
  if (stat(browser.c_str(), &st) != 0) return "Unable to find web browser " + browser + ".";
  // stat follows symbolic links, so a link to an executable regular file passes. Both the owner's
  // execute bit and this process's own permission are required; a directory fails on S_ISREG.
  if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR) || access(browser.c_str(), X_OK) != 0) return cannot;
  return "";
}

int FrontEnd::ShowHelp() {
  if (ConfigManager* config = GkConfig()) config->ReleaseComponents();
  std::string browser;
  ConfigGet(Cfg(fei::kWebBrowser), browser);
  // The cut comes before the check, so the path that is checked is the same one that is started.
  if (browser.size() > 255) browser.resize(255);
  std::string refusal = CheckHelpBrowser(browser);
  if (!refusal.empty()) {
    // The text goes in as an argument, not as the format, because it can contain the configured
    // path and a percent sign in it would be interpreted.
    xvt_dm_post_note("%s", refusal.c_str());
    return ST_OK;
  }
  std::string page = HelpPagePath(getGrdkeeprDirectory());
  // The argument list is variadic and ends at a null pointer; the cast makes sure a pointer is
  // passed, not an integer.
  pid_t pid = System(RUN_AS_SELF, browser.c_str(), page.c_str(), static_cast<const char*>(nullptr));
  // Only a real child is remembered, for ReapHelpers to collect once it ends.
  if (pid > 0) helpers_.push_back(pid);
  return ST_OK;
}

// ---- Commands ---------------------------------------------------------------------

int FrontEnd::OnCommand(WINDOW, MENU_TAG tag) {
  uint32_t s = static_cast<uint32_t>(state_bits_);
  xvt_scr_set_busy_cursor();
  DialogRequest request;
  // Handed over as before_run, so the warning appears once the dialog object exists but before its
  // modal run.
  auto dip_check = [this] { CheckDipSwitches(); };
  switch (tag) {
    case kMenuHelpPages:
      return ShowHelp();
    case kMenuAbout:
      request.rid = kRidAbout;
      break;
    case kMenuSelectServer: {
      List* servers = GetServerList();
      if (!servers || servers->Count() == 0) {
        xvt_dm_post_note("There Are No Gridkeeper Servers On The Network.");
        xvt_scr_set_busy_cursor();
        return ST_OK;
      }
      request.rid = kRidSelectServer;
      break;
    }
    case kMenuShutdownSchedule:
      request.rid = kRidShutdownSchedule;
      request.before_run = dip_check;
      break;
    case kMenuShutdownNow:
      // One entry serves both ways: while an administrative shutdown is pending it cancels without
      // a dialog, otherwise it opens the shutdown dialog.
      if (s & ufl::kAdminShutdown) {
        Set(uic::kShutdownSequence, std::to_string(uic::kAdminShutdownCancelled).c_str());
        return ST_OK;
      }
      request.rid = kRidInitShutdown;
      break;
    case kMenuEventLog:
      ShowEventLog();
      return ST_OK;
    case kMenuDataLog:
      request.rid = kRidDataLog;
      request.contents_item = 4005;
      request.close_item = 4006;
      request.arg1 = 3;
      request.arg2 = 5;
      break;
    case kMenuLogSettings:
      ShowLogSettings(nullptr, nullptr);
      return ST_OK;
    case kMenuUpsCharacteristics:
      request.rid = kRidUpsCharacteristics;
      request.before_run = dip_check;
      break;
    case kMenuPowerFailParameters:
      request.rid = kRidPowerFailParameters;
      request.before_run = dip_check;
      break;
    case kMenuCommPorts: {
      std::string accessory;
      // A failed Get or any answer but YES falls back to the UPS port dialog.
      request.rid = Get(fei::kAccessoryComm, accessory) == ST_OK && IsYes(accessory) ? kRidAccessoryComm : kRidUpsComm;
      break;
    }
    case kMenuEventActions:
      request.rid = kRidEventActions;
      break;
    case kMenuUsers:
      request.rid = kRidUsers;
      break;
    case kMenuAccessory:
      request.rid = kRidAccessory;
      break;
    case kMenuDisplaySettings:
      request.rid = kRidDisplaySettings;
      break;
    case kMenuUpsTests:
      request.rid = kRidUpsTests;
      break;
    case kMenuSelfTest:
      Set(uic::kSelfTestCommand, "409");
      return ST_OK;
    case kMenuCalibration:
      // The calibrating bit picks between cancelling (411) and starting (410), matching the title
      // ApplyMenus gives the entry.
      Set(uic::kCalibrationCommand, (s & ufl::kCalibrating) ? "411" : "410");
      return ST_OK;
    case kMenuSimulatePowerFail:
      Set(uic::kSimulatePowerFail, "405");
      return ST_OK;
    case kMenuLightsTest:
      Set(uic::kLightsTest, "402");
      return ST_OK;
    case kMenuBypass:
      // Any of the 0x3800 bits means on bypass. It can be ended from here only when the
      // maintenance bit is among the state bits; otherwise an error is shown and nothing is sent.
      if (s & kStateOnBypass) {
        if (s & ufl::kBypassMaintenance) {
          Set(uic::kBypass, "389");
        } else {
          xvt_dm_post_error("Sorry, UPS On Bypass Due To Failure");
          xvt_scr_set_busy_cursor();
        }
      } else if ((s & kStateNoBypass) == 0) {
        Set(uic::kBypass, "388");
      }
      return ST_OK;
    case kMenuExit:
      xvt_vobj_destroy(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW));
      return ST_OK;
    default:
      return ST_OK;
  }
  OpenDialog(request);
  return ST_OK;
}

void FrontEnd::CheckDipSwitches() {
  std::string family, writable;
  Get(fei::kFamily, family);
  Get(uic::kEepromWritable, writable);
  // Text without a number reads as 0, so an unknown family gives no warning, and neither does
  // 7016.
  if (std::atoi(family.c_str()) < kFamilyNewerSmart || IsYes(writable)) return;
  std::string bits;
  // The note needs a main window, a readable state and no calibration in progress; failing one of
  // these, the screen only beeps.
  if (GetMainWindowHandle() != NULL_WIN && Get(uic::kUpsState, bits) == ST_OK &&
      (std::atoi(bits.c_str()) & ufl::kCalibrating) == 0) {
    xvt_dm_post_note(
        "Warning: UPS DIP Switches Not Set To Allow\nProgramming. Before Programming the UPS, You Must Place All "
        "DIP\nSwitches in the \"1\" Position.");
    xvt_scr_set_busy_cursor();
    return;
  }
  xvt_scr_beep();
}

// ---- Menu bar ---------------------------------------------------------------------

void FrontEnd::EnableMenuItem(MENU_TAG tag, bool enable) {
  // There may be no main window yet, in which case the call does nothing.
  WINDOW w = GetMainWindowHandle();
  if (w == NULL_WIN) return;
  xvt_menu_set_item_enabled(w, tag, enable ? TRUE : FALSE);
  xvt_menu_update(w);
}

void FrontEnd::SetMenuItemTitle(MENU_TAG tag, const char* title) {
  WINDOW w = GetMainWindowHandle();
  if (w == NULL_WIN) return;
  xvt_menu_set_item_title(w, tag, title);
  xvt_menu_update(w);
}

void FrontEnd::UpdateMenus() {
  WINDOW w = GetMainWindowHandle();
  if (w == NULL_WIN) return;
  // While panes paint, the change is put off; a timer already pending is kept, so repeated calls
  // do not pile up timers.
  if (busy_count_ != 0) {
    if (menu_timer_ == 0) menu_timer_ = xvt_timer_create(task_window_, kMenuTimerMs);
    return;
  }
  ApplyMenus();
  xvt_menu_update(w);
}

void FrontEnd::ApplyMenus() {
  // Not checked for NULL_WIN here: UpdateMenus does that before calling, and also redraws the bar
  // afterwards.
  WINDOW w = GetMainWindowHandle();
  auto set = [w](std::initializer_list<MENU_TAG> tags, bool on) {
    for (MENU_TAG t : tags) xvt_menu_set_item_enabled(w, t, on ? TRUE : FALSE);
  };
  uint32_t s = static_cast<uint32_t>(state_bits_);
  std::string network;
  set({kMenuSelectServer}, Get(IC_NETWORK_AVAILABLE, network) == ST_OK && IsYes(network));
  // Returning here leaves the titles as they were.
  if (!connection_settled_ || !server_up_) {
    // Bypass too: with the server gone nothing of its UPS can be done.
    set({kMenuShutdownNow, kMenuEventLog, kMenuDataLog, kMenuLogSettings, kMenuShutdownSchedule,
         kMenuUpsCharacteristics, kMenuPowerFailParameters, kMenuCommPorts, kMenuEventActions, kMenuUsers,
         kMenuAccessory, kMenuUpsTests, kMenuSelfTest, kMenuCalibration, kMenuSimulatePowerFail, kMenuLightsTest,
         kMenuBypass},
        false);
    return;
  }
  set({kMenuEventLog, kMenuDataLog, kMenuLogSettings, kMenuCommPorts, kMenuEventActions, kMenuUsers}, true);
  xvt_menu_set_item_title(w, kMenuShutdownNow, (s & ufl::kAdminShutdown) ? kCancelShutdownTitle : kShutdownNowTitle);
  std::string comm;
  // The server is reachable but its UPS is not: logs, ports, event actions and users stay enabled,
  // while entries that need the UPS go off.
  if (Get(uic::kCommState, comm) != ST_OK || std::atoi(comm.c_str()) != COMM_STATE_COMMUNICATING) {
    set({kMenuShutdownNow, kMenuShutdownSchedule, kMenuUpsCharacteristics, kMenuPowerFailParameters, kMenuAccessory,
         kMenuUpsTests, kMenuSelfTest, kMenuCalibration, kMenuSimulatePowerFail, kMenuLightsTest, kMenuBypass},
        false);
    return;
  }
  std::string dip4;
  Get(uic::kDip4Capable, dip4);
  const char* model = GetModelId();
  set({kMenuShutdownNow}, !(model && (model[0] == '2' || model[0] == '3' || model[0] == '4')));
  set({kMenuShutdownSchedule}, !IsYes(dip4));
  // The loop must follow the two shutdown entries set above: with no model or simple signalling,
  // the default case turns even kKeep rows off, overriding them and the data log.
  int family = UpsFamily();
  for (const FamilyRow& row : kFamilyTable) {
    int rule = 0;
    switch (family) {
      case kFamilyOlderSmart:
        rule = row.older;
        break;
      case kFamilyNewerSmart:
        rule = row.newer;
        break;
      case kFamilyBypass:
        rule = row.bypass;
        break;
      default:
        rule = 0;  // no model, or simple signalling: nothing of the UPS
        break;
    }
    if (rule == kKeep) continue;
    // State 0x0800 gives 0 against 0x3045, so the entry stays enabled to take the UPS off bypass;
    // state 0x1000 overlaps the mask and disables it.
    if (rule == kBypassRule) rule = (s & kStateNoBypass) == 0;
    set({row.tag}, rule != 0);
  }
  if (family == kFamilyBypass) {
    xvt_menu_set_item_title(w, kMenuBypass, (s & kStateOnBypass) ? kTakeOffBypassTitle : kPutOnBypassTitle);
  }
  // Has to come after the loop, which enables the self test for 7016 to 7018.
  if (s & ufl::kLowBattery) set({kMenuSelfTest}, false);
  // Also after the loop, so the accessory's own answer decides this entry whatever the family.
  std::string accessory;
  set({kMenuAccessory}, Get(uic::kAccessoryActive, accessory) == ST_OK && IsYes(accessory));
  xvt_menu_set_item_title(w, kMenuCalibration, (s & ufl::kCalibrating) ? kCancelCalibrationTitle : kStartCalibrationTitle);
}
