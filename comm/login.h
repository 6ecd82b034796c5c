// Both ends of the password login (four signed packets) and of the plain
// hello, as exchanges of texts: the transports carry the texts.
#ifndef GK_COMM_LOGIN_H
#define GK_COMM_LOGIN_H

#include <functional>
#include <string>

#include "common/obj.h"

class UpdateObj;

// Item codes of the login and the hello.
constexpr int IC_CLIENT_HOST = 2006;
constexpr int IC_CLIENT_TYPE = 2007;
constexpr int IC_CLIENT_EXTRA = 2008;
constexpr int IC_CLIENT_NAME_REPLY = 2312;
constexpr int IC_LOGIN_TIME = 40001;
constexpr int IC_CHALLENGE = 40002;
constexpr int IC_LOGIN_SALT = 40005;
constexpr int IC_LANMAN_CLIENT = 3301;

// Where login challenges come from: the system's random source unless a
// test installs another.
class ChallengeSource {
 public:
  virtual ~ChallengeSource() = default;
  // A number in 1 .. wire::kChallengeMax.
  virtual long Next() = 0;
};
ChallengeSource& GkChallengeSource();
void SetChallengeSource(ChallengeSource* source);  // nullptr: the system's

class SecretText;

// The stored hash of the login account: the shadow database, then the
// password database (through the account-database seam). false when the
// account does not exist.
bool LookupAccountHash(SecretText* hash);

namespace login {

// The salt that reproduces `hash` through crypt(3): for "$id$..." hashes
// everything up to and including the last '$', for a traditional 13-character
// hash its first two characters. "" for a hash that cannot be matched by any
// password (locked, empty, "x", "*", anything else).
std::string PasswordSalt(const std::string& hash);
// Whether a salt announced by a server is one the client will hash with:
// a method the login's salt rule can yield, whose cost is at most what this
// system's own hashes of that method use (the salt comes from the network:
// a made-up one must not make the client work for hours or run out of
// memory).
bool AcceptableSalt(const std::string& salt);
// crypt(3) of the password with the salt; "" when it fails (a result
// beginning with '*' included).
std::string Crypt(const std::string& password, const std::string& salt);
// Whether crypt(3) gives a hash for the password with the salt.
bool CryptWorks(const char* password, const char* salt);

// The MD5 digest of a text as it travels (cut before its first zero byte).
std::string Digest(const std::string& text);
// Whether a received digest is the expected one, over its whole length.
// An MD5 digest is this many bytes when it travels whole.
constexpr size_t kDigestSize = 16;

bool DigestMatches(const std::string& expected, const char* received);

}  // namespace login

// The server end: one object per connection.
class ServerLogin {
 public:
  // `owner` hears Set(3301) for a client of type "Lanman"; may be NULL.
  explicit ServerLogin(UpdateObj* owner) : owner_(owner) {}

  // Step 2: 0, 116 (no header) or 115 (digest).
  int ReceiveHello(const std::string& received);
  // Step 3: makes and keeps a new challenge; the packet to send. 0 or 116.
  int SendChallenge(std::string* packet);
  // Step 6: 0 when the credentials prove the password, else 46.
  int VerifyResponse(const std::string& received);
  // Step 7: the result packet for the verdict.
  std::string SendResult(bool granted);
  // The plain hello: reads the client's group and makes the reply.
  int Hello(const std::string& received, std::string* reply);

  const std::string& ClientHost() const { return host_.Str(); }
  bool HasClientHost() const { return !host_.IsNull(); }
  const char* ClientType() const { return type_.Get(); }
  const char* Extra() const { return extra_.Get(); }
  const char* GetChallenge() const { return challenge_.Get(); }
  void SetChallenge(const char* c) {
    if (c && *c) challenge_.Assign(c);
  }

 private:
  void KeepClientItems(const char* header);

  UpdateObj* owner_;
  NullableText host_, type_, extra_, challenge_;
};

// The client end.
class ClientLogin {
 public:
  // A stream's write (a whole text) and read (one message), each answering
  // a status; the read waits for at most `timeout_ms`.
  using Write = std::function<int(const std::string& text)>;
  using Read = std::function<int(std::string* text, int capacity, int timeout_ms)>;
  static constexpr int kReadCapacity = 8192;
  static constexpr int kReadTimeoutMs = 9000;

  // `host` is the client's short host name; `lanman` picks the client type.
  ClientLogin(const std::string& host, bool lanman) : host_(host), lanman_(lanman) {}

  int SendHello(std::string* packet);
  int ReceiveChallenge(const std::string& received);
  // 116 when there is no challenge, no salt or the crypt fails.
  int SendCredentials(const char* password, const char* salt, std::string* packet);
  int ReceiveGrant(const std::string& received);

  // The four steps over a stream; stops at the first failure.
  int Login(const Write& write, const Read& read, const char* password, const char* salt);
  // The plain hello: 120 when nothing was built; else the status of reading
  // the reply.
  int RegisterClient(const Write& write, const Read& read);

  const char* GetChallenge() const { return challenge_.Get(); }
  void SetChallenge(const char* c) {
    if (c) challenge_.Assign(c);
  }
  // The text of the last hello, for the plain hello.
  std::string HelloText(bool with_time) const;

 private:
  std::string host_;
  bool lanman_;
  NullableText challenge_;
};

#endif
