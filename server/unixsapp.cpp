#include "server/unixsapp.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/srvctrl.h"
#include "comm/unixsrvbindery.h"
#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/launcher.h"
#include "common/procmgr.h"
#include "common/timer.h"
#include "common/utils.h"
#include "ups/host.h"

ServerApplication* gServerApplication = nullptr;

namespace {

constexpr const char* kSource = "unixsapp";
constexpr char kReadyByte = '\x01';

UnixServerApplication* g_unix_app = nullptr;

// Set by the signal handler, acted on by the loop.
volatile sig_atomic_t g_terminate = 0;
volatile sig_atomic_t g_interrupt = 0;
int g_signal_pipe[2] = {-1, -1};
// The write end of the pipe through which a daemon that went into the
// background tells the waiting parent that it has started; -1 otherwise.
int g_ready_fd = -1;

void SignalHandler(int signo) {
  int saved = errno;
  if (signo == SIGTERM) g_terminate = 1;
  if (signo == SIGINT) g_interrupt = 1;
  if (g_signal_pipe[1] >= 0) {
    ssize_t n = write(g_signal_pipe[1], "s", 1);
    (void)n;
  }
  errno = saved;
}

// Wakes the loop when a signal came and stops it for SIGINT and SIGTERM.
class SignalWatch : public Threadable {
 public:
  SignalWatch() { SetName("Signals"); }
  int Run() override {
    char buf[64];
    while (g_signal_pipe[0] >= 0 && read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
    if ((g_terminate || g_interrupt) && gProcessManager) gProcessManager->Stop();
    return Signal();
  }
};

bool CatchSignal(int signo, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  return sigaction(signo, &sa, nullptr) == 0;
}

void InstallSignalHandlers() {
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    LogError("init error, cannot make the signal pipe: ", kSource, __LINE__, true);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
  if (!CatchSignal(SIGCHLD, SIG_IGN)) LogError("init error, cannot ignore SIGCHLD: ", kSource, __LINE__, true);
  if (!CatchSignal(SIGTERM, SignalHandler)) LogError("init error, cannot catch SIGTERM: ", kSource, __LINE__, true);
  if (!CatchSignal(SIGINT, SignalHandler)) LogError("init error, cannot catch SIGINT: ", kSource, __LINE__, true);
}

// A descriptor of 0-2 that is closed would be taken by the next file opened
// (the pid file, a socket, the serial line) and become a child's output.
void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}

void StandardDescriptorsToNull() {
  int n = open("/dev/null", O_RDWR);
  if (n < 0) return;
  for (int fd = 0; fd <= 2; ++fd) dup2(n, fd);
  if (n > 2) close(n);
}

// A reason start-up fails: the error log, and the parent waiting for the
// start when there is one.
void StartFailure(const std::string& message) {
  LogError(message.c_str(), kSource, __LINE__, false);
  if (g_ready_fd >= 0) {
    std::string line = message + "\n";
    ssize_t n = write(g_ready_fd, line.data(), line.size());
    (void)n;
  }
}

void ReportReady() {
  if (g_ready_fd < 0) return;
  ssize_t n = write(g_ready_fd, &kReadyByte, 1);
  (void)n;
  close(g_ready_fd);
  g_ready_fd = -1;
}

// The parent of the fork: waits until the daemon says it has started, or
// has ended. Never returns.
[[noreturn]] void WaitForStart(pid_t child, int ready_read) {
  std::string text;
  char buf[512];
  bool ready = false;
  while (true) {
    ssize_t n = read(ready_read, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.find(kReadyByte) != std::string::npos) {
      ready = true;
      break;
    }
  }
  size_t at = text.find(kReadyByte);
  if (at != std::string::npos) text.resize(at);
  if (!text.empty()) std::fputs(text.c_str(), stderr);
  if (ready) _exit(0);
  int status = 0;
  int code = 1;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) code = WEXITSTATUS(status);
  if (text.empty()) {
    std::fprintf(stderr, "wardd did not start (exit status %d); see the error log.\n", code);
  } else {
    std::fputs("wardd did not start.\n", stderr);
  }
  _exit(code);
}

void GoIntoBackground() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    LogError("spawn failure, cannot make the start-up pipe: ", kSource, __LINE__, true);
    exit(-1);
  }
  // The parent reads the daemon's exit status when it fails to start: its
  // child must not be reaped behind its back until then.
  CatchSignal(SIGCHLD, SIG_DFL);
  pid_t pid = fork();
  if (pid < 0) {
    LogError("spawn failure, Not enought memory? ", kSource, __LINE__, true);
    exit(-1);
  }
  if (pid > 0) {
    close(ready[1]);
    WaitForStart(pid, ready[0]);
  }
  close(ready[0]);
  g_ready_fd = ready[1];
  CatchSignal(SIGCHLD, SIG_IGN);
  setsid();
  StandardDescriptorsToNull();
}

