/*
 * Tracks the lowest and highest line voltage from the owner's events and has a background task
 * write them, with other readings, as data-log lines. Update feeds the extremes, starts the task
 * when communication comes up and ends it when communication or the owner goes. The task calls
 * RunStep, which writes a line, clears the extremes and answers how long to wait. Get and Set
 * serve the settings; both can change the running interval and make a run due at once, so reading
 * the interval has effects.
 */
#include "server/datalogr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/numtext.h"
#include "common/utils.h"
#include "server/baselogr.h"
#include "server/responder.h"

namespace {

constexpr CfgCode CFG_DATA_LOG_ENABLED = Cfg(12);
constexpr CfgCode CFG_DATA_LOG_INTERVAL = Cfg(15);
constexpr long kDefaultDataLogInterval = 600;

// The items of a line after the two line voltages: output voltage, battery
// voltage, line frequency, load, UPS temperature, ambient temperature,
// humidity.
const int kLineItems[] = {17, 11, 13, 18, 12, 1001, 1002};
constexpr const char* kEmptyField = "     ";

// Reads a leading number and ignores what follows, so 120.5V gives 120.5; a null or non-numeric
// text answers false and leaves the value alone.
bool ReadFloat(const char* text, float* value) {
  return text && std::sscanf(text, "%f", value) == 1;
}

constexpr long kLargestSize = std::numeric_limits<long>::max() / 100;

// A size a client writes: a whole number, not negative.
bool ReadSize(const std::string& text, long* size) { return ParseWholeNumber(text, 0, kLargestSize, size); }
// An interval as written: any whole number (DataLogger::ClampInterval makes
// it one).
bool ReadInterval(const std::string& text, long* seconds) {
  return ParseWholeNumber(text, std::numeric_limits<long>::min(), std::numeric_limits<long>::max(), seconds);
}

}  // namespace

// DataLoggerLoop -------------------------------------------------------------------

int DataLoggerLoop::Run() {
  long next = owner_->RunStep();
  SetInterval(static_cast<int32_t>(next));
  return ST_OK;
}

// DataLogger -----------------------------------------------------------------------

DataLogger::DataLogger(UpdateObj* owner) : owner_(owner), log_(std::make_unique<LocalDataLog>()) {
  if (owner_) {
    for (int code : {IC_MAX_LINE_VOLTAGE, IC_MIN_LINE_VOLTAGE, IC_COMM_STATE, IC_OWNER_GONE}) owner_->Register(code, this);
  }
}

DataLogger::~DataLogger() {
  // After IC_OWNER_GONE the owner must not be used again, so unregistering is skipped. The codes
  // must be the ones the constructor registered.
  if (owner_ && !owner_gone_) {
    for (int code : {IC_MAX_LINE_VOLTAGE, IC_MIN_LINE_VOLTAGE, IC_COMM_STATE, IC_OWNER_GONE})
      owner_->Unregister(code, this);
  }
  StopLoop();
}

long DataLogger::ClampInterval(long seconds) {
  if (seconds == 0) return 1;
  // The cast turns a negative number into a huge one, so -5 ends up as the maximum. Results lie
  // between 1 and 2147483647 and so fit the int32_t the task takes.
  if (static_cast<unsigned long>(seconds) > 2147483646UL) return kMaxDataLogInterval;
  return seconds;
}

void DataLogger::StartLoop() {
  // Needs thread_ to be empty, which Update checks. RescheduleNow comes last because it works on
  // loop_, and it makes the first run due at once.
  loop_ = new DataLoggerLoop(this);
  thread_ = std::make_unique<Thread>(loop_);
  thread_->Start();
  RescheduleNow();
}

void DataLogger::StopLoop() {
  // The loop goes with its thread, so the pointer is cleared too; RescheduleNow tests it. With no
  // task this does nothing.
  thread_.reset();
  loop_ = nullptr;
}

void DataLogger::RescheduleNow() {
  if (!loop_) return;
  // However long the interval, the next run after this one stays ahead of
  // now instead of wrapping into the past.
  time_t now = SteadyNow();
  // With a 32-bit time_t and a clock at 2147483000, room is 647: an interval of 600 is kept and
  // one of 900 is cut to 647.
  long room = static_cast<long>(std::min<time_t>(std::numeric_limits<int32_t>::max(),
                                                 std::numeric_limits<time_t>::max() - now));
  long next = enabled_ ? interval_ : 1;
  if (next > room) next = room;
  loop_->SetInterval(static_cast<int32_t>(next));
  loop_->SetNextRun(now);
}

