// hostkind: tells the installation which operating system it runs on by
// writing "machine_def" and an empty marker file named after the system's code.
#ifndef GK_TOOLS_HOSTKIND_H
#define GK_TOOLS_HOSTKIND_H

#include <sys/utsname.h>

#include <functional>
#include <string>

namespace hostkind {

// Whether a file exists (stat succeeds); injected so the detection is testable.
using FileTest = std::function<bool(const char* path)>;

// The text of "machine_def" for these uname fields.
std::string MachineDefText(const struct utsname& names, const std::string& sysinfo);

// Writes "machine_def" into the working directory, read-only. An existing
// file, read-only or not, is replaced. Returns 0, or -1 after a message.
int MakeMachineDefFile(const struct utsname& names, const std::string& sysinfo);

// Upper-cased copies of the system name, release, version and the
// system-information text.
struct SystemInfo {
  std::string sysname, release, version, sysinfo;
};
SystemInfo ProcessSystemInfo(const struct utsname& names, const std::string& sysinfo);

// The operating-system code for upper-cased system information.
std::string DetermineOSType(const SystemInfo& info, const FileTest& exists);

// Creates the empty read-only marker file `code`; an existing one keeps its
// contents. Returns 0, or -1 after a message.
int MakeSystemIndicator(const std::string& code);

// The whole program; returns its exit status.
int Main();

}  // namespace hostkind

#endif
