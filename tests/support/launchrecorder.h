// A launcher that runs nothing: it records every request, in order, and
// answers with made-up process ids. Installing it replaces the process's
// launcher until the object goes.
#ifndef GK_TESTS_SUPPORT_LAUNCHRECORDER_H
#define GK_TESTS_SUPPORT_LAUNCHRECORDER_H

#include <string>
#include <vector>

#include "common/launcher.h"

namespace gktest {

class LaunchRecorder : public Launcher {
 public:
  LaunchRecorder();
  ~LaunchRecorder() override;

  pid_t Start(const LaunchRequest& request) override;
  int Run(const LaunchRequest& request) override;

  const std::vector<LaunchRequest>& Calls() const { return calls_; }
  // Each call's argv joined by single blanks.
  std::vector<std::string> CommandLines() const;
  void Clear() { calls_.clear(); }

  // What Start answers (then counts up) and what Run answers.
  pid_t next_pid = 40000;
  int run_status = 0;

 private:
  std::vector<LaunchRequest> calls_;
};

}  // namespace gktest

#endif
