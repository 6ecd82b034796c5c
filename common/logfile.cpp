#include "common/logfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/cdefine.h"
#include "common/errlog.h"
#include "common/utils.h"

namespace {

constexpr int kDefaultRollPercent = 30;
constexpr int kMinRollPercent = 10;

bool ValidPercent(int64_t p) { return p >= 0 && p <= 100; }

// Where the last line of `f` (of `size` bytes, ending in `delimiter`) begins.
int64_t LastLineStart(FILE* f, int64_t size, char delimiter) {
  char block[4096];
  int64_t end = size - 1;  // the final delimiter is the last line's own
  while (end > 0) {
    int64_t from = end > static_cast<int64_t>(sizeof block) ? end - static_cast<int64_t>(sizeof block) : 0;
    size_t want = static_cast<size_t>(end - from);
    if (fseeko(f, static_cast<off_t>(from), SEEK_SET) != 0 || fread(block, 1, want, f) != want) return 0;
    for (size_t i = want; i > 0; --i) {
      if (block[i - 1] == delimiter) return from + static_cast<int64_t>(i);
    }
    end = from;
  }
  return 0;
}

std::string InstallDirectory() {
  std::string dir = getGrdkeeprDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string DefaultName(const LogSettings& s) {
  const ItemRow* row = FindItemRow(s.name);
  return row && row->default_value ? row->default_value : "";
}

std::string DefaultPath(const LogSettings& s) { return InstallDirectory() + "/" + DefaultName(s); }

// The log's name as the configuration gives it, unchecked; `*configured`
// tells whether it was configured or is the default.
std::string RawConfiguredPath(const LogSettings& s, bool* configured = nullptr) {
  std::string name;
  bool given = ConfigGet(s.name, name) != ST_DEFAULT_USED;
  if (configured) *configured = given;
  return given ? name : DefaultPath(s);
}

// The log's path from the configuration: a configured name that is no log
// file is reported and the default used.
std::string ConfiguredPath(const LogSettings& s) {
  bool configured = false;
  std::string path = RawConfiguredPath(s, &configured);
  if (!configured) return path;
  std::string problem = LogPathProblem(s, path);
  if (problem.empty()) return path;
  std::string msg = "Configuration item " + std::to_string(CfgNumber(s.name)) + " names \"" +
                    path + "\", which " + problem + "; the log is " + DefaultPath(s);
  LogError(msg.c_str(), "logfile", __LINE__, false);
  return DefaultPath(s);
}

// `path` made absolute against the working directory.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool EndsWith(const std::string& text, const char* end) {
  size_t n = strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// The names the system gives its own files in the installation and working
// directories, and the endings of its scripts, pid, lock and command files.
const char* const kSystemNames[] = {
    "gridkeeper.ini", "gridkeeper.ini.default", "wardd.pid", "haldend.pid", "haldend.lock", "wardd.2",
    "machine_def",    "language.txt",           "webhaltutscript", "wardd", "_wardd", "xgridkeeper",
    "haldend",        "unit_tune",              "unitoff",  "ttyprobe", "hostkind", "webhalt",
};
const char* const kSystemEndings[] = {".sh", ".pid", ".lock", ".ini", ".cmd", ".default"};

bool IsSystemName(const std::string& base) {
  for (const char* n : kSystemNames) {
    if (strcasecmp(base.c_str(), n) == 0) return true;
  }
  for (const char* e : kSystemEndings) {
    if (EndsWith(base, e)) return true;
  }
  return false;
}

// Whether the two paths name one file: as written, or as the same file.
bool SameFile(const std::string& a, const std::string& b) {
  if (Absolute(a) == Absolute(b)) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Every component of `rest` (a relative path) is plain and not hidden, and
// every directory of it below `dir` is a real directory.
bool PlainComponents(const std::string& dir, const std::string& rest) {
  std::string at = dir;
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part[0] == '.') return false;
    if (slash == std::string::npos) return true;
    at += "/" + part;
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    start = slash + 1;
  }
}

int64_t CappedMaxSize(const LogSettings& s) {
  int64_t max = ConfigNumber(s.max_size, 0, std::numeric_limits<long>::max() / 100);
  if (s.capped && max > kLogSizeCap) {
    max = kLogSizeCap;
    ConfigSet(s.max_size, std::to_string(max).c_str());
  }
  return max;
}

}  // namespace

