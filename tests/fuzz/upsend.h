// The far end of the UPS line for the fuzz targets: the simulator's UPS
// state machine behind the master side of a pseudo-terminal, whose slave is
// the port the daemon opens, with its output shaped by the fuzzer. It runs
// on a fake clock that tells it of every wait.
#ifndef GK_TESTS_FUZZ_UPSEND_H
#define GK_TESTS_FUZZ_UPSEND_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/fuzz/fuzzing.h"
#include "tests/sim/upsmodel.h"
#include "tests/support/fakeclock.h"

namespace gkfuzz {

// A fake clock whose hook hears of every wait, with the descriptors it is
// for: none for a pause, the port for a read.
class LineClock : public gktest::FakeClock {
 public:
  std::function<void(int nfds, int timeout_ms)> hook;
  int WaitReadable(int nfds, fd_set* readable, int timeout_ms) override {
    if (hook) hook(nfds, timeout_ms);
    return FakeClock::WaitReadable(nfds, readable, timeout_ms);
  }
};

class UpsEnd {
 public:
  // Past this many writes in one step the UPS falls silent for the rest of
  // it, so that a run ends whatever the device does.
  static constexpr int kSilenceAfter = 400;

  // Hooks itself into `clock`. `shape` decides, one byte for each stretch
  // of the UPS's output, what becomes of it; once it is used up the UPS
  // behaves.
  UpsEnd(LineClock& clock, Reader& shape, const std::string& profile);
  ~UpsEnd();
  UpsEnd(const UpsEnd&) = delete;
  UpsEnd& operator=(const UpsEnd&) = delete;

  bool Ok() const { return !slave_.empty(); }
  // The port to configure.
  const std::string& Slave() const { return slave_; }
  // A change of the UPS's own (a control command of the simulator); what
  // the UPS says about it goes out at the next wait.
  void Control(const char* command);

  // A step begins: the count of writes starts again.
  void StartStep() { messages_ = 0; }
  int Messages() const { return messages_; }
  // Each write the device made since the last call: the bytes between two
  // reads of the line.
  std::vector<std::string> TakeWrites();

 private:
  void Wait(int nfds, int timeout_ms);
  void EndWrite();
  void Shape(upssim::Output out);
  void Put(const std::string& bytes);

  LineClock& clock_;
  Reader& shape_;
  upssim::UpsModel model_;
  int master_ = -1;
  std::string slave_;
  std::deque<upssim::Output> pending_;
  std::string written_;
  std::vector<std::string> writes_;
  int messages_ = 0;
};

}  // namespace gkfuzz

#endif
