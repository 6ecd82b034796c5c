// The streams of the client/server link: the TCP connections and the named
// pipes. Besides the blocking operations with their time-outs that every
// stream has (the client's end uses them), each offers what the daemon's
// single loop needs: reading and writing that never wait, whole messages cut
// out of what has arrived, and output held for a peer that cannot take it at
// once, up to a limit. Both ends frame through the same rules
// (comm/framing.h): a three-digit length on TCP, a NUL on the pipes.
#ifndef GK_COMM_LINKSTREAM_H
#define GK_COMM_LINKSTREAM_H

#include <cstddef>
#include <string>

#include "comm/framing.h"
#include "common/stream.h"

class LinkStream : public Stream {
 public:
  // What ReadSome answers besides a byte count.
  static constexpr long kPeerClosed = -1;
  static constexpr long kFailed = -2;
  // What NextMessage answers.
  enum Input { kNothing, kMessage, kOverlong, kBroken };
  // What Post answers.
  enum Output { kPosted, kBacklogged, kPostFailed };
  // Output held for a peer that does not take it, at most.
  static constexpr size_t kDefaultOutputLimit = 64 * 1024;

  LinkStream();
  explicit LinkStream(const NetAddr& address);

  // Bytes read now (> 0); 0 when nothing is waiting; kPeerClosed or kFailed.
  virtual long ReadSome(char* buffer, size_t length) = 0;
  // Bytes taken now (0 when the stream is full); -1 when the peer has gone
  // or the stream failed (errno tells). Never raises SIGPIPE.
  virtual long WriteSome(const char* data, size_t length) = 0;
  // Messages begin with their length (TCP) or end with a NUL (pipes).
  virtual bool LengthFramed() const { return false; }
  // Whether the peer is still there, for the streams whose reads cannot
  // tell (a pipe whose reader went away).
  virtual bool PeerPresent() { return true; }

  // Takes at most `limit` bytes of what has arrived, without waiting; false
  // once the peer has gone or the stream failed.
  bool Gather(size_t limit);
  // The next whole message gathered (a pipe's without its NUL): kMessage
  // fills `message`; kOverlong reports a message longer than the link
  // carries, skipped so that the next one is still found; kBroken a length
  // that is none, for good (TCP); kNothing wants more bytes.
  Input NextMessage(std::string* message);
  // Bytes of an unfinished message are held.
  bool Partial() const;
  // The length the last over-long message announced (TCP).
  size_t OverlongLength() const { return frames_.OverlongLength(); }
  // Drops at most `limit` bytes of what has arrived, without waiting;
  // false once the peer has gone.
  bool Discard(size_t limit);

  // Sends `text` as one message (a pipe's with its NUL) without waiting;
  // what the stream does not take now waits for Flush. With `now` false the
  // message waits for the next Flush (replies to requests that came
  // together go out together), unless much is waiting already. kBacklogged
  // (and nothing held) when the waiting output would pass the limit.
  Output Post(const std::string& text, bool now = true);
  // Sends what waits, without waiting; false when the stream failed.
  bool Flush();
  bool OutputPending() const { return !out_.Empty(); }
  void SetOutputLimit(size_t limit) { out_ = OutBuffer(limit); }

  // Waits at most `timeout_ms` (on the library clock, resumed after a
  // signal) for `fd` to be readable or writable: 1 ready, 0 time-out, -1
  // failure.
  static int WaitReadable(int fd, int timeout_ms);
  static int WaitWritable(int fd, int timeout_ms);

 protected:
  // One read of `fd` that never waits, answered as ReadSome answers; a
  // socket is read with recv (it may be a blocking one).
  static long ReadNow(int fd, char* buffer, size_t length, bool socket);
  // One write that never waits, answered as WriteSome answers; no SIGPIPE
  // reaches the process.
  static long WriteNow(int fd, const char* data, size_t length, bool socket);
  // Writes all of `data` within `timeout_ms`: 0, 10 failed, 12 time-out, 62
  // the peer has gone or nothing to write.
  int WriteAll(const char* data, size_t length, int timeout_ms);

  FrameReader frames_;  // length-framed streams
  NulReader pieces_;    // NUL-ended streams

 private:
  OutBuffer out_;
};

#endif
