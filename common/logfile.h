// Rolling logs: LogFile gives a DelimitedFile a header and a size limit and
// rolls it, keeping its newest part, when an append takes it over the limit;
// the event, error and data logs are thin objects over one LogFile each,
// configured from their sections of the configuration.
#ifndef GK_COMMON_LOGFILE_H
#define GK_COMMON_LOGFILE_H

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/file.h"

class LogFile : public DelimitedFile {
 public:
  // A maximum below 0 counts as 0; a percentage outside 0-100 as 30.
  LogFile(const char* path, const char* mode, char delimiter, const char* header, int64_t max_size,
          int roll_percent);

  int64_t GetMaxSize() const { return max_size_; }
  // ST_INVALID (and no change) for a negative size.
  int SetMaxSize(int64_t max_size);
  int GetRollPercent() const { return roll_percent_; }
  // ST_INVALID (and no change) outside 0-100.
  int SetRollPercent(int percent);
  const char* GetHeader() const { return header_.Get(); }

  // Appends the record, preceded by the header when the file is empty or
  // missing; when the file is then larger than its maximum, it rolls.
  // Answers the append's status (a failed roll leaves the log as it was,
  // to be tried again after the next record).
  int Append(const char* record) override;
  // Cuts the log to the header followed by the complete lines of its last
  // maximum x (100 - percentage) / 100 bytes, and never fewer than its last
  // line. Does nothing when the log is empty or no larger than its maximum.
  int Roll();

 private:
  void LimitView();

  int64_t max_size_;
  int32_t roll_percent_;
  NullableText header_;
};

// The operations the daemon's loggers use.
class RollingLog : public Obj {
 public:
  virtual int64_t GetMaxSize() = 0;
  virtual const char* GetPath() = 0;
  virtual int SetMaxSize(int64_t max_size) = 0;
  virtual int Append(const char* record) = 0;
  virtual int Truncate() = 0;
};

class EventLog : public RollingLog {};
class ErrorLog : public RollingLog {};
class DataLog : public RollingLog {
 public:
  virtual int SetPath(const char* path) = 0;
};

// Where a log takes its settings from.
struct LogSettings {
  CfgCode name;
  CfgCode max_size;
  CfgCode roll_percent;
  const char* header;  // nullptr: none
  bool capped;         // the maximum is held at kLogSizeCap
};

// The largest maximum the event and data logs accept.
constexpr int64_t kLogSizeCap = 750000;

// The files a log may be ------------------------------------------------------

// Why `path` cannot be the log of `own` kind, "" when it can. It must not
// be another log of the system (as configured, or by default), the turn-off
// file, a hidden file or a file the system itself keeps in the installation
// or working directory under a name of its own (the configuration file, pid
// and lock files, scripts, programs, markers); and whatever stands under it
// now must be a plain file, reached through no symbolic link, with no other
// name and no execute permission.
std::string LogPathProblem(const LogSettings& own, const std::string& path);
// The path a client's name `name` gives the log of `own` kind, "" when it
// is refused: a plain name, or a path inside the installation directory
// through real, not hidden directories; the log's default name or a name
// ending in ".log" or ".dat"; and no LogPathProblem. The file is made
// (empty) when missing.
std::string ClientLogPath(const LogSettings& own, const char* name);

// A log over one LogFile, built from its settings.
class ConfiguredLog {
 public:
  // From the configuration: a name from the table default is placed in the
  // installation directory; a configured name is used as written. A capped
  // maximum above the cap is replaced by it, in the configuration too.
  explicit ConfiguredLog(const LogSettings& settings);
  // With the name and the maximum as given; the percentage from the
  // configuration.
  ConfiguredLog(const LogSettings& settings, const char* path, int64_t max_size);

  LogFile& File() { return log_; }
  const LogSettings& Settings() const { return settings_; }
  // The configured maximum, capped (and written back) as at construction.
  int64_t ConfiguredMaxSize();

 private:
  LogSettings settings_;
  LogFile log_;
};

// One of the three logs over its LogFile.
template <class Interface>
class LocalLog : public Interface {
 public:
  explicit LocalLog(const LogSettings& settings) : log_(settings) {}
  LocalLog(const LogSettings& settings, const char* path, int64_t max_size) : log_(settings, path, max_size) {}

  int64_t GetMaxSize() override { return log_.File().GetMaxSize(); }
  const char* GetPath() override { return log_.File().GetPath(); }
  int SetMaxSize(int64_t max_size) override { return log_.File().SetMaxSize(max_size); }
  int Append(const char* record) override { return log_.File().Append(record); }
  int Truncate() override { return log_.File().Truncate(); }
  virtual int ReadAll() { return log_.File().ReadAll(); }
  virtual int GetRecords(int first, std::string& buffer) { return log_.File().GetRecords(first, buffer); }
  virtual void Release() { log_.File().Release(); }
  // Paging of a log viewer: the first page of a reading loads the log;
  // `buffer` holds the first line wanted and receives up to five lines from
  // there. The end of the reading lets the loaded copy go.
  void ReadPage(std::string& buffer) {
    if (!reading_) {
      ReadAll();
      reading_ = true;
    }
    GetRecords(std::atoi(buffer.c_str()), buffer);
  }
  void EndReading() {
    reading_ = false;
    Release();
  }

  LogFile& File() { return log_.File(); }

 protected:
  ConfiguredLog log_;
  bool reading_ = false;
};

class LocalEventLog : public LocalLog<EventLog> {
 public:
  static const LogSettings kSettings;
  LocalEventLog() : LocalLog(kSettings) {}
  LocalEventLog(const char* path, int64_t max_size) : LocalLog(kSettings, path, max_size) {}

  // Read from the configuration each time.
  int64_t GetMaxSize() override { return log_.ConfiguredMaxSize(); }
  // Held at the cap, and written to the configuration.
  int SetMaxSize(int64_t max_size) override;
  // Also written to the configuration.
  virtual int SetPath(const char* path);
};

class LocalErrorLog : public LocalLog<ErrorLog> {
 public:
  static const LogSettings kSettings;
  LocalErrorLog() : LocalLog(kSettings) {}
  LocalErrorLog(const char* path, int64_t max_size) : LocalLog(kSettings, path, max_size) {}

  virtual int SetPath(const char* path) { return log_.File().SetPath(path); }
};

class LocalDataLog : public LocalLog<DataLog> {
 public:
  static const LogSettings kSettings;
  LocalDataLog() : LocalLog(kSettings) {}
  LocalDataLog(const char* path, int64_t max_size) : LocalLog(kSettings, path, max_size) {}

  // Also written to the configuration.
  int SetPath(const char* path) override;
};

#endif
