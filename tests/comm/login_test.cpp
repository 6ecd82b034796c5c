// Digests, signed packets and both ends of the login, byte for byte.
#include "comm/login.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "comm/securepacket.h"
#include "comm/wire.h"
#include "common/md5.h"
#include "tests/support/fakeaccounts.h"
#include "common/accountdb.h"
#include "tests/support/fakeclock.h"
#include "tests/support/mountns.h"
#include "tests/support/tempinstall.h"

namespace {

// The loop variable is unsigned so that a byte such as 0xfd shifts to 15 and not to a negative
// index into digits. The high half comes first: byte 0x3d gives "3d".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses Hex, two digits at a time. An odd last digit is dropped, and std::stoi throws if a pair
// does not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Makes the challenge predictable, so that whole packets can be compared and the forged response
// below can sign over the literal "123456789". Changing the number invalidates both.
class FixedChallenge : public ChallengeSource {
 public:
  long Next() override { return 123456789; }
};

// Installs a clock, a challenge and an account for one test.
class LoginFixture : public testing::Test {
 protected:
  void SetUp() override { SetChallengeSource(&challenge_); }
  // The installed pointer refers to a member of the fixture, so it has to be withdrawn before the
  // fixture is destroyed.
  void TearDown() override { SetChallengeSource(nullptr); }
  // Clearing first leaves at most one account, so a test may call this repeatedly in a loop. A
  // null hash leaves none, which is the missing account case, while "" is an account with an empty
  // password field.
  void Account(const char* hash) {
    accounts_.accounts.clear();
    if (hash) accounts_.AddProductAccount(4242, hash);
  }

  gktest::FakeAccountDb accounts_;

  // The same number stands in the 40001 item of the forged text below, and the recorded packets
  // hold only for this start time.
  gktest::FakeClock clock_{1798761600};
  FixedChallenge challenge_;
};

// Expected packets are kept in the lower-case form that Hex produces. Hello, challenge and grant
// are the same for each kind of hash; only the credentials packet depends on the account, so it is
// kept in kHashes.
const char kHello[] =
    "3130327c317c7075626c69637c307c317c307c307c323030367e70656572686f73747c323030377e476574536574416c6572747c3230"
    "30387e4e2f417c34303030317e313739383736313630307c23252640212a3f5e38fd611c3ebdb0d97ff1906287aa16cf";
const char kChallenge[] =
    "3037387c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c34303030327e313233343536373839"
    "7c23252640212a3f5ed36da220794dc56f784efa0d114ba8be";
const char kGrant[] =
    "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5e05db49d778a6d7e0"
    "86956705db08447d";
// Differs from kGrant only in its last 32 hex digits, the 16 digest bytes. The client can tell
// refusal from success by the digest alone.
const char kDeny[] =
    "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5ecc02c2c3045528b1"
    "67d202d13f021bc4";

struct HashCase {
  const char* name;
  const char* hash;
  // Serves twice: PasswordSalt must derive it from hash, and the client is given it to hash the
  // password with.
  const char* salt;
  const char* credentials;  // hex of the packet
};

// Each hash is of the password "secret". A new entry needs its credentials packet recorded with
// that password, the fixture's clock and the fixed challenge.
const HashCase kHashes[] = {
    {"md5", "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1", "$1$abcdefgh$",
     "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5e048ace9311b8bb5c"
     "7ffb03cbf82b8417"},
    {"des", "abNANd1rDfiNc", "ab",
     "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5ecc9e7c5c69a20538"
     "f8ed1a3a90c7da52"},
    {"sha512",
     "$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7.gJZo8eAG5/rj9/JdzOu1Rl7dKzBYg3xgvl7T2VQ2Rt81bc5AXkdA54r0p8QvC1omD6R1",
     "$6$saltsaltsaltsalt$",
     "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5ebe1e6df8f202c8d6"
     "25f6b8a5df8776b1"},
    {"yescrypt", "$y$j9T$k2XAnEHBqQ1Ct2aMXFKNa/$wlUhTDUqAryQnsZkFoU5UZ6UStBlZ4Z8j4gtdFPQVn4",
     "$y$j9T$k2XAnEHBqQ1Ct2aMXFKNa/$",
     "3036327c317c7075626c69637c307c317c307c307c34303030317e313739383736313630307c23252640212a3f5e205cf3147ed4cd0f"
     "6e7e0610a39ce26f"},
};

// Runs both ends against each other and records what went over the wire.
struct Transcript {
  // In order: hello, challenge, credentials, result. A client that gives up for want of a salt
  // leaves only the first two.
  std::vector<std::string> packets;
  int client = -1;
  // Stays -1 if the client never sends its credentials, because VerifyResponse is then not called.
  int server_verify = -1;
};

// Runs the login in one thread: the client's write callback plays the server at once and leaves
// the answer in to_client, which the next read hands back. The account, clock and challenge source
// must be in place before the call.
Transcript RunLogin(const char* password, const char* salt) {
  Transcript t;
  ServerLogin server(nullptr);
  ClientLogin client("peerhost", false);
  std::string to_client;
  auto write = [&](const std::string& text) {
    t.packets.push_back(text);
    // Both callbacks append to packets, so the size is 1 only during the client's first write. The
    // credentials arrive as the third entry and take the other branch.
    if (t.packets.size() == 1) {
      EXPECT_EQ(server.ReceiveHello(text), ST_OK);
      EXPECT_EQ(server.SendChallenge(&to_client), ST_OK);
    } else {
      t.server_verify = server.VerifyResponse(text);
      // A result is sent after a refusal too, so the client always has a packet to read and judge.
      to_client = server.SendResult(t.server_verify == ST_OK);
    }
    // The write reports success even when the server refused, so the client has to learn the
    // outcome from the result packet.
    return ST_OK;
  };
  auto read = [&](std::string* text, int, int) {
    t.packets.push_back(to_client);
    *text = to_client;
    return ST_OK;
  };
  t.client = client.Login(write, read, password, salt);
  return t;
}

}  // namespace

