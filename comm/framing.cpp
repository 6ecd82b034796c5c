/*
 * Holds fed bytes in a buffer and cuts messages from its front, by a three-digit length or by an
 * ending NUL. Both readers report at most one message for each call of Next, so a caller repeats
 * it until it wants more bytes or the stream is broken.
 */
#include "comm/framing.h"

#include <algorithm>

size_t FrameReader::Wanted() const {
  if (broken_) return 0;
  if (skip_ > 0) return skip_;
  if (buffer_.size() < 3) return 3 - buffer_.size();
  // The answer 0 sends the caller to Next, which needs no further bytes to report the bad prefix.
  for (int i = 0; i < 3; ++i)
    if (buffer_[i] < '0' || buffer_[i] > '9') return 0;
  size_t total = static_cast<size_t>((buffer_[0] - '0') * 100 + (buffer_[1] - '0') * 10 + (buffer_[2] - '0'));
  return total > buffer_.size() ? total - buffer_.size() : 0;
}

FrameReader::Result FrameReader::Next(std::string* message, size_t capacity) {
  if (broken_) return kBadPrefix;
  if (skip_ > 0) {
    size_t n = std::min(skip_, buffer_.size());
    buffer_.erase(0, n);
    skip_ -= n;
    if (skip_ > 0) return kNone;
  }
  if (buffer_.size() < 3) return kNone;
  for (int i = 0; i < 3; ++i) {
    if (buffer_[i] < '0' || buffer_[i] > '9') {
      broken_ = true;
      return kBadPrefix;
    }
  }
  size_t total = static_cast<size_t>((buffer_[0] - '0') * 100 + (buffer_[1] - '0') * 10 + (buffer_[2] - '0'));
  // A fourth digit would mean a prefix longer than three characters.
  if (total < kMinMessage || (buffer_.size() > 3 && buffer_[3] >= '0' && buffer_[3] <= '9')) {
    broken_ = true;
    return kBadPrefix;
  }
  if (total > capacity) {
    overlong_ = total;
    // With capacity 30 and "040|" held, four bytes go now and skip_ stays at 36, so later feeds
    // are dropped up to the next prefix.
    skip_ = total;
    size_t n = std::min(skip_, buffer_.size());
    buffer_.erase(0, n);
    skip_ -= n;
    return kOverlong;
  }
  if (buffer_.size() < total) return kNone;
  message->assign(buffer_, 0, total);
  buffer_.erase(0, total);
  return kMessage;
}

NulReader::Result NulReader::Next(std::string* message) {
  size_t nul = buffer_.find('\0');
  if (skipping_) {
    if (nul == std::string::npos) {
      buffer_.clear();
      return kNone;
    }
    buffer_.erase(0, nul + 1);
    skipping_ = false;
    nul = buffer_.find('\0');
  }
  if (nul == std::string::npos) {
    // Exactly capacity_ bytes may still wait for their NUL. One more reports the message at once,
    // and its remainder is then dropped without a second report.
    if (buffer_.size() > capacity_) {
      buffer_.clear();
      skipping_ = true;
      return kOverlong;
    }
    return kNone;
  }
  if (nul > capacity_) {
    buffer_.erase(0, nul + 1);
    return kOverlong;
  }
  message->assign(buffer_, 0, nul);
  buffer_.erase(0, nul + 1);
  return kMessage;
}

bool OutBuffer::Queue(const std::string& bytes) {
  if (pending_.size() + bytes.size() > limit_) return false;
  pending_ += bytes;
  return true;
}
