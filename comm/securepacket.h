// Signed packets: a link text followed by a separator and an MD5 digest.
#ifndef GK_COMM_SECUREPACKET_H
#define GK_COMM_SECUREPACKET_H

#include <string>

#include "common/obj.h"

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
