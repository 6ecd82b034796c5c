/*
 * Joins a message and its digest into one packet text and splits it again. Build overwrites the
 * first three characters with the length of the whole packet, and Parse writes the header's own
 * length there. The message therefore comes back unchanged only if it began with its own length in
 * that form.
 */
#include "comm/securepacket.h"

#include <cstdio>

#include "comm/wire.h"

std::string SecurePacket::LengthText(size_t length) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03zu", length);
  return buf;
}

SecurePacket::SecurePacket(const char* message, const char* digest) : message_(message), digest_(digest) { Build(); }

SecurePacket::SecurePacket(const std::string& received) {
  packet_.Assign(received.c_str());
  // Keep bytes after an embedded NUL out of it: the packet is a text.
  Parse();
}

void SecurePacket::Build() {
  if (message_.IsNull()) {
    packet_.Clear();
    return;
  }
  if (digest_.IsNull()) {
    packet_.Assign(message_.Get());
    return;
  }
  std::string p = message_.Str() + wire::kSeparator + digest_.Str();
  std::string len = LengthText(p.size());
  // Three characters replace three, so the measured length stays true: a packet of 87 characters
  // begins with "087".
  if (p.size() >= 3) p.replace(0, 3, len.substr(0, 3));
  packet_.Assign(p.c_str());
}

void SecurePacket::Parse() {
  message_.Clear();
  digest_.Clear();
  if (packet_.IsNull()) return;
  const std::string& p = packet_.Str();
  size_t sep = p.find(wire::kSeparator);
  if (sep == std::string::npos) {
    message_.Assign(p.c_str());
    return;
  }
  std::string header = p.substr(0, sep);
  // The restored prefix must take exactly the three characters it replaces.
  if (header.size() >= 3 && header.size() < 1000) {
    // A header of 45 characters gets "045" here.
    header.replace(0, 3, LengthText(header.size()));
    message_.Assign(header.c_str());
  }
  std::string digest = p.substr(sep + wire::kSeparatorLength);
  if (!digest.empty()) digest_.Assign(digest.c_str());
}
