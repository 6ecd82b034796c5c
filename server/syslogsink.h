// Where the daemon's event texts go to the system log. Tests install a sink
// of their own with SetGkSyslog.
#ifndef GK_SERVER_SYSLOGSINK_H
#define GK_SERVER_SYSLOGSINK_H

// The ident of the daemon's system-log messages: "wardd".
extern char gSyslogIdent[32];

class SyslogSink {
 public:
  virtual ~SyslogSink() = default;
  // One message at `priority` (LOG_NOTICE, LOG_WARNING, LOG_ALERT ...).
  virtual void Send(int priority, const char* text) = 0;
};

// Each message a complete openlog (the ident, the process id, facility
// user), syslog and closelog; the text is passed as data, never as a format.
class SystemSyslog : public SyslogSink {
 public:
  void Send(int priority, const char* text) override;
};

// The sink in use; the system log unless a test installed another.
SyslogSink& GkSyslog();
// Installs `sink` (not owned); nullptr goes back to the system log.
void SetGkSyslog(SyslogSink* sink);

#endif
