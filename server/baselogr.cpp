/*
 * Turns an event into one cleaned text and hands it, in this order, to the log file, the
 * announcement and the two-line history in last_lines_. Respond drives these steps and stops early
 * when the type does not log or has no text. FormatLine builds the line for both file and history,
 * while Get and Set work on the same log object and enabled setting that Respond uses. EventLogger
 * replaces the announcement step and the rest stays shared.
 */
#include "server/baselogr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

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
#include "server/flexevent.h"
#include "server/syslogsink.h"

namespace {

constexpr CfgCode kCfgEventLogEnabled = Cfg(8);
constexpr int kDateChars = 127;

std::string LocalTimeText() {
  time_t now = GkClock().WallNow();
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[kDateChars + 1];
  // strftime returns 0 and leaves the buffer undefined when the text does not fit, so the result
  // is made empty then.
  if (std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S", &tm) == 0) buf[0] = '\0';
  return buf;
}

// Read afresh for each event, so a change through Set counts from the next event on. Anything but
// YES, in whatever case, means off, an empty value included.
bool LoggingEnabled() {
  std::string v;
  ConfigGet(kCfgEventLogEnabled, v);
  return strcmpi(v.c_str(), "YES") == 0;
}

}  // namespace

BaseEventLogger::BaseEventLogger(UpdateObj* owner) : Responder(owner), log_(std::make_unique<LocalEventLog>()) {}

BaseEventLogger::~BaseEventLogger() = default;

std::string BaseEventLogger::FormatLine(long id, const char* text) {
  char head[32];
  std::snprintf(head, sizeof head, "%lu ", static_cast<unsigned long>(id));
  return head + LocalTimeText() + " " + (text ? text : "");
}

int BaseEventLogger::Respond(FlexEvent* type, Event* event) {
  if (!type || !type->DoesLog()) return ST_OK;
  long id = type->GetId();
  std::string text;
  // Without a configuration this stays the result, and the event is neither logged nor announced.
  int r = ST_NO_KEY;
  if (ConfigManager* config = GkConfig()) r = config->GetValue("EVENTTEXT", std::to_string(id).c_str(), text);
  if (r != ST_OK && r != ST_DEFAULT_USED) return r;
  ExpandTokens(text, event);
  // No text from the UPS, a client or the configuration may break a line.
  text = BlankControls(text.c_str());
  // A failed write turns the setting off, so the error is reported once and not again for each
  // later event. The announcement and the history still follow.
  if (LoggingEnabled() && WriteEventLine(id, text.c_str()) != ST_OK) {
    LogError("Could not write to the Event Log. Logging has been disabled.", "baselogr", __LINE__, false);
    ConfigSet(kCfgEventLogEnabled, "No");
  }
  int status = Announce(id, text.c_str());
  PostLastLines(id, text.c_str());
  return status;
}

int BaseEventLogger::WriteEventLine(long id, const char* text) { return log_->Append(FormatLine(id, text).c_str()); }

// With "A\nB\n" held and C new, the trailing newline is dropped, the last remaining one is found
// after A, and "B\nC\n" is kept. The first event finds nothing held and gives a single line.
int BaseEventLogger::PostLastLines(long id, const char* text) {
  std::string line = FormatLine(id, text);
  std::string lines;
  if (const char* old = last_lines_.Get()) {
    // Keep the newest line held so far; every line ends in one newline.
    std::string held = old;
    while (!held.empty() && held.back() == '\n') held.pop_back();
    size_t nl = held.rfind('\n');
    lines = (nl == std::string::npos ? held : held.substr(nl + 1)) + "\n";
  }
  lines += line + "\n";
  last_lines_.Assign(lines.c_str());
  if (UpdateObj* owner = GetOwner()) {
    Event e(IC_LAST_EVENT_LINES, lines.c_str());
    owner->Update(&e);
  }
  return ST_OK;
}

void BaseEventLogger::ReadPage(std::string& buffer) { log_->ReadPage(buffer); }

void BaseEventLogger::EndReading() { log_->EndReading(); }

int BaseEventLogger::Announce(long, const char* text) {
  std::printf("%s %s\n", LocalTimeText().c_str(), text ? text : "");
  std::fflush(stdout);
  return ST_OK;
}

int BaseEventLogger::Get(int code, std::string& value) {
  switch (code) {
    case IC_EVENT_LOG_NAME:
      value = log_->GetPath();
      return ST_OK;
    case IC_EVENT_LOG_MAX_SIZE:
      value = std::to_string(static_cast<long>(log_->GetMaxSize()));
      return ST_OK;
    case IC_EVENT_LOG_ENABLED:
      ConfigGet(kCfgEventLogEnabled, value);
      return ST_OK;
    case IC_EVENT_LOG_PAGE:
      ReadPage(value);
      return ST_OK;
    case IC_LAST_EVENT_LINES:
      // Until a first event has been posted, the caller's value is left as it was.
      if (last_lines_.Get()) value = last_lines_.Get();
      return ST_OK;
    default:
      return ST_NO_NODE;
  }
}

int BaseEventLogger::Set(int code, const char* value) {
  switch (code) {
    case IC_EVENT_LOG_NAME: {
      std::string path = ClientLogPath(LocalEventLog::kSettings, value);
      if (path.empty()) return ST_INVALID;
      return log_->SetPath(path.c_str());
    }
    case IC_EVENT_LOG_MAX_SIZE: {
      long size;
      // The upper bound is a hundredth of the largest long, so an accepted size times 100 still
      // fits in a long. NULL, negative or non-numeric text is refused before the log is touched.
      if (!value || !ParseWholeNumber(value, 0, std::numeric_limits<long>::max() / 100, &size)) return ST_INVALID;
      return log_->SetMaxSize(size);
    }
    case IC_EVENT_LOG_ENABLED:
      return ConfigSet(kCfgEventLogEnabled, value ? value : "");
    case IC_EVENT_LOG_END_PAGING:
      EndReading();
      return ST_OK;
    case IC_EVENT_LOG_ERASE:
      return log_->Truncate();
    default:
      return ST_NO_NODE;
  }
}

// EventLogger ----------------------------------------------------------------------

int EventLogger::PriorityOf(long id, bool* known) {
  *known = true;
  // The division leaves the digits above the last five: 312345 gives 3, an alert, while 1200000
  // gives 12 and is unknown.
  switch (id / 100000) {
    case 1:
      return LOG_NOTICE;
    case 2:
      return LOG_WARNING;
    case 3:
      return LOG_ALERT;
    default:
      *known = false;
      return LOG_WARNING;
  }
}

int EventLogger::Announce(long id, const char* text) {
  bool known;
  int priority = PriorityOf(id, &known);
  // An unknown severity sends this fixed text in place of the event's own, at warning priority.
  GkSyslog().Send(priority, known ? (text ? text : "") : "Unrecognized Gridkeeper event code");
  return ST_OK;
}
