// haldend: its decision rule with a scripted port, and the real program on
// a pseudo-terminal with the modem-line shim and an echoing cable.
#include "tools/haldend.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"
#include "tests/tools/ptyharness.h"
#include "tests/tools/toolrun.h"

namespace {

// A port whose echoes follow a script, one letter per probe written:
// E the probe comes back, N nothing comes back, G four other bytes come back,
// L the echo comes late (readable only after the next write, unless the
// input is flushed first), W the write fails.
class ScriptedPort : public SimpleUps {
 public:
  explicit ScriptedPort(std::string script) : SimpleUps(0, 60000), script_(std::move(script)) {}
  int WriteToPort(const char* text) override {
    char step = writes_ < script_.size() ? script_[writes_] : 'N';
    ++writes_;
    if (step == 'W') return -1;
    pending_ = late_;
    late_.clear();
    std::string echo(text, std::strlen(text) + 1);
    if (step == 'E') pending_ += echo;
    if (step == 'G') pending_ += "XYZ";
    if (step == 'G') pending_ += '\0';
    if (step == 'L') late_ = echo;
    return static_cast<int>(echo.size());
  }
  int ReadFromPort(char* buffer) override {
    if (pending_.empty()) return -1;
    size_t n = std::min<size_t>(pending_.size(), 2);  // the echo comes in pieces
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<int>(n);
  }
  void FlushInput() override {
    pending_.clear();
    late_.clear();
  }
  size_t Writes() const { return writes_; }

 private:
  std::string script_, pending_, late_;
  size_t writes_ = 0;
};

TEST(HaldendDecisionTest, ReportsWhatTheEchoesShow) {
  struct Case {
    const char* script;
    int status;
    size_t writes;
    size_t waits;  // only the first probe of an attempt waits for the echo
  };
  const Case cases[] = {
      {"E", cShmOnBattery, 1, 1},
      {"NEE", cShmOnBattery, 3, 2},  // a missed echo that passes at once does not count
      {"NNNNNN", cShmLowBattery, 6, 3},
      {"NNNENNNENN", cShmLowBattery, 10, 5},  // three failures with passes between
      {"NNNNNEE", cShmOnBattery, 7, 4},
      {"GGGGGG", cShmLowBattery, 6, 3},  // the same number of bytes, not the probe
      {"LLLLLL", cShmLowBattery, 6, 3},  // a late echo never passes the next probe
      {"W", cShmLineGood, 1, 0},
      {"NW", cShmLineGood, 2, 1},
      {"NNW", cShmLineGood, 3, 1},
  };
  for (const Case& c : cases) {
    gktest::FakeClock clock;
    volatile sig_atomic_t stop = 0;
    ScriptedPort* port = new ScriptedPort(c.script);
    haldend::Controller controller("/dev/null", port, &stop);
    EXPECT_EQ(c.status, controller.GetUpsStatus()) << c.script;
    EXPECT_EQ(c.writes, port->Writes()) << c.script;
    EXPECT_EQ(std::vector<int>(c.waits, 700), clock.Waits()) << c.script;
  }
}

TEST(HaldendDecisionTest, OneMissedEchoDoesNotLatchLowBattery) {
  gktest::FakeClock clock;
  volatile sig_atomic_t stop = 0;
  ScriptedPort* port = new ScriptedPort("NN" "E" "E" "E" "E");
  haldend::Controller controller("/dev/null", port, &stop);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cShmOnBattery, controller.GetUpsStatus()) << i;
  stop = 1;
  EXPECT_EQ(-1, controller.GetUpsStatus());
  controller.Quit();
  controller.Quit();
}

// ---------------------------------------------------------------------------
// The real program.

class HaldendRunTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};
  gktest::PtyLine line_;
  gktest::ModemLines lines_{inst_.Root(), line_.Path()};
  gktest::EchoCable cable_;
  int key_ = 0;
  int shm_id_ = -1;
  volatile SimpleUpsShm* shm_ = nullptr;

  void SetUp() override {
    // The stand-in for the installation's script records that it ran.
    gktest::WriteFile(inst_.InWork("killgk.sh"), "#!/bin/sh\necho ran >> killgk.ran\necho noise >&2\n", 0755);
    // The block, as the daemon makes it: exclusively, with "no status yet".
    for (int id = 1; id < 256 && shm_id_ < 0; ++id) {
      key_ = ::ftok(inst_.Root().c_str(), id);
      shm_id_ = ::shmget(key_, sizeof(SimpleUpsShm), IPC_CREAT | IPC_EXCL | 0600);
    }
    ASSERT_GE(shm_id_, 0);
    shm_ = static_cast<volatile SimpleUpsShm*>(::shmat(shm_id_, nullptr, 0));
    shm_->status = cShmNoStatus;
    shm_->portFault = cShmNoStatus;
    line_.Serve([this](char c) { return cable_.Answer(c); });
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      WaitGone(pid_, 5000);
    }
    ::shmdt(const_cast<SimpleUpsShm*>(shm_));
    ::shmctl(shm_id_, IPC_RMID, nullptr);
  }

  // Starts haldend as the daemon does; returns the exit status of the
  // process started (the daemon itself goes on in a child).
  int Start(const std::vector<std::string>& env, const std::string& port) {
    std::vector<std::string> argv = {gktest::ToolPath("haldend"), port, std::to_string(key_)};
    std::string out = inst_.Root() + "/haldend.out", err = inst_.Root() + "/haldend.err";
    pid_t p = ::fork();
    if (p == 0) {
      if (::chdir(inst_.WorkDir().c_str()) != 0) ::_exit(126);
      ::freopen(out.c_str(), "a", stdout);
      ::freopen(err.c_str(), "a", stderr);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(p, &status, 0);
    return gktest::DecodeStatus(status);
  }
  // Starts the daemon and waits until it has written its pid file.
  void StartDaemon() {
    ASSERT_EQ(0, Start(lines_.Env(), line_.Path()));
    ASSERT_TRUE(Until([this] { return std::atoi(gktest::ReadFile(inst_.InWork("haldend.pid")).c_str()) > 0; }));
    pid_ = std::atoi(gktest::ReadFile(inst_.InWork("haldend.pid")).c_str());
  }
  std::string Err() { return gktest::ReadFile(inst_.Root() + "/haldend.err"); }
  std::string Out() { return gktest::ReadFile(inst_.Root() + "/haldend.out"); }

  static bool Until(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms / 5; ++i) {
      if (done()) return true;
      ::usleep(5000);
    }
    return done();
  }
  static bool WaitGone(pid_t pid, int ms) {
    return Until([pid] { return ::kill(pid, 0) != 0 || gktest::ReadFile("/proc/" + std::to_string(pid) + "/stat")
                                                              .find(") Z") != std::string::npos; },
                 ms);
  }
  bool SegmentRemoved() { return ::shmget(key_, sizeof(SimpleUpsShm), 0) < 0; }
  bool StatusIs(int32_t want, int ms = 10000) {
    return Until([&] { return shm_->status == want; }, ms);
  }
  // The status stays `want` while `probes` more probes are written.
  bool StaysWhileProbing(int32_t want, int probes) {
    int until = cable_.Probes() + probes;
    bool kept = true;
    Until([&] {
      kept = kept && shm_->status == want;
      return !kept || cable_.Probes() >= until;
    });
    return kept && cable_.Probes() >= until;
  }

  pid_t pid_ = -1;
};

TEST_F(HaldendRunTest, FollowsCarrierAndEchoThroughAnOutage) {
  StartDaemon();
  // Set up: the port passed its check, and nothing happens without carrier.
  ASSERT_TRUE(StatusIs(cShmLineGood));
  EXPECT_EQ(0, shm_->portFault);
  EXPECT_EQ("haldend shmid = " + std::to_string(shm_id_) + "\n", Out());
  ::usleep(300000);
  EXPECT_EQ(0, cable_.Probes());
  EXPECT_EQ(cShmLineGood, shm_->status);

  // Power fails: carrier up, echoes come back.
  lines_.Raise(TIOCM_CAR);
  EXPECT_TRUE(StatusIs(cShmOnBattery));
  // One missed echo changes nothing, then or later.
  cable_.DropNext(1);
  EXPECT_TRUE(StaysWhileProbing(cShmOnBattery, 4));
  // The battery runs low: no more echoes.
  cable_.SetEchoes(false);
  EXPECT_TRUE(StatusIs(cShmLowBattery));
  // It comes back (the battery recovered), and it is seen again.
  cable_.SetEchoes(true);
  EXPECT_TRUE(StatusIs(cShmOnBattery));

  if (::geteuid() != 0) GTEST_SKIP() << "hanging up a pseudo-terminal needs root";
  // Power returns: carrier drops and the line hangs up.
  lines_.Drop(TIOCM_CAR);
  ASSERT_EQ(0, ::ioctl(line_.Slave(), TIOCVHANGUP));
  EXPECT_TRUE(StatusIs(cShmLineGood));
  int probes = cable_.Probes();
  ::usleep(500000);
  EXPECT_EQ(probes, cable_.Probes()) << "it waits for carrier again";
  lines_.Raise(TIOCM_CAR);
  EXPECT_TRUE(StatusIs(cShmOnBattery));

  // Stopped as the daemon's script does it: the block goes with it.
  ::kill(pid_, SIGTERM);
  EXPECT_TRUE(WaitGone(pid_, 5000));
  pid_ = -1;
  EXPECT_TRUE(SegmentRemoved());
}

