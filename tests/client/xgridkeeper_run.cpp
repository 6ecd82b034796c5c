// xgridkeeper on the Motif toolkit under a private X server, against the
// real daemon on the UPS simulator in a throw-away installation (named
// pipes: the network is off). Once in the test process, where the menus can
// be read, and once as its own program, closed as the window manager would.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/frontend.h"
#include "client/menus.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/toolkit_support.h"
#include "tests/client/xgridkeeper_support.h"
#include "tests/server/sandbox.h"
#include "tests/client/daemon_fixture.h"
#include "tests/sim/simprocess.h"

// Tests the client in two ways: inside the test process, by steps that its own loop calls and that
// read its menus and state directly, and as a separate process judged by its window and its exit
// status. The first test takes the client from connected, to battery power, to a lost server and
// out by its exit entry, with a waiting step before each new state is checked. Child processes get
// the test's environment and are polled with a time limit, so a client that hangs gives a failed
// test, not a blocked one.
extern char** environ;

namespace {

using gktest::Sandbox;
using gktest::WaitUntil;

constexpr const char kTitle[] = "Gridkeeper OMNI";

// Starts a program with the test's environment; its pid.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which outlive the call. posix_spawn takes argv[0]
  // as a path and does not search PATH.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs a program to its end (at most `timeout_ms`): its exit status, -1.
int RunProgram(const std::vector<std::string>& args, int timeout_ms = 60000) {
  pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, so the
  // condition itself collects the status.
  if (!Sandbox::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms)) {
    kill(pid, SIGKILL);
    // Collects the killed child, so that no zombie is left.
    waitpid(pid, &status, 0);
    return -1;
  }
  // A death by signal is kept apart from a normal exit: signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class XGridkeeperRun : public gktest::DaemonOnSimulator {
 protected:
  void SetUp() override { StartDaemon(); }
};

bool On(MENU_TAG tag) {
  FrontEnd* fe = FrontEnd::Current();
  return fe && xvtl_test_menu_enabled(fe->GetMainWindowHandle(), tag);
}

void Screenshot(const char* name) {
  FrontEnd* fe = FrontEnd::Current();
  ASSERT_NE(fe, nullptr);
  EXPECT_TRUE(xvtl_test_capture_png(fe->GetMainWindowHandle(), gktest::ScreenshotPath(name).c_str()));
}

TEST_F(XGridkeeperRun, MenusFollowTheConnectionAndTheExitEntryEndsTheProgram) {
  gktest::RunXGridkeeperWith({
      WaitUntil("connection", [] { return FrontEnd::Current() && FrontEnd::Current()->IsServerUp() &&
                                          On(kMenuSelfTest); }),
      [] {
        xvtl_test_sync();
        for (MENU_TAG t : {kMenuEventLog, kMenuUsers, kMenuEventActions, kMenuUpsCharacteristics, kMenuLightsTest}) {
          EXPECT_TRUE(On(t)) << t;
        }
        EXPECT_FALSE(On(kMenuSelectServer));  // the network is off
        WINDOW main = FrontEnd::Current()->GetMainWindowHandle();
        EXPECT_TRUE(xvtl_test_is_visible(main));
        Screenshot("xgridkeeper-connected");
        // The toggled titles reach the Motif menu bar.
        char title[64] = "";
        EXPECT_TRUE(xvtl_test_menu_title(main, kMenuShutdownNow, title, sizeof title));
        EXPECT_STREQ(title, "Shutdown Server Now...");
        // The title is changed by hand so that the check after UpdateMenus can show it being set
        // again from the client's state.
        FrontEnd::Current()->SetMenuItemTitle(kMenuShutdownNow, "Cancel Server Shutdown");
        EXPECT_TRUE(xvtl_test_menu_title(main, kMenuShutdownNow, title, sizeof title));
        EXPECT_STREQ(title, "Cancel Server Shutdown");
        FrontEnd::Current()->UpdateMenus();
        EXPECT_TRUE(xvtl_test_menu_title(main, kMenuShutdownNow, title, sizeof title));
        EXPECT_STREQ(title, "Shutdown Server Now...");
        return true;
      },
      [this] { return sim.ControlOk("line fail"); },
      WaitUntil("the UPS on battery", [] { return FrontEnd::Current()->GetStateBits() & 0x1; }),
      [this] {
        EXPECT_TRUE(sim.ControlOk("line back"));
        StopDaemon();
        return true;
      },
      WaitUntil("the loss of the server", [] { return !FrontEnd::Current()->IsServerUp(); }),
      [] {
        xvtl_test_sync();
        for (MENU_TAG t : {kMenuEventLog, kMenuUsers, kMenuSelfTest, kMenuBypass, kMenuShutdownNow}) {
          EXPECT_FALSE(On(t)) << t;
        }
        EXPECT_TRUE(On(kMenuDisplaySettings));
        EXPECT_TRUE(On(kMenuExit));
        Screenshot("xgridkeeper-server-lost");
        EXPECT_TRUE(xvtl_test_command(FrontEnd::Current()->GetMainWindowHandle(), kMenuExit));
        return true;
      },
  });
}

TEST_F(XGridkeeperRun, TheProgramShowsItsWindowAndEndsWhenTheWindowIsClosed) {
  pid_t client = Spawn({GK_XGRIDKEEPER_PATH});
  ASSERT_GT(client, 0);
  // The helper waits up to 30 s for the window and about 15 s more for a steady picture, which
  // fits into the 60 s of RunProgram.
  EXPECT_EQ(RunProgram({GK_XWINSHOT_PATH, "--wait", "30", kTitle, gktest::ScreenshotPath("xgridkeeper-program")}), 0);
  // No wait is given, as the window is already up. Status 0 only says that the close message was
  // sent; the exit itself is checked below.
  EXPECT_EQ(RunProgram({GK_XWINSHOT_PATH, "--close", kTitle}), 0);
  int status = box->Wait(client, 30000);
  EXPECT_EQ(status, 0) << "xgridkeeper did not end cleanly";
  if (status < 0) kill(client, SIGKILL);
}

TEST(XGridkeeperProgram, WithoutADisplayItSaysSoAndFails) {
  gktest::TempInstall inst;
  // Copied, because setenv may make the pointer from getenv invalid. An empty value is later
  // treated like an unset one.
  std::string old = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":9999", 1);
  int status = RunProgram({GK_XGRIDKEEPER_PATH});
  if (old.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", old.c_str(), 1);
  }
  EXPECT_EQ(status, 1);
}

}  // namespace
