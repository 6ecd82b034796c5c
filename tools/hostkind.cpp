#include "tools/hostkind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils.h"

namespace hostkind {

namespace {

const char kMachineDef[] = "machine_def";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool StatExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}


}  // namespace

std::string MachineDefText(const struct utsname& names, const std::string& sysinfo) {
  std::string text;
  if (!sysinfo.empty()) text += "sysinfo_string = " + sysinfo + "\n";
  text += std::string("sysname  = ") + names.sysname + "\n";
  text += std::string("nodename = ") + names.nodename + "\n";
  text += std::string("release  = ") + names.release + "\n";
  text += std::string("version  = ") + names.version + "\n";
  text += std::string("machine  = ") + names.machine + "\n";
  return text;
}

int MakeMachineDefFile(const struct utsname& names, const std::string& sysinfo) {
  // The file is made read-only, so a second run cannot open it for writing
  // unless it runs as root: write a new file beside it and put it in place.
  char temp[] = "machine_def.XXXXXX";
  int fd = ::mkstemp(temp);
  if (fd < 0) {
    std::perror("sys_def_file fopen failure ");
    return -1;
  }
  bool ok = WriteFully(fd, MachineDefText(names, sysinfo));
  if (!ok) std::perror("sys_def_file write failure ");
  if (ok && ::fchmod(fd, 0444) != 0) {
    std::perror("sys_def_file chmod failure ");
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    std::perror("sys_def_file write failure ");
    ok = false;
  }
  if (ok && ::rename(temp, kMachineDef) != 0) {
    std::perror("sys_def_file replace failure ");
    ok = false;
  }
  if (!ok) ::unlink(temp);
  return ok ? 0 : -1;
}

SystemInfo ProcessSystemInfo(const struct utsname& names, const std::string& sysinfo) {
  return SystemInfo{Upper(names.sysname), Upper(names.release), Upper(names.version), Upper(sysinfo)};
}

std::string DetermineOSType(const SystemInfo& info, const FileTest& exists) {
  if (Contains(info.sysinfo, "OLIVETTI")) return "OLIVETTI";
  if (Contains(info.sysinfo, "UNISYS")) return "UNISYS";
  if (Contains(info.sysinfo, "NCR")) return "NCR";
  const std::string& name = info.sysname;
  if (name == "SUNOS") {
    if (StartsWith(info.release, "5")) return exists("/kernel/drv/asy.conf") ? "SOLARIS2X86" : "SOLARIS2X";
    if (StartsWith(info.release, "4")) return "SUNOS4";
    return "OS_UNKNOWN";
  }
  if (name == "AIX") return exists("/usr/bin/oslevel") ? "AIX324+" : "AIX324-";
  if (name == "HP-UX") return "HPUX";
  if (name == "IRIX") return "SGI";
  if (name == "OSF1") return "ALPHAOSF";
  if (Contains(name, "SCO")) return "SCO";
  if (name == "UNIXWARE" && Contains(info.version, "7")) return "UWARE7";
  if (name == "LINUX") return "LINUX";
  return "OS_UNKNOWN";
}

int MakeSystemIndicator(const std::string& code) {
  // Opened for reading: an existing read-only marker from an earlier run
  // opens as well as a new one is created.
  int fd = ::open(code.c_str(), O_RDONLY | O_CREAT, 0444);
  if (fd < 0) {
    std::perror("open failure making system indicator ");
    return -1;
  }
  int rc = 0;
  if (::fchmod(fd, 0444) != 0) {
    std::perror("chmod failure making system indicator ");
    rc = -1;
  }
  ::close(fd);
  return rc;
}

int Main() {
  struct utsname names;
  std::memset(&names, 0, sizeof names);
  if (::uname(&names) != 0) std::perror("uname failure ");
  // Nothing on this platform supplies the system-information text.
  const std::string sysinfo;
  int rc = MakeMachineDefFile(names, sysinfo);
  std::string code = DetermineOSType(ProcessSystemInfo(names, sysinfo), StatExists);
  if (MakeSystemIndicator(code) != 0) rc = -1;
  return rc == 0 ? 0 : 1;
}

}  // namespace hostkind
