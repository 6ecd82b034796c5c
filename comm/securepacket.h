// Signed packets: a link text followed by a separator and an MD5 digest, and
// the digest itself.
#ifndef GK_COMM_SECUREPACKET_H
#define GK_COMM_SECUREPACKET_H

#include <string>

#include "common/obj.h"

// The MD5 digest of a text: 16 bytes followed by one zero byte.
class QsxMD5 {
 public:
  // The digest of `text` up to its NUL; a NULL text gives no digest.
  explicit QsxMD5(const char* text);
  explicit QsxMD5(const std::string& bytes);
  virtual ~QsxMD5() = default;

  // The 16 bytes, usable as a NUL-terminated text (which ends early at a
  // zero byte of the digest); NULL when no digest was computed.
  const char* GetDigest() const { return valid_ ? digest_ : nullptr; }
  // The digest as it travels: the bytes before the first zero byte.
  std::string WireDigest() const;

  // 1 when both are present and agree as texts, compared over the whole
  // length in time that does not depend on where they differ; else 0.
  static int Matches(const char* a, const char* b);

 private:
  char digest_[17] = {};
  bool valid_ = false;
};

class SecurePacket {
 public:
  // A packet to send: `message` (a link text) signed with `digest`; without
  // a digest the packet is the message unchanged.
  SecurePacket(const char* message, const char* digest);
  // A received packet, split at the first separator.
  explicit SecurePacket(const std::string& received);
  virtual ~SecurePacket() = default;

  // NULL when nothing was built.
  const char* GetPacket() const { return packet_.Get(); }
  // The link text restored with its own length prefix; NULL when the packet
  // had nothing usable before the separator.
  const char* GetHeader() const { return message_.Get(); }
  // NULL when there was no separator or nothing after it.
  const char* GetDigest() const { return digest_.Get(); }
  size_t DigestLength() const { return digest_.Str().size(); }

  void Build();
  void Parse();

  // "00%d", "0%d" or "%d" of a length.
  static std::string LengthText(size_t length);

 private:
  NullableText message_;
  NullableText digest_;
  NullableText packet_;
};

#endif