TEST(QsxMD5, Rfc1321Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    QsxMD5 md5(c.first);
    ASSERT_NE(md5.GetDigest(), nullptr);
    // The length is given explicitly because a digest may contain zero bytes, which would cut a
    // string built from the pointer alone.
    EXPECT_EQ(Hex(std::string(md5.GetDigest(), 16)), c.second) << c.first;
  }
  // Null input yields no digest at all, unlike the empty string, which has a digest of its own in
  // the table above.
  EXPECT_EQ(QsxMD5(static_cast<const char*>(nullptr)).GetDigest(), nullptr);
}

TEST(QsxMD5, DigestsCutAtAZeroByteNeverMatch) {
  // MD5("t527") = 3d 43 00 ...: the digest travels as two bytes, and a
  // peer that guesses those two bytes must not pass for one that knows the
  // secret.
  EXPECT_EQ(Hex(login::Digest("t527")), "3d43");
  EXPECT_EQ(login::Digest("t168"), "");  // starts with a zero byte
  // The two bytes are equal and the match still fails, because the expected digest is shorter than
  // 16 bytes.
  EXPECT_FALSE(login::DigestMatches(login::Digest("t527"), "\x3d\x43"));
  EXPECT_FALSE(login::DigestMatches(login::Digest("t168"), ""));
  EXPECT_FALSE(login::DigestMatches(login::Digest("t527"), "\x3d"));
  std::string whole = login::Digest("abc");
  ASSERT_EQ(whole.size(), 16u);
  EXPECT_TRUE(login::DigestMatches(whole, whole.c_str()));
  EXPECT_FALSE(login::DigestMatches(whole, whole.substr(0, 15).c_str()));
  EXPECT_FALSE(login::DigestMatches(login::Digest("t527"), nullptr));
  // QsxMD5::Matches accepts the same two bytes that login::DigestMatches refuses above, so the two
  // are not interchangeable: the demand for a whole digest is kept in login::DigestMatches.
  EXPECT_EQ(QsxMD5::Matches("\x3d\x43", QsxMD5("t527").GetDigest()), 1);
  EXPECT_EQ(QsxMD5::Matches("\x3d", QsxMD5("t527").GetDigest()), 0);
  EXPECT_EQ(QsxMD5::Matches(nullptr, "a"), 0);
}

