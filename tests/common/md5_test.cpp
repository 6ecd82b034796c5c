// MD5 against the test suite of RFC 1321, and the digest comparisons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/md5.h"

namespace {

// Expects 16 bytes at d. Each snprintf writes two digits and a NUL that the next round overwrites;
// the last NUL lands in out[32], which is why the buffer has 33 places.
std::string Hex(const unsigned char* d) {
  char out[33];
  for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

// Hashes the text in one update when chunk is 0, otherwise in pieces of that size with a shorter
// last one: 65 bytes in chunks of 7 are nine pieces of 7 and one of 2.
std::string Md5Hex(const std::string& text, size_t chunk = 0) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  if (chunk == 0) {
    MD5Update(&ctx, p, text.size());
  } else {
    for (size_t off = 0; off < text.size(); off += chunk) MD5Update(&ctx, p + off, std::min(chunk, text.size() - off));
  }
  unsigned char d[16];
  MD5Final(d, &ctx);
  return Hex(d);
}

struct Vector {
  const char* text;
  const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321TestSuite) {
  for (const Vector& v : kSuite) EXPECT_EQ(Md5Hex(v.text), v.digest) << '"' << v.text << '"';
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
  // Lengths around the 56- and 64-byte padding boundaries, fed in chunks
  // that straddle the block edge.
  for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string text;
    // The pattern repeats every 90 bytes, which is no multiple of 64, so neighbouring blocks
    // differ and a block skipped or hashed twice would change the digest.
    for (size_t i = 0; i < len; ++i) text += static_cast<char>('!' + i % 90);
    std::string whole = Md5Hex(text);
    for (size_t chunk : {1u, 7u, 63u, 64u, 65u}) EXPECT_EQ(Md5Hex(text, chunk), whole) << len << "/" << chunk;
  }
  // 4096 does not divide a million: 244 full chunks are followed by one of 576 bytes.
  EXPECT_EQ(Md5Hex(std::string(1000000, 'a'), 4096), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalClearsTheContext) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char d[16];
  MD5Final(d, &ctx);
  MD5_CTX zero;
  // memset also zeroes any padding, so memcmp can compare the whole structure byte by byte.
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(QsxMd5, DigestOfATextWithoutItsNul) {
  // The expected digest is the suite's value for "abc"; hashing the closing NUL as well would give
  // another. A null text yields no digest at all, and GetDigest then returns nullptr.
  QsxMD5 m("abc");
  ASSERT_TRUE(m.HasDigest());
  EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(m.GetDigest())), "900150983cd24fb0d6963f7d28e17f72");
  QsxMD5 none(nullptr);
  EXPECT_FALSE(none.HasDigest());
  EXPECT_EQ(none.GetDigest(), nullptr);
}

TEST(QsxMd5, MatchesComparesAtMostSixteenBytesAsTexts) {
  QsxMD5 abc("abc"), abd("abd");
  const char* d = abc.GetDigest();
  // Taking exactly 16 bytes keeps the whole digest whatever values it holds, and the tail then
  // lies beyond the part that is compared.
  std::string longer = std::string(d, 16) + "trailing";
  struct Case {
    const char* a;
    const char* b;
    int match;
  };
  const Case cases[] = {
      {d, d, 1},
      {d, abd.GetDigest(), 0},
      {d, longer.c_str(), 1},       // only 16 bytes count
      {d, nullptr, 0},
      {nullptr, nullptr, 0},
      {"\x01\x02", "\x01\x02", 1},  // a digest cut at a zero byte travels short
      {"\x01\x02", "\x01\x02\x03", 0},
      {"", "", 1},
  };
  // A null on either side is no match, not even against another null, whereas two empty texts do
  // match.
  for (const Case& c : cases) EXPECT_EQ(QsxMD5::Matches(c.a, c.b), c.match);
}

}  // namespace
