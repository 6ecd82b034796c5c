// The turn-off command file: what it says, that a shell runs it as meant
// whatever the values hold, and how it is put on disk.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/cdevice.h"
#include "common/config.h"
#include "tests/support/fakeclock.h"
#include "tests/support/dirlist.h"
#include "tests/support/fakedevice.h"
#include "tests/support/fakeprotocol.h"
#include "tests/support/fakestream.h"
#include "tests/support/reset.h"
#include "tests/support/tempinstall.h"

extern char** environ;

namespace {

// Runs `argv` and answers its exit status (-1 when it could not run).
int RunProgram(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in argv, which must outlive the spawn. The const_cast is
  // needed because posix_spawn takes non-const pointers, and the closing null marks the end of the
  // list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // The first element is used as a path, without a search on PATH, so callers name the program by
  // path. A script named directly is run through its #! line.
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal may interrupt the wait before the child has ended, so it is tried again on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each NUL closes one part, so an empty argument is kept: "a", NUL, NUL, "b", NUL gives "a", ""
// and "b". Text after the last NUL is dropped.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
    parts.push_back(text.substr(start, nul - start));
  return parts;
}

using gktest::DirEntries;

class UnitOffScriptTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_;
};

}  // namespace

TEST_F(UnitOffScriptTest, ScriptLayout) {
  std::string script;
  ASSERT_EQ(MakeUnitOffScript("/usr/lib/gridkeeper", "/dev/ttyS0", "Normal", "UUS", script), 0);
  // Each word stands in its own single quotes, within which the shell expands nothing.
  EXPECT_EQ(script, "#!/bin/sh\n'/usr/lib/gridkeeper/unitoff' '/dev/ttyS0' 'Normal' 'UUS'\n");
}

// Every hostile value reaches unitoff as one argument, unchanged, and none of
// them makes the shell do anything else. The program's own directory is
// hostile too: it comes from the configuration as well.
TEST_F(UnitOffScriptTest, HostileValuesReachUnitoffUnchanged) {
  // The values below try to create this file; its absence after a run shows that none of them was
  // executed as a command.
  const std::string canary = inst_.InWork("PWNED");
  struct Case {
    const char* what;
    std::string port, cable, command;
  };
  const std::string boom = "$(touch " + canary + ")";
  const std::vector<Case> cases = {
      {"space", "/dev/tty S0", "Normal cable", "U U S"},
      {"single quote", "/dev/tty'S0", "'", "it's"},
      {"double quote", "\"/dev/ttyS0\"", "\"", "\"UUS"},
      {"command substitution", boom, boom, boom},
      {"backquote", "`touch " + canary + "`", "`id`", "`"},
      {"semicolon", "/dev/ttyS0; touch " + canary, ";", "UUS;touch " + canary},
      {"leading dash", "-rf", "-PNP", "--help"},
      {"glob and redirection", "/dev/tty*", "> " + canary, "< /etc/passwd"},
      {"dollar and backslash", "$HOME", "\\", "\\'$1"},
      {"empty", "", "", ""},
  };
  const std::string dir = inst_.InInstall("bin dir $(touch PWNED) ;`touch PWNED`'q'");  // the shell runs in the work dir
  // The directory is really created under its odd name, so the script works only if the quoted
  // path leads to the program in it.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string argv_file = inst_.InWork("argv");
  // The replacement program writes each argument followed by a NUL. No argument can contain that
  // byte, so spaces, quotes and empty arguments can be told apart when read back.
  gktest::WriteFile(dir + "/unitoff", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + argv_file + "'\n", 0755);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script;
    ASSERT_EQ(MakeUnitOffScript(dir, c.port, c.cable, c.command, script), 0);
    const std::string path = inst_.InWork("unitoff.cmd");
    gktest::WriteFile(path, script, 0555);
    // With -n the shell parses without running, which separates a quoting error from a failure of
    // the program.
    EXPECT_EQ(RunProgram({"/bin/sh", "-n", path}), 0) << script;
    ::unlink(argv_file.c_str());
    EXPECT_EQ(RunProgram({path}), 0) << script;
    // The argument file was removed before the run, so what is read here comes from this row and
    // not from the one before.
    EXPECT_EQ(SplitNul(gktest::ReadFile(argv_file)), (std::vector<std::string>{c.port, c.cable, c.command}))
        << script;
    EXPECT_FALSE(gktest::FileExists(canary)) << script;
  }
}