// LogFile ------------------------------------------------------------------------

LogFile::LogFile(const char* path, const char* mode, char delimiter, const char* header, int64_t max_size,
                 int roll_percent)
    : DelimitedFile(path, mode, delimiter),
      max_size_(max_size < 0 ? 0 : max_size),
      roll_percent_(ValidPercent(roll_percent) ? roll_percent : kDefaultRollPercent),
      header_(header) {
  LimitView();
}

void LogFile::LimitView() {
  // A reading's copy holds the log as loaded and what is appended after,
  // up to twice what the log itself may hold.
  SetViewLimit(static_cast<size_t>(max_size_ < kLogSizeCap ? kLogSizeCap : max_size_) * 2);
}

int LogFile::SetMaxSize(int64_t max_size) {
  if (max_size < 0) return ST_INVALID;
  max_size_ = max_size;
  LimitView();
  return ST_OK;
}

int LogFile::SetRollPercent(int percent) {
  if (!ValidPercent(percent)) return ST_INVALID;
  roll_percent_ = percent;
  return ST_OK;
}

int LogFile::Append(const char* record) {
  int r = AppendRecord(record, header_.Get());
  if (r != ST_OK) return r;
  if (GetSize() > max_size_ && Roll() != ST_OK) {
    std::string msg = std::string("Cannot roll the log ") + GetPath() + ": ";
    LogError(msg.c_str(), "logfile", __LINE__, true);
  }
  return r;
}

int LogFile::Roll() {
  bool busy = false;
  FILE* f = OpenExclusive("r+", &busy);
  if (!f) return ST_OPEN_FAILED;
  if (busy) {
    // Another process is at work on the log: tried again after the next record.
    Close();
    return ST_OK;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    Close();
    return ST_OPEN_FAILED;
  }
  int64_t size = st.st_size;
  // Another writer may have rolled it while we waited for the lock.
  if (size == 0 || size <= max_size_) {
    Close();
    return ST_OK;
  }
  // At least a tenth goes: a log cut by a line or two at a time would be
  // copied whole on nearly every append.
  int drop = roll_percent_ < kMinRollPercent ? kMinRollPercent : roll_percent_;
  int64_t keep = max_size_ * (100 - drop) / 100;
  int64_t offset = size - keep;
  int64_t last = LastLineStart(f, size, GetDelimiter());
  if (offset > last) offset = last;
  if (offset < 0) offset = 0;
  int r = CopyTail(GetPath(), offset, header_.Get());
  Close();
  return r;
}

// The files a log may be --------------------------------------------------------------

std::string LogPathProblem(const LogSettings& own, const std::string& path) {
  if (path.empty()) return "is empty";
  std::string abs = Absolute(path);
  std::string base = abs.substr(abs.rfind('/') + 1);
  if (base.empty() || base[0] == '.') return "is a hidden file";
  std::string dir = DirectoryOf(abs);
  char cwd[4096];
  bool home = SameDirectory(dir, InstallDirectory()) || (getcwd(cwd, sizeof cwd) && SameDirectory(dir, cwd));
  if (home && IsSystemName(base)) return "is a file of the system";
  for (const LogSettings* other : {&LocalEventLog::kSettings, &LocalErrorLog::kSettings, &LocalDataLog::kSettings}) {
    if (other->name == own.name) continue;
    if (SameFile(path, RawConfiguredPath(*other)) || SameFile(path, DefaultPath(*other))) return "is another log";
  }
  std::string unit_off;
  ConfigGet(Cfg(192), unit_off);
  if (!unit_off.empty() && SameFile(path, unit_off)) return "is the turn-off file";
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "is no plain file";
    if (st.st_nlink != 1) return "has other names";
    if (st.st_mode & 0111) return "is a program";
  }
  // Every directory on the way is real: no link leads elsewhere.
  std::string parent = DirectoryOf(abs);
  if (lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "lies in no directory";
  return "";
}

