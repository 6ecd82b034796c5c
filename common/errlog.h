// The process-wide error sink.
#ifndef GK_COMMON_ERRLOG_H
#define GK_COMMON_ERRLOG_H

class ErrorLogger;

// Writes one time-stamped line to the process's error log: the message and,
// when `with_system_error` is set, the text of the current errno (which is
// left as it was). Until an error logger exists, and for errors met while it
// writes, the line goes to standard error.
void LogError(const char* message, const char* source, int line, bool with_system_error);

// The process-wide error logger (common/mainapp.h); nullptr when none.
ErrorLogger* GkErrorLogger();
void SetGkErrorLogger(ErrorLogger* logger);

#endif
