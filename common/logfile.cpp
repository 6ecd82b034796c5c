#include "common/logfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/cdefine.h"
#include "common/errlog.h"
#include "common/utils.h"

namespace {

constexpr int kDefaultRollPercent = 30;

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

// A number from the configuration, or the item's table default when the
// text is no whole number in [min, max].
int64_t ConfiguredNumber(CfgCode code, int64_t min, int64_t max) {
  std::string text;
  ConfigGet(code, text);
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text.c_str(), &end, 10);
  if (errno == 0 && end != text.c_str() && *end == '\0' && v >= min && v <= max) return v;
  std::string msg = "Configuration item " + std::to_string(CfgNumber(code)) + " is not a number from " +
                    std::to_string(min) + " to " + std::to_string(max) + ": \"" + text + "\"; using the default";
  LogError(msg.c_str(), "logfile", __LINE__, false);
  const ItemRow* row = FindItemRow(code);
  return row ? strtoll(row->default_value, nullptr, 10) : min;
}

std::string ConfiguredPath(CfgCode code) {
  std::string name;
  if (ConfigGet(code, name) == ST_DEFAULT_USED) return std::string(getGrdkeeprDirectory()) + "/" + name;
  return name;
}

int64_t CappedMaxSize(const LogSettings& s) {
  int64_t max = ConfiguredNumber(s.max_size, 0, INT64_MAX / 100);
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
      header_(header) {}

int LogFile::SetMaxSize(int64_t max_size) {
  if (max_size < 0) return ST_INVALID;
  max_size_ = max_size;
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
  int64_t keep = max_size_ * (100 - roll_percent_) / 100;
  int64_t offset = size - keep;
  int64_t last = LastLineStart(f, size, GetDelimiter());
  if (offset > last) offset = last;
  if (offset < 0) offset = 0;
  int r = CopyTail(GetPath(), offset, header_.Get());
  Close();
  return r;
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
      log_(ConfiguredPath(settings.name).c_str(), "a", '\n', settings.header, CappedMaxSize(settings),
           static_cast<int>(ConfiguredNumber(settings.roll_percent, 0, 100))) {}

ConfiguredLog::ConfiguredLog(const LogSettings& settings, const char* path, int64_t max_size)
    : settings_(settings),
      log_(path, "a", '\n', settings.header, max_size,
           static_cast<int>(ConfiguredNumber(settings.roll_percent, 0, 100))) {}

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
