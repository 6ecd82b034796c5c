#include "common/launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Closes every descriptor from `first` on.
void CloseDescriptorsFrom(int first) {
  if (close_range(first, ~0U, 0) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = first; fd < max; ++fd) close(fd);
}

void ResetSignals() {
  // Ignored signals survive exec, and so does the mask: a program must
  // start with the defaults, whatever the daemon had set.
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Whether the opened file is a script, which its interpreter opens again
// through /dev/fd: the descriptor must then stay open across the exec.
// A descriptor that cannot be read (O_PATH) is taken for one.
bool IsScript(int fd) {
  char head[2];
  ssize_t n = pread(fd, head, sizeof head, 0);
  if (n < 0) return true;
  return n == 2 && head[0] == '#' && head[1] == '!';
}

// The descriptor the child runs an opened file from.
constexpr int kExecFd = 3;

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

std::vector<std::string> LaunchEnvironment() {
  std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/",
                                  "SHELL=/bin/sh"};
  for (const char* name : {"GRDKEEPR", "TMPDIR", "TZ"}) {
    const char* value = getenv(name);
    if (value && *value) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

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
  std::vector<std::string> env_texts = LaunchEnvironment();
  std::vector<char*> envp;
  for (const std::string& e : env_texts) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  bool from_fd = request.exec_fd >= 0;
  bool keep_exec_fd = from_fd && IsScript(request.exec_fd);

  pid_t pid = fork();
  if (pid == 0) {
    if (null_in < 0 || null_out < 0 || dup2(null_in, 0) != 0 || dup2(null_out, 1) != 1) {
      ChildSays("cannot open /dev/null: ");
      _exit(kLaunchFailedStatus);
    }
    if (request.quiet || fcntl(2, F_GETFD) < 0) dup2(null_out, 2);
    if (from_fd) {
      if (request.exec_fd != kExecFd && dup2(request.exec_fd, kExecFd) != kExecFd) {
        ChildSays("execvp error: ");
        _exit(kLaunchFailedStatus);
      }
      fcntl(kExecFd, F_SETFD, keep_exec_fd ? 0 : FD_CLOEXEC);
      CloseDescriptorsFrom(kExecFd + 1);
    } else {
      CloseDescriptorsFrom(3);
    }
    ResetSignals();
    if (drop && !DropTo(who)) {
      ChildSays("setuid error: ");
      _exit(kLaunchFailedStatus);
    }
    environ = envp.data();
    if (from_fd) fexecve(kExecFd, argv.data(), envp.data());
    else execvp(argv[0], argv.data());
    ChildSays("execvp error: ");
    _exit(kLaunchFailedStatus);
  }
  int err = errno;
  if (null_in >= 0) close(null_in);
  if (null_out >= 0) close(null_out);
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
