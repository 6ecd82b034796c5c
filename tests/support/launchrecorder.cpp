/*
 * Takes the launcher's place while the object lives, keeping a copy of each request instead of
 * starting a process; the destructor sets the launcher to nullptr, not to an earlier one.
 */
#include "tests/support/launchrecorder.h"

namespace gktest {

LaunchRecorder::LaunchRecorder() { SetGkLauncher(this); }

LaunchRecorder::~LaunchRecorder() { SetGkLauncher(nullptr); }

pid_t LaunchRecorder::Start(const LaunchRequest& request) {
  calls_.push_back(request);
  // With the default start value the first call answers 40000, the next 40001.
  return next_pid++;
}

int LaunchRecorder::Run(const LaunchRequest& request) {
  calls_.push_back(request);
  return run_status;
}

std::vector<std::string> LaunchRecorder::CommandLines() const {
  std::vector<std::string> out;
  for (const LaunchRequest& r : calls_) {
    std::string line;
    for (const std::string& a : r.argv) {
      if (!line.empty()) line += ' ';
      line += a;
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace gktest