TEST_F(UnitOffScriptTest, LineBreaksAreRefused) {
  // The initial text must survive all five refusals, since the output is to be set on success
  // alone.
  std::string script = "untouched";
  EXPECT_EQ(MakeUnitOffScript("/opt/gk\n/x", "/dev/ttyS0", "Normal", "UUS", script), ST_INVALID);
  EXPECT_EQ(MakeUnitOffScript("/opt/gk", "/dev/ttyS0\ntouch /tmp/x", "Normal", "UUS", script), ST_INVALID);
  EXPECT_EQ(MakeUnitOffScript("/opt/gk", "/dev/ttyS0", "Normal\n", "UUS", script), ST_INVALID);
  EXPECT_EQ(MakeUnitOffScript("/opt/gk", "/dev/ttyS0", "Normal", "U\nUS", script), ST_INVALID);
  // The explicit length of 3 keeps the NUL inside the string; built from the literal alone, it
  // would end after "U". A NUL is refused in the same way as a line break.
  EXPECT_EQ(MakeUnitOffScript("/opt/gk", "/dev/ttyS0", "Normal", std::string("U\0S", 3), script), ST_INVALID);
  EXPECT_EQ(script, "untouched");
}

// ---------------------------------------------------------------------------
// Through the device: a turn-off item on a smart UPS

namespace {

// Sets up a device over a fake port and protocol, with an installation whose unitoff program
// records its arguments. The test asks the device for a turn-off, reads the file that this writes,
// then runs it to see what the program receives. The configuration can be replaced between
// requests.
class TurnOffTest : public ::testing::Test {
 protected:
  TurnOffTest() {
    gktest::ResetProcessCounters();
    bin_ = inst_.InInstall("bin");
    file_ = inst_.InWork("unitoff.cmd");
    argv_ = inst_.InWork("argv");
    ::mkdir(bin_.c_str(), 0755);
    gktest::WriteFile(bin_ + "/unitoff", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + argv_ + "'\n", 0755);
    // The members are already built when the body runs; the configuration is written before the
    // device is opened.
    WriteIni("Smart", file_, bin_);
    // These letters are the commands behind the three item codes, and appear as the last argument
    // in the written file.
    proto_->AddCode(IC_TURN_OFF_AFTER_DELAY, "K", false);
    proto_->AddCode(IC_TURN_OFF_ON_BATTERY, "S", false);
    proto_->AddCode(IC_SHUTDOWN_WAKEUP, "@", false);
    dev_->Open();
  }

  // Replaces both the ini file and the manager that reads it. Tests call it with the device
  // already open and expect the next Set to use the new values, so the device must not keep copies
  // from the time it was opened.
  void WriteIni(const std::string& signalling, const std::string& file, const std::string& dir,
                const std::string& port = "/dev/ttyS1", const std::string& cable = "PNP") {
    inst_.WriteIni("[Ups]\n SignallingType = " + signalling + "\n PortName = " + port + "\n CableType = " + cable +
                   "\n[Shutdown]\n UnitOffFile = " + file + "\n UnitOffPath = " + dir + "\n");
    config_ = std::make_unique<IniConfigManager>(inst_.IniPath().c_str());
  }

  // Runs the turn-off file as the shutdown would; the arguments unitoff got.
  std::vector<std::string> RunFile() {
    ::unlink(argv_.c_str());
    // The syntax is checked before the file is run. The old argument file is removed first, so a
    // run that never reaches unitoff cannot pass on earlier results.
    EXPECT_EQ(RunProgram({"/bin/sh", "-n", file_}), 0);
    EXPECT_EQ(RunProgram({file_}), 0);
    return SplitNul(gktest::ReadFile(argv_));
  }

  gktest::TempInstall inst_;
  std::string bin_, file_, argv_;
  std::unique_ptr<IniConfigManager> config_;
  gktest::FakeClock clock_;
  UpdateObj owner_;
  // The port and protocol are handed to the device, and the fixture does not delete them. It keeps
  // the pointers to look at what was written and to register codes. The device is declared last
  // and so destroyed first, while its owner and clock still exist.
  gktest::FakeStream* port_ = new gktest::FakeStream("/dev/ttyS1", &clock_);
  gktest::FakeProtocol* proto_ = new gktest::FakeProtocol;
  std::unique_ptr<gktest::FakeCommDevice> dev_ = std::make_unique<gktest::FakeCommDevice>(&owner_, port_, proto_);
};

}  // namespace

