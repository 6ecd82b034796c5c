// A pseudo-terminal standing in for a serial line, with a thread on its
// master side that plays the far end (a UPS, or a simple-signalling cable),
// and the modem-control lines of the preload shim.
#ifndef GK_TESTS_TOOLS_PTYHARNESS_H
#define GK_TESTS_TOOLS_PTYHARNESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempinstall.h"

namespace gktest {

struct Arrival {
  char byte;
  std::chrono::steady_clock::time_point at;
};

class PtyLine {
 public:
  // `answer` is called for every byte that arrives and returns what the far
  // end sends back ("" for nothing).
  using Answer = std::function<std::string(char)>;

  PtyLine() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
    path_ = name;
  }
  ~PtyLine() {
    Stop();
    ::close(slave_);
    ::close(master_);
  }

  const std::string& Path() const { return path_; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }

  // Starts the far end.
  void Serve(Answer answer) {
    answer_ = std::move(answer);
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // The bytes the far end received so far.
  std::string Received() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string s;
    for (const Arrival& a : arrivals_) s += a.byte;
    return s;
  }
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_;
  }
  // Waits up to `ms` until at least `count` bytes arrived.
  bool WaitReceived(size_t count, int ms) {
    for (int i = 0; i < ms; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (arrivals_.size() >= count) return true;
      }
      ::usleep(1000);
    }
    return false;
  }

  // The line's settings as the slave side sees them.
  struct termios Settings() const {
    struct termios t;
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  void Loop() {
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        ::usleep(5000);  // no slave open at the moment
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          arrivals_.push_back({buf[i], std::chrono::steady_clock::now()});
        }
        std::string reply = answer_ ? answer_(buf[i]) : "";
        if (!reply.empty() && ::write(master_, reply.data(), reply.size()) < 0) {
          // the slave went away; the test sees it in what it checks
        }
      }
    }
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  Answer answer_;
  std::atomic<bool> stop_{true};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Arrival> arrivals_;
};

// The far end of a simple-signalling cable (for PtyLine::Serve): echoes the
// "Y" of the port check, and each probe while the battery is good, after
// dropping the probes it was told to drop.
class EchoCable {
 public:
  void SetEchoes(bool on) { echoes_ = on; }
  // Whether the "Y" of the port check comes back.
  void SetCheckEcho(bool on) { check_echo_ = on; }
  // The next `n` probes get no echo.
  void DropNext(int n) { drop_ += n; }
  int Probes() const { return probes_; }
  int Checks() const { return checks_; }
  std::string Answer(char c) {
    if (c == 'Y') {
      ++checks_;
      return check_echo_ ? "Y" : "";
    }
    if (c == 'A') {
      ++probes_;
      echo_this_ = echoes_;
      if (drop_ > 0) {
        --drop_;
        echo_this_ = false;
      }
    }
    return echo_this_ ? std::string(1, c) : std::string();
  }

 private:
  std::atomic<bool> echoes_{true};
  std::atomic<bool> check_echo_{true};
  std::atomic<int> checks_{0};
  std::atomic<int> drop_{0};
  std::atomic<int> probes_{0};
  bool echo_this_ = false;
};

inline bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// The modem-control lines of the preload shim for one pseudo-terminal: the
// environment a program needs to see them, and the lines themselves.
class ModemLines {
 public:
  ModemLines(const std::string& dir, const std::string& tty) : file_(dir + "/modem.lines"), tty_(tty) { Set(0); }
  // Written under the lock the shim takes, so that it never reads half a change.
  void Set(int bits) {
    int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    std::string text = std::to_string(bits) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
      // the next Get shows it
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  int Get() const { return std::atoi(ReadFile(file_).c_str()); }
  void Raise(int bit) { Set(Get() | bit); }
  void Drop(int bit) { Set(Get() & ~bit); }
  std::vector<std::string> Env() const {
    const char* build = std::getenv("GK_BUILD_DIR");
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return {"LD_PRELOAD=" + std::string(build ? build : ".") + "/tests/tools/libgk_modemshim.so",
            "GK_SHIM_TTY=" + tty_, "GK_SHIM_LINES=" + file_, "ASAN_OPTIONS=" + asan_options};
  }

 private:
  std::string file_, tty_;
};

}  // namespace gktest

#endif
