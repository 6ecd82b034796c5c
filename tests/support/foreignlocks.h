// A process of another user that holds every lock it can take on a set of
// files and directories: an flock, a POSIX read lock and an open-file read
// lock on each (a user who may only read a file can take no write lock),
// taken again on every new file that comes to stand under the same name.
// For liveness tests: nothing the system waits for may be held up by it.
#ifndef GK_TESTS_SUPPORT_FOREIGNLOCKS_H
#define GK_TESTS_SUPPORT_FOREIGNLOCKS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace gktest {

class ForeignLocker {
 public:
  // Starts the process as `uid`/`gid` (root only); Running() tells whether
  // it could.
  explicit ForeignLocker(std::vector<std::string> paths, uid_t uid = 65534, gid_t gid = 65534);
  ~ForeignLocker();
  ForeignLocker(const ForeignLocker&) = delete;
  ForeignLocker& operator=(const ForeignLocker&) = delete;

  bool Running() const { return running_; }
  // Until every path stands and each of its kinds of lock is held (false
  // after `timeout_ms`).
  bool HoldsAll(int timeout_ms = 20000);

  // How many locks of each kind it took, up to 255 each.
  struct Counts {
    int flocks = 0, posix = 0, ofd = 0;
  };
  // Ends it.
  Counts Stop();

 private:
  std::unique_ptr<ForkedChild> child_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace gktest

#endif
