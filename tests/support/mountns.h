// Root-only helpers for failure injection: a private mount namespace for the
// test process, and mounts (a tiny tmpfs, a read-only remount, a bind mount)
// that go away with their object. Every helper answers false when it is not
// allowed, so that tests can skip cleanly.
#ifndef GK_TESTS_SUPPORT_MOUNTNS_H
#define GK_TESTS_SUPPORT_MOUNTNS_H

#include <string>

namespace gktest {

// Moves this process into a mount namespace of its own, once; false when not
// root or when the kernel refuses. Mounts made afterwards are seen by this
// process (and its children) only.
bool EnterPrivateMountNamespace();

// Moves this process into a host-name namespace of its own; false when refused.
bool EnterPrivateUtsNamespace();

class ScopedMount {
 public:
  // A tmpfs of `bytes` bytes on the existing directory `dir`.
  static ScopedMount Tmpfs(const std::string& dir, long bytes);
  // `source` seen at `target` (an existing file or directory).
  static ScopedMount Bind(const std::string& source, const std::string& target);

  ScopedMount(ScopedMount&& other) noexcept;
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ScopedMount& operator=(ScopedMount&&) = delete;

  bool Ok() const { return ok_; }
  // Makes the mount read-only; false when refused.
  bool MakeReadOnly();

 private:
  ScopedMount() = default;
  std::string target_;
  bool ok_ = false;
  bool bind_ = false;
};

// Writes a file `name` in `dir` until the file system is full.
void FillFileSystem(const std::string& dir, const std::string& name = "filler");

}  // namespace gktest

// Skips the test unless it runs as root in a private mount namespace.
#define GK_REQUIRE_MOUNT_NAMESPACE()                                                   \
  do {                                                                                 \
    if (!::gktest::EnterPrivateMountNamespace())                                       \
      GTEST_SKIP() << "needs root and a private mount namespace";                     \
  } while (0)

#endif