TEST(SecurePacket, BuildAndSplit) {
  std::string text = "040|1|public|0|1|0|0|40001~179876160000|";
  ASSERT_EQ(text.size(), 40u);
  std::string digest(16, 'D');
  SecurePacket out(text.c_str(), digest.c_str());
  std::string packet = out.GetPacket();
  // The length prefix is rewritten for the signed packet: 40 bytes of text, 8 of separator and 16
  // of digest make 64, so "040" becomes "064".
  EXPECT_EQ(packet.substr(0, 3), "064");
  EXPECT_EQ(packet.size(), 64u);
  SecurePacket in(packet);
  EXPECT_STREQ(in.GetHeader(), text.c_str());
  EXPECT_STREQ(in.GetDigest(), digest.c_str());

  SecurePacket none(text);
  EXPECT_STREQ(none.GetHeader(), text.c_str());
  EXPECT_EQ(none.GetDigest(), nullptr);
  // A separator with nothing after it reads as no digest, a null pointer and not an empty string.
  // A separator at the very start likewise gives a null header.
  SecurePacket empty_digest(text + wire::kSeparator);
  EXPECT_EQ(empty_digest.GetDigest(), nullptr);
  SecurePacket no_header(std::string(wire::kSeparator) + "abc");
  EXPECT_EQ(no_header.GetHeader(), nullptr);
  // Without a digest the text goes out unchanged, with no separator and its old length prefix.
  // Without a text there is no packet at all.
  SecurePacket unsigned_packet(text.c_str(), nullptr);
  EXPECT_STREQ(unsigned_packet.GetPacket(), text.c_str());
  SecurePacket nothing(nullptr, "x");
  EXPECT_EQ(nothing.GetPacket(), nullptr);
}

