#include "tools/haldend.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/launcher.h"
#include "common/timeutil.h"
#include "common/utils.h"
#include "tools/checklocal.h"

namespace haldend {

namespace {

const char PID_FILE[] = "haldend.pid";
// Written with its NUL: four bytes.
const char kProbe[] = "ABC";
constexpr int kProbeSize = sizeof kProbe;
constexpr int kEchoWaitMs = 700;

volatile sig_atomic_t g_stop = 0;
Controller* C = nullptr;

void temp_sig_func(int) { g_stop = 1; }

void ExitFunc() {
  if (C) C->Quit();
}

void RegisterSignals() {
  // No SA_RESTART: a signal must cut the blocking open short.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = temp_sig_func;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGTERM, &sa, nullptr) != 0) std::perror("Error: haldend signal error registering SIGTERM\n");
  if (::sigaction(SIGINT, &sa, nullptr) != 0) std::perror("Error: haldend signal error registering SIGINT\n");
}

void Nothing(int) {}

// While it lives, SIGALRM arrives every `ms` milliseconds and cuts blocking
// calls short (EINTR). The blocking open that waits for carrier cannot check
// the stop flag by itself: a stop signal landing just before the open would
// otherwise be seen only when carrier comes up.
class WakeupTicker {
 public:
  explicit WakeupTicker(int ms) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Nothing;
    sigemptyset(&sa.sa_mask);
    armed_ = ::sigaction(SIGALRM, &sa, &old_action_) == 0;
    if (!armed_) return;
    struct itimerval tv;
    tv.it_interval.tv_sec = ms / 1000;
    tv.it_interval.tv_usec = (ms % 1000) * 1000;
    tv.it_value = tv.it_interval;
    ::setitimer(ITIMER_REAL, &tv, &old_timer_);
  }
  ~WakeupTicker() {
    if (!armed_) return;
    ::setitimer(ITIMER_REAL, &old_timer_, nullptr);
    ::sigaction(SIGALRM, &old_action_, nullptr);
  }
  WakeupTicker(const WakeupTicker&) = delete;
  WakeupTicker& operator=(const WakeupTicker&) = delete;

 private:
  bool armed_ = false;
  struct sigaction old_action_;
  struct itimerval old_timer_;
};

// Runs the installation's script without a shell and waits for it.
void RunKillScript(bool quiet) {
  LaunchRequest request;
  request.argv = {"./killgk.sh"};
  request.quiet = quiet;
  GkLauncher().Run(request);
}

// The key as the daemon passes it: a decimal number. IPC_PRIVATE (0) would
// make a block that nobody else can find.
bool ParseKey(const char* text, int& key) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value == 0 || value < INT_MIN || value > INT_MAX) return false;
  key = static_cast<int>(value);
  return true;
}

}  // namespace

Controller::Controller(const char* path, SimpleUps* port_object, const volatile sig_atomic_t* stop)
    : port(::strdup(path)), ups(port_object), stop_(stop) {}

Controller::~Controller() { Quit(); }

int Controller::InitShm(int key) {
  shmId = ::shmget(key, sizeof(SimpleUpsShm), IPC_CREAT);
  if (shmId < 0) {
    int err = errno;
    std::perror("haldend shmget error ");
    std::fprintf(stderr, "errno = %d\n", err);
  }
  std::printf("haldend shmid = %d\n", shmId);
  std::fflush(stdout);
  void* at = shmId < 0 ? reinterpret_cast<void*>(-1) : ::shmat(shmId, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    if (shmId >= 0) std::perror("haldend shmat error ");
    std::fprintf(stderr, "haldend unable to init shared memory. Quitting.\n");
    shmId = -1;
    RunKillScript(false);
    return -1;
  }
  shm = static_cast<volatile SimpleUpsShm*>(at);
  return 0;
}