TEST_F(TurnOffTest, EachTurnOffItemWritesTheFileAndSendsNothing) {
  struct Row {
    int code;
    const char* value;
    const char* command;
  };
  // The value is appended to the command letter, so "@" with 600 becomes "@600", while a null
  // value leaves the bare letter.
  for (const Row& row : {Row{IC_TURN_OFF_ON_BATTERY, nullptr, "S"}, Row{IC_TURN_OFF_AFTER_DELAY, "", "K"},
                         Row{IC_SHUTDOWN_WAKEUP, "600", "@600"}}) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(dev_->Set(row.code, row.value), 0);
    EXPECT_EQ(gktest::ReadFile(file_),
              "#!/bin/sh\n'" + bin_ + "/unitoff' '/dev/ttyS1' 'PNP' '" + row.command + "'\n");
    struct stat st;
    ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Read and execute for everyone, write for nobody: the file can be run as it is but not edited
    // in place.
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(RunFile(), (std::vector<std::string>{"/dev/ttyS1", "PNP", row.command}));
  }
  // The command is left to unitoff, so the device itself must send nothing through its port.
  EXPECT_TRUE(port_->Writes().empty());
  // The exact listing shows that no temporary file is left beside the result.
  EXPECT_EQ(DirEntries(inst_.WorkDir()), (std::vector<std::string>{"argv", "unitoff.cmd"}));
}

TEST_F(TurnOffTest, ALostLineStillGetsTheTurnOffWritten) {
  // Closed after a loss, or with every exchange refused: the file needs
  // nothing from the line, and the UPS must still be told to turn off.
  for (int state : {CommDevice::kCommNormal, CommDevice::kCommSuspended, CommDevice::kPollSuspended}) {
    SCOPED_TRACE(state);
    ::unlink(file_.c_str());
    // The old file is gone by now, so finding one after Set shows that the request wrote it with
    // the device closed.
    dev_->SetClosed(1);
    dev_->SetCommState(state);
    EXPECT_EQ(dev_->Set(IC_TURN_OFF_ON_BATTERY, nullptr), 0);
    EXPECT_EQ(RunFile(), (std::vector<std::string>{"/dev/ttyS1", "PNP", "S"}));
    std::string value;
    // The refused Get shows that the device really counts as closed, and that only the turn-off is
    // let through.
    EXPECT_EQ(dev_->Get(IC_TURN_OFF_ON_BATTERY, value), ST_DEVICE_CLOSED) << "other exchanges stay refused";
  }
  EXPECT_TRUE(port_->Writes().empty());
}

TEST_F(TurnOffTest, HostileConfigurationAndCommandStayArguments) {
  // Values as an administrator or a client may have set them.
  const std::string port = "/dev/tty'S1 $(touch PWNED)";
  const std::string cable = "`touch PWNED`;-x";
  const std::string dir = inst_.InInstall("my bin; touch PWNED");
  ::mkdir(dir.c_str(), 0755);
  // The recording program is copied because UnitOffPath now points to the new directory. It still
  // writes to the same argument file, whose full path it contains.
  gktest::WriteFile(dir + "/unitoff", gktest::ReadFile(bin_ + "/unitoff"), 0755);
  // The type is written in lower case here and must be recognised like "Smart".
  WriteIni("smart", file_, dir, port, cable);
  // The quote in the value would end a plain quoted word and leave the rest as a second command,
  // so it has to be escaped for the argument to arrive whole.
  EXPECT_EQ(dev_->Set(IC_SHUTDOWN_WAKEUP, "1' ; touch PWNED '"), 0);
  EXPECT_EQ(RunFile(), (std::vector<std::string>{port, cable, "@1' ; touch PWNED '"}));
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("PWNED")));
}

TEST_F(TurnOffTest, TheInstallationDirectoryStandsForZero) {
  gktest::WriteFile(inst_.InInstall("unitoff"), gktest::ReadFile(bin_ + "/unitoff"), 0755);
  // The program is placed in the installation directory itself, since a UnitOffPath of 0 resolves
  // to that directory and not to one named "0".
  WriteIni("Smart", file_, "0");
  EXPECT_EQ(dev_->Set(IC_TURN_OFF_ON_BATTERY, nullptr), 0);
  EXPECT_NE(gktest::ReadFile(file_).find("'" + inst_.InstallDir() + "/unitoff'"), std::string::npos);
  EXPECT_EQ(RunFile().size(), 3u);
}

