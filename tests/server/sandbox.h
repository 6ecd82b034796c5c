// A throw-away installation for black-box runs of the real daemon: the
// installation, working and temporary directories, an ini file, and
// recorder stand-ins for every script the daemon may start (wall.sh and
// notifier.sh in the installation directory, the others in the working
// directory). The daemon runs as a child process with its own environment;
// every daemon the sandbox started is killed when it goes.
#ifndef GK_TESTS_SERVER_SANDBOX_H
#define GK_TESTS_SERVER_SANDBOX_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tempinstall.h"

namespace gktest {

class Sandbox {
 public:
  // `ini`: the text of gridkeeper.ini, with @ROOT@ standing for the
  // sandbox's own directory; nullptr for no ini file.
  explicit Sandbox(const char* ini);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // An ini for the daemon on `port` (a pseudo-terminal's link), without
  // network listeners, with the turn-off file in the sandbox, the event
  // texts of the installation's default configuration and `extra` appended.
  static std::string DaemonIni(const std::string& port, const std::string& extra = "");

  const std::string& Root() const { return inst_.Root(); }
  const std::string& InstallDir() const { return inst_.InstallDir(); }
  const std::string& WorkDir() const { return inst_.WorkDir(); }
  const std::string& TmpDir() const { return inst_.TmpDir(); }
  TempInstall& Inst() { return inst_; }

  enum class Env { kSet, kUnset, kEmpty };
  struct Run {
    std::vector<std::string> args;
    Env grdkeepr = Env::kSet;
    bool as_nobody = false;  // through setpriv as uid and gid 65534
  };
  // Starts _wardd in the working directory; its pid.
  pid_t Start(const Run& run);
  // Its exit status (128 + signal when killed); -1 when it did not end in
  // time.
  int Wait(pid_t pid, int timeout_ms = 30000);
  std::string Stdout(pid_t pid) const;
  std::string Stderr(pid_t pid) const;

  // Polls until `done` holds; false when it did not within the time.
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000);

  // The recorders' lines, in order.
  std::vector<std::string> Calls() const;
  // The lines of the event log after its header (empty lines left out).
  std::vector<std::string> EventLines() const;
  // Whether a line of the event log begins with `prefix`.
  bool HasEvent(const std::string& prefix) const;
  std::string ErrorLog() const;
  // The pid in the pid file, 0 when there is none.
  pid_t PidFilePid() const;

  // Replaces a recorder with a script of the test's own.
  void WriteScript(const std::string& path, const std::string& text);
  // Lets uid 65534 write in the sandbox.
  void OpenToEveryone();

 private:
  void CheckShutdownScriptIsTheRecorder() const;

  TempInstall inst_;
  std::string recorder_;
  std::vector<pid_t> children_;
};

// Whether the process may run others as another user.
bool CanSwitchUsers();

// The value of [section] key in an ini text, "" when there is none.
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key);
// Whether `path` is a named pipe (not through a link).
bool IsFifo(const std::string& path);

}  // namespace gktest

#endif
