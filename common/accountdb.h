// The account database as the programs see it: the product account's
// identity for dropping privileges, and the stored password hash that the
// login checks. Tests install a database of their own with SetGkAccountDb.
#ifndef GK_COMMON_ACCOUNTDB_H
#define GK_COMMON_ACCOUNTDB_H

#include <sys/types.h>

#include <string>
#include <vector>

// The account the daemon runs command files and scripts as.
constexpr const char* kProductAccount = "grdkeepr";

// A text that holds a secret (a password hash): its bytes are overwritten
// before it lets go of them. Not copyable.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Overwrites the old text, then keeps a copy of `text` (NULL keeps none).
  void Assign(const char* text);
  void Wipe();
  bool Empty() const { return text_.empty(); }
  const char* Get() const { return text_.c_str(); }
  size_t Size() const { return text_.size(); }

 private:
  std::string text_;
};

// Overwrites `size` bytes in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

struct AccountIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  // The primary group first, then every supplementary group of the account.
  std::vector<gid_t> groups;
};

class AccountDb {
 public:
  virtual ~AccountDb() = default;
  // The account's identity and groups; false when there is no such account.
  virtual bool FindAccount(const char* name, AccountIdentity* out) = 0;
  // The password field of the password database; false when absent.
  virtual bool PasswordField(const char* name, SecretText* out) = 0;
  // The stored hash of the shadow database; false when absent.
  virtual bool ShadowHash(const char* name, SecretText* out) = 0;
};

// The system's databases (getpwnam, getgrouplist, getspnam).
class SystemAccountDb : public AccountDb {
 public:
  bool FindAccount(const char* name, AccountIdentity* out) override;
  bool PasswordField(const char* name, SecretText* out) override;
  bool ShadowHash(const char* name, SecretText* out) override;
};

// The database in use; the system's unless a test installed another.
AccountDb& GkAccountDb();
// Installs `db` (not owned); nullptr goes back to the system's.
void SetGkAccountDb(AccountDb* db);

#endif
