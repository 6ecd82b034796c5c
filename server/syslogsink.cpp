/*
 * Sends each message through one replaceable sink, the built-in one when none is installed, and
 * opens and closes the log around each message.
 */
#include "server/syslogsink.h"

#include <syslog.h>

char gSyslogIdent[32] = "wardd";

namespace {
SystemSyslog g_system_syslog;
SyslogSink* g_sink = nullptr;
}  // namespace

void SystemSyslog::Send(int priority, const char* text) {
  openlog(gSyslogIdent, LOG_PID, LOG_USER);
  syslog(priority, "%s", text ? text : "");
  closelog();
}

SyslogSink& GkSyslog() { return g_sink ? *g_sink : g_system_syslog; }

void SetGkSyslog(SyslogSink* sink) { g_sink = sink; }
