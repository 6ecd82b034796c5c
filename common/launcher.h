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
  // argv[0] is the program; without a '/' it is searched on the fixed PATH
  // of LaunchEnvironment.
  std::vector<std::string> argv;
  // Standard error goes to /dev/null too (standard input and output always do).
  bool quiet = false;
  // When not negative, the program is this opened file (checked by the
  // caller, who keeps it open until Start returns) and argv[0] only names
  // it: what was checked is what runs, whatever happens to its path.
  int exec_fd = -1;
};

// The environment every started program gets, whatever the daemon's own: a
// fixed PATH, HOME and SHELL, and the daemon's GRDKEEPR, TMPDIR and TZ when
// they are set. One "NAME=value" text each.
std::vector<std::string> LaunchEnvironment();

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

// fork and execvp (fexecve for an opened file). The child has standard input
// and output on /dev/null, keeps no other descriptor of the daemon but its
// standard error (and an opened script file, which its interpreter reads
// through /dev/fd), every signal at its default and none blocked, and the
// environment of LaunchEnvironment. For the product account it sets the
// account's groups, group and user, in that order, checks that it can no
// longer regain the old identity, and ends with status 127 when any of that
// or the exec fails.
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
