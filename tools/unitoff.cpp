/*
 * Takes device, cable type and command from the command line, opens the port and puts the line
 * into the smart UPS's settings. It then either sends the command or, for "verify", asks for smart
 * mode and checks the answer.
 */
#include "tools/unitoff.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/timeutil.h"
#include "ups/smartline.h"

namespace unitoff {

namespace {

using portfun::kFatal;
using portfun::ToolPort;

constexpr int kTimeoutMs = 2000;

int InitPort(ToolPort& port, portfun::Cable cable) {
  port.Apply(LineSettings(port.Found()));
  if (cable == portfun::cPNPCable) {
    Wait(100);
    portfun::PowerPnpCable(port.fd());
  }
  return 0;
}

// Each character goes to the line on its own, a second before the next.
int SendCommand(ToolPort& port, const char* command) {
  for (const char* p = command; *p; ++p) {
    const char one[2] = {*p, '\0'};
    int w = port.WriteToPort(one);
    // One character was handed over, so any result but 1 is a time-out or an error; the rest of
    // the command is then not sent.
    if (w != 1) return -1;
    port.Drain();
    Wait(1000);
  }
  return 0;
}

int Verify(ToolPort& port) {
  if (port.WriteToPort("Y") != 1) return -1;
  port.Drain();
  std::string reply;
  bool timed_out = false;
  // Two bytes are enough for "SM"; ReadFromPort discards whatever has arrived after them.
  if (port.ReadFromPort(reply, 2, timed_out) < 0 || timed_out) return -1;
  return reply == "SM" ? kSmartModeAnswered : -1;
}

}  // namespace

struct termios LineSettings(const struct termios& found) {
  struct termios term = found;
  ::cfsetispeed(&term, kSmartLineSpeed);
  ::cfsetospeed(&term, kSmartLineSpeed);
  SetSmartLineModes(term);
  return term;
}

int Main(int argc, char** argv) {
  // The program name counts, so 4 means three real arguments.
  if (argc < 4) {
    std::printf("Invalid number of command line arguments!\n");
    return -1;
  }
  const char* device = argv[1];
  const char* command = argv[3];
  // Every way out of the run leaves the port as it was found.
  ToolPort port(kTimeoutMs);
  if (port.OpenPort(device) != 0) return -1;
  InitPort(port, portfun::CableFromName(argv[2]));
  // The result is worked out before port is destroyed, so the line settings go back only after the
  // exchange has ended.
  return std::strcmp(command, "verify") == 0 ? Verify(port) : SendCommand(port, command);
}

}  // namespace unitoff