int DataLogger::Update(Event* event) {
  if (!event) return ST_OK;
  float v = 0;
  switch (event->GetCode()) {
    case IC_MIN_LINE_VOLTAGE:
      if (!ReadFloat(event->GetValue(), &v)) break;
      // ResetMinMax clears only the flags, so the first reading after a line replaces the old
      // value: with 118.0 left over and has_min_ 0, a reading of 121.5 becomes the minimum.
      if (!has_min_ || min_line_ > v) min_line_ = v;
      has_min_ = 1;
      break;
    case IC_MAX_LINE_VOLTAGE:
      if (!ReadFloat(event->GetValue(), &v)) break;
      if (!has_max_ || max_line_ < v) max_line_ = v;
      has_max_ = 1;
      break;
    case IC_COMM_STATE: {
      int state = std::atoi(event->GetValue() ? event->GetValue() : "");
      // A repeated report of established communication finds thread_ set and changes nothing. A
      // missing value reads as 0 and matches neither state.
      if (state == COMM_ESTABLISHED && !thread_) {
        std::string text;
        Get(IC_DATA_LOG_ENABLED, text);
        // enabled_ and interval_ must be set before StartLoop, whose RescheduleNow takes the first
        // interval from them. Any text but Yes, in whatever case, means off.
        enabled_ = strcmpi(text.c_str(), "Yes") == 0;
        // Also while logging is off, so that switching it on later takes
        // the configured interval rather than the one-second wake-up.
        Get(IC_DATA_LOG_INTERVAL, text);
        long seconds = kDefaultDataLogInterval;
        ReadInterval(text, &seconds);
        interval_ = ClampInterval(seconds);
        StartLoop();
      } else if (state == COMM_LOST && thread_) {
        StopLoop();
      }
      break;
    }
    case IC_OWNER_GONE:
      owner_gone_ = true;
      StopLoop();
      break;
    default:
      break;
  }
  return ST_OK;
}

// Builds eleven comma-separated fields: date, time, the two extremes and seven items. The extremes
// are used whether or not their flags are set, so RunStep tests the flags first.
std::string DataLogger::FormatLine() {
  time_t now = GkClock().WallNow();
  struct tm tm;
  localtime_r(&now, &tm);
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "%m/%d/%y,%H:%M:%S", &tm) == 0) stamp[0] = '\0';
  char volts[64];
  // Voltages are zero-padded to five characters: 98.5 becomes 098.5.
  std::snprintf(volts, sizeof volts, ",%05.1f,%05.1f", static_cast<double>(min_line_),
                static_cast<double>(max_line_));
  std::string line = std::string(stamp) + volts;
  for (int code : kLineItems) {
    std::string value;
    line += ',';
    // An item that fails or is empty still takes its field, so the later ones keep their column.
    if (owner_ && !owner_gone_ && owner_->Get(code, value) == ST_OK && !value.empty()) {
      // A value from the UPS must not add a field or break the line.
      std::string clean = BlankControls(value.c_str());
      for (char& c : clean) {
        if (c == ',') c = ' ';
      }
      line += clean;
    } else {
      line += kEmptyField;
    }
  }
  return line;
}

long DataLogger::RunStep() {
  if (!enabled_) return 1;
  // Without both a minimum and a maximum no line is written, and the next try comes a full
  // interval later.
  if (has_min_ && has_max_) {
    std::string line = FormatLine();
    // Cleared after FormatLine has read the extremes and before the write, so that a reading
    // arriving during the write counts for the next line.
    ResetMinMax();
    if (log_->Append(line.c_str()) != ST_OK) {
      LogError("Could not write to the Data Log. Logging has been disabled.", "datalogr", __LINE__, false);
      // Goes through Set so that the configuration changes along with enabled_; otherwise the next
      // COMM_ESTABLISHED would read logging as on again.
      Set(IC_DATA_LOG_ENABLED, "No");
      return 1;
    }
  }
  time_t now = SteadyNow();
  long room = static_cast<long>(std::min<time_t>(std::numeric_limits<int32_t>::max(),
                                                 std::numeric_limits<time_t>::max() - now));
  return interval_ > room ? room : interval_;
}

