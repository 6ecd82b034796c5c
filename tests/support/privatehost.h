// A host of the test's own for real programs such as the daemon: private
// mount and host-name namespaces, a host name of the test's choosing, and
// the product account in fixture copies of the account databases, bound
// over /etc/passwd and /etc/shadow (root only). The network namespace is the
// caller's to make.
#ifndef GK_TESTS_SUPPORT_PRIVATEHOST_H
#define GK_TESTS_SUPPORT_PRIVATEHOST_H

#include <memory>
#include <string>

#include "tests/support/mountns.h"
#include "tests/support/tempinstall.h"

namespace gktest {

class PrivateHost {
 public:
  // The account `grdkeepr` (uid and gid 4242) with the stored hash `hash`.
  PrivateHost(const std::string& host_name, const std::string& hash);
  // "" when the host is ready, else why not (the reason to skip a test).
  const std::string& Missing() const { return missing_; }

 private:
  std::string missing_;
  std::unique_ptr<TempInstall> files_;
  std::unique_ptr<ScopedMount> passwd_, shadow_;
};

}  // namespace gktest

#endif
