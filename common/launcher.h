// Starting programs: every program the system runs (scripts, command files,
// companion daemons) is started through here, never through a shell. Tests
// install a launcher of their own with SetGkLauncher, so that nothing runs.
#ifndef GK_COMMON_LAUNCHER_H
#define GK_COMMON_LAUNCHER_H

#include <sys/types.h>

#include <string>
#include <vector>

// Whose identity a started program takes.
enum tRunPermission : int {
  RUN_AS_SELF = 0,       // the starting process's own identity
  RUN_AS_PRODUCT = 1,    // the product account (groups, group, then user)
};

// Exit status of a child whose program could not be started.
constexpr int kLaunchFailedStatus = 127;

struct LaunchRequest {
  tRunPermission permission = RUN_AS_SELF;
  // argv[0] is the program; without a '/' it is searched on PATH.
  std::vector<std::string> argv;
  // Standard output and error go to /dev/null.
  bool quiet = false;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the program and returns at once: the child's pid, or -1 when it
  // could not be started (no product account, fork failed, empty argv).
  virtual pid_t Start(const LaunchRequest& request) = 0;
  // Starts the program and waits for it: its exit status (0-255), 128 + the
  // signal that ended it, or -1 when it could not be started.
  virtual int Run(const LaunchRequest& request) = 0;
};

// fork and execvp. The child keeps descriptors 0-2 only; for the product
// account it sets the account's groups, group and user, in that order, checks
// that it can no longer regain the old identity, and ends with status 127
// when any of that or the exec fails.
class SystemLauncher : public Launcher {
 public:
  pid_t Start(const LaunchRequest& request) override;
  int Run(const LaunchRequest& request) override;
};

// The launcher in use; the system's unless a test installed another.
Launcher& GkLauncher();
// Installs `launcher` (not owned); nullptr goes back to the system's.
void SetGkLauncher(Launcher* launcher);

#endif