TEST_F(HaldendRunTest, EndsOnASignalWhileWaitingForCarrier) {
  StartDaemon();
  ASSERT_TRUE(StatusIs(cShmLineGood));
  ::usleep(100000);
  ::kill(pid_, SIGINT);
  EXPECT_TRUE(WaitGone(pid_, 5000));
  pid_ = -1;
  EXPECT_TRUE(SegmentRemoved());
  EXPECT_EQ("", Err());
}

TEST_F(HaldendRunTest, AStopDuringThePortCheckEndsItAndRunsNothing) {
  cable_.SetCheckEcho(false);  // the check would wait ten seconds for each of its two echoes
  StartDaemon();
  ASSERT_TRUE(Until([&] { return cable_.Checks() > 0; }));
  ::kill(pid_, SIGTERM);
  EXPECT_TRUE(WaitGone(pid_, 5000)) << "the stop was not honoured";
  pid_ = -1;
  EXPECT_TRUE(SegmentRemoved());
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("killgk.ran")));
  EXPECT_EQ(std::string::npos, Err().find("does not seem")) << Err();
}

TEST_F(HaldendRunTest, ASecondInstanceStops) {
  StartDaemon();
  ASSERT_TRUE(StatusIs(cShmLineGood));
  EXPECT_EQ(0, Start(lines_.Env(), line_.Path()));
  std::string expected = "Instance of haldend detected already running with pid " + std::to_string(pid_) + ". Quitting.\n";
  EXPECT_TRUE(Until([&] { return Err().find(expected) != std::string::npos; })) << Err();
  EXPECT_TRUE(::kill(pid_, 0) == 0) << "the first one goes on";
  EXPECT_FALSE(SegmentRemoved());
}

TEST_F(HaldendRunTest, APortWithoutModemControlStopsItAndRemovesTheBlock) {
  // Without the shim a pseudo-terminal has no modem-control lines.
  ASSERT_EQ(0, Start({}, line_.Path()));
  EXPECT_TRUE(Until([&] { return SegmentRemoved(); }));
  EXPECT_NE(std::string::npos, Err().find(line_.Path() + " does not seem to be a modem control port. Qutting.\n"));
  EXPECT_EQ("ran\n", gktest::ReadFile(inst_.InWork("killgk.ran")));
  EXPECT_EQ(std::string::npos, Err().find("noise")) << "the script's errors are discarded";
  EXPECT_EQ(cShmNoStatus, shm_->portFault) << "no port word for a port that failed its check";
  EXPECT_EQ(cShmNoStatus, shm_->status);
}

TEST_F(HaldendRunTest, ABlockItCannotUseStopsIt) {
  // A segment under the key that is too small for the block.
  ::shmdt(const_cast<SimpleUpsShm*>(shm_));
  ::shmctl(shm_id_, IPC_RMID, nullptr);
  shm_id_ = ::shmget(key_, 4, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(shm_id_, 0);
  shm_ = static_cast<volatile SimpleUpsShm*>(::shmat(shm_id_, nullptr, 0));
  ASSERT_EQ(0, Start(lines_.Env(), line_.Path()));
  EXPECT_TRUE(Until([&] { return gktest::FileExists(inst_.InWork("killgk.ran")); }));
  EXPECT_TRUE(Until([&] { return Err().find("Quitting") != std::string::npos; }));
  EXPECT_NE(std::string::npos, Err().find("haldend shmget error : Invalid argument\nerrno = 22\n")) << Err();
  EXPECT_NE(std::string::npos, Err().find("haldend unable to init shared memory. Quitting.\n")) << Err();
  EXPECT_TRUE(Until([&] { return Out() == "haldend shmid = -1\n"; })) << Out();
  EXPECT_TRUE(Until([&] { return Err().find("noise") != std::string::npos; })) << "this time the script may speak";
  EXPECT_EQ("", line_.Received()) << "the port is not touched";
}

TEST_F(HaldendRunTest, ChecksItsCommandLine) {
  const std::string usage = "Error: haldend requires a portname as an argument\nExiting.\n";
  gktest::RunResult r = gktest::RunProgram({gktest::ToolPath("haldend"), line_.Path()}, gktest::InDir(inst_.WorkDir()));
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(usage, r.err);
  for (const char* key : {"0", "12x", ""}) {
    r = gktest::RunProgram({gktest::ToolPath("haldend"), line_.Path(), key}, gktest::InDir(inst_.WorkDir()));
    EXPECT_EQ(255, r.status) << key;
  }
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("haldend.pid")));
}

}  // namespace
