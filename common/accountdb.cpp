/*
 * Looks up accounts in the system's password, group and shadow databases and holds password hashes
 * so that they are overwritten after use. Callers reach the current database through GkAccountDb,
 * which SetGkAccountDb can redirect. The lookups return pointers into library storage, so results
 * are copied out, and hash fields are then wiped there too.
 */
#include "common/accountdb.h"

#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>

void WipeBytes(void* data, size_t size) {
  if (data && size) explicit_bzero(data, size);
}

// The overwrite must come before clear(), which only sets the length to 0 and leaves the old bytes
// in memory.
void SecretText::Wipe() {
  WipeBytes(text_.data(), text_.size());
  text_.clear();
}

void SecretText::Assign(const char* text) {
  // The old text is wiped before `text` is read, so `text` must not point into this object.
  Wipe();
  if (!text) return;
  size_t n = strlen(text);
  // One allocation of the final size, so no stray copy is left behind.
  text_.reserve(n);
  text_.append(text, n);
}

bool SystemAccountDb::FindAccount(const char* name, AccountIdentity* out) {
  if (!name) return false;
  struct passwd* pw = getpwnam(name);
  if (!pw) return false;
  out->uid = pw->pw_uid;
  out->gid = pw->pw_gid;
  // Copied because getpwnam returns static storage that a later lookup may overwrite.
  std::string user = pw->pw_name;
  int count = 32;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When the array is too small, getgrouplist fails and sets count to the number needed. With 40
  // groups the first call asks for 40, the array grows to 56, and the next call sets count back to
  // 40 for the final trim.
  while (getgrouplist(user.c_str(), out->gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 16);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<size_t>(count));
  // getgrouplist puts the primary group in; make sure it leads.
  out->groups.clear();
  out->groups.push_back(out->gid);
  for (gid_t g : groups) {
    if (g != out->gid) out->groups.push_back(g);
  }
  return true;
}

bool SystemAccountDb::PasswordField(const char* name, SecretText* out) {
  if (!name) return false;
  struct passwd* pw = getpwnam(name);
  if (!pw) return false;
  out->Assign(pw->pw_passwd);
  if (pw->pw_passwd) WipeBytes(pw->pw_passwd, strlen(pw->pw_passwd));
  return true;
}

bool SystemAccountDb::ShadowHash(const char* name, SecretText* out) {
  if (!name) {
    endspent();
    return false;
  }
  struct spwd* sp = getspnam(name);
  bool found = sp != nullptr;
  if (found) {
    out->Assign(sp->sp_pwdp);
    // The library's static copy would otherwise outlive our need of it.
    if (sp->sp_pwdp) WipeBytes(sp->sp_pwdp, strlen(sp->sp_pwdp));
  }
  // Closes the shadow database whether or not the name was found, and only after the entry has
  // been copied and wiped.
  endspent();
  return found;
}

namespace {
SystemAccountDb g_system_db;
// Never null, so GkAccountDb can dereference it unchecked.
AccountDb* g_db = &g_system_db;
}  // namespace

AccountDb& GkAccountDb() { return *g_db; }

void SetGkAccountDb(AccountDb* db) { g_db = db ? db : &g_system_db; }
