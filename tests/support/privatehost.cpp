/*
 * Builds the host in steps, each failure leaving its reason in missing_ and, before the binds,
 * ending the setup. Members are destroyed in reverse order, so both binds are unmounted before the
 * fixture files under them are removed.
 */
#include "tests/support/privatehost.h"

#include <unistd.h>

namespace gktest {

PrivateHost::PrivateHost(const std::string& host_name, const std::string& hash) {
  if (!EnterPrivateMountNamespace() || !EnterPrivateUtsNamespace()) {
    missing_ = "needs root and mount and host-name namespaces of its own";
    return;
  }
  if (sethostname(host_name.c_str(), host_name.size()) != 0) {
    missing_ = "cannot set the host name";
    return;
  }
  files_ = std::make_unique<TempInstall>(nullptr);
  // Read before the bind below covers /etc/passwd, so the copy keeps the accounts already there
  // and adds one.
  WriteFile(files_->InWork("passwd"),
            ReadFile("/etc/passwd") + "grdkeepr:x:4242:4242::/nonexistent:/usr/sbin/nologin\n");
  WriteFile(files_->InWork("shadow"), "root:*:19000:0:99999:7:::\ngrdkeepr:" + hash + ":19000:0:99999:7:::\n", 0640);
  passwd_ = std::make_unique<ScopedMount>(ScopedMount::Bind(files_->InWork("passwd"), "/etc/passwd"));
  shadow_ = std::make_unique<ScopedMount>(ScopedMount::Bind(files_->InWork("shadow"), "/etc/shadow"));
  if (!passwd_->Ok() || !shadow_->Ok()) missing_ = "cannot bind the fixture account databases";
}

}  // namespace gktest
