// unit_tune and unitoff on a pseudo-terminal with a small scripted UPS on the
// other end: the errors, time-outs and signals (the simulator runs the main
// transcripts).
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"
#include "tests/tools/ptyharness.h"
#include "tests/tools/toolrun.h"
#include "tools/unitoff.h"

namespace {

// A smart UPS as far as these tools need one.
struct SmallUps {
  // A reply of GWD makes unit_tune report 2G+ TRUE; the test that changes it to GPD gets FALSE.
  std::string firmware = "GWD";
  std::vector<std::string> values = {"132", "126", "135", "138"};
  // Lasts for a whole test, so a value stepped to by one run of a tool is still current in the
  // next.
  size_t current = 0;
  bool silent = false;
  std::string Answer(char c) {
    if (silent) return "";
    switch (c) {
      case 'Y': return "SM\r\n";
      case 'V': return firmware + "\r\n";
      case 'u': return values[current] + "\r\n";
      // Steps back around the ring. Adding the size first keeps the unsigned index from wrapping
      // below zero: from 0 it goes to (0 + 4 - 1) % 4 = 3, so 132 is followed by 138.
      case '-': current = (current + values.size() - 1) % values.size(); return "OK\r\n";
      default: return "";
    }
  }
};

const std::string kRule(73, '-');
const std::string kBanner = kRule + "\n                              unit_tune v2.0\n" + kRule + "\n";

class SmartToolTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};
  gktest::PtyLine line_;
  SmallUps ups_;
  struct termios before_;

  void SetUp() override {
    // Settings the tools must put back: raw, 9600 baud, carrier not ignored.
    struct termios t = line_.Settings();
    // This has to come first: in glibc cfmakeraw also sets VMIN and VTIME, so a later call would
    // wipe out the VTIME of 3 set below.
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 3;
    ASSERT_EQ(0, tcsetattr(line_.Slave(), TCSANOW, &t));
    // Read back instead of copying t, because tcsetattr reports success even when it could make
    // only some of the changes.
    before_ = line_.Settings();
    // The lambda reaches ups_ through this, so a test can still change the firmware or silence the
    // UPS after SetUp.
    line_.Serve([this](char c) { return ups_.Answer(c); });
  }
  gktest::RunResult Run(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    return gktest::RunTool(tool, args, inst_.WorkDir(), env);
  }
  void ExpectSettingsUnchanged() { EXPECT_TRUE(gktest::SameSettings(before_, line_.Settings())); }
};

