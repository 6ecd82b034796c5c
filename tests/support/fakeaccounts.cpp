/*
 * Answers account lookups from an in-memory table. Constructing the object registers it as the
 * account database and destroying it clears the registration, so keep one alive at a time. An
 * unknown or null name makes each lookup return false with its output untouched.
 */
#include "tests/support/fakeaccounts.h"

namespace gktest {

FakeAccountDb::FakeAccountDb() { SetGkAccountDb(this); }

FakeAccountDb::~FakeAccountDb() { SetGkAccountDb(nullptr); }

bool FakeAccountDb::FindAccount(const char* name, AccountIdentity* out) {
  auto it = name ? accounts.find(name) : accounts.end();
  if (it == accounts.end()) return false;
  *out = it->second.identity;
  return true;
}

bool FakeAccountDb::PasswordField(const char* name, SecretText* out) {
  auto it = name ? accounts.find(name) : accounts.end();
  if (it == accounts.end()) return false;
  out->Assign(it->second.password_field.c_str());
  return true;
}

bool FakeAccountDb::ShadowHash(const char* name, SecretText* out) {
  auto it = name ? accounts.find(name) : accounts.end();
  if (it == accounts.end() || !it->second.has_shadow) return false;
  out->Assign(it->second.shadow_hash.c_str());
  return true;
}

// Creates the entry or overwrites these fields of an existing one; id 1000 gives groups 1000 and
// 1001. The returned reference lets a test adjust the rest.
FakeAccount& FakeAccountDb::AddProductAccount(unsigned id, const std::string& hash) {
  FakeAccount& a = accounts[kProductAccount];
  a.identity.uid = id;
  a.identity.gid = id;
  a.identity.groups = {static_cast<gid_t>(id), static_cast<gid_t>(id + 1)};
  a.shadow_hash = hash;
  return a;
}

}  // namespace gktest
