#include "common/launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/accountdb.h"
#include "common/errlog.h"

namespace {

// Writes a failure line on standard error from the child; async-signal-safe.
void ChildSays(const char* what) {
  const char* err = strerror(errno);
  ssize_t r = write(2, what, strlen(what));
  r = write(2, err, strlen(err));
  r = write(2, "\n", 1);
  (void)r;
}

void CloseInheritedDescriptors() {
  if (close_range(3, ~0U, 0) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) close(fd);
}

void ResetSignals() {
  // Ignored signals survive exec; a script must start with the defaults.
  static const int kSignals[] = {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
  for (int s : kSignals) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Takes the account's identity; false when any step fails or the old
// identity could still be regained.
bool DropTo(const AccountIdentity& who) {
  if (geteuid() != 0) {
    // Only the account itself may run as the account without root.
    return geteuid() == who.uid && getuid() == who.uid && getegid() == who.gid;
  }
  if (setgroups(who.groups.size(), who.groups.data()) != 0) return false;
  if (setgid(who.gid) != 0) return false;
  if (setuid(who.uid) != 0) return false;
  if (getuid() != who.uid || geteuid() != who.uid) return false;
  if (getgid() != who.gid || getegid() != who.gid) return false;
  if (who.uid != 0 && setuid(0) == 0) return false;
  return true;
}

}  // namespace

pid_t SystemLauncher::Start(const LaunchRequest& request) {
  if (request.argv.empty() || request.argv[0].empty()) return -1;
  AccountIdentity who;
  bool drop = request.permission == RUN_AS_PRODUCT;
  if (drop && !GkAccountDb().FindAccount(kProductAccount, &who)) {
    std::string msg = "No grdkeepr account: not running " + request.argv[0];
    LogError(msg.c_str(), "launcher", __LINE__, false);
    return -1;
  }
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int devnull = -1;
  if (request.quiet) devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid == 0) {
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    CloseInheritedDescriptors();
    ResetSignals();
    if (drop && !DropTo(who)) {
      ChildSays("setuid error: ");
      _exit(kLaunchFailedStatus);
    }
    execvp(argv[0], argv.data());
    ChildSays("execvp error: ");
    _exit(kLaunchFailedStatus);
  }
  int err = errno;
  if (devnull >= 0) close(devnull);
  if (pid < 0) {
    errno = err;
    LogError("fork failure: ", "launcher", __LINE__, true);
    return -1;
  }
  return pid;
}

int SystemLauncher::Run(const LaunchRequest& request) {
  // With SIGCHLD ignored the child would be reaped behind our back.
  struct sigaction dfl, old;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, &old);
  pid_t pid = Start(request);
  int result = -1;
  if (pid > 0) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      if (WIFEXITED(status)) result = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
    }
  }
  sigaction(SIGCHLD, &old, nullptr);
  return result;
}

namespace {
SystemLauncher g_system_launcher;
Launcher* g_launcher = &g_system_launcher;
}  // namespace

Launcher& GkLauncher() { return *g_launcher; }

void SetGkLauncher(Launcher* launcher) { g_launcher = launcher ? launcher : &g_system_launcher; }
