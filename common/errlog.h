// The process-wide error sink.
#ifndef GK_COMMON_ERRLOG_H
#define GK_COMMON_ERRLOG_H

// Writes one time-stamped line to the process's error log: the message and,
// when `with_system_error` is set, the text of the current errno. Until an
// error logger exists the line goes to standard error.
void LogError(const char* message, const char* source, int line, bool with_system_error);

#endif
