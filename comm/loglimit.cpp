/*
 * Limits log lines per kind with a fixed window. Log opens a window at a kind's first line and
 * counts what it writes and what it drops; Report states the dropped count and resets the window.
 * Flush also erases expired windows, so kinds that went quiet leave the map.
 */
#include "comm/loglimit.h"

#include "common/clock.h"
#include "common/errlog.h"

void LogLimiter::Report(const std::string& kind, Window& w) {
  if (w.left_out > 0) {
    std::string line = std::to_string(w.left_out) + " more lines of the kind \"" + kind + "\" were not logged";
    LogError(line.c_str(), source_, 0, false);
  }
  w = Window{};
}

void LogLimiter::Log(const std::string& kind, const std::string& line, bool with_errno) {
  int64_t now = GkClock().MonotonicMs();
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) {
    it = kinds_.emplace(kind, Window{}).first;
    it->second.since_ms = now;
  }
  Window& w = it->second;
  // A clock reading before the window's start also ends it, or the kind could stay muted until the
  // clock caught up.
  if (now - w.since_ms >= kWindowMs || now < w.since_ms) {
    Report(kind, w);
    w.since_ms = now;
  }
  if (w.logged >= kLinesPerWindow) {
    ++w.left_out;
    return;
  }
  ++w.logged;
  LogError(line.c_str(), source_, 0, with_errno);
}

void LogLimiter::Flush() {
  int64_t now = GkClock().MonotonicMs();
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    if (now - it->second.since_ms >= kWindowMs || now < it->second.since_ms) {
      Report(it->first, it->second);
      it = kinds_.erase(it);
    } else {
      ++it;
    }
  }
}
