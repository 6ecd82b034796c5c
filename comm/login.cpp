#include "comm/login.h"

#include <crypt.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/gcip.h"
#include "comm/securepacket.h"
#include "comm/textutil.h"
#include "comm/wire.h"
#include "common/clock.h"
#include "common/accountdb.h"
#include "common/errlog.h"
#include "common/md5.h"
#include "common/transact.h"
#include "common/updateobj.h"
#include "common/utils.h"

namespace {

class SystemChallengeSource : public ChallengeSource {
 public:
  long Next() override {
    for (;;) {
      uint32_t v = 0;
      if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) continue;
      v &= 0x7fffffffu;
      if (v >= 1 && v <= static_cast<uint32_t>(wire::kChallengeMax)) return static_cast<long>(v);
    }
  }
};

ChallengeSource* g_challenge = nullptr;
// A text holding a secret wipes itself when it goes.
struct WipedText {
  std::string text;
  ~WipedText() { WipeBytes(text.data(), text.size()); }
};

// A group of the login: type 0, community "public", id 1.
std::string LoginText(const std::vector<std::pair<int, std::string>>& items) {
  TransactionGroup g(TT_GET);
  g.SetId(1);
  g.SetCommunity("public");
  for (const auto& it : items) g.AddItem(new TransactionItem(TT_GET, it.first, it.second.c_str()));
  return GcipProtocol::Text(&g);
}

std::string Now() { return std::to_string(static_cast<long long>(GkClock().WallNow())); }

std::string Signed(const std::string& text, const std::string& digest) {
  SecurePacket p(text.c_str(), digest.c_str());
  return p.GetPacket() ? p.GetPacket() : "";
}

// A signed login packet whose items end with the time (40001). A digest
// with a zero byte travels cut short, and one that starts with it not at
// all, which fails the check at the other end: the time is moved on by a
// second, a few times at most, until the digest travels whole.
std::string SignedWithTime(std::vector<std::pair<int, std::string>> items, int time_at,
                           const std::function<std::string(const std::string&)>& key) {
  long long now = static_cast<long long>(GkClock().WallNow());
  std::string text, digest;
  for (int k = 0; k < 16; ++k) {
    items[time_at].second = std::to_string(now + k);
    text = LoginText(items);
    WipedText keyed{key(text)};
    digest = login::Digest(keyed.text);
    if (digest.size() == login::kDigestSize) break;
  }
  return Signed(text, digest);
}

bool IsSaltChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

}  // namespace

ChallengeSource& GkChallengeSource() {
  static SystemChallengeSource system;
  return g_challenge ? *g_challenge : system;
}

void SetChallengeSource(ChallengeSource* source) { g_challenge = source; }

bool LookupAccountHash(SecretText* hash) {
  return getShadowPassword(kProductAccount, hash) == 1 || getPassword(kProductAccount, hash) == 1;
}