TEST_F(SmartToolTest, UnitTuneInquiresAndSetsAParameter) {
  gktest::RunResult r = Run("unit_tune", {"-i", "-d", line_.Path(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner + "FV GWD\n2G+ TRUE\nVAL 132\n", r.out);
  EXPECT_EQ("YVu", line_.Received());
  ExpectSettingsUnchanged();

  r = Run("unit_tune", {"-s", "-n", "-d", line_.Path(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("NVAL 138\n", r.out);
  // Received still holds the YVu of the first run. The second adds YVu-u: it reads 132, steps once
  // with '-' and reads back 138, the value printed as NVAL.
  EXPECT_EQ("YVuYVu-u", line_.Received());
  EXPECT_EQ("", r.err);
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, UnitTuneRefusesAFirstGenerationUpsInBothModes) {
  ups_.firmware = "GPD";
  for (const char* mode : {"-i", "-s"}) {
    gktest::RunResult r = Run("unit_tune", {mode, "-n", "-d", line_.Path(), "-c", "u", "-t", "Normal"});
    EXPECT_EQ(255, r.status) << mode;
    // Only the inquiry prints the firmware line; both modes print the verdict. With -n neither
    // prints the banner.
    EXPECT_EQ(std::string(mode) == "-i" ? "FV GPD\n2G+ FALSE\n" : "2G+ FALSE\n", r.out) << mode;
    EXPECT_EQ("UPS attached to " + line_.Path() + " is not a 2nd Gen unit.\n", r.err);
    ExpectSettingsUnchanged();
  }
}

TEST_F(SmartToolTest, UnitTuneEndsAfterTheTimeOutWhenTheUpsIsSilent) {
  ups_.silent = true;
  gktest::RunResult r = Run("unit_tune", {"-n", "-d", line_.Path(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("read timeout!!!\n", r.out);
  // The first unanswered command ends the run: V and u are not sent after a Y that got no reply.
  EXPECT_EQ("Y", line_.Received());
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, UnitTuneRestoresThePortWhenASignalEndsIt) {
  // Silence keeps the tool waiting for the answer to Y, which leaves time for the signal to arrive
  // in the middle of a session.
  ups_.silent = true;
  int in, out, err;
  // Started directly, since Run returns only after the program has ended and would leave no moment
  // to send a signal.
  pid_t pid = gktest::StartProgram({gktest::ToolPath("unit_tune"), "-n", "-d", line_.Path(), "-c", "u", "-t", "x"},
                                   gktest::InDir(inst_.WorkDir()), in, out, err);
  ASSERT_GT(pid, 0);
  // The arrival of Y shows that the tool has opened the port and is talking on it. A signal sent
  // before that could find nothing to restore, and the test would pass without proving anything.
  ASSERT_TRUE(line_.WaitReceived(1, 3000));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in);
  ::close(out);
  ::close(err);
  // DecodeStatus gives minus the signal number, so the tool must really die of SIGTERM after
  // restoring the port; an ordinary exit, with whatever status, fails here.
  EXPECT_EQ(-SIGTERM, gktest::DecodeStatus(status));
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, UnitTuneChecksItsCommandLine) {
  const std::string usage =
      "usage: unit_tune [-s|-i][-n][-d <device name>][-c <cmd>][-t <cable type>\n"
      "example: to set an eeprom parameter: \n"
      "         unit_tune -s -d /dev/your_device -c eeprom_cmd -t Normal\n";
  struct Case {
    std::vector<std::string> args;
    // What standard error holds before the usage text; empty when the usage stands alone.
    std::string err_start;
  };
  // The cases fix the order of the checks: device, then cable type, then parameter. {"-c", "u"}
  // lacks both device and cable, yet only the device is named. The last case has everything but
  // combines -s with -i. /dev/null is no tty, but that is not reported, as the command line is
  // judged first.
  const Case cases[] = {
      {{}, "Must specify a device name\n"},
      {{"-c", "u"}, "Must specify a device name\n"},
      {{"-d", "/dev/null"}, "Must specify a cable type\n"},
      {{"-d", "/dev/null", "-t", "PNP"}, "Must specify a parameter to change\n"},
      {{"-s", "-i", "-d", "/dev/null", "-t", "PNP", "-c", "u"}, ""},
  };
  for (const Case& c : cases) {
    gktest::RunResult r = Run("unit_tune", c.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(c.err_start + usage, r.err);
    EXPECT_EQ("", r.out);
  }
  // For an unknown option only the presence of the usage is checked, so other text may stand
  // around it.
  gktest::RunResult r = Run("unit_tune", {"-x", "-d", "/dev/null", "-t", "PNP", "-c", "u"});
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.err.find(usage));

  gktest::WriteFile(inst_.InWork("plain"), "");
  r = Run("unit_tune", {"-n", "-d", inst_.InWork("plain"), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("Device: " + inst_.InWork("plain") + " is not a tty\n", r.out);
  r = Run("unit_tune", {"-n", "-d", inst_.InWork("missing"), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(255, r.status);
  // Position 0 means the message opens standard error; what follows it is left open. The complaint
  // about a file that is no tty goes to standard output instead.
  EXPECT_EQ(0u, r.err.find("error opening device: : No such file or directory")) << r.err;
}

TEST_F(SmartToolTest, UnitoffVerifiesSmartMode) {
  gktest::RunResult r = Run("unitoff", {line_.Path(), "Normal", "verify"});
  EXPECT_EQ(unitoff::kSmartModeAnswered, r.status) << r.err;
  EXPECT_EQ("Y", line_.Received());
  ExpectSettingsUnchanged();

  ups_.silent = true;
  auto start = std::chrono::steady_clock::now();
  r = Run("unitoff", {line_.Path(), "Normal", "verify"});
  EXPECT_EQ(255, r.status);
  // Only a lower bound, so a slow machine cannot fail the test, while a tool that gives up on the
  // UPS too early does.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ("", r.out + r.err);
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, UnitoffChecksItsArgumentsAndPort) {
  gktest::RunResult r = Run("unitoff", {line_.Path(), "Normal"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("Invalid number of command line arguments!\n", r.out);
  gktest::WriteFile(inst_.InWork("plain"), "");
  r = Run("unitoff", {inst_.InWork("plain"), "Normal", "KK"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("Device: " + inst_.InWork("plain") + " is not a tty\n", r.out);
  // Covers both runs: the first was given the real line but one argument too few, and must not
  // have written to it.
  EXPECT_EQ("", line_.Received());
}

TEST_F(SmartToolTest, UnitoffSendsOneCharacterASecond) {
  // At every wait: its length and what has reached the far end by then.
  gktest::FakeClock clock;
  std::vector<std::string> log;
  clock.on_wait = [&](int ms) {
    // Asks for one character more than has arrived, which returns early if one is still travelling
    // and otherwise just runs out after 200.
    line_.WaitReceived(line_.Received().size() + 1, 200);  // anything still on its way
    log.push_back(std::to_string(ms) + ":" + line_.Received());
  };
  // A modifiable copy, because argv takes char* and the text must outlive the call to Main.
  std::string path = line_.Path();
  char* argv[] = {const_cast<char*>("unitoff"), path.data(), const_cast<char*>("Normal"),
                  const_cast<char*>("UUS"), nullptr};
  // Called inside the test process, because a fake clock set up here could not reach a child
  // program.
  EXPECT_EQ(0, unitoff::Main(4, argv));
  // Each character is out before the wait that follows it, and the last one is followed by a wait
  // too.
  EXPECT_EQ((std::vector<std::string>{"1000:U", "1000:UU", "1000:UUS"}), log);
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, PnpCableRaisesDtrAndDropsRts) {
  gktest::ModemLines lines(inst_.Root(), line_.Path());
  lines.Set(TIOCM_RTS | TIOCM_CAR);
  gktest::RunResult r = Run("unitoff", {line_.Path(), "PNP", "verify"}, lines.Env());
  EXPECT_EQ(unitoff::kSmartModeAnswered, r.status) << r.err;
  // RTS went down and DTR came up; the carrier bit, set beforehand, shows that the other lines are
  // left as they were.
  EXPECT_EQ(TIOCM_DTR | TIOCM_CAR, lines.Get());

  // Puts RTS back and clears DTR, since the run before left the lines in the very state this one
  // has to produce.
  lines.Set(TIOCM_RTS);
  r = Run("unit_tune", {"-n", "-d", line_.Path(), "-c", "u", "-t", "PNP"}, lines.Env());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(TIOCM_DTR, lines.Get());
  // Any other cable name leaves the lines alone.
  r = Run("unit_tune", {"-n", "-d", line_.Path(), "-c", "u", "-t", "pnp"}, lines.Env());
  EXPECT_EQ(0, r.status) << r.err;
  lines.Set(TIOCM_RTS);
  r = Run("unitoff", {line_.Path(), "pnp", "verify"}, lines.Env());
  // The name is compared with its case: "pnp" is not "PNP", so RTS stays up and DTR stays down.
  EXPECT_EQ(TIOCM_RTS, lines.Get());
  ExpectSettingsUnchanged();
}

TEST_F(SmartToolTest, ToolsDoNotWaitForCarrierOnAPortLeftWithoutCarrierIgnored) {
  // The line is left with CLOCAL cleared and carrier down: a blocking open
  // would wait for ever.
  gktest::ModemLines lines(inst_.Root(), line_.Path());
  lines.Set(0);
  gktest::RunOptions blocking;
  blocking.env = lines.Env();
  // Proves the setup first: timeout exits with 124 when it had to stop the command, so the shell
  // was still stuck in its open after 0.3 seconds. Were the open to succeed, the runs below would
  // show nothing.
  EXPECT_EQ(124, gktest::RunProgram({"/usr/bin/timeout", "0.3", "/bin/sh", "-c", "exec 3<>" + line_.Path()},
                                    blocking).status)
      << "a blocking open waits for carrier";

  gktest::RunResult r = Run("unitoff", {line_.Path(), "Normal", "verify"}, lines.Env());
  EXPECT_EQ(unitoff::kSmartModeAnswered, r.status) << r.err;
  r = Run("unit_tune", {"-n", "-d", line_.Path(), "-c", "u", "-t", "Normal"}, lines.Env());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("FV GWD\n2G+ TRUE\nVAL 132\n", r.out);
  // CLOCAL must be cleared again at the end, even if a tool set it while it used the port.
  ExpectSettingsUnchanged();
}

}  // namespace