void ExitHandler() {
  LaunchRequest killhd;
  killhd.argv = {kExitScript};
  GkLauncher().Run(killhd);
  if (gServerApplication && g_unix_app && g_unix_app->Started()) gServerApplication->Shutdown();
}

// Takes the pid file's write lock; a second instance leaves its marker and
// goes, and so does a daemon that cannot take the lock at all.
int GuardSingleInstance(int fd) {
  pid_t holder = 0;
  int locked = LockPidFile(fd, kPidFile, &holder);
  if (locked >= 0) return locked;
  if (holder == 0) {
    std::string msg = std::string("Cannot lock the pid file ") + kPidFile + ": " + std::strerror(errno) + ". Quitting.";
    StartFailure(msg);
    // Whether another instance runs is not known: nothing of its may go.
    _exit(-1);
  }
  char msg[128];
  std::snprintf(msg, sizeof msg, "Instance of wardd detected already running with pid %d. Quitting.",
                static_cast<int>(holder));
  StartFailure(msg);
  int marker = open(kSecondInstanceMarker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (marker >= 0) {
    futimens(marker, nullptr);
    close(marker);
  }
  _exit(-1);
}

}  // namespace

// UnixServerApplication ------------------------------------------------------------

UnixServerApplication::~UnixServerApplication() {
  DeleteParts();
  DeletePlatformParts();
}

void UnixServerApplication::DeletePlatformParts() {
  SetHost(nullptr);
  delete discovery_;
  discovery_ = nullptr;
  delete signal_watch_;
  signal_watch_ = nullptr;
  delete timer_manager_;
  timer_manager_ = nullptr;
  delete process_manager_;
  process_manager_ = nullptr;
}

int UnixServerApplication::Start() {
  started_ = true;
  process_manager_ = new ProcessManager(ProcessManager::kLoop);
  timer_manager_ = new UnixTimerManager(this);
  SetHost(new UnixHost(this));
  if (g_signal_pipe[0] >= 0) {
    signal_watch_ = new Thread(new SignalWatch);
    signal_watch_->Start();
    process_manager_->AddFile(signal_watch_->GetTask(), g_signal_pipe[0]);
  }
  std::string use_tcp;
  ConfigGet(Cfg(402), use_tcp);
  if (!ServerCommController::PipesOnly(use_tcp)) {
    auto* discovery = new UdpListener(this);
    discovery->Init();
    discovery_ = discovery;
  }
  ServerApplication::Start();
  return ST_OK;
}

int UnixServerApplication::Idle() {
  GkClock().WaitReadable(0, nullptr, 1000);
  return ST_OK;
}

int UnixServerApplication::Shutdown() {
  ServerApplication::Shutdown();
  DeletePlatformParts();
  return ST_OK;
}

// The entry function ------------------------------------------------------------------

int WarddMain(int argc, char** argv) {
  EnsureStandardDescriptors();
  if (!std::getenv("GRDKEEPR")) {
    std::fputs(
        "\nThe GRDKEEPR environment variable must be set for wardd to run correctly. \n\"_wardd\" should only be "
        "invoked from the wrapper script \"wardd\".\n",
        stderr);
    std::fputs("Quitting.\n\n", stderr);
    exit(-1);
  }

  UnixServerApplication app;
  gServerApplication = &app;
  g_unix_app = &app;

  std::string ini = std::string(getGrdkeeprDirectory()) + "/gridkeeper.ini";
  struct stat st;
  if (stat(ini.c_str(), &st) != 0) {
    std::fprintf(stderr, "\nThere must be a %s initialization file in the gridkeeper \ninstallation directory!\n",
                 "gridkeeper.ini");
    std::fputs("Quitting.\n\n", stderr);
    exit(-1);
  }

  bool foreground = false, any_user = false;
  opterr = 0;
  int c;
  while ((c = getopt(argc, argv, "nu")) != -1) {
    if (c == 'n') foreground = true;
    if (c == 'u') any_user = true;
  }
  if (!any_user && getuid() != 0) {
    std::fputs("You must be root to run this application\n", stderr);
    exit(-1);
  }

  InstallSignalHandlers();
  if (!foreground) GoIntoBackground();
  if (atexit(ExitHandler) != 0) LogError("init error, can't register exit handler ", kSource, __LINE__, true);

  int fd = OpenPidFile(kPidFile);
  if (fd < 0) {
    StartFailure("Error opening pid file. Quitting");
    exit(-1);
  }
  fd = GuardSingleInstance(fd);
  WritePidFile(fd, getpid());

  app.SetReadyHook(ReportReady);
  app.Start();
  if (g_terminate) exit(-1);
  // Interrupted: the stopped event and the parts go here; the exit handler
  // then only runs the exit script.
  app.Shutdown();
  gServerApplication = nullptr;
  g_unix_app = nullptr;
  return 0;
}
