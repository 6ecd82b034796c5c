/*
 * Gives the test process its own mount and host-name namespaces and ties mounts to object
 * lifetimes. Both mount factories enter the mount namespace first and attempt no mount when that
 * fails. The resulting ok flag decides whether the destructor unmounts.
 */
#include "tests/support/mountns.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace gktest {

bool EnterPrivateMountNamespace() {
  static int state = 0;  // 0 not tried, 1 inside, -1 refused
  if (state == 0) {
    // Set before trying, so a refusal is remembered and later calls do not try again.
    state = -1;
    // A new namespace may inherit shared propagation; without the recursive MS_PRIVATE, later
    // mounts could spread outside it.
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      state = 1;
    }
  }
  return state == 1;
}

bool EnterPrivateUtsNamespace() {
  static int state = 0;
  if (state == 0) state = geteuid() == 0 && unshare(CLONE_NEWUTS) == 0 ? 1 : -1;
  return state == 1;
}

ScopedMount ScopedMount::Tmpfs(const std::string& dir, long bytes) {
  ScopedMount m;
  m.target_ = dir;
  char opts[64];
  snprintf(opts, sizeof opts, "size=%ld,mode=0755", bytes);
  m.ok_ = EnterPrivateMountNamespace() && mount("gktest", dir.c_str(), "tmpfs", 0, opts) == 0;
  return m;
}

ScopedMount ScopedMount::Bind(const std::string& source, const std::string& target) {
  ScopedMount m;
  m.target_ = target;
  m.bind_ = true;
  m.ok_ = EnterPrivateMountNamespace() && mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  return m;
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : target_(std::move(other.target_)), ok_(other.ok_), bind_(other.bind_) {
  // Otherwise the moved-from object would unmount what the new one holds.
  other.ok_ = false;
}

ScopedMount::~ScopedMount() {
  if (ok_) umount2(target_.c_str(), MNT_DETACH);
}

bool ScopedMount::MakeReadOnly() {
  if (!ok_) return false;
  // For a bind, MS_BIND confines the change to this mount point, leaving the underlying file
  // system writable.
  unsigned long flags = MS_REMOUNT | MS_RDONLY | (bind_ ? MS_BIND : 0);
  return mount(nullptr, target_.c_str(), nullptr, flags, nullptr) == 0;
}

void FillFileSystem(const std::string& dir, const std::string& name) {
  FILE* f = fopen((dir + "/" + name).c_str(), "w");
  if (!f) return;
  std::string block(512, 'f');
  while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
  }
  fclose(f);
}

}  // namespace gktest
