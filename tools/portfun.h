// The serial-port functions of the command-line tools that talk to a
// smart-signalling UPS (unit_tune, unitoff): open, set up, write, read with
// a time-out, and restore the settings the port had before.
#ifndef GK_TOOLS_PORTFUN_H
#define GK_TOOLS_PORTFUN_H

#include <termios.h>

#include <string>

namespace portfun {

enum Cable { cNormalCable = 0, cPNPCable = 1 };

// "PNP", in exactly this case, names the PNP cable; anything else the normal one.
Cable CableFromName(const char* name);

// A fatal error, after its message: the tool restores the port and ends.
constexpr int kFatal = -2;

// Raises DTR and drops RTS, which powers the PNP cable's interface. A
// failure is reported and ignored.
void PowerPnpCable(int fd);

class ToolPort {
 public:
  // `timeout_ms`: how long each wait for the port may take.
  explicit ToolPort(int timeout_ms) : timeout_ms_(timeout_ms) {}
  // Restores the settings found at open and closes the port.
  ~ToolPort();
  ToolPort(const ToolPort&) = delete;
  ToolPort& operator=(const ToolPort&) = delete;

  // Opens the tty read-write without waiting for carrier and without making
  // it the controlling terminal, and keeps its settings for RestorePortState.
  // 0, or -1 after a message.
  int OpenPort(const char* path);
  int fd() const { return fd_; }
  // The settings as found at open.
  const struct termios& Found() const { return found_; }

  int GetPortState(struct termios* settings);
  // Puts the settings found at open back. 0, or -1 after a message.
  int RestorePortState();
  // The settings for unit_tune (line input, 2400 baud 8N1, no local echo,
  // carrier ignored) with the control characters as they are.
  int InitPort(Cable cable);
  // Applies `settings` as they are; 0, or -1 after a message.
  int Apply(const struct termios& settings);

  // Writes the text (without its NUL) when the port becomes writable within
  // the time-out. The count written; -1 after "Write timeout!!"; kFatal when
  // the write or the wait failed.
  int WriteToPort(const char* text);
  // Waits for the output to reach the line.
  void Drain();
  // Waits for input and reads at most `size` bytes into `reply`; then
  // discards what is left in both queues. The count read; 0 when nothing
  // came within the time-out (`timed_out` set); -1 when the wait failed;
  // kFatal when the read failed.
  int ReadFromPort(std::string& reply, int size, bool& timed_out);
  void FlushIO();
  void ClosePort();

 private:
  int fd_ = -1;
  int timeout_ms_;
  struct termios found_ {};
  bool have_found_ = false;
};

}  // namespace portfun

#endif