int Controller::Setup(int key) {
  if (InitShm(key) != 0) return -1;
  // A stop during the check ends it at once; nothing more is done or run.
  checklocal(port, stop_);  // settles the line
  int checked = Stopping() ? 0 : checklocal(port, stop_);
  if (Stopping()) return -1;
  if (checked != 1) {
    std::fprintf(stderr, "%s does not seem to be a modem control port. Qutting.\n", port);
    RunKillScript(true);
    return -1;
  }
  // Leaves the port's settings with carrier not ignored, so that the
  // blocking open of WaitForPowerFail waits for it.
  if (ups->OpenPort(port, O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) return -1;
  ups->InitPort();
  ups->ClosePort();
  // Only now is the port known to be good.
  Publish(cShmLineGood);
  shm->portFault = 0;
  return 0;
}

void Controller::Publish(int32_t status) {
  status_ = status;
  if (shm) shm->status = status;
}

int Controller::Start() {
  while (!Stopping()) {
    if (status_ == cShmLineGood) {
      int rc = WaitForPowerFail();
      if (rc != 0) return rc < 0 ? -1 : 0;
    }
    int status = GetUpsStatus();
    if (status < 0) break;
    Publish(status);
  }
  return 0;
}

int Controller::WaitForPowerFail() {
  if (!ups->GetPortState()) ups->ClosePort();
  if (Stopping()) return 1;
  {
    // Returns once carrier is up: the port's settings keep CLOCAL cleared.
    WakeupTicker ticker(250);
    while (ups->OpenPort(port, O_RDWR | O_NOCTTY) < 0) {
      if (errno != EINTR) return Stopping() ? 1 : -1;
      if (Stopping()) return 1;
    }
  }
  ups->ClosePort();
  if (Stopping()) return 1;
  if (ups->OpenPort(port, O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) return Stopping() ? 1 : -1;
  ups->InitPort();
  return 0;
}

Controller::Echo Controller::Probe(bool wait_first) {
  // What is still queued (a late echo of an earlier probe) must not count.
  ups->FlushInput();
  int written = ups->WriteToPort(kProbe);
  if (written < 0) return kNotWritable;
  if (wait_first) Wait(kEchoWaitMs);
  char got[kProbeSize + SimpleUps::kReadSize];
  int have = 0;
  while (have < kProbeSize) {
    char buffer[SimpleUps::kReadSize];
    int n = ups->ReadFromPort(buffer);
    if (n <= 0) break;
    std::memcpy(got + have, buffer, static_cast<size_t>(n));
    have += n;
  }
  return written == kProbeSize && have == kProbeSize && std::memcmp(got, kProbe, kProbeSize) == 0 ? kEchoed
                                                                                                 : kNotEchoed;
}

int Controller::GetUpsStatus() {
  int failures = 0;
  for (;;) {
    if (Stopping()) return -1;
    Echo echo = Probe(true);
    if (echo == kNotWritable) return cShmLineGood;
    if (echo == kEchoed) return cShmOnBattery;
    // One more try at once before the attempt counts as failed.
    echo = Probe(false);
    if (echo == kNotWritable) return cShmLineGood;
    if (echo == kEchoed) continue;
    if (failures == 2) return cShmLowBattery;
    ++failures;
  }
}

void Controller::Quit() {
  if (quit_) return;
  quit_ = true;
  std::free(port);
  port = nullptr;
  delete ups;
  ups = nullptr;
  if (shm) {
    ::shmdt(const_cast<SimpleUpsShm*>(shm));
    shm = nullptr;
  }
  if (shmId >= 0 && ::shmctl(shmId, IPC_RMID, nullptr) != 0) std::perror("shmctl IPC_RMID error ");
  shmId = -1;
}

int Main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Error: haldend requires a portname as an argument\n");
    std::fprintf(stderr, "Exiting.\n");
    return -1;
  }
  int key = 0;
  if (!ParseKey(argv[2], key)) {
    std::fprintf(stderr, "Error: haldend shared memory key \"%s\" is not a number. Exiting.\n", argv[2]);
    return -1;
  }
  pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "Error spawining haldend child.  Quitting\n");
    return -1;
  }
  if (child > 0) return 0;

  int fd = OpenPidFile(PID_FILE);
  if (fd < 0) {
    std::fprintf(stderr, "Error opening haldend.pid file. Quitting.\n");
    return -1;
  }
  // The lock is held for the whole life of the process.
  pid_t holder = 0;
  fd = LockPidFile(fd, PID_FILE, &holder);
  if (fd < 0) {
    if (holder == 0) {
      std::fprintf(stderr, "Error: cannot lock haldend.pid: %s. Quitting.\n", std::strerror(errno));
    } else {
      std::fprintf(stderr, "Instance of haldend detected already running with pid %d. Quitting.\n",
                   static_cast<int>(holder));
    }
    return -1;
  }
  WritePidFile(fd, ::getpid());
  RegisterSignals();
  if (std::atexit(ExitFunc) != 0) std::perror("haldend atexit error ");

  C = new Controller(argv[1], new SimpleUps(0, 60000), &g_stop);
  if (C->Setup(key) == 0) C->Start();
  // Stopped by a signal, or the port failed: the block goes with the daemon.
  delete C;
  C = nullptr;
  return -1;
}

}  // namespace haldend
