// xgridkeeper with the network on: the whole test process in a network
// namespace of its own (loopback only), on a private host with the product
// account in fixture databases, against the real daemon over TCP. The
// server selection offers the daemon, a wrong password asks again, the
// right one connects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "client/frontend.h"
#include "client/menus.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/toolkit_support.h"
#include "tests/client/xgridkeeper_support.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"
#include "tests/support/privatehost.h"

// Runs the graphical client inside the test process against a daemon reached over TCP, and drives
// it by a list of steps that the client's own loop calls. A step that returns false is called
// again, one that returns true hands over to the next. Waiting steps therefore stand before the
// steps that click and check, so that no dialog is used before it is open. The private host, the
// simulator and the daemon have to be up, in this order, before the client starts.
bool InOwnNetworkNamespace();

namespace {

using gktest::Sandbox;
using gktest::WaitUntil;

constexpr const char kHost[] = "uihost";
// The product account's stored hash: "secret" with this salt.
constexpr const char kHash[] =
    "$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7.gJZo8eAG5/rj9/JdzOu1Rl7dKzBYg3xgvl7T2VQ2Rt81bc5AXkdA54r0p8QvC1omD6R1";

// The row of the server list that names the daemon's host, -1 when none.
int ServerRow(WINDOW list) {
  // A row's text is read through the selection, so the search moves the selection as it goes. A
  // row may hold more than the host name, hence the substring test.
  for (int i = 0; i < xvt_list_count_all(list); ++i) {
    xvt_list_set_sel(list, i, TRUE);
    char text[256] = "";
    xvt_list_get_first_sel(list, text, sizeof text);
    if (std::strstr(text, kHost)) return i;
  }
  return -1;
}

// Types `password` into the open password dialog and confirms it.
bool EnterPassword(const char* password) {
  WINDOW dlg = xvtl_test_find_dialog(kRidPassword);
  // False makes the step run again later, so a dialog that is not open yet is no failure.
  if (!dlg) return false;
  EXPECT_TRUE(xvtl_test_type(xvt_win_get_ctl(dlg, 3), password));
  char shown[64] = "";
  xvt_vobj_get_title(xvt_win_get_ctl(dlg, 3), shown, sizeof shown);
  // The field shows one star for each character typed: five letters read back as five stars.
  EXPECT_EQ(std::string(shown), std::string(std::strlen(password), '*'));
  EXPECT_TRUE(xvtl_test_capture_png(dlg, gktest::ScreenshotPath("xgridkeeper-password").c_str()));
  EXPECT_TRUE(xvtl_test_click(xvt_win_get_ctl(dlg, 1)));
  return true;
}

TEST(XGridkeeperNetwork, TheServerSelectionAndThePasswordConnectTheClient) {
  if (!InOwnNetworkNamespace()) GTEST_SKIP() << "needs root and a network namespace of its own";
  gktest::PrivateHost host(kHost, kHash);
  if (!host.Missing().empty()) GTEST_SKIP() << host.Missing();
  std::string why;
  if (!gktest::EnsureDisplay(&why)) GTEST_SKIP() << why;
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::string ini = Sandbox::DaemonIni(sim.Link());
  // The 13 characters are the whole line with its leading space and line end. If the line is not
  // in the text, find gives npos and replace throws.
  ini.replace(ini.find(" UseTCP = NO\n"), 13, " UseTCP = YES\n");
  Sandbox box(ini.c_str());
  pid_t daemon = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); }, 60000)) << box.Stderr(daemon);

  gktest::RunXGridkeeperWith({
      WaitUntil("the daemon in the server list",
                [] {
                  WINDOW dlg = xvtl_test_find_dialog(kRidSelectServer);
                  return dlg && ServerRow(xvt_win_get_ctl(dlg, 3)) >= 0;
                }),
      [] {
        WINDOW dlg = xvtl_test_find_dialog(kRidSelectServer);
        WINDOW list = xvt_win_get_ctl(dlg, 3);
        EXPECT_TRUE(xvtl_test_capture_png(dlg, gktest::ScreenshotPath("xgridkeeper-select-server").c_str()));
        EXPECT_TRUE(xvtl_test_select_row(list, ServerRow(list), FALSE));
        EXPECT_TRUE(xvtl_test_click(xvt_win_get_ctl(dlg, 1)));
        return true;
      },
      WaitUntil("the password prompt", [] { return xvtl_test_find_dialog(kRidPassword) != NULL_WIN; }),
      [] { return EnterPassword("wrong"); },
      WaitUntil("the note of the wrong password", [] { return xvtl_test_top_note() != NULL_WIN; }),
      [] {
        char text[256] = "";
        xvtl_test_note_text(xvtl_test_top_note(), nullptr, text, sizeof text);
        EXPECT_STREQ(text, "You entered an invalid password. Please try again.");
        return xvtl_test_answer(xvtl_test_top_note(), 0) != 0;
      },
      WaitUntil("the second password prompt", [] { return xvtl_test_find_dialog(kRidPassword) != NULL_WIN; }),
      [] { return EnterPassword("secret"); },
      WaitUntil("the connection",
                [] {
                  FrontEnd* fe = FrontEnd::Current();
                  // The menu entry is awaited too, because the step after this one reads the
                  // menus.
                  return fe && fe->IsConnectionSettled() && fe->IsServerUp() &&
                         xvtl_test_menu_enabled(fe->GetMainWindowHandle(), kMenuSelfTest);
                }),
      [] {
        WINDOW main = FrontEnd::Current()->GetMainWindowHandle();
        EXPECT_EQ(xvtl_test_find_dialog(kRidSelectServer), NULL_WIN);
        EXPECT_TRUE(xvtl_test_menu_enabled(main, kMenuSelectServer));
        EXPECT_TRUE(xvtl_test_menu_enabled(main, kMenuUsers));
        // This has to be the last step: it ends the client's loop, and only then does
        // RunXGridkeeperWith return.
        EXPECT_TRUE(xvtl_test_command(main, kMenuExit));
        return true;
      },
  });
  // The daemon is ended and waited for while the simulator and the private host still exist; they
  // go after it, in reverse order of declaration.
  kill(daemon, SIGTERM);
  box.Wait(daemon);
}

}  // namespace
