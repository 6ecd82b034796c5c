// The event logger: carries out the action letter L. It turns an event into
// its [EVENTTEXT] text, writes it as a line of the event log, sends it to the
// system log and publishes the last two lines (event 5007) for the clients.
// It also answers the clients' event-log settings and their paging through
// the log.
#ifndef GK_SERVER_BASELOGR_H
#define GK_SERVER_BASELOGR_H

#include <memory>
#include <string>

#include "common/logfile.h"
#include "common/obj.h"
#include "server/responder.h"

// Items of the event logger.
constexpr int IC_EVENT_LOG_NAME = 5002;
constexpr int IC_EVENT_LOG_MAX_SIZE = 5003;
constexpr int IC_EVENT_LOG_ENABLED = 5004;
constexpr int IC_EVENT_LOG_PAGE = 5005;
constexpr int IC_EVENT_LOG_END_PAGING = 5006;
constexpr int IC_EVENT_LOG_ERASE = 5313;

class BaseEventLogger : public Responder {
 public:
  explicit BaseEventLogger(UpdateObj* owner);
  ~BaseEventLogger() override;

  // Does not cancel anything (the logger has no pending actions). 0 when the
  // type does not log; the [EVENTTEXT] lookup's status when the identifier
  // has no text (then nothing is logged anywhere); else Announce's status.
  int Respond(FlexEvent* type, Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int GetEventItem(const char*, int, std::string&) override { return ST_OK; }
  int SetEventItem(const char*, int, const char*) override { return ST_OK; }

  // The line for the file: "<id> <%m/%d/%y %H:%M:%S> <text>".
  static std::string FormatLine(long id, const char* text);
  // Appends the line; the log's status.
  int WriteEventLine(long id, const char* text);
  // Keeps the new line after the one before it and passes them on as 5007.
  int PostLastLines(long id, const char* text);
  // The first call of a reading loads the log; `buffer` holds the first line
  // wanted and receives up to five lines from there.
  void ReadPage(std::string& buffer);
  void EndReading();
  // The base writes "<date time> <text>" to standard output.
  virtual int Announce(long id, const char* text);

  LocalEventLog& GetLog() { return *log_; }
 private:
  // Fails (as a write failure) when the log's path is a symbolic link.
  bool LogPathSafe();

  std::unique_ptr<LocalEventLog> log_;
  NullableText last_lines_;
};

// The daemon's logger: announcements go to the system log, at a priority
// chosen by the severity digit of the identifier.
class EventLogger : public BaseEventLogger {
 public:
  explicit EventLogger(UpdateObj* owner) : BaseEventLogger(owner) {}
  int Announce(long id, const char* text) override;

  // The priority of an identifier, and whether its severity is known.
  static int PriorityOf(long id, bool* known);
};

#endif
