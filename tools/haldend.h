// haldend: watches a simple-signalling UPS for the daemon. It waits for the
// cable to raise carrier (utility power failed), then tells on-battery from
// low battery by whether characters written to the port come back, and
// keeps the result in the shared block that the daemon reads.
#ifndef GK_TOOLS_HALDEND_H
#define GK_TOOLS_HALDEND_H

#include <signal.h>

#include <cstdint>

#include "tools/simpleups.h"
#include "ups/simpleshm.h"

namespace haldend {

// The daemon's own controller (not the library's device controller).
class Controller {
 public:
  // Takes `ups`. `stop` is set by the signal handlers; the controller then
  // ends its loop at the next chance.
  Controller(const char* port, SimpleUps* ups, const volatile sig_atomic_t* stop);
  virtual ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Attaches the shared block; 0, or -1 after the messages and the
  // installation's "./killgk.sh".
  virtual int InitShm(int key);
  // The shared block, the port check and the port set-up. 0, or -1 after
  // the messages (and "./killgk.sh" for a block or port that is unusable).
  int Setup(int key);
  // Watches the UPS until stopped. 0 when stopped, -1 when the port could
  // no longer be opened.
  virtual int Start();
  // Lets go of the port and detaches and removes the shared block; a second
  // call does nothing.
  virtual void Quit();
  // Waits for carrier in a blocking open, then opens the port for the
  // tests. 0, 1 when stopped meanwhile, -1 when the port cannot be opened.
  virtual int WaitForPowerFail();
  // One decision: cShmOnBattery, cShmLowBattery, cShmLineGood (the port is
  // not writable, as after a hang-up), or -1 when stopped meanwhile.
  virtual int GetUpsStatus();

  // The attached block, nullptr when there is none.
  volatile SimpleUpsShm* Shm() const { return shm; }

 private:
  enum Echo { kEchoed, kNotEchoed, kNotWritable };
  // Writes the probe and checks that exactly it comes back.
  Echo Probe(bool wait_first);
  bool Stopping() const { return stop_ && *stop_; }
  void Publish(int32_t status);

  char* port = nullptr;
  SimpleUps* ups = nullptr;
  int shmId = -1;
  volatile SimpleUpsShm* shm = nullptr;
  int32_t status_ = cShmLineGood;
  const volatile sig_atomic_t* stop_;
  bool quit_ = false;
};

// The whole program; returns its exit status.
int Main(int argc, char** argv);

}  // namespace haldend

#endif
