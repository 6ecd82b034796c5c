// Cooperative tasks for tests: a task whose body is a lambda.
#ifndef GK_TESTS_SUPPORT_TASKS_H
#define GK_TESTS_SUPPORT_TASKS_H

#include <functional>
#include <string>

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

}  // namespace gktest

#endif
