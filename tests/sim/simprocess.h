// Starts the UPS simulator program on a pseudo-terminal for one test and
// talks to its control socket. Everything lives in a short temporary
// directory of its own, removed when the object goes.
#ifndef GK_TESTS_SIM_SIMPROCESS_H
#define GK_TESTS_SIM_SIMPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace upssim {

struct SimOptions {
  std::string profile = "basic";
  bool accessory = false;
  bool pace = false;
  bool mute = false;
  bool echo = false;
  int latency_ms = 0;
  std::string script;  // text of a script file of timed steps, or empty
};

// One line of the byte log.
struct LogEntry {
  double ms = 0;       // since the simulator started
  std::string dir;     // "RX" (from the daemon), "TX" (to it) or "CTL"
  std::string bytes;   // the bytes, or the control command
};

class SimProcess {
 public:
  explicit SimProcess(const SimOptions& options = SimOptions());
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Whether the simulator is up; the reason when it is not.
  bool Ok() const { return pid_ > 0 && !link_.empty(); }
  const std::string& Error() const { return error_; }

  // The symlink to the slave: the port name to configure.
  const std::string& Link() const { return link_; }
  // The slave device itself (/dev/pts/N).
  const std::string& Slave() const { return slave_; }
  const std::string& Dir() const { return dir_; }
  pid_t Pid() const { return pid_; }

  // Sends one control command and answers the simulator's reply line.
  std::string Control(const std::string& command);
  // True when the reply starts with "ok".
  bool ControlOk(const std::string& command) { return Control(command).rfind("ok", 0) == 0; }

  std::vector<LogEntry> Log() const;
  // The bytes the simulator has received, in order.
  std::string Received() const;
  // Received bytes with their times, one entry per byte.
  std::vector<std::pair<double, char>> ReceivedBytes() const;

  // Ends the simulator now (the line disappears with it).
  void Stop();

  // Where the program is.
  static std::string ProgramPath();

 private:
  std::string dir_, link_, slave_, control_, log_, error_;
  pid_t pid_ = -1;
  int conn_ = -1;
};

}  // namespace upssim

#endif