// A salt runs up to and including the last "$" before the hash, so "$6$rounds=5000$salt$hash"
// gives "$6$rounds=5000$salt$"; a traditional hash gives its first two characters. Locked, too
// short or malformed entries give an empty string, which callers treat as no salt.
TEST(LoginSalt, PasswordSaltTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1", "$1$abcdefgh$"},
      {"abNANd1rDfiNc", "ab"},
      {"$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7", "$6$saltsaltsaltsalt$"},
      {"$6$rounds=5000$salt$hash", "$6$rounds=5000$salt$"},
      {"$y$j9T$k2XAnEHBqQ1Ct2aMXFKNa/$wlUhTDUqAry", "$y$j9T$k2XAnEHBqQ1Ct2aMXFKNa/$"},
      {"", ""},         {"x", ""},          {"*", ""},     {"!", ""},   {"!!", ""},
      {"!$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1", ""}, {"*LK*", ""}, {"$1$abc$", ""}, {"$$x$y", ""},
      {"ab#ANd1rDfiNc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(login::PasswordSalt(c.first), c.second) << c.first;
}

TEST(LoginSalt, TheClientHashesOnlyWithKnownSaltsOfBoundedCost) {
  const struct {
    const char* salt;
    bool ok;
  } cases[] = {
      // Traditional, MD5 and NT: one fixed cost.
      {"ab", true}, {"a", false}, {"!!", false}, {"a b", false}, {"$1$abcdefgh$", true}, {"$1$abcdefghi$", false},
      {"$1$$", false}, {"$3$$", true}, {"$3$x$", false},
      // SHA-2: 5000 rounds, the default, at most.
      {"$6$salt$", true}, {"$5$salt$", true}, {"$6$rounds=5000$salt$", true}, {"$5$rounds=1000$salt$", true},
      {"$6$rounds=5001$salt$", false}, {"$6$rounds=999999999$salt$", false}, {"$6$rounds=$salt$", false},
      {"$6$rounds=50x$salt$", false}, {"$6$" "saltsaltsaltsalt" "x$", false}, {"$6$sa:lt$", false},
      {"$6", false}, {"$6$", false},
      // bcrypt: cost 5, the default, at most.
      {"$2b$05$", true}, {"$2a$04$abcdefghijklmnopqrstuu$", true}, {"$2y$05$abc$", true},
      {"$2b$06$", false}, {"$2b$10$abc$", false}, {"$2b$31$abc$", false}, {"$2b$03$", false}, {"$2b$5$", false},
      // yescrypt: N = 4096 and r = 32, the defaults, at most; no further
      // parameters.
      {"$y$j9T$abc$", true}, {"$y$j8S$abc$", true}, {"$gy$j9T$abc$", true},
      {"$y$jAT$abc$", false}, {"$y$j9U$abc$", false}, {"$y$j9T.$abc$", false}, {"$y$j9$abc$", false},
      {"$y$mnopqrstuu$", false}, {"$y$j9T$ab!$", false}, {"$y$k9T$abc$", false}, {"$y$z9T$abc$", false},
      // scrypt: N = 2^14, r = 32, p = 1, the defaults, at most.
      {"$7$CU..../....abcdef$", true}, {"$7$BU..../....abcdef$", true}, {"$7$DU..../....abcdef$", false},
      {"$7$CV..../....abcdef$", false}, {"$7$CU..../0...abcdef$", false}, {"$7$CU....$", false},
      {"$7$rounds=5000$abc$", false},
      // sha1crypt: below 2^18 rounds.
      {"$sha1$231175$abcdefgh$", true}, {"$sha1$262145$abcdefgh$", false}, {"$sha1$0$abcdefgh$", false},
      // Kinds the server's salt rule never yields, and unknown ones.
      {"$md5$abcdefgh$", false}, {"$md5,rounds=5000$abcdefgh$", false}, {"_J9..abcd", false}, {"$9$abc$", false},
      {"", false}, {"$$$$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(login::AcceptableSalt(c.salt), c.ok) << c.salt;
  // The length is bounded as well as the cost: this salt is 134 characters long.
  EXPECT_FALSE(login::AcceptableSalt("$6$" + std::string(130, 'a') + "$"));

  // What this system's own hashes use when no cost is asked for is
  // accepted, through the server's salt rule.
  for (const char* prefix : {"$y$", "$gy$", "$7$", "$6$", "$5$", "$1$", "$sha1", ""}) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // A count of 0 asks for the default cost, and null random bytes let the library draw its own,
    // so the salts differ from run to run. The empty prefix selects the traditional hash. bcrypt
    // is not in the list because its salt by the server's rule cannot be used, as shown below.
    ASSERT_NE(crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting), nullptr) << prefix;
    std::string hash = login::Crypt("secret", setting);
    ASSERT_FALSE(hash.empty()) << setting;
    EXPECT_TRUE(login::AcceptableSalt(login::PasswordSalt(hash))) << hash;
  }
  EXPECT_EQ(login::Crypt("secret", "$1$abcdefgh$"), "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1");
  EXPECT_EQ(login::Crypt("secret", "!!"), "");
  // A bcrypt hash's salt by the server's rule stops before the salt proper:
  // crypt refuses it ("*0"), which counts as no salt.
  EXPECT_EQ(login::Crypt("secret", "$2b$05$"), "");
  // AcceptableSalt accepts "$2b$05$" in the table above because it judges form and cost only. This
  // second check finds out whether crypt can really use the salt.
  EXPECT_FALSE(login::CryptWorks("secret", "$2b$05$"));
}

TEST_F(LoginFixture, TranscriptsAreByteExactForEveryHashKind) {
  for (const HashCase& c : kHashes) {
    Account(c.hash);
    // Stops here on a wrong salt, since the packets compared below would then differ for that
    // reason alone.
    ASSERT_EQ(login::PasswordSalt(c.hash), c.salt) << c.name;
    Transcript t = RunLogin("secret", c.salt);
    EXPECT_EQ(t.client, ST_OK) << c.name;
    EXPECT_EQ(t.server_verify, ST_OK) << c.name;
    ASSERT_EQ(t.packets.size(), 4u) << c.name;
    EXPECT_EQ(Hex(t.packets[0]), kHello) << c.name;
    EXPECT_EQ(Hex(t.packets[1]), kChallenge) << c.name;
    EXPECT_EQ(Hex(t.packets[2]), c.credentials) << c.name;
    EXPECT_EQ(Hex(t.packets[3]), kGrant) << c.name;
  }
}

TEST_F(LoginFixture, AWrongPasswordIsRefusedAndTheClientSees115) {
  Account(kHashes[0].hash);
  // The client gets the right salt, so only the password is wrong. The server knows it refused,
  // but the client sees no more than a result whose digest does not match the grant it expects.
  Transcript t = RunLogin("wrong", kHashes[0].salt);
  EXPECT_EQ(t.server_verify, ST_LOGIN_REFUSED);
  EXPECT_EQ(t.client, ST_DIGEST_MISMATCH);
  ASSERT_EQ(t.packets.size(), 4u);
  EXPECT_EQ(Hex(t.packets[3]), kDeny);
}

TEST_F(LoginFixture, LockedEmptyOrMissingAccountsNeverLogIn) {
  // Someone who knows the stored text of a locked account signs with it.
  for (const char* hash : {"!", "!!", "*", "", "x", "!$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1"}) {
    Account(hash);
    ServerLogin server(nullptr);
    std::string challenge;
    // The server has to issue its challenge before it can verify a response; no hello is needed
    // for that.
    ASSERT_EQ(server.SendChallenge(&challenge), ST_OK);
    std::string text = "040|1|public|0|1|0|0|40001~1798761600|";
    // Signs as a real client would, over the text, the challenge and the key, with the stored text
    // itself as the key. The signature is therefore right for that key, and the refusal has to
    // come from the check for a usable password.
    SecurePacket forged(text.c_str(), login::Digest(text + "123456789" + hash).c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(server.VerifyResponse(forged.GetPacket()), ST_LOGIN_REFUSED) << hash;
    // Confirms the reason for the refusal, since a mere digest mismatch would return the same
    // status.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no usable password"), std::string::npos);
  }
  Account(nullptr);
  testing::internal::CaptureStderr();
  Transcript t = RunLogin("secret", "$1$abcdefgh$");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Missing grdkeepr user account"), std::string::npos);
  EXPECT_EQ(t.server_verify, ST_LOGIN_REFUSED);
  EXPECT_EQ(t.client, ST_DIGEST_MISMATCH);
}

TEST_F(LoginFixture, WithoutAUsableSaltTheClientSendsNothing) {
  // "$2b$05$" is cheap enough to be accepted but crypt cannot use it, so the client must try the
  // salt as well as inspect it. No account is set up because the server never gets to verify
  // anything.
  for (const char* salt : {static_cast<const char*>(nullptr), "", "!!", "$9$x$", "$2b$05$", "$y$jZZ$abc$"}) {
    Transcript t = RunLogin("secret", salt);
    EXPECT_EQ(t.client, ST_LOGIN_PART_MISSING) << (salt ? salt : "(null)");
    EXPECT_EQ(t.packets.size(), 2u);  // hello and challenge only
  }
}

TEST_F(LoginFixture, ForgedOrTruncatedPacketsAreRefused) {
  Account(kHashes[0].hash);
  ServerLogin server(nullptr);
  // No separator means no digest, reported as a mismatch. The next packet starts with the
  // separator, so its header is missing and the status differs.
  EXPECT_EQ(server.ReceiveHello("102|1|public|0|1|0|0|2006~x|"), ST_DIGEST_MISMATCH);
  EXPECT_EQ(server.ReceiveHello(std::string(wire::kSeparator) + "abc"), ST_LOGIN_PART_MISSING);
  std::string challenge;
  ASSERT_EQ(server.SendChallenge(&challenge), ST_OK);
  // A one-byte digest is compared as one byte against all of the expected one.
  std::string good = Unhex(kHashes[0].credentials);
  // Keeps the header, the separator and just the first byte of the digest.
  std::string one_byte = good.substr(0, good.find(wire::kSeparator) + wire::kSeparatorLength + 1);
  EXPECT_EQ(server.VerifyResponse(one_byte), ST_LOGIN_REFUSED);
  // The same server accepts the whole packet after refusing the cut one, so a failed attempt does
  // not use up the challenge.
  EXPECT_EQ(server.VerifyResponse(good), ST_OK);
}

TEST_F(LoginFixture, HelloKeepsTheClientItemsAndAnswersItsName) {
  ServerLogin server(nullptr);
  ClientLogin client("peerhost", true);
  std::string reply;
  EXPECT_EQ(server.Hello(client.HelloText(false), &reply), ST_OK);
  // The client's name comes back as item 2312, and the prefix counts the whole reply: 26
  // characters up to and including "~", then "peerhost|" with 9, make 35. A hello without a name
  // gets the placeholder below.
  EXPECT_EQ(reply, "035|1|public|0|1|0|0|2312~peerhost|");
  EXPECT_EQ(server.ClientHost(), "peerhost");
  EXPECT_STREQ(server.ClientType(), "Lanman");
  EXPECT_STREQ(server.Extra(), "N/A");
  ServerLogin anonymous(nullptr);
  EXPECT_EQ(anonymous.Hello("027|1|public|0|1|0|0|2007~GetSetAlert|", &reply), ST_OK);
  EXPECT_EQ(reply, "046|1|public|0|1|0|0|2312~Unknown Client Name|");
}

TEST_F(LoginFixture, OurDigestsAlwaysTravelWholeSoLoginsNeverFailByChance) {
  // With the Part's digests one login in about a hundred failed when a
  // digest began with a zero byte; the senders now move their time stamp on.
  SetChallengeSource(nullptr);
  Account(kHashes[0].hash);
  for (int i = 0; i < 3000; ++i) {
    // A new time stamp in each round gives new digests to test. About 6 in 100 random 16-byte
    // digests contain a zero byte, so the 12000 packets of 3000 rounds would show some 700 cut
    // ones if the senders did not avoid them.
    clock_.Advance(1);
    Transcript t = RunLogin("secret", kHashes[0].salt);
    ASSERT_EQ(t.client, ST_OK) << i;
    for (const std::string& p : t.packets) {
      SecurePacket split(p);
      ASSERT_EQ(split.DigestLength(), 16u) << i;
    }
  }
}

TEST(LoginRealAccounts, TheShadowAndPasswordDatabasesAreRead) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  gktest::TempInstall inst;
  const char kSha[] =
      "$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7.gJZo8eAG5/rj9/JdzOu1Rl7dKzBYg3xgvl7T2VQ2Rt81bc5AXkdA54r0p8QvC1omD6R1";
  // The account is appended to the real file so that the system's other users still resolve while
  // the copy is mounted over it.
  std::string passwd = gktest::ReadFile("/etc/passwd") + "grdkeepr:x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
  std::string shadow_ok = std::string("root:*:19000:0:99999:7:::\ngrdkeepr:") + kSha + ":19000:0:99999:7:::\n";
  gktest::WriteFile(inst.InWork("passwd"), passwd, 0644);
  gktest::WriteFile(inst.InWork("shadow"), shadow_ok, 0640);
  // Both mounts are declared after inst and so are destroyed before it, while the files they refer
  // to still exist.
  auto p = gktest::ScopedMount::Bind(inst.InWork("passwd"), "/etc/passwd");
  auto s = gktest::ScopedMount::Bind(inst.InWork("shadow"), "/etc/shadow");
  if (!p.Ok() || !s.Ok()) GTEST_SKIP() << "cannot bind the fixture databases";
  SecretText hash;
  // No fake account database is installed here, so the lookup goes to the mounted files. The clock
  // and challenge are not fixed either, which is why only statuses are checked and not packet
  // bytes.
  ASSERT_TRUE(LookupAccountHash(&hash));
  EXPECT_STREQ(hash.Get(), kSha);
  EXPECT_EQ(login::PasswordSalt(hash.Get()), "$6$saltsaltsaltsalt$");
  Transcript t = RunLogin("secret", "$6$saltsaltsaltsalt$");
  EXPECT_EQ(t.client, ST_OK);
  // A locked account in the shadow file refuses every login.
  gktest::WriteFile(inst.InWork("shadow"), std::string("grdkeepr:!") + kSha + ":19000:0:99999:7:::\n", 0640);
  testing::internal::CaptureStderr();
  // The client is handed the salt directly and still sends its credentials, so the refusal is the
  // server's own, from the "!" before the hash.
  t = RunLogin("secret", "$6$saltsaltsaltsalt$");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.server_verify, ST_LOGIN_REFUSED);
}