namespace login {

std::string PasswordSalt(const std::string& hash) {
  if (hash.size() >= 4 && hash[0] == '$') {
    size_t id_end = hash.find('$', 1);
    size_t last = hash.rfind('$');
    if (id_end == std::string::npos || id_end == 1 || last <= id_end) return "";
    for (size_t i = 1; i < id_end; ++i)
      if (!IsSaltChar(hash[i])) return "";
    // Something must follow the salt: the hash proper.
    if (last + 1 >= hash.size()) return "";
    return hash.substr(0, last + 1);
  }
  if (hash.size() == 13) {
    for (char c : hash)
      if (!IsSaltChar(c)) return "";
    return hash.substr(0, 2);
  }
  return "";
}

namespace {

// The base-64 digits of the crypt formats: '.' is 0, 'z' is 63.
int CryptDigit(char c) {
  static const char kDigits[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const char* at = c ? std::strchr(kDigits, c) : nullptr;
  return at ? static_cast<int>(at - kDigits) : -1;
}

bool AllCryptDigits(const std::string& s) {
  for (char c : s)
    if (CryptDigit(c) < 0) return false;
  return true;
}

// A salt of the SHA-2 and MD5 kinds: 1 to `max` characters, none of them
// '$', ':', a blank or a control character.
bool PlainSalt(const std::string& s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (c == '$' || c == ':' || static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) > '~') return false;
  return true;
}

// The most work accepted of each kind: what this system's own hashes of
// that kind use when no cost is asked for (crypt_gensalt's defaults).
constexpr long kShaRoundsMax = 5000;        // $5$, $6$
constexpr long kSha1RoundsMax = 262144;     // $sha1$: its default lies below this
constexpr long kBcryptCostMax = 5;          // $2a$, $2b$, $2y$: 2^5 rounds
constexpr int kYescryptLogNMax = 12;        // $y$, $gy$: N = 4096 ...
constexpr int kYescryptRMax = 32;           // ... blocks of 32 (16 MiB)
constexpr int kScryptLogNMax = 14;          // $7$: N = 16384 ...
constexpr long kScryptRMax = 32;            // ... r = 32 (64 MiB) ...
constexpr long kScryptPMax = 1;             // ... p = 1

// yescrypt's parameters: three single digits (flavour, log2 N - 1, r - 1)
// and nothing else; longer encodings ask for more than the defaults do.
bool YescryptBounded(const std::string& params) {
  if (params.size() != 3) return false;
  int flavour = CryptDigit(params[0]), n = CryptDigit(params[1]), r = CryptDigit(params[2]);
  // A digit above 47 would begin a longer number.
  if (flavour < 0 || flavour > 47 || n < 0 || n > 47 || r < 0 || r > 47) return false;
  return n + 1 <= kYescryptLogNMax && r + 1 <= kYescryptRMax;
}

// A 30-bit number in five crypt digits, least significant first.
long Crypt30(const std::string& s) {
  long v = 0;
  for (size_t i = 0; i < 5; ++i) v |= static_cast<long>(CryptDigit(s[i])) << (6 * i);
  return v;
}

// scrypt's: log2 N in one digit, r and p in five each, then the salt.
bool ScryptBounded(const std::string& rest) {
  if (rest.size() < 11 || !AllCryptDigits(rest)) return false;
  int log_n = CryptDigit(rest[0]);
  long r = Crypt30(rest.substr(1, 5)), p = Crypt30(rest.substr(6, 5));
  return log_n >= 1 && log_n <= kScryptLogNMax && r >= 1 && r <= kScryptRMax && p >= 1 && p <= kScryptPMax;
}

}  // namespace

bool AcceptableSalt(const std::string& salt) {
  if (salt.size() == 2) return CryptDigit(salt[0]) >= 0 && CryptDigit(salt[1]) >= 0;
  if (salt.size() < 4 || salt[0] != '$' || salt.back() != '$' || salt.size() > 127) return false;
  size_t id_end = salt.find('$', 1);
  std::string id = salt.substr(1, id_end - 1);
  // Between the method and the final '$'.
  std::string rest = salt.substr(id_end + 1, salt.size() - id_end - 2);
  if (id == "3") return salt == "$3$$";
  if (id == "1") return PlainSalt(rest, 8);
  if (id == "5" || id == "6") {
    if (rest.compare(0, 7, "rounds=") == 0) {
      size_t end = rest.find('$');
      if (end == std::string::npos || !text::ParseDecimal(rest.substr(7, end - 7), kShaRoundsMax, nullptr))
        return false;
      rest = rest.substr(end + 1);
    }
    return PlainSalt(rest, 16);
  }
  if (id == "2a" || id == "2b" || id == "2y") {
    long cost = 0;
    if (rest.size() < 2 || (rest.size() > 2 && rest[2] != '$')) return false;
    if (!text::ParseDecimal(rest.substr(0, 2), kBcryptCostMax, &cost) || cost < 4) return false;
    return rest.size() <= 3 || AllCryptDigits(rest.substr(3));
  }
  if (id == "y" || id == "gy") {
    size_t end = rest.find('$');
    if (end == std::string::npos) return false;
    return YescryptBounded(rest.substr(0, end)) && AllCryptDigits(rest.substr(end + 1));
  }
  if (id == "7") return ScryptBounded(rest);
  if (id == "sha1") {
    size_t end = rest.find('$');
    long rounds = 0;
    if (end == std::string::npos || !text::ParseDecimal(rest.substr(0, end), kSha1RoundsMax, &rounds) || rounds < 1)
      return false;
    std::string s = rest.substr(end + 1);
    return !s.empty() && s.size() <= 64 && AllCryptDigits(s);
  }
  return false;
}

namespace {
// crypt(3) of the password with the salt into `out`; false when it fails
// (a result beginning with '*' is a failure). Nothing of the work stays
// behind but `out`.
bool CryptInto(const char* password, const char* salt, SecretText* out) {
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* result = crypt_r(password ? password : "", salt ? salt : "", &data);
  bool ok = result && result[0] != '*' && result[0] != '\0';
  out->Assign(ok ? result : nullptr);
  WipeBytes(&data, sizeof data);
  return ok;
}
}  // namespace

std::string Crypt(const std::string& password, const std::string& salt) {
  SecretText out;
  return CryptInto(password.c_str(), salt.c_str(), &out) ? std::string(out.Get()) : std::string();
}

bool CryptWorks(const char* password, const char* salt) {
  SecretText out;
  return CryptInto(password, salt, &out);
}

std::string Digest(const std::string& text) {
  QsxMD5 md5(text.c_str());
  return md5.GetDigest() ? std::string(md5.GetDigest()) : std::string();
}

// Only whole digests count. A digest cut at a zero byte is shorter than its
// 16 bytes, and accepting short ones would let a guessed byte or two pass for
// the secret; our senders move their time on until the digest travels whole.
bool DigestMatches(const std::string& expected, const char* received) {
  if (!received || expected.size() != kDigestSize) return false;
  return text::ConstantTimeEqual(expected, received);
}

}  // namespace login

