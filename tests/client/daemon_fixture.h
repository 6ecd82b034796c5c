// A fixture for runs of xgridkeeper against the real daemon: `_wardd -n -u`
// in a sandbox installation, on the simulator's line, up and talking to the
// UPS before the test starts; stopped at the end.
#ifndef GK_TESTS_CLIENT_DAEMON_FIXTURE_H
#define GK_TESTS_CLIENT_DAEMON_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/client/toolkit_support.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

namespace gktest {

class DaemonOnSimulator : public ::testing::Test {
 protected:
  explicit DaemonOnSimulator(const upssim::SimOptions& options = upssim::SimOptions()) : sim(options) {}

  // Skips without a display; fails unless the daemon reaches the UPS.
  // `settings` is ini text added to the sandbox's own.
  void StartDaemon(const std::string& settings = "") {
    std::string why;
    if (!EnsureDisplay(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(sim.Ok()) << sim.Error();
    box = std::make_unique<Sandbox>(Sandbox::DaemonIni(sim.Link(), settings).c_str());
    daemon = box->Start({{"-n", "-u"}});
    ASSERT_TRUE(Sandbox::WaitFor([&] { return box->HasEvent("100200 "); }, 60000))
        << "the daemon did not reach the UPS\n" << box->Stderr(daemon);
  }
  void StopDaemon() {
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      box->Wait(daemon);
      daemon = -1;
    }
  }
  void TearDown() override { StopDaemon(); }

  upssim::SimProcess sim;
  std::unique_ptr<Sandbox> box;
  pid_t daemon = -1;
};

}  // namespace gktest

#endif  // GK_TESTS_CLIENT_DAEMON_FIXTURE_H
