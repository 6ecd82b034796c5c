/*
 * Writes one-line, time-stamped errors to the error log, and builds and tears down the objects an
 * application owns. An ErrorLogger registers itself as the process-wide logger on construction,
 * and Log adds the stamp and any system error text before appending to its log. The application
 * makes the configuration manager first because the logger's log takes its path and limits from
 * the configuration.
 */
#include "common/mainapp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/cdefine.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/timer.h"
#include "common/utils.h"

// ErrorLogger --------------------------------------------------------------------

ErrorLogger::ErrorLogger(MainApplication*) { SetGkErrorLogger(this); }

ErrorLogger::~ErrorLogger() {
  // Only the registered logger clears the pointer, so destroying an older one leaves its
  // replacement in place.
  if (GkErrorLogger() == this) SetGkErrorLogger(nullptr);
}

int ErrorLogger::Log(const char* message, const char* /*source*/, int /*line*/, bool with_system_error) {
  // Saved first because the calls below may change errno; it is put back before returning, so
  // logging does not disturb the caller's error handling.
  int err = errno;
  time_t now = GkClock().WallNow();
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &local);
  std::string line = std::string(stamp) + " " + (message ? message : "");
  if (with_system_error) line += std::string(" ") + strerror(err);
  // The stamp and its space take 18 bytes, which leaves 493 for the message and the system text
  // together.
  if (line.size() > kErrorLineMax) line.resize(kErrorLineMax);
  // One error, one line of the log.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  log_.Append(line.c_str());
  errno = err;
  return ST_OK;
}

int ErrorLogger::GetAttribute(int code, std::string& value) {
  switch (code) {
    case IC_ERROR_LOG_PATH:
      value = log_.GetPath();
      return 1;
    case IC_ERROR_LOG_MAX_SIZE:
      value = std::to_string(log_.GetMaxSize());
      return 1;
    default:
      return 0;
  }
}

int ErrorLogger::SetAttribute(int code, const char* value) {
  switch (code) {
    case IC_ERROR_LOG_PATH:
      return log_.SetPath(value) == ST_OK ? 1 : 0;
    case IC_ERROR_LOG_MAX_SIZE: {
      if (!value) return 0;
      char* end = nullptr;
      errno = 0;
      long long size = strtoll(value, &end, 10);
      // The whole text must be a number: "750000" passes, while "12k" stops at the k and ""
      // converts nothing. A negative number gets through here but SetMaxSize refuses it.
      if (errno != 0 || end == value || *end != '\0') return 0;
      return log_.SetMaxSize(size) == ST_OK ? 1 : 0;
    }
    case IC_ERROR_LOG_TRUNCATE:
      return log_.Truncate() == ST_OK ? 1 : 0;
    default:
      return 0;
  }
}

// MainApplication ----------------------------------------------------------------

MainApplication::MainApplication()
    : install_dir_(getGrdkeeprDirectory()), config_path_(install_dir_ + '/' + "gridkeeper.ini") {
  config_ = std::make_unique<IniConfigManager>(config_path_.c_str());
  error_logger_ = std::make_unique<ErrorLogger>(this);
  if (config_->GetStatus() == ST_CONFIG_MISSING) {
    SetStatus(ST_CONFIG_MISSING);
    std::string msg = "Gridkeeper exiting.  Cannot find configuration file: " + config_path_;
    error_logger_->Log(msg.c_str(), "mainapp", 105, false);
  }
}

MainApplication::~MainApplication() {
  config_.reset();
  error_logger_.reset();
  extra_.reset();
  gTimerManager = nullptr;
}