void ServerLogin::KeepClientItems(const char* header) {
  GcipProtocol codec;
  std::unique_ptr<TransactionGroup> g(codec.ParseRequest(header));
  if (!g) return;
  if (TransactionItem* it = g->FindItem(IC_CLIENT_HOST)) host_.Assign(it->GetValue());
  if (TransactionItem* it = g->FindItem(IC_CLIENT_TYPE)) type_.Assign(it->GetValue());
  if (TransactionItem* it = g->FindItem(IC_CLIENT_EXTRA)) extra_.Assign(it->GetValue());
  if (owner_ && type_.Get() && std::strcmp(type_.Get(), "Lanman") == 0) owner_->Set(IC_LANMAN_CLIENT, nullptr);
}

int ServerLogin::ReceiveHello(const std::string& received) {
  SecurePacket p(received);
  if (!p.GetHeader()) return ST_LOGIN_PART_MISSING;
  if (!login::DigestMatches(login::Digest(p.GetHeader()), p.GetDigest())) return ST_DIGEST_MISMATCH;
  KeepClientItems(p.GetHeader());
  return ST_OK;
}

int ServerLogin::SendChallenge(std::string* packet) {
  SetChallenge(std::to_string(GkChallengeSource().Next()).c_str());
  *packet = SignedWithTime({{IC_LOGIN_TIME, ""}, {IC_CHALLENGE, challenge_.Str()}}, 0,
                           [](const std::string& t) { return t; });
  return packet->empty() ? ST_LOGIN_PART_MISSING : ST_OK;
}

int ServerLogin::VerifyResponse(const std::string& received) {
  SecurePacket p(received);
  SecretText hash;
  if (!LookupAccountHash(&hash)) {
    LogError("Missing grdkeepr user account", "srvdev", 0, false);
    return ST_LOGIN_REFUSED;
  }
  // A locked or empty hash is a secret everyone knows: nobody logs in with it.
  if (login::PasswordSalt(hash.Get()).empty()) {
    LogError("The grdkeepr account has no usable password: login refused", "srvdev", 0, false);
    return ST_LOGIN_REFUSED;
  }
  if (!p.GetHeader() || challenge_.IsNull()) return ST_LOGIN_REFUSED;
  WipedText signed_text{std::string(p.GetHeader()) + challenge_.Str() + hash.Get()};
  std::string expected = login::Digest(signed_text.text);
  return login::DigestMatches(expected, p.GetDigest()) ? ST_OK : ST_LOGIN_REFUSED;
}

std::string ServerLogin::SendResult(bool granted) {
  std::string tail = challenge_.Str() + (granted ? wire::kGrantWord : wire::kRefuseWord);
  return SignedWithTime({{IC_LOGIN_TIME, ""}}, 0, [&](const std::string& t) { return t + tail; });
}

