/*
 * Runs the daemon as a child process inside a temporary installation and reads back what it left
 * there. The constructor writes the ini and puts a recorder in place of each script; Start checks
 * the shutdown one, forks and gives the child its own directory, descriptors and environment. The
 * child names its output files by its own pid, which is how Stdout and Stderr find them from the
 * pid Start returned. Progress is seen by polling through WaitFor. The destructor kills children
 * still running, then a detached daemon found through the pid file.
 */
#include "tests/server/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace gktest {

namespace {

void Pause(int ms) {
  // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The [EVENTTEXT] section of the installation's default configuration.
std::string DefaultEventTexts() {
  std::string ini = ReadFile(std::string(GK_SOURCE_PATH) + "/install/gridkeeper.ini");
  size_t at = ini.find("\n[EVENTTEXT]");
  if (at == std::string::npos) throw std::runtime_error("no [EVENTTEXT] in the default configuration");
  // Searching from at + 1 steps over the newline already matched, or the section would find
  // itself. The text returned includes the newline before the next header.
  size_t end = ini.find("\n[", at + 1);
  return ini.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

std::string Link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
  std::smatch m;
  // The optional group skips whole lines between header and key. It excludes '[', so the search
  // cannot run into the next section, and it is greedy, so the last of several equal keys wins.
  // Section and key enter the pattern unescaped.
  std::regex form("(^|\n)\\[[ \t]*" + section + "[ \t]*\\][ \t]*\n([^[]*\n)?[ \t]*" + key + "[ \t]*=[ \t]*([^\n]*)");
  return std::regex_search(ini, m, form) ? m[3].str() : "";
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool CanSwitchUsers() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

Sandbox::Sandbox(const char* ini) : inst_(nullptr), recorder_(ReadFile(GK_RECORDER_PATH)) {
  if (ini) {
    std::string text = ini;
    // The replacement needs Root(), so inst_ is built without an ini first and the finished text
    // is written afterwards.
    for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, Root());
    inst_.WriteIni(text);
  }
  for (const char* name : {"wall.sh", "notifier.sh"}) WriteFile(inst_.InInstall(name), recorder_, 0755);
  for (const char* name : {"gkshut.sh", "killhd.sh", "killgk.sh", "mailer.sh", "addpage.sh", "dialpager.sh"})
    WriteFile(inst_.InWork(name), recorder_, 0755);
}

Sandbox::~Sandbox() {
  for (pid_t pid : children_) {
    // Zero means the child still runs. One that has ended is reaped by this call, and one that
    // Wait already reaped gives -1, so a pid that may have been reused gets no signal.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // A daemon that went into the background is nobody's child here.
  pid_t daemon = PidFilePid();
  // The pid file may be stale and its number taken by another process, so both the program name
  // and the working directory must match.
  if (Alive(daemon) && ReadFile("/proc/" + std::to_string(daemon) + "/comm") == "_wardd\n" &&
      Link("/proc/" + std::to_string(daemon) + "/cwd") == WorkDir()) {
    kill(daemon, SIGKILL);
    // waitpid works only for children, so the end of this process is polled for, at most 5
    // seconds, before inst_ is destroyed.
    WaitFor([daemon] { return !Alive(daemon); }, 5000);
  }
}

// @ROOT@ stays in the text for the constructor to replace. `extra` should begin with a section
// header, or its keys fall under [Shutdown].
std::string Sandbox::DaemonIni(const std::string& port, const std::string& extra) {
  return "[Network]\n UseTCP = NO\n\n[Ups]\n SignallingType = Smart\n PortName = " + port +
         "\n AllowedPortNames = " + port + "\n UpsPollInterval = 2\n\n[Shutdown]\n UnitOffFile = @ROOT@/unitoff.cmd\n\n" +
         extra + "\n" + DefaultEventTexts();
}

void Sandbox::WriteScript(const std::string& path, const std::string& text) { WriteFile(path, text, 0755); }

void Sandbox::OpenToEveryone() {
  for (const std::string& d : {Root(), InstallDir(), WorkDir(), TmpDir()}) chmod(d.c_str(), 0777);
  chmod(inst_.IniPath().c_str(), 0666);
}

void Sandbox::CheckShutdownScriptIsTheRecorder() const {
  // Nothing a test starts may shut the machine down.
  if (ReadFile(inst_.InWork("gkshut.sh")) != recorder_)
    throw std::runtime_error("gkshut.sh in the working directory is not the recorder");
}

// Failures in the child show up only as exit statuses from Wait: 120 when the setup failed, 127
// when execv did.
pid_t Sandbox::Start(const Run& run) {
  CheckShutdownScriptIsTheRecorder();
  std::vector<std::string> argv;
  std::string program = GK_WARDD_PATH;
  if (run.as_nobody) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // The build tree may lie where that user cannot enter.
    program = inst_.ProgramCopyForAnyone(GK_WARDD_PATH);
    if (program.empty()) throw std::runtime_error("no place another user can run _wardd from");
  }
  argv.push_back(program);
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::string work = WorkDir(), install = InstallDir(), tmp = TmpDir(), root = Root();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // A test that dies takes its daemon with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; the changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(120);
    std::string me = std::to_string(getpid());
    int in = open("/dev/null", O_RDONLY);
    int out = open((root + "/out." + me).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open((root + "/err." + me).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Nothing of the test's own reaches the daemon.
    if (DIR* d = opendir("/proc/self/fd")) {
      // The numbers are collected first because closing descriptors while reading would change the
      // directory being listed. "." and ".." become 0 and drop out.
      std::vector<int> fds;
      while (dirent* e = readdir(d)) {
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != dirfd(d)) fds.push_back(fd);
      }
      closedir(d);
      for (int fd : fds) close(fd);
    }
    if (run.grdkeepr == Env::kUnset) unsetenv("GRDKEEPR");
    else setenv("GRDKEEPR", run.grdkeepr == Env::kEmpty ? "" : install.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  children_.push_back(pid);
  return pid;
}

// Exit status 3 gives 3, death by SIGKILL gives 128 + 9 = 137. A timeout leaves the child running,
// so it can be waited for again.
int Sandbox::Wait(pid_t pid, int timeout_ms) {
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
  if (!ended) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string Sandbox::Stdout(pid_t pid) const { return ReadFile(Root() + "/out." + std::to_string(pid)); }

std::string Sandbox::Stderr(pid_t pid) const { return ReadFile(Root() + "/err." + std::to_string(pid)); }

bool Sandbox::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (true) {
    if (done()) return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2000 - 800 =
    // 1200 ms.
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed > timeout_ms) return done();
    Pause(20);
  }
}

std::vector<std::string> Sandbox::Calls() const {
  return FileExists(Root() + "/calls.log") ? SplitLines(ReadFile(Root() + "/calls.log")) : std::vector<std::string>{};
}

std::vector<std::string> Sandbox::EventLines() const {
  std::string path = inst_.InInstall("gridkeeper.log");
  std::vector<std::string> out;
  if (!FileExists(path)) return out;
  auto lines = SplitLines(ReadFile(path));
  for (size_t i = 1; i < lines.size(); ++i)
    if (!lines[i].empty()) out.push_back(lines[i]);
  return out;
}

bool Sandbox::HasEvent(const std::string& prefix) const {
  for (const std::string& l : EventLines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string Sandbox::ErrorLog() const {
  std::string path = inst_.InInstall("gridkeeper.err");
  return FileExists(path) ? ReadFile(path) : std::string();
}

// An empty pid file also gives 0, so a caller polling for a nonzero pid simply goes on waiting.
pid_t Sandbox::PidFilePid() const {
  std::string path = inst_.InWork("wardd.pid");
  if (!FileExists(path)) return 0;
  return static_cast<pid_t>(std::atoi(ReadFile(path).c_str()));
}

}  // namespace gktest
