// The data logger: while communication with the UPS is up, one line of UPS
// measurements goes into the data log at a fixed interval: the lowest and
// highest line voltage seen since the line before, the output and battery
// voltages, the frequency, the load, the UPS temperature and the
// accessory's temperature and humidity. It answers the data-log settings and
// the data-log viewer's paging through the file.
#ifndef GK_SERVER_DATALOGR_H
#define GK_SERVER_DATALOGR_H

#include <memory>
#include <string>

#include "common/cdevice.h"
#include "common/logfile.h"
#include "common/procmgr.h"
#include "common/updateobj.h"

// Items of the data logger.
constexpr int IC_DATA_LOG_NAME = 4001;
constexpr int IC_DATA_LOG_MAX_SIZE = 4002;
constexpr int IC_DATA_LOG_INTERVAL = 4003;
constexpr int IC_DATA_LOG_ENABLED = 4004;
constexpr int IC_DATA_LOG_PAGE = 4005;
constexpr int IC_DATA_LOG_END_PAGING = 4006;
constexpr int IC_DATA_LOG_ERASE = 4301;
// The events it watches.
constexpr int IC_MAX_LINE_VOLTAGE = 15;
constexpr int IC_MIN_LINE_VOLTAGE = 16;
constexpr int COMM_ESTABLISHED = 302;
constexpr int COMM_LOST = 301;

// The longest interval: the most seconds a task interval holds.
constexpr long kMaxDataLogInterval = 2147483647L;

class DataLogger;

class DataLoggerLoop : public Threadable {
 public:
  explicit DataLoggerLoop(DataLogger* owner) : owner_(owner) { SetName("QSX Data Logging"); }
  // Writes a line when one is due; runs again after the interval, or after
  // a second while logging is off.
  int Run() override;

 private:
  DataLogger* owner_;
};

class DataLogger : public UpdateObj {
 public:
  // Opens the data log from the configuration and watches the owner (the
  // server application, not owned) for 15, 16, 207 and 7041.
  explicit DataLogger(UpdateObj* owner);
  // Leaves the owner (unless it went away first) and stops the task.
  ~DataLogger() override;

  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  float GetMinLineVoltage() const { return min_line_; }
  float GetMaxLineVoltage() const { return max_line_; }
  int HasMinLineVoltage() const { return has_min_; }
  int HasMaxLineVoltage() const { return has_max_; }
  long GetInterval() const { return interval_; }
  int IsEnabled() const { return enabled_; }
  void ResetMinMax() {
    has_min_ = 0;
    has_max_ = 0;
  }
  bool IsRunning() const { return thread_ != nullptr; }
  DataLoggerLoop* GetLoop() const { return loop_; }

  // The line of measurements for now, and the voltages it takes.
  std::string FormatLine();
  // The loop's step: the seconds until the next run.
  long RunStep();
  // The first read of a reading loads the log; `buffer` holds the first line
  // wanted and receives up to five lines from there.
  void ReadPage(std::string& buffer);
  void EndReading();

  // An interval as the settings take it: 0 becomes 1, and anything above
  // 2147483646 (a negative number read as unsigned included) 2147483647.
  static long ClampInterval(long seconds);

  LocalDataLog& GetLog() { return *log_; }

 private:
  void StartLoop();
  void StopLoop();
  // The task's next run now, with the current interval (never past the
  // largest time the clock can hold).
  void RescheduleNow();

  UpdateObj* owner_;
  bool owner_gone_ = false;
  std::unique_ptr<LocalDataLog> log_;
  std::unique_ptr<Thread> thread_;
  DataLoggerLoop* loop_ = nullptr;  // owned by thread_
  float min_line_ = 0;
  float max_line_ = 0;
  int has_min_ = 0;
  int has_max_ = 0;
  long interval_ = 1;
  int enabled_ = 1;
};

#endif
