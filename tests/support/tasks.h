// Cooperative tasks for tests: a task whose body is a lambda.
#ifndef GK_TESTS_SUPPORT_TASKS_H
#define GK_TESTS_SUPPORT_TASKS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/clock.h"
#include "common/procmgr.h"

namespace gktest {

// A task that runs `body` (nothing when empty) and counts its runs.
class FnTask : public Threadable {
 public:
  explicit FnTask(const char* name = "Test Task", std::function<void(FnTask&)> body = nullptr) : body_(std::move(body)) {
    SetName(name);
  }
  int Run() override {
    ++runs;
    if (body_) body_(*this);
    return 0;
  }
  void SetBody(std::function<void(FnTask&)> body) { body_ = std::move(body); }

  int runs = 0;

 private:
  std::function<void(FnTask&)> body_;
};

// Due on every pass: its largest gap is the loop's longest pass.
class Heartbeat : public Threadable {
 public:
  Heartbeat() { SetName("Heartbeat"); }
  int Run() override {
    int64_t now = GkClock().MonotonicMs();
    if (last_ >= 0) max_gap_ = std::max(max_gap_.load(), now - last_);
    last_ = now;
    ++runs_;
    SetNextRun(SteadyNow());
    return 0;
  }
  std::atomic<int64_t> max_gap_{0};
  std::atomic<long> runs_{0};

 private:
  int64_t last_ = -1;
};

}  // namespace gktest

#endif
