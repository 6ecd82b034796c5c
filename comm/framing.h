// The framing rules of the link, in one place: cutting a byte stream into
// messages without ever waiting (bytes are fed as they arrive and whole
// messages taken out), and output held for a descriptor that cannot take it
// at once. The streams of the link (comm/linkstream.h) frame through these,
// whether they read with a time-out or without waiting.
#ifndef GK_COMM_FRAMING_H
#define GK_COMM_FRAMING_H

#include <cstddef>
#include <string>

// Messages that begin with their total length in exactly three decimal
// digits (TCP). A prefix that is not three digits, or that announces fewer
// characters than the shortest header, breaks the stream for good; a message
// longer than the reader's capacity is skipped whole and reported, so that
// the framing survives it.
class FrameReader {
 public:
  enum Result { kNone, kMessage, kOverlong, kBadPrefix };
  static constexpr size_t kMinMessage = 16;  // "016|1|x|0|0|0|0|"

  explicit FrameReader(size_t capacity) : capacity_(capacity) {}
  void Feed(const char* data, size_t length) { buffer_.append(data, length); }
  // kMessage fills `message`; kOverlong reports a skipped message (once, when
  // its length is read); kBadPrefix stays for ever; kNone wants more bytes.
  Result Next(std::string* message) { return Next(message, capacity_); }
  // The same for a reader whose capacity is `capacity` characters.
  Result Next(std::string* message, size_t capacity);
  // Bytes of an unfinished message are held (or still being skipped).
  bool Partial() const { return !buffer_.empty() || skip_ > 0; }
  // The length of the message begun has been read (or one is being skipped).
  bool HasLength() const { return skip_ > 0 || buffer_.size() >= 3; }
  // Bytes of an over-long message still to be dropped as they come.
  bool Skipping() const { return skip_ > 0; }
  // How many more bytes the message begun (or the next one) needs before
  // Next can tell more: a reader that must not take bytes of the message
  // after it reads no more than this. 0 once the stream is broken.
  size_t Wanted() const;
  // The length announced by the last overlong message.
  size_t OverlongLength() const { return overlong_; }

 private:
  size_t capacity_;
  std::string buffer_;
  size_t skip_ = 0;
  size_t overlong_ = 0;
  bool broken_ = false;
};

// Messages ended by a NUL (named pipes). A message longer than the capacity
// is skipped up to its NUL and reported.
class NulReader {
 public:
  enum Result { kNone, kMessage, kOverlong };
  explicit NulReader(size_t capacity) : capacity_(capacity) {}
  void Feed(const char* data, size_t length) { buffer_.append(data, length); }
  Result Next(std::string* message);
  bool Partial() const { return !buffer_.empty() || skipping_; }

 private:
  size_t capacity_;
  std::string buffer_;
  bool skipping_ = false;
};

// Output waiting for a descriptor that cannot take it all at once. Holds at
// most `limit` bytes: a peer that stops reading must not make it grow.
class OutBuffer {
 public:
  explicit OutBuffer(size_t limit) : limit_(limit) {}
  // false (and nothing queued) when the bytes would pass the limit.
  bool Queue(const std::string& bytes);
  bool Empty() const { return pending_.empty(); }
  size_t Size() const { return pending_.size(); }
  // Sends what it can through `send` (answers bytes sent, 0 when the
  // descriptor is full, negative on a hard error). false on a hard error.
  template <typename Send>
  bool Flush(Send send) {
    while (!pending_.empty()) {
      long n = send(pending_.data(), pending_.size());
      if (n < 0) return false;
      if (n == 0) break;
      pending_.erase(0, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  size_t limit_;
  std::string pending_;
};

#endif
