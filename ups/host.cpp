/*
 * Answers and changes the server-host items by code, mostly straight from the configuration. Port,
 * signalling and port type are checked and then stored for the next start, while the host name
 * lives in the object and is fetched at its first use. UnixHost takes the name from the system
 * instead and, before passing a new port on to Host::Set(), tries it as a terminal when smart
 * signalling is configured.
 */
#include "ups/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "common/errlog.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"
#include "ups/sensorenv.h"

namespace {
// Configuration items.
constexpr CfgCode kCfgSignallingType = Cfg(1);
constexpr CfgCode kCfgPortName = Cfg(2);
constexpr CfgCode kCfgPortType = Cfg(3);
constexpr CfgCode kCfgHostName = Cfg(46);
constexpr CfgCode kCfgAllowedPortNames = Cfg(198);

// The UPS line is built once, at the start, on the settings of that moment:
// a change is stored for the next start, and the error log says so.
int StoreForNextStart(CfgCode item, const char* key, const std::string& value) {
  int st = upsenv::CfgSet(item, value);
  if (st == ST_OK) {
    std::string line = "[Ups] " + std::string(key) + " is now \"" + value +
                       "\"; the UPS line keeps its present settings until the daemon starts again";
    LogError(line.c_str(), "host", __LINE__, false);
  }
  return st;
}

}  // namespace

int Host::CheckPortName(const char* path) {
  // An empty path must be turned away here: a blank entry in the allowed list trims to "" and
  // would otherwise match it.
  if (!path || !*path) return ST_INVALID;
  std::string allowed;
  upsenv::CfgGet(kCfgAllowedPortNames, allowed);
  std::stringstream in(allowed);
  std::string name;
  bool listed = false;
  while (std::getline(in, name, ',')) listed = listed || TrimBlanks(name) == path;
  if (!listed) return ST_INVALID;
  // Reached only for listed names, so a client cannot probe other paths. stat() follows symbolic
  // links, so a listed link to a character device passes.
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return ST_INVALID;
  return ST_OK;
}

int Host::GetHostName(std::string& name) {
  return upsenv::CfgGet(kCfgHostName, name) == ST_DEFAULT_USED ? ST_OK : ST_OK;
}

int Host::Get(int code, std::string& value) {
  switch (code) {
    case 2001:
    case 2311:
      // GetHostName() is virtual, so a UnixHost fills this with the system's name. A name given
      // through Set() replaces it in memory only and is not written to the configuration.
      if (host_name_.IsNull()) {
        std::string name;
        GetHostName(name);
        host_name_.Assign(name.c_str());
      }
      value = host_name_.Str();
      return ST_OK;
    case 2020: upsenv::CfgGet(kCfgPortName, value); return ST_OK;
    case 2021: upsenv::CfgGet(kCfgAllowedPortNames, value); return ST_OK;
    case 2022: upsenv::CfgGet(kCfgSignallingType, value); return ST_OK;
    case 2023: value = "Simple,Smart"; return ST_OK;
    case 2024: upsenv::CfgGet(kCfgPortType, value); return ST_OK;
    case 2025: value = "Serial"; return ST_OK;
    case 2026: {
      time_t now = upsenv::Now();
      struct tm tm;
      localtime_r(&now, &tm);
      char buf[64];
      // The month counts from 0 and the year from 1900: tm_mon 2 prints as "03" and tm_year 124 as
      // "24".
      std::snprintf(buf, sizeof buf, "%02ld/%02ld/%02ld  %02ld:%02ld", static_cast<long>(tm.tm_mon + 1),
                    static_cast<long>(tm.tm_mday), static_cast<long>(tm.tm_year % 100), static_cast<long>(tm.tm_hour),
                    static_cast<long>(tm.tm_min));
      value = buf;
      return ST_OK;
    }
    case 2027: value = "No"; return ST_OK;
    default: return ST_NO_NODE;
  }
}

int Host::Set(int code, const char* value) {
  const std::string text = value ? value : "";
  switch (code) {
    case 2001:
    case 2311:
      host_name_.Assign(text.c_str());
      return ST_OK;
    case 2020:
      // Clients may only choose among the ports the administrator allowed.
      if (CheckPortName(value) != ST_OK) return ST_INVALID;
      return StoreForNextStart(kCfgPortName, "PortName", text);
    case 2022:
      // The word is stored in this fixed spelling, not as the client typed it.
      if (upsenv::SameWord(text, "Simple")) return StoreForNextStart(kCfgSignallingType, "SignallingType", "Simple");
      if (upsenv::SameWord(text, "Smart")) return StoreForNextStart(kCfgSignallingType, "SignallingType", "Smart");
      return ST_INVALID;
    case 2024:
      if (upsenv::SameWord(text, "Serial")) return StoreForNextStart(kCfgPortType, "PortType", "Serial");
      return ST_INVALID;
    default:
      return ST_NO_NODE;
  }
}

// The call reaches UnixHost's own version. Its name argument is system_name_ itself here, so the
// assignment at its end changes nothing.
UnixHost::UnixHost(UpdateObj* owner) : Host(owner) { GetHostName(system_name_); }

int UnixHost::GetHostName(std::string& name) {
  char buf[65] = {0};
  // The last byte is kept out of the call and stays zero, so a name cut to fit is still
  // terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
  std::string full = buf;
  // Without a dot find() gives npos and the whole name is kept; "alpha.lan" becomes "alpha".
  name = full.substr(0, full.find('.'));
  system_name_ = name;
  return name.empty() ? ST_SYSCALL_FAILED : ST_OK;
}

int UnixHost::Set(int code, const char* value) {
  if (code == 2020) {
    // Must come before the open, so that only a listed character device is ever opened.
    if (CheckPortName(value) != ST_OK) return ST_INVALID;
    std::string signalling;
    upsenv::CfgGet(kCfgSignallingType, signalling);
    if (upsenv::SameWord(signalling, "Smart")) {
      // O_NONBLOCK keeps the open from waiting for a carrier on the line, and O_NOCTTY keeps the
      // port from becoming the daemon's controlling terminal.
      int fd = ::open(value, O_RDONLY | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) return ST_OPEN_FAILED;
      struct termios t;
      bool tty = ::tcgetattr(fd, &t) == 0;
      ::close(fd);
      if (!tty) return 9;
    }
  }
  return Host::Set(code, value);
}
