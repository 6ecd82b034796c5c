// unit_tune and unitoff against the UPS simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "common/cdevice.h"
#include "tests/sim/simprocess.h"
#include "tests/support/tempinstall.h"
#include "tests/tools/ptyharness.h"
#include "tests/tools/toolrun.h"
#include "tools/unitoff.h"

namespace {

const std::string kRule(73, '-');
// Built from kRule, which must stay defined above it: namespace-scope objects in one source file
// are initialized in order of definition.
const std::string kBanner = kRule + "\n                              unit_tune v2.0\n" + kRule + "\n";

// Each test calls Start() first, then runs a tool on the simulator's link and finally checks that
// the line settings are as before. The simulator keeps its state and command log between runs
// within a test.
class SimToolTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};
  std::unique_ptr<upssim::SimProcess> sim_;
  int slave_ = -1;  // the test's own view of the line's settings
  struct termios before_;

  // A failed ASSERT here leaves only this helper; the calling test goes on with its next
  // statement.
  void Start(const char* profile) {
    upssim::SimOptions options;
    options.profile = profile;
    sim_ = std::make_unique<upssim::SimProcess>(options);
    ASSERT_TRUE(sim_->Ok()) << sim_->Error();
    slave_ = ::open(sim_->Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_, 0);
    // Settings the tools must put back: raw, 9600 baud, carrier not ignored.
    struct termios t;
    ASSERT_EQ(0, tcgetattr(slave_, &t));
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~CLOCAL;
    ASSERT_EQ(0, tcsetattr(slave_, TCSANOW, &t));
    // Read back instead of copied from t, because tcsetattr reports success even when only some of
    // the changes were made.
    ASSERT_EQ(0, tcgetattr(slave_, &before_));
  }
  void TearDown() override {
    // slave_ is still -1 when Start() was not called or failed before the open.
    if (slave_ >= 0) ::close(slave_);
  }
  void ExpectSettingsUnchanged() {
    struct termios now;
    ASSERT_EQ(0, tcgetattr(slave_, &now));
    EXPECT_TRUE(gktest::SameSettings(before_, now));
  }
  gktest::RunResult Run(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    return gktest::RunTool(tool, args, inst_.WorkDir(), env);
  }
};

TEST_F(SimToolTest, UnitTuneInquiresAndStepsAnEepromSetting) {
  Start("basic");
  gktest::RunResult r = Run("unit_tune", {"-i", "-d", sim_->Link(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(0, r.status) << r.err;
  // The inquiry prints the banner because -n is absent; the step below passes -n and prints only
  // its result line.
  EXPECT_EQ(kBanner + "FV 6QD\n2G+ TRUE\nVAL 132\n", r.out);
  EXPECT_EQ("", r.err);
  ExpectSettingsUnchanged();

  r = Run("unit_tune", {"-s", "-n", "-d", sim_->Link(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("NVAL 135\n", r.out);
  EXPECT_EQ("ok 135", sim_->Control("get u"));
  // The log covers both runs: the inquiry accounts for the first "Y V u", and the step for "Y V u
  // - u", which reads the value, steps it from 132 to 135 and reads it again.
  EXPECT_EQ("ok Y V u Y V u - u", sim_->Control("get commands"));
  ExpectSettingsUnchanged();
}

TEST_F(SimToolTest, UnitTuneRefusesAFirstGenerationUps) {
  Start("older");
  gktest::RunResult r = Run("unit_tune", {"-s", "-n", "-d", sim_->Link(), "-c", "u", "-t", "Normal"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("2G+ FALSE\n", r.out);
  EXPECT_EQ("UPS attached to " + sim_->Link() + " is not a 2nd Gen unit.\n", r.err);
  // The log ends after V, so neither the setting's u nor the stepping "-" was sent.
  EXPECT_EQ("ok Y V", sim_->Control("get commands")) << "nothing is changed";
  ExpectSettingsUnchanged();
}

TEST_F(SimToolTest, UnitoffVerifiesSmartMode) {
  Start("basic");
  EXPECT_EQ(unitoff::kSmartModeAnswered, Run("unitoff", {sim_->Link(), "Normal", "verify"}).status);
  ExpectSettingsUnchanged();
  // The same command line is run again after this, so the different status comes from the
  // simulator's changed behaviour alone.
  ASSERT_TRUE(sim_->ControlOk("mute"));
  gktest::RunResult r = Run("unitoff", {sim_->Link(), "Normal", "verify"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("", r.out + r.err);
  ExpectSettingsUnchanged();
}

TEST_F(SimToolTest, UnitoffPowersThePnpCable) {
  Start("basic");
  // Keyed by the slave's real path, because the shim resolves the link given to the tool before
  // comparing it with GK_SHIM_TTY.
  gktest::ModemLines lines(inst_.Root(), sim_->Slave());
  lines.Set(TIOCM_RTS);
  EXPECT_EQ(unitoff::kSmartModeAnswered, Run("unitoff", {sim_->Link(), "PNP", "verify"}, lines.Env()).status);
  // Starting from RTS alone, an exact DTR means that the tool both raised DTR and dropped RTS.
  EXPECT_EQ(TIOCM_DTR, lines.Get());
  ExpectSettingsUnchanged();
}

TEST_F(SimToolTest, TurnOffCommandFileRunsUnitoffOnAPortWithAHostileName) {
  Start("basic");
  // The port under a name that is code if a shell reads it unquoted.
  std::string link = inst_.InWork("tty $(touch PWNED) `touch PWNED2`;'x");
  ASSERT_EQ(0, ::symlink(sim_->Slave().c_str(), link.c_str()));
  // The file as the daemon writes it for that port.
  std::string tool = gktest::ToolPath("unitoff");
  std::string script;
  // The substr drops "/unitoff" from the tool's path, leaving the directory that the script needs
  // to find the program.
  ASSERT_EQ(0, MakeUnitOffScript(tool.substr(0, tool.rfind('/')), link, "Normal", "KK", script));
  std::string file = inst_.InWork("unitoff.cmd");
  // Mode 0555 makes the file executable, since it is run directly and not handed to a shell by
  // name.
  gktest::WriteFile(file, script, 0555);
  gktest::RunResult r = gktest::RunProgram({file}, gktest::InDir(inst_.WorkDir()));
  EXPECT_EQ(0, r.status) << r.out << r.err;
  // The UPS took the doubled command, one character a second.
  EXPECT_EQ("ok KK", sim_->Control("get commands"));
  std::vector<std::pair<double, char>> got = sim_->ReceivedBytes();
  ASSERT_EQ(2u, got.size());
  // Times are in milliseconds; 900 leaves a tenth of a second for jitter in the one-second gap.
  EXPECT_GE(got[1].first - got[0].first, 900.0);
  // The touch commands in the name use relative paths, so had a shell run them, the files would be
  // in the working directory of the run.
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("PWNED")));
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("PWNED2")));
  ExpectSettingsUnchanged();
}

}  // namespace
