// A helper process for tests of cross-process behaviour (locks, concurrent
// writers): runs a function in a forked child and talks to it over two pipes
// one byte at a time. Waits have a generous limit so that a broken test
// fails instead of hanging.
#ifndef GK_TESTS_SUPPORT_CHILD_H
#define GK_TESTS_SUPPORT_CHILD_H

#include <sys/types.h>

#include <functional>

namespace gktest {

class ForkedChild {
 public:
  // `body` runs in the child; its result is the child's exit status.
  explicit ForkedChild(std::function<int(ForkedChild&)> body);
  // Kills the child if it still runs, and reaps it.
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t Pid() const { return pid_; }

  // Parent side.
  bool Tell(char c);                               // to the child
  bool Hear(char* c, int timeout_ms = 20000);      // from the child
  // Waits for the child's end: its exit status, or -1.
  int Wait();

  // Child side.
  bool Say(char c);                                // to the parent
  char Listen(int timeout_ms = 20000);             // from the parent; 0 on timeout

 private:
  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  bool reaped_ = false;
};

}  // namespace gktest

#endif
