// The MD5 message digest (RFC 1321), and QsxMD5, the digest of a text as the
// signed login packets use it.
#ifndef GK_COMMON_MD5_H
#define GK_COMMON_MD5_H

#include <cstddef>
#include <cstdint>

struct MD5_CTX {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // number of bits, modulo 2^64, low word first
  unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, size_t length);
// Writes the 16-byte digest and clears the whole context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);

class QsxMD5 {
 public:
  // The digest of `text` up to its NUL; none for NULL.
  explicit QsxMD5(const char* text);
  virtual ~QsxMD5() = default;

  // The 16 digest bytes followed by a NUL; read as a text it ends at the
  // first zero byte of the digest, which is how it travels. NULL when no
  // digest was made.
  const char* GetDigest() const { return has_digest_ ? reinterpret_cast<const char*>(digest_) : nullptr; }
  bool HasDigest() const { return has_digest_; }

  // 1 when both digests are present and agree as texts of at most 16 bytes
  // (each ending at its first zero byte); else 0. Takes the same time
  // wherever they differ.
  static int Matches(const char* a, const char* b);

 private:
  unsigned char digest_[17] = {};
  bool has_digest_ = false;
};

#endif
