// The application base of both programs, and the process-wide error logger.
#ifndef GK_COMMON_MAINAPP_H
#define GK_COMMON_MAINAPP_H

#include <memory>
#include <string>

#include "common/config.h"
#include "common/logfile.h"
#include "common/updateobj.h"

class MainApplication;
class TransactionItem;

// Items of the error logger (host item codes).
constexpr int IC_ERROR_LOG_PATH = 2015;
constexpr int IC_ERROR_LOG_MAX_SIZE = 2016;
constexpr int IC_ERROR_LOG_TRUNCATE = 2316;

// The longest line the error logger writes.
constexpr size_t kErrorLineMax = 511;

// Writes time-stamped lines into the error log built from the configuration.
// It becomes the process-wide error logger, which LogError writes through.
class ErrorLogger : public UpdateObj {
 public:
  // `owner` is not kept.
  explicit ErrorLogger(MainApplication* owner);
  ~ErrorLogger() override;

  // These answer 1 when done and 0 otherwise (an unknown code included).
  // 2015 the log's path, 2016 its maximum size.
  virtual int GetAttribute(int code, std::string& value);
  // 2015 sets the path, 2016 the maximum size, 2316 empties the log.
  virtual int SetAttribute(int code, const char* value);
  int Get(int code, std::string& value) override { return GetAttribute(code, value); }
  int Set(int code, const char* value) override { return SetAttribute(code, value); }

  // Appends "<%m/%d/%y %H:%M:%S> <message>" and, when asked, " <the text of
  // the current errno>", cut to 511 characters and kept on one line. The
  // source file and line are not written. Answers 0.
  virtual int Log(const char* message, const char* source, int line, bool with_system_error);

  LocalErrorLog& GetLog() { return log_; }

 private:
  LocalErrorLog log_;
};

class MainApplication : public UpdateObj {
 public:
  // Finds the installation directory (GRDKEEPR, or the default when it is
  // unset or empty), opens its "gridkeeper.ini" through a new configuration
  // manager, then makes the error logger. Without the file the status is
  // ST_CONFIG_MISSING and the error log says so.
  MainApplication();
  // Deletes the configuration manager, the error logger and the extra
  // object, and clears the process-wide timer manager.
  ~MainApplication() override;

  // Each program routes item codes to its own objects.
  int Set(int code, const char* value) override = 0;
  int Get(int code, std::string& value) override = 0;
  virtual int Start() = 0;
  virtual int Idle() = 0;
  virtual int Shutdown() = 0;
  virtual int GetEventConfig(TransactionItem* item) = 0;
  virtual int SetEventConfig(TransactionItem* item) = 0;

  const std::string& GetInstallDirectory() const { return install_dir_; }
  const std::string& GetConfigPath() const { return config_path_; }
  ConfigManager* GetConfig() const { return config_.get(); }
  ErrorLogger* GetErrorLogger() const { return error_logger_.get(); }
  // An object of the program's own that the application owns; replaces (and
  // deletes) the previous one.
  void SetExtra(Obj* extra) { extra_.reset(extra); }
  Obj* GetExtra() const { return extra_.get(); }

 private:
  std::string install_dir_;
  std::string config_path_;
  std::unique_ptr<IniConfigManager> config_;
  std::unique_ptr<ErrorLogger> error_logger_;
  std::unique_ptr<Obj> extra_;
};

#endif
