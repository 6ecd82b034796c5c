/*
 * Plays the far end of a line: a write picks an answer and queues it as input, and a read takes
 * the front chunk and moves the clock by its latency. Each change of the input queue made here is
 * followed by SyncDescriptor, which keeps the optional pipe in step with it.
 */
#include "tests/support/fakestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tests/support/fakeclock.h"

namespace gktest {

FakeStream::FakeStream(const char* address, FakeClock* clock) : Stream(NetAddr(address)), clock_(clock) {}

FakeStream::~FakeStream() {
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
}

FakeStream& FakeStream::Reply(const std::string& reply, int latency_ms) {
  script_.push_back({Kind::kReply, reply, latency_ms, 0});
  return *this;
}

FakeStream& FakeStream::Silence() {
  script_.push_back({Kind::kSilence, "", 0, 0});
  return *this;
}

FakeStream& FakeStream::WriteFails(int status) {
  script_.push_back({Kind::kWriteFails, "", 0, status});
  return *this;
}

FakeStream& FakeStream::Answer(const std::string& command, const std::string& reply, int latency_ms) {
  answers_[command] = {reply, latency_ms};
  return *this;
}

void FakeStream::Incoming(const std::string& text, int latency_ms) {
  input_.push_back({text, latency_ms});
  SyncDescriptor();
}

void FakeStream::UseDescriptor() {
  if (pipe_[0] >= 0) return;
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // With both ends at -1 the other methods go on as if no pipe had been asked for.
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  SyncDescriptor();
}

int FakeStream::GetFd() { return pipe_[0] >= 0 ? pipe_[0] : Stream::GetFd(); }

void FakeStream::SyncDescriptor() {
  if (pipe_[0] < 0) return;
  // The pipe holds at most one byte, which stands for "something to read" however many chunks
  // wait. signalled_ tells whether it is there, so one read is enough to make the descriptor quiet
  // again.
  bool want = !input_.empty() || peer_closed_;
  if (want && !signalled_) {
    signalled_ = ::write(pipe_[1], "x", 1) == 1;
  } else if (!want && signalled_) {
    char c;
    signalled_ = ::read(pipe_[0], &c, 1) != 1;
  }
}

void FakeStream::Advance(int ms) {
  if (clock_ && ms > 0) clock_->AdvanceMs(ms);
}

int FakeStream::Open() {
  ++opens_;
  if (open_status_ != 0) return open_status_;
  SetPortState(kOpen);
  return ST_OK;
}

int FakeStream::Close() {
  ++closes_;
  SetPortState(kClosed);
  return ST_OK;
}

int FakeStream::CheckConnection() { return peer_closed_ ? ST_PEER_CLOSED : ST_OK; }

void FakeStream::Record(const char* text) {
  writes_.emplace_back(text ? text : "");
  if (clock_) write_times_.push_back(clock_->MonotonicMs());
}

int FakeStream::Write(const char* text) {
  if (GetPortState() != kOpen) return ST_WRITE_FAILED;
  // A script step is used up by one write and hides the standing answers, so Silence also mutes a
  // command that has one. A write on a closed stream uses up no step.
  if (!script_.empty()) {
    Step step = script_.front();
    script_.pop_front();
    // Leaves before Record, so a failed write is missing from Writes() and WriteTimes().
    if (step.kind == Kind::kWriteFails) return step.status;
    Record(text);
    if (step.kind == Kind::kReply) input_.push_back({step.text, step.latency_ms});
    SyncDescriptor();
    return ST_OK;
  }
  Record(text);
  auto it = answers_.find(writes_.back());
  if (it != answers_.end()) input_.push_back(it->second);
  SyncDescriptor();
  return ST_OK;
}

int FakeStream::Read(char* buffer, int& length, int timeout_ms) {
  ++reads_;
  last_timeout_ = timeout_ms;
  int capacity = length;
  length = 0;
  if (capacity > 0) buffer[0] = '\0';
  if (GetPortState() != kOpen) return timeout_status;
  if (input_.empty()) {
    // Waiting input is handed out first; the closed peer shows only once the queue is empty, and
    // then no time passes.
    if (peer_closed_) return ST_PEER_CLOSED;
    Advance(timeout_ms);
    return timeout_status;
  }
  Chunk& chunk = input_.front();
  // A chunk with latency 300 read with time-out 250 moves the clock by 250 and is dropped, so the
  // next read sees the chunk after it.
  if (chunk.latency_ms > timeout_ms) {
    Advance(timeout_ms);
    input_.pop_front();
    SyncDescriptor();
    return timeout_status;
  }
  Advance(chunk.latency_ms);
  int n = std::min<int>(static_cast<int>(chunk.text.size()), std::max(capacity - 1, 0));
  std::memcpy(buffer, chunk.text.data(), static_cast<size_t>(n));
  if (capacity > 0) buffer[n] = '\0';
  length = n;
  if (static_cast<size_t>(n) < chunk.text.size()) {
    // The rest waits for the next read at no further latency, as its delay has already passed.
    // With capacity 4, "27.25" comes out as "27." and then "25".
    chunk.text.erase(0, static_cast<size_t>(n));
    chunk.latency_ms = 0;
  } else {
    input_.pop_front();
  }
  SyncDescriptor();
  return ST_OK;
}

}  // namespace gktest
