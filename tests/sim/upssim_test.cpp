// The simulator program on a real pseudo-terminal, reached the way the daemon
// reaches a UPS: the link it prints, canonical input without echo.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/simprocess.h"

namespace {

using upssim::SimOptions;
using upssim::SimProcess;

// Sets the line up so that one read yields one whole reply: canonical mode holds input until a
// newline, and IGNCR drops the carriage return, so "SM\r\n" on the wire is read as "SM\n". With
// ICRNL left on and no IGNCR, that return would end a line of its own.
int OpenLine(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios t;
  tcgetattr(fd, &t);
  t.c_lflag |= ICANON;
  t.c_lflag &= ~ECHO;
  t.c_iflag |= IGNCR;
  t.c_iflag &= ~ICRNL;
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

// One exchange: the command, then one line within `ms`.
std::string Exchange(int fd, const std::string& command, int ms = 1000) {
  if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return "<write failed>";
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "<timeout>";
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  // Whatever is still queued after this one line is thrown away, so a late or extra reply cannot
  // be taken for the answer to the next command.
  tcflush(fd, TCIOFLUSH);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<read failed>";
}

TEST(UpsSim, AnswersOnTheLinkItPrintsAndLogsBothWays) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  EXPECT_LE(sim.Link().size(), 31u);
  EXPECT_EQ(sim.Slave().rfind("/dev/pts/", 0), 0u);
  int fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, "Y"), "SM\n");
  EXPECT_EQ(Exchange(fd, "V"), "6QD\n");
  EXPECT_EQ(sim.Control("get status"), "ok 08");
  close(fd);
  EXPECT_EQ(sim.Received(), "YV");
  bool saw_reply = false;
  // The simulator logs what it writes to the master, before the slave's line settings touch it, so
  // the carriage return that Exchange never sees is still there.
  for (const auto& e : sim.Log())
    if (e.dir == "TX" && e.bytes == "SM\r\n") saw_reply = true;
  EXPECT_TRUE(saw_reply);
}

TEST(UpsSim, ControlAlertArrivesInFrontOfTheNextReply) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  int fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Exchange(fd, "Q"), "08\n");
  ASSERT_TRUE(sim.ControlOk("line fail"));
  // The "!" carries no line end, so the canonical read holds it back until the newline of the
  // reply completes the line, and both come out together.
  EXPECT_EQ(Exchange(fd, "Q"), "!10\n");
  ASSERT_TRUE(sim.ControlOk("mute"));
  EXPECT_EQ(Exchange(fd, "Q", 300), "<timeout>");
  ASSERT_TRUE(sim.ControlOk("unmute"));
  EXPECT_EQ(Exchange(fd, "Q"), "10\n");
  close(fd);
}

// Raw input, as the daemon reads the line: every byte as it arrives.
int OpenRawLine(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

// What arrives within `ms`, and when each byte came (ms after the first).
std::string Collect(int fd, int ms, std::vector<double>* at = nullptr) {
  // The limit counts from the call, not from the last byte, so steady input cannot extend it.
  // Times in `at` share that starting point; compare differences between them.
  std::string got;
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    int left = ms - static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return got;
    char c;
    // Drains what has arrived and relies on the descriptor being non-blocking: on a blocking one
    // the last read would wait past the limit.
    while (read(fd, &c, 1) == 1) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      got += c;
      if (at) at->push_back((now.tv_sec - start.tv_sec) * 1000.0 + (now.tv_nsec - start.tv_nsec) / 1e6);
    }
  }
}

TEST(UpsSim, PacedTheAlertTakesTheNextCharacterTime) {
  SimOptions o;
  o.pace = true;
  SimProcess sim(o);
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  int fd = OpenRawLine(sim.Link());
  ASSERT_GE(fd, 0);
  // Unasked, at once and without a line end.
  ASSERT_TRUE(sim.ControlOk("line fail"));
  EXPECT_EQ(Collect(fd, 300), "!");
  // An event while a long reply goes out lands inside it.
  ASSERT_TRUE(sim.ControlOk("when ^A inside line back"));
  ASSERT_EQ(write(fd, "\x01", 1), 1);
  std::vector<double> at;
  std::string reply = Collect(fd, 600, &at);
  size_t alert = reply.find('$');
  // The full reply is 13 characters and the alert makes 14, so the index must lie from 1 to 11:
  // after the first character and before the carriage return.
  ASSERT_NE(alert, std::string::npos) << reply;
  EXPECT_GT(alert, 0u) << reply;
  EXPECT_LT(alert, reply.size() - 2) << reply;
  EXPECT_EQ(std::string(reply).erase(alert, 1), "GK SIM 1400\r\n");
  ASSERT_EQ(at.size(), reply.size());
  // 2400 baud: 14 characters take at least 13 character times.
  EXPECT_GE(at.back() - at.front(), 13 * 1000.0 / 240.0 - 2);
  // Muted, nothing: neither answers nor alerts.
  ASSERT_TRUE(sim.ControlOk("mute"));
  // Line power came back in the step above, so this is a fresh failure that would raise an alert
  // if the simulator were not muted.
  ASSERT_TRUE(sim.ControlOk("line fail"));
  ASSERT_EQ(write(fd, "Y", 1), 1);
  EXPECT_EQ(Collect(fd, 300), "");
  close(fd);
}

TEST(UpsSim, HangupFailsWritesAndAReopenWorks) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  int fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Exchange(fd, "Y"), "SM\n");
  std::string answer = sim.Control("hangup");
  // TIOCVHANGUP needs a privilege that ordinary users and many containers lack, so a refusal skips
  // the test instead of failing it.
  if (answer != "ok") GTEST_SKIP() << "no hang-up here: " << answer;
  // A hang-up kills the descriptors already open, not the path, so the old one must fail while a
  // new open works.
  EXPECT_EQ(write(fd, "Y", 1), -1);
  close(fd);
  fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, "Y"), "SM\n");
  close(fd);
}

TEST(UpsSim, UnplugRemovesTheLineAndPlugBringsANewOne) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  ASSERT_TRUE(sim.ControlOk("unplug"));
  struct stat st;
  // lstat looks at the link itself; stat would also fail on a link left dangling and so would not
  // prove its removal.
  EXPECT_NE(lstat(sim.Link().c_str(), &st), 0);
  EXPECT_LT(open(sim.Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
  ASSERT_TRUE(sim.ControlOk("plug"));
  int fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, "Y"), "SM\n");
  close(fd);
}

TEST(UpsSim, ScriptStepsRunAtStart) {
  SimOptions o;
  // A step due at 0 ms runs before the simulator prints its slave path, so the first query already
  // sees the changed register.
  o.script = "# status: on battery, low battery\n0 reg Q 50\n";
  SimProcess sim(o);
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  int fd = OpenLine(sim.Link());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, "Q"), "50\n");
  close(fd);
}

TEST(UpsSim, SendIsAControlClient) {
  SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  std::string cmd = SimProcess::ProgramPath() + " --send " + sim.Dir() + "/ctl reg Q 50";
  // The client joins its remaining arguments with spaces into one command and exits with 0 only
  // when the reply starts with "ok".
  EXPECT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(sim.Control("get status"), "ok 50");
}

}  // namespace