void DataLogger::ReadPage(std::string& buffer) { log_->ReadPage(buffer); }

void DataLogger::EndReading() { log_->EndReading(); }

int DataLogger::Get(int code, std::string& value) {
  switch (code) {
    case IC_DATA_LOG_NAME:
      value = log_->GetPath();
      return ST_OK;
    case IC_DATA_LOG_MAX_SIZE: {
      ConfigGet(CFG_DATA_LOG_MAX_SIZE, value);
      long size;
      if (!ReadSize(value, &size)) {
        size = ConfigNumber(CFG_DATA_LOG_MAX_SIZE, 0, kLargestSize);  // reports it
        value = std::to_string(size);
      }
      if (size != log_->GetMaxSize() && size > kLogSizeCap) {
        log_->SetMaxSize(kLogSizeCap);
        value = std::to_string(kLogSizeCap);
        ConfigSet(CFG_DATA_LOG_MAX_SIZE, value.c_str());
      }
      return ST_OK;
    }
    case IC_DATA_LOG_INTERVAL: {
      ConfigGet(CFG_DATA_LOG_INTERVAL, value);
      long seconds;
      if (!ReadInterval(value, &seconds)) {
        seconds = ConfigNumber(CFG_DATA_LOG_INTERVAL, std::numeric_limits<long>::min(),
                               std::numeric_limits<long>::max());  // reports it
        value = std::to_string(seconds);
      }
      // A stored interval that differs from the running one is adopted on the spot. A stored 0
      // with interval_ at 600 becomes 1, is written back as 1 and makes a run due now.
      if (seconds != interval_) {
        long clamped = ClampInterval(seconds);
        if (clamped != seconds) {
          value = std::to_string(clamped);
          ConfigSet(CFG_DATA_LOG_INTERVAL, value.c_str());
        }
        interval_ = clamped;
        RescheduleNow();
      }
      return ST_OK;
    }
    case IC_DATA_LOG_ENABLED:
      ConfigGet(CFG_DATA_LOG_ENABLED, value);
      return ST_OK;
    case IC_DATA_LOG_PAGE:
      ReadPage(value);
      return ST_OK;
    default:
      return ST_NO_NODE;
  }
}

int DataLogger::Set(int code, const char* value) {
  std::string text = value ? value : "";
  switch (code) {
    case IC_DATA_LOG_NAME: {
      std::string path = ClientLogPath(LocalDataLog::kSettings, value);
      if (path.empty()) return ST_INVALID;
      return log_->SetPath(path.c_str());
    }
    case IC_DATA_LOG_MAX_SIZE: {
      long size;
      if (!ReadSize(text, &size)) return ST_INVALID;
      if (size > kLogSizeCap) size = kLogSizeCap;
      log_->SetMaxSize(size);
      ConfigSet(CFG_DATA_LOG_MAX_SIZE, std::to_string(size).c_str());
      return ST_OK;
    }
    case IC_DATA_LOG_INTERVAL: {
      long seconds;
      if (!ReadInterval(text, &seconds)) return ST_INVALID;
      interval_ = ClampInterval(seconds);
      ConfigSet(CFG_DATA_LOG_INTERVAL, std::to_string(interval_).c_str());
      RescheduleNow();
      return ST_OK;
    }
    case IC_DATA_LOG_ENABLED: {
      int now_enabled = strcmpi(text.c_str(), "Yes") == 0 ? 1 : 0;
      if (now_enabled == enabled_) return ST_OK;
      int r = ConfigSet(CFG_DATA_LOG_ENABLED, text.c_str());
      // Only ST_INVALID refuses the change; after any other failure to store it, logging is still
      // switched in memory.
      if (r == ST_INVALID) return r;
      enabled_ = now_enabled;
      // Switching off needs no rescheduling: RunStep sees enabled_ at its next run and from then
      // on asks to run each second.
      if (enabled_) RescheduleNow();
      return ST_OK;
    }
    case IC_DATA_LOG_END_PAGING:
      EndReading();
      return ST_OK;
    case IC_DATA_LOG_ERASE:
      return log_->Truncate();
    default:
      return ST_NO_NODE;
  }
}