int ServerLogin::Hello(const std::string& received, std::string* reply) {
  KeepClientItems(received.c_str());
  std::string name = host_.IsNull() ? "Unknown Client Name" : host_.Str();
  *reply = LoginText({{IC_CLIENT_NAME_REPLY, name}});
  return reply->empty() ? ST_HELLO_NOT_BUILT : ST_OK;
}

std::string ClientLogin::HelloText(bool with_time) const {
  std::vector<std::pair<int, std::string>> items = {
      {IC_CLIENT_HOST, host_}, {IC_CLIENT_TYPE, lanman_ ? "Lanman" : "GetSetAlert"}, {IC_CLIENT_EXTRA, "N/A"}};
  if (with_time) items.emplace_back(IC_LOGIN_TIME, Now());
  return LoginText(items);
}

int ClientLogin::SendHello(std::string* packet) {
  std::vector<std::pair<int, std::string>> items = {
      {IC_CLIENT_HOST, host_}, {IC_CLIENT_TYPE, lanman_ ? "Lanman" : "GetSetAlert"}, {IC_CLIENT_EXTRA, "N/A"},
      {IC_LOGIN_TIME, ""}};
  *packet = SignedWithTime(items, 3, [](const std::string& t) { return t; });
  return packet->empty() ? ST_LOGIN_PART_MISSING : ST_OK;
}

int ClientLogin::ReceiveChallenge(const std::string& received) {
  SecurePacket p(received);
  if (!p.GetHeader()) return ST_LOGIN_PART_MISSING;
  if (!login::DigestMatches(login::Digest(p.GetHeader()), p.GetDigest())) return ST_DIGEST_MISMATCH;
  GcipProtocol codec;
  std::unique_ptr<TransactionGroup> g(codec.ParseRequest(p.GetHeader()));
  if (g) {
    if (TransactionItem* it = g->FindItem(IC_CHALLENGE)) SetChallenge(it->GetValue());
  }
  return ST_OK;
}

int ClientLogin::SendCredentials(const char* password, const char* salt, std::string* packet) {
  if (challenge_.IsNull() || !salt || !login::AcceptableSalt(salt)) return ST_LOGIN_PART_MISSING;
  // The hash is as good as the password: it is wiped with every text that
  // held it.
  SecretText hashed;
  if (!login::CryptInto(password, salt, &hashed)) return ST_LOGIN_PART_MISSING;
  WipedText tail{challenge_.Str() + hashed.Get()};
  *packet = SignedWithTime({{IC_LOGIN_TIME, ""}}, 0, [&](const std::string& t) { return t + tail.text; });
  return packet->empty() ? ST_LOGIN_PART_MISSING : ST_OK;
}

int ClientLogin::ReceiveGrant(const std::string& received) {
  SecurePacket p(received);
  if (!p.GetHeader() || challenge_.IsNull()) return ST_LOGIN_PART_MISSING;
  std::string expected = login::Digest(std::string(p.GetHeader()) + challenge_.Str() + wire::kGrantWord);
  return login::DigestMatches(expected, p.GetDigest()) ? ST_OK : ST_DIGEST_MISMATCH;
}

int ClientLogin::Login(const Write& write, const Read& read, const char* password, const char* salt) {
  std::string out, in;
  int st = SendHello(&out);
  if (st == ST_OK) st = write(out);
  if (st == ST_OK) st = read(&in, kReadCapacity, kReadTimeoutMs);
  if (st == ST_OK) st = ReceiveChallenge(in);
  if (st == ST_OK) st = SendCredentials(password, salt, &out);
  if (st == ST_OK) st = write(out);
  if (st == ST_OK) st = read(&in, kReadCapacity, kReadTimeoutMs);
  if (st == ST_OK) st = ReceiveGrant(in);
  return st;
}

int ClientLogin::RegisterClient(const Write& write, const Read& read) {
  std::string text = HelloText(false);
  if (text.empty()) return ST_HELLO_NOT_BUILT;
  int st = write(text);
  if (st != ST_OK) return st;
  std::string reply;
  st = read(&reply, kReadCapacity, kReadTimeoutMs);
  if (st == ST_OK) {
    GcipProtocol codec;
    delete codec.ParseRequest(reply.c_str());
  }
  return st;
}
