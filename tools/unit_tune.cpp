/*
 * Switches a UPS to smart mode, checks its generation, then queries or steps one setting. Results
 * go to stdout as tagged lines such as "VAL" and "NVAL", complaints to stderr. Main parses the
 * options and gives Run a ToolPort; Run works through Is2Gen and CycleEprom, which send a text and
 * read one reply at a time. kFatal travels up through these helpers, and Run turns it into -1.
 */
#include "tools/unit_tune.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/portfun.h"

namespace unit_tune {

namespace {

using portfun::kFatal;
using portfun::ToolPort;

constexpr int kTimeoutMs = 5005;
constexpr int kReplySize = 40;

void Header() {
  const std::string rule(73, '-');
  std::printf("%s\n", rule.c_str());
  std::printf("                              unit_tune v2.0\n");
  std::printf("%s\n", rule.c_str());
}

// Returns instead of ending the process, so the caller must return its value.
int err_exit() {
  std::fprintf(stderr, "usage: unit_tune [-s|-i][-n][-d <device name>][-c <cmd>][-t <cable type>\n");
  std::fprintf(stderr, "example: to set an eeprom parameter: \n");
  std::fprintf(stderr, "         unit_tune -s -d /dev/your_device -c eeprom_cmd -t Normal\n");
  return -1;
}

// One reply of the UPS. A time-out ends the tool; a failed wait gives -1.
int Read(ToolPort& port, std::string& reply) {
  bool timed_out = false;
  int n = port.ReadFromPort(reply, kReplySize, timed_out);
  if (timed_out) {
    std::printf("read timeout!!!\n");
    return kFatal;
  }
  // A failed read is already kFatal here. A failed wait is -1, which Exchange reports and survives
  // but Is2Gen turns into kFatal.
  return n;
}

// 1 for a second-generation UPS, 0 for an older one, kFatal on failure.
int Is2Gen(ToolPort& port, bool inquire) {
  if (port.WriteToPort("V") < 0) {
    std::fprintf(stderr, "Error writing to port\n");
    return kFatal;
  }
  std::string reply;
  int r = Read(port, reply);
  if (r == kFatal) return kFatal;
  if (r < 0) {
    std::fprintf(stderr, "Error reading port\n");
    return kFatal;
  }
  if (inquire) std::printf("FV %s", reply.c_str());
  // The second character decides: "FWI" gives 1 because 'W' is above 'P', while "FPI" gives 0, as
  // does a reply of fewer than two characters.
  return reply.size() > 1 && static_cast<unsigned char>(reply[1]) > 'P' ? 1 : 0;
}

// Sends `text`, then reads the reply into `reply`; the failures are reported
// with the command's name. kFatal when the tool must end.
int Exchange(ToolPort& port, const char* text, const char* command, std::string& reply) {
  int w = port.WriteToPort(text);
  if (w == kFatal) return kFatal;
  // A write time-out is only reported and the reply is still awaited; if none comes, Read ends the
  // tool.
  if (w < 0) std::fprintf(stderr, "Could not write %s\n", command);
  int r = Read(port, reply);
  if (r == kFatal) return kFatal;
  if (r < 0) std::fprintf(stderr, "Could not read ups response to %s\n", command);
  return 0;
}

int CycleEprom(ToolPort& port, bool inquire, const char* command) {
  std::string reply;
  if (inquire) {
    if (Exchange(port, command, command, reply) == kFatal) return kFatal;
    // The port is in line mode, where a read hands over the line feed with the line, so the format
    // adds none.
    std::printf("VAL %s", reply.c_str());
    return 0;
  }
  // Selects the setting, steps it with "-" and asks again. Each Exchange overwrites the reply, so
  // the value printed below is the one after the step.
  for (const char* text : {command, "-", command})
    if (Exchange(port, text, command, reply) == kFatal) return kFatal;
  std::printf("NVAL %s", reply.c_str());
  return 0;
}

int Run(ToolPort& port, const char* device, const char* command, portfun::Cable cable, bool inquire) {
  if (port.OpenPort(device) != 0) return -1;
  port.InitPort(cable);
  if (port.WriteToPort("Y") < 0) {
    std::fprintf(stderr, "Could not set UPS to smart mode\n");
    return -1;
  }
  std::string reply;
  // The answer to "Y" is not examined; it is read here so that Is2Gen does not take it for the
  // answer to "V".
  if (Read(port, reply) == kFatal) return -1;
  int second_gen = Is2Gen(port, inquire);
  if (second_gen == kFatal) return -1;
  if (!second_gen) {
    std::printf("2G+ FALSE\n");
    // stdout may be buffered and stderr is not: flushing keeps the two messages in order when both
    // go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "UPS attached to %s is not a 2nd Gen unit.\n", device);
    return -1;
  }
  if (inquire) std::printf("2G+ TRUE\n");
  if (CycleEprom(port, inquire, command) == kFatal) return -1;
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  bool set = false, inquire_flag = false, banner = true;
  const char *device = nullptr, *command = nullptr, *cable = nullptr;
  int opt;
  // getopt keeps its position in this global, so resetting it lets Main scan from the first
  // argument on each call.
  optind = 1;
  while ((opt = ::getopt(argc, argv, "sinc:d:t:")) != -1) {
    switch (opt) {
      case 's': set = true; break;
      case 'i': inquire_flag = true; break;
      case 'n': banner = false; break;
      case 'c': command = optarg; break;
      case 'd': device = optarg; break;
      case 't': cable = optarg; break;
      default: return err_exit();
    }
  }
  if (set && inquire_flag) return err_exit();
  if (!device) {
    std::fprintf(stderr, "Must specify a device name\n");
    return err_exit();
  }
  if (!cable) {
    std::fprintf(stderr, "Must specify a cable type\n");
    return err_exit();
  }
  if (!command) {
    std::fprintf(stderr, "Must specify a parameter to change\n");
    return err_exit();
  }
  if (banner) Header();
  std::fflush(stdout);
  int rc;
  {
    // Every way out of the run leaves the port as it was found.
    ToolPort port(kTimeoutMs);
    // Inquiry is the default: with neither -s nor -i the setting is only read.
    rc = Run(port, device, command, portfun::CableFromName(cable), !set);
    std::fflush(stdout);
  }
  return rc;
}

}  // namespace unit_tune
