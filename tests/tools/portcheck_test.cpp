// The echo check of a simple-signalling port, and ttyprobe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"
#include "tests/tools/ptyharness.h"
#include "tests/tools/toolrun.h"
#include "tools/checkecho.h"
#include "tools/simpleups.h"
#include "tools/ttyprobe.h"

namespace {

// The far end of a simple-signalling cable.
enum class Cable { kEchoes, kWrongByte, kSilent };

// Captures the choice by value, because the returned function runs later on the PtyLine thread,
// after this call has returned. An empty string means that nothing is sent back.
gktest::PtyLine::Answer CableEnd(Cable cable) {
  return [cable](char c) -> std::string {
    switch (cable) {
      case Cable::kEchoes: return std::string(1, c);
      case Cable::kWrongByte: return "N";
      case Cable::kSilent: return "";
    }
    return "";
  };
}

// A wrong byte must fail at once and not be waited past, hence at most one wait for it; only
// silence uses up all ten waits.
TEST(CheckEchoTest, PassesOnlyWhenTheSameByteComesBack) {
  struct Case {
    Cable cable;
    int result;
    int max_waits;
  };
  const Case cases[] = {{Cable::kEchoes, 1, 1}, {Cable::kWrongByte, 0, 1}, {Cable::kSilent, 0, 10}};
  for (const Case& c : cases) {
    gktest::PtyLine line;
    struct termios raw = line.Settings();
    // Without raw mode the terminal would hold back a lone "Y" until a newline came, and would
    // echo the far end's answer back to it, adding bytes to what Received() reports.
    cfmakeraw(&raw);
    ASSERT_EQ(0, tcsetattr(line.Slave(), TCSANOW, &raw));
    line.Serve(CableEnd(c.cable));
    int fd = ::open(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    gktest::FakeClock clock;
    // The code under test waits on the fake clock, so a nominal second costs only these 20 ms; the
    // silent case takes about 0.2 s instead of ten.
    clock.on_wait = [](int) { ::usleep(20000); };  // time for the far end's answer to cross the pty
    EXPECT_EQ(c.result, checkecho(fd));
    EXPECT_EQ("Y", line.Received());
    // An upper bound, since an answer that arrives before the first wait needs none.
    EXPECT_LE(clock.Waits().size(), static_cast<size_t>(c.max_waits));
    for (int ms : clock.Waits()) EXPECT_EQ(1000, ms);
    if (c.cable == Cable::kSilent) {
      EXPECT_EQ(10u, clock.Waits().size());
    }
    ::close(fd);
  }
}

TEST(CheckEchoTest, AStopEndsTheWaitForTheEcho) {
  gktest::PtyLine line;
  struct termios raw = line.Settings();
  cfmakeraw(&raw);
  ASSERT_EQ(0, tcsetattr(line.Slave(), TCSANOW, &raw));
  line.Serve(CableEnd(Cable::kSilent));
  int fd = ::open(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  gktest::FakeClock clock;
  volatile sig_atomic_t stop = 0;
  clock.on_wait = [&](int) {
    ::usleep(20000);  // time for the byte to cross the pty
    // The count already includes the wait in progress, so the flag goes up during wait three and
    // the total stays at three.
    if (clock.Waits().size() == 3) stop = 1;  // a signal during the third wait
  };
  EXPECT_EQ(0, checkecho(fd, &stop));
  EXPECT_EQ(3u, clock.Waits().size()) << "not one wait more";
  // Set before it begins: nothing is written.
  clock.ClearWaits();
  // The flag is still 1 from the first call. Received() accumulates over the life of the line, so
  // a single "Y" afterwards belongs to that first call.
  EXPECT_EQ(0, checkecho(fd, &stop));
  EXPECT_TRUE(clock.Waits().empty());
  EXPECT_EQ("Y", line.Received());
  ::close(fd);
}

TEST(SimpleUpsTest, EveryWaitHasTheWholeTimeOut) {
  // After one wait has run out, the next still waits its whole time for
  // the answer instead of returning at once.
  gktest::PtyLine line;
  // No far end is served on this line, so the test itself plays it through the master descriptor.
  SimpleUps port(0, 60000);
  ASSERT_GE(port.OpenPort(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
  port.InitPort();
  char buffer[SimpleUps::kReadSize];
  EXPECT_EQ(-1, port.ReadFromPort(buffer));  // nothing came: the time-out ran out
  // Writes only after the read below has probably begun, so that read has to wait. The thread must
  // be joined before it goes out of scope, or its destructor would end the program.
  std::thread late([&line] {
    ::usleep(20000);
    // Four bytes are the three letters and the terminating NUL; the read, the comparison and the
    // result of WriteToPort all count that NUL.
    EXPECT_EQ(4, ::write(line.Master(), "ABC", 4));
  });
  EXPECT_EQ(4, port.ReadFromPort(buffer));
  late.join();
  EXPECT_EQ(0, std::memcmp(buffer, "ABC", 4));
  EXPECT_EQ(4, port.WriteToPort("ABC"));
  EXPECT_EQ(0, port.GetPortState());
  port.ClosePort();
  EXPECT_EQ(1, port.GetPortState());
  EXPECT_EQ(-1, port.OpenPort("/nonexistent/tty", O_RDWR));
}

// One line serves all probes of a test, so the bytes it received add up from one run to the next.
class TtyprobeTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};
  gktest::PtyLine line_;
  gktest::RunResult Probe(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {gktest::ToolPath("ttyprobe")};
    argv.insert(argv.end(), args.begin(), args.end());
    gktest::RunOptions opt;
    opt.cwd = inst_.WorkDir();
    opt.env = env;
    return gktest::RunProgram(argv, opt);
  }
};

TEST_F(TtyprobeTest, ExitStatusTellsWhetherThePortPasses) {
  gktest::ModemLines lines(inst_.Root(), line_.Path());
  // Raised beforehand so that the check at the end can tell whether the probe restored the lines;
  // with all of them down, a probe that simply cleared them would pass unnoticed.
  lines.Set(TIOCM_DTR);
  line_.Serve(CableEnd(Cable::kEchoes));
  gktest::RunResult r = Probe({line_.Path()}, lines.Env());
  EXPECT_EQ(ttyprobe::kPasses, r.status) << r.out << r.err;
  // A passing run sends the check byte twice, and so does the failing run with the wrong echo in
  // the next test.
  EXPECT_EQ("YY", line_.Received());
  EXPECT_EQ(TIOCM_DTR, lines.Get()) << "the output lines are left as they were";
}

TEST_F(TtyprobeTest, FailsOnAWrongEchoOrWithoutModemControlLines) {
  gktest::ModemLines lines(inst_.Root(), line_.Path());
  line_.Serve(CableEnd(Cable::kWrongByte));
  gktest::RunResult r = Probe({line_.Path()}, lines.Env());
  EXPECT_EQ(ttyprobe::kFails, r.status);
  EXPECT_EQ("YY", line_.Received());
  // A pseudo-terminal without the shim has no modem-control lines: nothing
  // is even written.
  r = Probe({line_.Path()}, {});
  // Still "YY" after this second run, which shows that the probe gave up before writing.
  EXPECT_EQ(ttyprobe::kFails, r.status);
  EXPECT_EQ("YY", line_.Received());
  EXPECT_EQ(ttyprobe::kFails, Probe({inst_.InWork("missing")}, {}).status);
}

TEST_F(TtyprobeTest, ShowsItsUsageWithoutAPort) {
  gktest::RunResult r = Probe({}, {});
  // An exit status keeps only eight bits, so -1 would also be seen as 255. The usage text goes to
  // standard output, not to standard error.
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("usage - portname <port>\n", r.out);
}

}  // namespace
