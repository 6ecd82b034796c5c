// The smart-signalling serial port on a pseudo-terminal with the simulator on
// the other end.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/config.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"
#include "ups/unixport.h"
#include "ups/upscodes.h"

namespace {

using upssim::SimProcess;

std::string ReadLine(SmartSerialPort& port, int timeout_ms, int* status = nullptr) {
  char buf[512];
  int len = sizeof buf;
  int st = port.Read(buf, len, timeout_ms);
  if (status) *status = st;
  EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf));
  return buf;
}

std::string Exchange(SmartSerialPort& port, const char* command, int timeout_ms = 500) {
  EXPECT_EQ(port.Write(command), 0);
  return ReadLine(port, timeout_ms);
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.Ok()) << sim.Error(); }
  SimProcess sim;
};

TEST_F(SerialPortTest, OpenAppliesTheLineDiscipline) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(port.GetPortState(), Stream::kOpen);
  termios t;
  ASSERT_EQ(tcgetattr(port.GetFd(), &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_FALSE(t.c_lflag & ICANON) << "alert characters come without a line end";
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IGNCR | ICRNL), static_cast<tcflag_t>(IXON | IXOFF | IGNCR));
  const cc_t expected[16] = {0, 0, 0, 0, 1, 1, 0, 0, 255, 255, 255, 1, 1, 255, 17, 19};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.c_cc[i], expected[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(fcntl(port.GetFd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
}

TEST_F(SerialPortTest, WritesPacedAndReadsOneLine) {
  gktest::FakeClock clock;
  clock.SetRealWaits(true);  // the simulator answers in real time
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  clock.ClearWaits();
  ASSERT_EQ(port.Write("UUS"), 0);
  EXPECT_EQ(clock.Waits(), (std::vector<int>{70, 70, 70}));
  // Written slowly, the first 'U' is a lone one, then "UUS" (which undoes
  // it) is refused on line: one line per read, in order.
  EXPECT_EQ(ReadLine(port, 500), "OK\n");
  EXPECT_EQ(ReadLine(port, 500), "NA\n");
  // The doubled command's long delay between its characters only.
  clock.ClearWaits();
  port.SetCharDelay(1100);
  ASSERT_EQ(port.Write("KK"), 0);
  EXPECT_EQ(clock.Waits(), (std::vector<int>{1100, 70}));
  EXPECT_EQ(ReadLine(port, 500), "OK\n");
  port.SetCharDelay(40);
  EXPECT_EQ(Exchange(port, "Y"), "SM\n");
  // At the simulator the characters of one write are at least the pause apart.
  auto bytes = sim.ReceivedBytes();
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(std::string(1, bytes[0].second) + bytes[1].second + bytes[2].second, "UUS");
  EXPECT_GE(bytes[1].first - bytes[0].first, 65.0);
  EXPECT_GE(bytes[2].first - bytes[1].first, 65.0);
}

TEST_F(SerialPortTest, TimeoutGivesElevenAndAnEmptyBuffer) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  ASSERT_TRUE(sim.ControlOk("mute"));
  ASSERT_EQ(port.Write("Y"), 0);
  int status = -1;
  EXPECT_EQ(ReadLine(port, 100, &status), "");
  EXPECT_EQ(status, 11);
}

TEST_F(SerialPortTest, NothingTheUpsSendsIsLost) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  std::string rest;
  // A stray line feed first: the read gets the empty line, and the reply
  // behind it waits for the next read.
  ASSERT_TRUE(sim.ControlOk("fault Y lf once"));
  EXPECT_EQ(Exchange(port, "Y"), "\n");
  EXPECT_EQ(ReadLine(port, 200), "SM\n");
  // An alert in the same write as the reply stays behind the line.
  ASSERT_TRUE(sim.ControlOk("fault Q withalert ! once"));
  EXPECT_EQ(Exchange(port, "Q"), "08\n");
  EXPECT_EQ(port.TakeUnread(&rest, 0), 0);
  EXPECT_EQ(rest, "!");
  // One sent while nobody asks anything arrives at once, without a line end.
  ASSERT_TRUE(sim.ControlOk("alert %"));
  EXPECT_EQ(port.TakeUnread(&rest, 1000), 0);
  EXPECT_EQ(rest, "%");
  // One in front of a reply comes with it.
  ASSERT_TRUE(sim.ControlOk("when Q before alert $"));
  EXPECT_EQ(Exchange(port, "Q"), "$08\n");
  EXPECT_EQ(port.UnreadCount(), 0u);
}