std::string ClientLogPath(const LogSettings& own, const char* name) {
  if (!name || !*name || HasControlCharacter(name)) return "";
  std::string dir = InstallDirectory();
  std::string n = name;
  std::string rest;
  if (n.find('/') == std::string::npos) {
    rest = n;
  } else if (n.compare(0, dir.size() + 1, dir + "/") == 0) {
    rest = n.substr(dir.size() + 1);
  } else {
    return "";
  }
  if (!PlainComponents(dir, rest)) return "";
  std::string base = rest.substr(rest.rfind('/') + 1);
  if (base != DefaultName(own) && !EndsWith(base, ".log") && !EndsWith(base, ".dat")) return "";
  std::string path = dir + "/" + rest;
  if (!LogPathProblem(own, path).empty()) return "";
  // Made when missing, without following a symbolic link put there
  // meanwhile: anything but a regular file is refused.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return "";
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  close(fd);
  return regular ? path : "";
}

// The three logs -------------------------------------------------------------------

const LogSettings LocalEventLog::kSettings = {CFG_EVENT_LOG_NAME, CFG_EVENT_LOG_MAX_SIZE, CFG_EVENT_LOG_ROLL_PERCENT,
                                              "Id     Date     Time     Event\n", true};
const LogSettings LocalErrorLog::kSettings = {CFG_ERROR_LOG_NAME, CFG_ERROR_LOG_MAX_SIZE, CFG_ERROR_LOG_ROLL_PERCENT,
                                              "Date     Time     Error\n=======================\n", false};
const LogSettings LocalDataLog::kSettings = {CFG_DATA_LOG_NAME, CFG_DATA_LOG_MAX_SIZE, CFG_DATA_LOG_ROLL_PERCENT,
                                             nullptr, true};

ConfiguredLog::ConfiguredLog(const LogSettings& settings)
    : settings_(settings),
      log_(ConfiguredPath(settings).c_str(), "a", '\n', settings.header, CappedMaxSize(settings),
           static_cast<int>(ConfigNumber(settings.roll_percent, 0, 100))) {}

ConfiguredLog::ConfiguredLog(const LogSettings& settings, const char* path, int64_t max_size)
    : settings_(settings),
      log_(path, "a", '\n', settings.header, max_size,
           static_cast<int>(ConfigNumber(settings.roll_percent, 0, 100))) {}

int64_t ConfiguredLog::ConfiguredMaxSize() { return CappedMaxSize(settings_); }

namespace {

// Sets the maximum of a capped log and writes it to its item.
int SetCappedMaxSize(ConfiguredLog& log, int64_t max_size) {
  if (max_size > kLogSizeCap) max_size = kLogSizeCap;
  int r = log.File().SetMaxSize(max_size);
  if (r == ST_OK) ConfigSet(log.Settings().max_size, std::to_string(max_size).c_str());
  return r;
}

// Changes the path and, when that worked, writes it to the log's name item.
int SetPathAndName(ConfiguredLog& log, const char* path) {
  int r = log.File().SetPath(path);
  if (r == ST_OK) ConfigSet(log.Settings().name, path);
  return r;
}

}  // namespace

int LocalEventLog::SetMaxSize(int64_t max_size) { return SetCappedMaxSize(log_, max_size); }

int LocalEventLog::SetPath(const char* path) { return SetPathAndName(log_, path); }

int LocalDataLog::SetPath(const char* path) { return SetPathAndName(log_, path); }