TEST_F(TurnOffTest, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
  const std::string victim = inst_.InWork("victim");
  gktest::WriteFile(victim, "precious\n", 0644);
  ASSERT_EQ(::symlink(victim.c_str(), file_.c_str()), 0);
  EXPECT_EQ(dev_->Set(IC_TURN_OFF_ON_BATTERY, nullptr), 0);
  // Writing through the link would have changed this text. It is intact, and lstat finds a regular
  // file under the name, so the link itself was replaced.
  EXPECT_EQ(gktest::ReadFile(victim), "precious\n");
  struct stat st;
  ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  // And a file that is there already, read-only, is replaced as well.
  EXPECT_EQ(dev_->Set(IC_TURN_OFF_AFTER_DELAY, nullptr), 0);
  // The content now comes from the second request. The mode 0555 does not stop it, because
  // replacing a name needs write permission on the directory and not on the old file.
  EXPECT_NE(gktest::ReadFile(file_).find("'K'"), std::string::npos);
}

// A file that cannot be written is a failure: the request fails, the
// message is not counted as accepted, and the log says the UPS will not turn
// off. Nothing is sent in its place, and no temporary file stays behind.
TEST_F(TurnOffTest, AFileThatCannotBeWrittenFailsTheRequest) {
  const std::string in_missing_dir = inst_.InWork("missing/unitoff.cmd");
  // A directory in the file's place fails later than a missing parent: the new content can be
  // prepared but not put under that name, hence a write failure and not an open failure.
  const std::string a_directory = inst_.InWork("adir");
  ::mkdir(a_directory.c_str(), 0755);
  struct Row {
    std::string file;
    int code;
    const char* value;
    int status;
    std::string logged;
  };
  // The rows fail at three stages: opening, putting the file in place, and checking the values.
  // The last has a usable path but a line break in its value, so it is refused before anything is
  // written.
  const std::vector<Row> rows = {
      {in_missing_dir, IC_TURN_OFF_ON_BATTERY, nullptr, ST_OPEN_FAILED,
       "**NOTE** ERROR OPENING " + in_missing_dir + ". UPS WILL NOT TURN OFF! No such file or directory\n"},
      {a_directory, IC_TURN_OFF_ON_BATTERY, nullptr, ST_WRITE_FAILED,
       "**NOTE** ERROR WRITING " + a_directory + ". UPS WILL NOT TURN OFF! Is a directory\n"},
      {file_, IC_SHUTDOWN_WAKEUP, "60\ntouch PWNED", ST_INVALID,
       "**NOTE** REFUSING TO WRITE " + file_ +
           ": the program directory, port name, cable type or command holds a line break. UPS WILL NOT TURN OFF!\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // The configured file name changes with each row, so the configuration is written again before
    // the request.
    WriteIni("Smart", row.file, bin_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev_->Set(row.code, row.value), row.status);
    // The line goes to the error log once there is one, else to stderr.
    std::string logged = testing::internal::GetCapturedStderr() + gktest::ReadFile(inst_.InInstall("gridkeeper.err"));
    EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
  }
  EXPECT_FALSE(gktest::FileExists(file_));
  EXPECT_TRUE(port_->Writes().empty());
  EXPECT_EQ(DirEntries(inst_.WorkDir()), (std::vector<std::string>{"adir"}));
  // The directory must be empty too, as the new file could have been moved into it instead of
  // replacing it.
  EXPECT_TRUE(DirEntries(a_directory).empty());
}

TEST_F(TurnOffTest, ASimpleSignallingUpsHasNoTurnOffCommand) {
  WriteIni("Simple", file_, bin_);
  // The protocol still knows the code, so this refusal comes from the configured signalling type.
  // It answers ST_NO_NODE and neither writes the file nor uses the port.
  EXPECT_EQ(dev_->Set(IC_TURN_OFF_ON_BATTERY, nullptr), ST_NO_NODE);
  EXPECT_FALSE(gktest::FileExists(file_));
  EXPECT_TRUE(port_->Writes().empty());
}