TEST_F(SerialPortTest, ControlCharactersReachTheUps) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(Exchange(port, "\x01", 1000), "GK SIM 1400\n");
  EXPECT_EQ(Exchange(port, "\x12"), "0000\n");
  std::string report = Exchange(port, "\x1A", 1000);
  EXPECT_EQ(report.rfind("##uD4", 0), 0u) << report;
}

TEST_F(SerialPortTest, HangUpMakesWritesFail) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  ASSERT_EQ(Exchange(port, "Y"), "SM\n");
  std::string answer = sim.Control("hangup");
  if (answer != "ok") GTEST_SKIP() << answer;
  EXPECT_EQ(port.Write("Y"), 10);
  port.Close();
  ASSERT_EQ(port.Open(), 0);  // the same path opens again
  EXPECT_EQ(Exchange(port, "Y"), "SM\n");
}

TEST_F(SerialPortTest, CloseTwiceClosesOnce) {
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  int fd = port.GetFd();
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.GetPortState(), Stream::kClosed);
  int other = open("/dev/null", O_RDONLY);  // may take the freed number
  EXPECT_EQ(port.Close(), 1);
  EXPECT_NE(fcntl(other, F_GETFD), -1) << "the second Close closed somebody else's descriptor";
  close(other);
  (void)fd;
}

TEST(SerialPort, PortsThatAreNoTerminal) {
  gktest::TempInstall inst;
  gktest::WriteFile(inst.InWork("plain"), "not a tty\n");
  struct Case {
    std::string path;
    PortFailure failure;
  } cases[] = {
      {inst.InWork("plain"), PortFailure::kNotATty},
      {inst.InWork("missing"), PortFailure::kCannotOpen},
  };
  for (const auto& c : cases) {
    SmartSerialPort port(c.path.c_str());
    EXPECT_EQ(port.Open(), 7) << c.path;
    EXPECT_EQ(port.LastFailure(), c.failure) << c.path;
    EXPECT_EQ(port.GetPortState(), Stream::kClosed) << c.path;
    EXPECT_EQ(port.Write("Y"), 10);
  }
}

TEST_F(SerialPortTest, AnyPathTheSystemOpensWillDo) {
  // A stable name as long as those under /dev/serial/by-id/.
  std::string dir = sim.Dir() + "/usb-Gridkeeper_Simulated_UPS_0123456789ABCDEF-if00-port0";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string path = dir + "/" + std::string(40, 'x');
  ASSERT_EQ(symlink(sim.Slave().c_str(), path.c_str()), 0);
  ASSERT_GT(path.size(), 100u);
  SmartSerialPort port(path.c_str());
  ASSERT_EQ(port.Open(), 0) << path;
  EXPECT_EQ(Exchange(port, "Y"), "SM\n");
}

class FakeModemLines : public ModemLines {
 public:
  FakeModemLines() { SetGkModemLines(this); }
  ~FakeModemLines() override { SetGkModemLines(nullptr); }
  int Get(int, int* bits) override {
    ++gets;
    *bits = TIOCM_RTS | TIOCM_CTS;
    return fail_get ? -1 : 0;
  }
  int Set(int, int bits) override {
    set_bits.push_back(bits);
    return 0;
  }
  int gets = 0;
  bool fail_get = false;
  std::vector<int> set_bits;
};

TEST_F(SerialPortTest, PnpCableRaisesDtrAndDropsRts) {
  struct Case {
    const char* cable;  // nullptr: no key
    bool touched;
  } cases[] = {{"PNP", true}, {"pnp", true}, {"Normal", false}, {nullptr, false}};
  for (const auto& c : cases) {
    std::string ini = "[UPS]\n PortName = x\n";
    if (c.cable) ini += std::string(" CableType = ") + c.cable + "\n";
    gktest::TempInstall inst(ini.c_str());
    IniConfigManager config(inst.IniPath().c_str());
    FakeModemLines lines;
    SmartSerialPort port(sim.Link().c_str());
    ASSERT_EQ(port.Open(), 0);
    if (c.touched) {
      ASSERT_EQ(lines.set_bits.size(), 1u) << c.cable;
      EXPECT_EQ(lines.set_bits[0], TIOCM_DTR | TIOCM_CTS);
    } else {
      EXPECT_EQ(lines.gets, 0) << (c.cable ? c.cable : "no key");
      EXPECT_TRUE(lines.set_bits.empty());
    }
  }
  // On the real pseudo-terminal the lines cannot be read: logged, and the
  // port works all the same.
  gktest::TempInstall inst("[UPS]\n CableType = PNP\n");
  IniConfigManager config(inst.IniPath().c_str());
  SmartSerialPort port(sim.Link().c_str());
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(Exchange(port, "Y"), "SM\n");
}

}  // namespace
