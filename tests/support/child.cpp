/*
 * Forks a child that runs the given function and exits with its result, while single bytes pass
 * over one pipe in each direction. Each process closes the ends it does not use, and the
 * destructor kills and reaps a child that Wait has not collected.
 */
#include "tests/support/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace gktest {

namespace {
bool ReadByte(int fd, char* c, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  return read(fd, c, 1) == 1;
}
}  // namespace

ForkedChild::ForkedChild(std::function<int(ForkedChild&)> body) {
  if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(to_child_[1]);
    close(to_parent_[0]);
    int rc = body(*this);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(rc);
  }
  close(to_child_[0]);
  close(to_parent_[1]);
  // Marked closed so that the destructor does not close these numbers again after they may have
  // been reused.
  to_child_[0] = to_parent_[1] = -1;
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]}) {
    if (fd >= 0) close(fd);
  }
}

bool ForkedChild::Tell(char c) { return write(to_child_[1], &c, 1) == 1; }

bool ForkedChild::Hear(char* c, int timeout_ms) { return ReadByte(to_parent_[0], c, timeout_ms); }

int ForkedChild::Wait() {
  if (pid_ <= 0 || reaped_) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Keeps the destructor from signalling a process id that the system may have given to another
  // process.
  reaped_ = true;
  if (r != pid_ || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool ForkedChild::Say(char c) { return write(to_parent_[1], &c, 1) == 1; }

char ForkedChild::Listen(int timeout_ms) {
  char c = 0;
  return ReadByte(to_child_[0], &c, timeout_ms) ? c : 0;
}

}  // namespace gktest
