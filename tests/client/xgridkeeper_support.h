// What the runs of xgridkeeper under a private X server share.
#ifndef GK_TESTS_CLIENT_XGRIDKEEPER_SUPPORT_H
#define GK_TESTS_CLIENT_XGRIDKEEPER_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "client/frontend.h"
#include "tests/client/toolkit_support.h"

namespace gktest {

// A script step that waits for `done`, at most `seconds` of real time; a
// failure when it does not come, after which the run goes on.
inline std::function<bool()> WaitUntil(const char* what, std::function<bool()> done, int seconds = 45) {
  auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
  return [=] {
    if (*deadline == std::chrono::steady_clock::time_point()) {
      *deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() < *deadline) return false;
    ADD_FAILURE() << "no " << what << " within " << seconds << " s";
    return true;
  };
}

// xgridkeeper in the test process with `steps` run from its loop's idle
// time; the last step ends the program. It ends cleanly and leaves no front
// end behind.
inline void RunXGridkeeperWith(std::vector<std::function<bool()>> steps) {
  Script script(std::move(steps));
  static char name[] = "xgridkeeper";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunXGridkeeper(1, argv), 0);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(FrontEnd::Current(), nullptr);
}

}  // namespace gktest

#endif
