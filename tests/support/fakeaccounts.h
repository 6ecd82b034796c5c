// An account database of fixture data. Installing it replaces the process's
// database until the object goes.
#ifndef GK_TESTS_SUPPORT_FAKEACCOUNTS_H
#define GK_TESTS_SUPPORT_FAKEACCOUNTS_H

#include <map>
#include <string>

#include "common/accountdb.h"

namespace gktest {

struct FakeAccount {
  AccountIdentity identity;
  std::string password_field = "x";
  bool has_shadow = true;
  std::string shadow_hash;
};

class FakeAccountDb : public AccountDb {
 public:
  FakeAccountDb();
  ~FakeAccountDb() override;

  bool FindAccount(const char* name, AccountIdentity* out) override;
  bool PasswordField(const char* name, SecretText* out) override;
  bool ShadowHash(const char* name, SecretText* out) override;

  // The product account with uid and gid `id`, its groups `id` and `id + 1`.
  FakeAccount& AddProductAccount(unsigned id = 4242, const std::string& hash = "$1$salt$hash");

  std::map<std::string, FakeAccount> accounts;
};

}  // namespace gktest

#endif
