#include "tools/hostkind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cdefine.h"
#include "common/file.h"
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
  // Written beside the old one and renamed into place: a read-only file
  // from an earlier run is replaced, and a link planted under the name is
  // replaced too, never followed.
  ReplacementFile out(kMachineDef);
  out.SetMode(0444);
  if (!out.Open()) {
    std::perror("sys_def_file fopen failure ");
    return -1;
  }
  std::string text = MachineDefText(names, sysinfo);
  if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size() || out.Commit() != ST_OK) {
    std::perror("sys_def_file write failure ");
    return -1;
  }
  return 0;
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
  // An existing plain marker keeps its contents. Anything else under the
  // name (a link, a second name of another file, no file at all) gives way
  // to a new empty marker made beside it: the mode is never set through a
  // link.
  int fd = ::open(code.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    int rc = ::fchmod(fd, 0444) == 0 ? 0 : -1;
    if (rc != 0) std::perror("chmod failure making system indicator ");
    ::close(fd);
    return rc;
  }
  if (fd >= 0) ::close(fd);
  ReplacementFile marker(code);
  marker.SetMode(0444);
  if (!marker.Open() || marker.Commit() != ST_OK) {
    std::perror("open failure making system indicator ");
    return -1;
  }
  return 0;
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
