// A byte stream for tests: it records what is written and answers from a
// script, taking its reply latency from the injected clock instead of
// sleeping.
//
//   gktest::FakeClock clock;
//   gktest::FakeStream port("/dev/ttyS0", &clock);
//   port.Reply("SM", 200)        // the next write is answered "SM" after 200 ms
//       .Silence()               // the one after that gets no answer at all
//       .WriteFails();           // and the third write fails with 10
//   port.Answer("B", "27.2");    // every write of "B" (once the script is used
//                                // up) is answered "27.2"
//   port.Incoming("!");          // text arriving without a request
//   port.PeerCloses();           // the far end has gone: CheckConnection 62
//
// Read: the next chunk of waiting input, at most capacity - 1 bytes, always
// NUL-terminated; the clock moves on by the chunk's latency. When nothing
// arrives within the time-out, the clock moves on by the time-out, the buffer
// is empty and the read answers `timeout_status` (11 by default); a reply
// whose latency exceeds the time-out is lost, as late characters are on a
// real line. After PeerCloses a read with nothing waiting answers 62.
//
// Writes and reads on a closed stream fail (10 and `timeout_status`). A new
// FakeStream is closed, as every stream is; Initialize and Open open it
// (or answer what FailOpen set). Writes() lists the accepted writes in order.
//
// UseDescriptor() gives the stream a real descriptor (a pipe) that is
// readable exactly while input is waiting, so that it can be handed to the
// task runtime like a socket.
#ifndef GK_TESTS_SUPPORT_FAKESTREAM_H
#define GK_TESTS_SUPPORT_FAKESTREAM_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/stream.h"

namespace gktest {

class FakeClock;

class FakeStream : public Stream {
 public:
  explicit FakeStream(const char* address = "", FakeClock* clock = nullptr);
  ~FakeStream() override;

  // --- script -----------------------------------------------------------
  FakeStream& Reply(const std::string& reply, int latency_ms = 0);
  FakeStream& Silence();
  FakeStream& WriteFails(int status = ST_WRITE_FAILED);
  // A standing answer for a write of exactly `command`, used whenever the
  // script is empty.
  FakeStream& Answer(const std::string& command, const std::string& reply, int latency_ms = 0);
  void Incoming(const std::string& text, int latency_ms = 0);
  void PeerCloses() { peer_closed_ = true; }
  void FailOpen(int status = ST_OPEN_FAILED) { open_status_ = status; }
  void UseDescriptor();
  int timeout_status = 11;

  // --- record -----------------------------------------------------------
  const std::vector<std::string>& Writes() const { return writes_; }
  // The clock's monotonic milliseconds at each accepted write (with a clock).
  const std::vector<int64_t>& WriteTimes() const { return write_times_; }
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }
  int Reads() const { return reads_; }
  int LastTimeout() const { return last_timeout_; }
  int CharDelay() const { return char_delay_; }
  int RequestCode() const { return request_code_; }
  bool InputWaiting() const { return !input_.empty(); }

  // --- Stream -----------------------------------------------------------
  int Initialize() override { return Open(); }
  int Open() override;
  int Write(const char* text) override;
  int Read(char* buffer, int& length, int timeout_ms) override;
  int Close() override;
  int CheckConnection() override;
  int GetFd() override;
  int SetCharDelay(int ms) override { return char_delay_ = ms; }
  int SetRequestCode(int code) override { return request_code_ = code; }

 private:
  enum class Kind { kReply, kSilence, kWriteFails };
  struct Step {
    Kind kind;
    std::string text;
    int latency_ms;
    int status;
  };
  struct Chunk {
    std::string text;
    int latency_ms;
  };
  void Advance(int ms);
  void Record(const char* text);
  void SyncDescriptor();

  FakeClock* clock_;
  std::deque<Step> script_;
  std::map<std::string, Chunk> answers_;
  std::deque<Chunk> input_;
  std::vector<std::string> writes_;
  std::vector<int64_t> write_times_;
  bool peer_closed_ = false;
  int open_status_ = 0;
  int opens_ = 0, closes_ = 0, reads_ = 0;
  int last_timeout_ = -1;
  int char_delay_ = 0;
  int request_code_ = 0;
  int pipe_[2] = {-1, -1};
  bool signalled_ = false;
};

}  // namespace gktest

#endif
