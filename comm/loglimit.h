// Error-log lines that peers cause, rate-limited so that a flood cannot
// fill the log: of each kind at most kLinesPerWindow lines in a window of
// kWindowMs; the lines left out are counted and said in one line once the
// window is over (at the next line of that kind, or at the next Flush).
#ifndef GK_COMM_LOGLIMIT_H
#define GK_COMM_LOGLIMIT_H

#include <cstdint>
#include <map>
#include <string>

class LogLimiter {
 public:
  static constexpr int kLinesPerWindow = 5;
  static constexpr int64_t kWindowMs = 10000;

  // Lines go to the error log under `source`.
  explicit LogLimiter(const char* source) : source_(source) {}

  // Logs `line` unless the window of `kind` is full. `kind` names what
  // happened and holds nothing a peer sent.
  void Log(const std::string& kind, const std::string& line, bool with_errno = false);
  // Says what was left out of the windows that are over.
  void Flush();

 private:
  struct Window {
    int64_t since_ms = 0;
    int logged = 0;
    long left_out = 0;
  };
  void Report(const std::string& kind, Window& w);

  const char* source_;
  std::map<std::string, Window> kinds_;
};

#endif
