// The simple-signalling link's surroundings for one test: a temporary
// installation whose "haldend" is the stand-in, the FIFOs it is driven
// through, a pause that waits until it has attached, and a launcher that
// starts it for real but takes "./killhd.sh" as "quit".
#ifndef GK_TESTS_UPS_HALDENDSTUB_H
#define GK_TESTS_UPS_HALDENDSTUB_H

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <vector>

#include "common/launcher.h"
#include "tests/support/tempinstall.h"
#include "ups/unixport.h"

namespace upstest {

class HaldendStub : public Launcher, public PortPause {
 public:
  explicit HaldendStub(const char* ini) : inst_(ini) {
    if (symlink(GK_FAKE_HALDEND, inst_.InInstall("haldend").c_str()) != 0) ok_ = false;
    mkfifo(inst_.InWork("haldend.ctl").c_str(), 0600);
    mkfifo(inst_.InWork("haldend.ack").c_str(), 0600);
    ctl_ = open(inst_.InWork("haldend.ctl").c_str(), O_RDWR | O_CLOEXEC);
    ack_ = open(inst_.InWork("haldend.ack").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (ctl_ < 0 || ack_ < 0) ok_ = false;
    SetGkLauncher(this);
    SetGkPortPause(this);
  }
  ~HaldendStub() override {
    SetGkLauncher(nullptr);
    SetGkPortPause(nullptr);
    if (ctl_ >= 0) close(ctl_);
    if (ack_ >= 0) close(ack_);
  }

  bool Ok() const { return ok_; }
  const gktest::TempInstall& Install() const { return inst_; }

  // A line to the stand-in; true once it has acknowledged it.
  bool Send(const std::string& command) {
    std::string line = command + "\n";
    if (write(ctl_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    pollfd p{ack_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buf[16];
    return read(ack_, buf, sizeof buf) > 0;
  }

  pid_t Start(const LaunchRequest& request) override {
    starts.push_back(request.argv);
    if (!request.argv.empty() && request.argv[0] == "./killhd.sh") {
      if (StandInRunning()) Send("quit");
      return 50000;
    }
    ForgetReady();
    return real_.Start(request);
  }
  int Run(const LaunchRequest& request) override { return real_.Run(request); }

  // The start pause waits until the stand-in has attached; the stop pause
  // does not wait.
  void Seconds(int seconds) override {
    pauses.push_back(seconds);
    if (seconds != SimpleSerialPort::kStartSeconds) return;
    for (int i = 0; i < 500 && !gktest::FileExists(inst_.InWork("haldend.ready")); ++i) poll(nullptr, 0, 10);
  }

  bool StandInRunning() const {
    if (!gktest::FileExists(inst_.InWork("haldend.ready"))) return false;
    std::string text = gktest::ReadFile(inst_.InWork("haldend.ready"));
    pid_t pid = std::atoi(text.substr(text.find(' ') + 1).c_str());
    return pid > 0 && kill(pid, 0) == 0 && !Zombie(pid);
  }
  // Reaps the stand-in once it has ended.
  static bool Zombie(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
  }
  void ForgetReady() { unlink(inst_.InWork("haldend.ready").c_str()); }

  std::vector<std::vector<std::string>> starts;
  std::vector<int> pauses;

 private:
  gktest::TempInstall inst_;
  SystemLauncher real_;
  int ctl_ = -1, ack_ = -1;
  bool ok_ = true;
};

}  // namespace upstest

#endif
