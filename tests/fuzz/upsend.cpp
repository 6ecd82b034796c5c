#include "tests/fuzz/upsend.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

namespace gkfuzz {

UpsEnd::UpsEnd(LineClock& clock, Reader& shape, const std::string& profile)
    : clock_(clock), shape_(shape), model_(profile) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  clock_.hook = [this](int nfds, int timeout_ms) { Wait(nfds, timeout_ms); };
}

UpsEnd::~UpsEnd() {
  clock_.hook = nullptr;
  if (master_ >= 0) close(master_);
}

void UpsEnd::Control(const char* command) {
  upssim::Outputs outs;
  model_.Control(command, clock_.MonotonicMs(), &outs);
  for (auto& o : outs) Shape(std::move(o));
}

std::vector<std::string> UpsEnd::TakeWrites() {
  EndWrite();
  std::vector<std::string> w;
  w.swap(writes_);
  return w;
}

// Every wait: what the device wrote reaches the UPS, and what the UPS has to
// say by the end of the wait reaches the line. A read ends a write.
void UpsEnd::Wait(int nfds, int timeout_ms) {
  int64_t now = clock_.MonotonicMs();
  char buf[512];
  upssim::Outputs outs;
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      written_ += buf[i];
      model_.Receive(static_cast<unsigned char>(buf[i]), now, &outs);
    }
  }
  int64_t until = now + (nfds > 0 && timeout_ms > 0 ? timeout_ms : 0);
  model_.Advance(until, &outs);
  for (auto& o : outs) Shape(std::move(o));
  while (!pending_.empty() && pending_.front().due_ms <= until) {
    Put(pending_.front().bytes);
    pending_.pop_front();
  }
  if (nfds > 0) EndWrite();
}

void UpsEnd::EndWrite() {
  if (written_.empty()) return;
  ++messages_;
  writes_.push_back(written_);
  written_.clear();
}

void UpsEnd::Shape(upssim::Output out) {
  if (messages_ > kSilenceAfter) return;
  if (!shape_.Empty()) {
    switch (shape_.Byte() % 16) {
      case 10:  // dropped
        return;
      case 11:  // replaced
        out.bytes = shape_.Take(shape_.Byte() % 16);
        break;
      case 12: {  // an alert character inside
        static const char kAlerts[] = "!$%+|?=*&#";
        size_t at = out.bytes.empty() ? 0 : shape_.Byte() % (out.bytes.size() + 1);
        out.bytes.insert(at, 1, kAlerts[shape_.Byte() % 10]);
        break;
      }
      case 13:  // more bytes behind
        out.bytes += shape_.Take(shape_.Byte() % 8);
        break;
      case 14:  // cut short
        out.bytes.resize(out.bytes.size() / 2);
        break;
      case 15:  // late, past the time-out of the exchange at the latest
        out.due_ms += 1 + shape_.Byte() * 20;
        break;
      default:  // as the UPS said it
        break;
    }
  }
  pending_.push_back(std::move(out));
}

void UpsEnd::Put(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace gkfuzz
