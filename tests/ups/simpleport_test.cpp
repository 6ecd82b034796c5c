// The simple-signalling link with a stand-in companion daemon writing the
// shared block.
#include <grp.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/config.h"
#include "tests/support/child.h"
#include "tests/support/foreignlocks.h"
#include "tests/ups/haldendstub.h"
#include "ups/unixport.h"
#include "ups/upscodes.h"

namespace {

using upstest::HaldendStub;

// The text ends inside [Ups] and with a newline, so a test can add further keys to that section by
// appending lines, as the key test at the end does.
const char* kIni = "[Ups]\n SignallingType = Simple\n PortName = /dev/ttyGK0\n";

// Asks the port for one code. The port answers for the request code set last, so SetRequestCode
// has to come before Read. The buffer starts as "untouched", which lets a test tell a Read that
// wrote nothing from one that wrote an empty answer.
std::string Answer(SimpleSerialPort& port, int code, int* status = nullptr) {
  char buf[64] = "untouched";
  int len = sizeof buf;
  port.SetRequestCode(code);
  int st = port.Read(buf, len, 0);
  if (status) *status = st;
  return buf;
}

TEST(SimplePort, AnswersFromTheStatusTheCompanionWrites) {
  HaldendStub stub(kIni);
  ASSERT_TRUE(stub.Ok());
  gktest::WriteFile(stub.Install().InWork("haldend.silent"), "");
  IniConfigManager config(stub.Install().IniPath().c_str());
  SimpleSerialPort port("/dev/ttyGK0");
  ASSERT_EQ(port.Initialize(), 0);
  // The start command has three parts: the program in the installation directory, the port's name,
  // and the block's key in decimal, by which the companion finds the same shared block.
  ASSERT_EQ(stub.starts.size(), 1u);
  ASSERT_EQ(stub.starts[0].size(), 3u);
  EXPECT_EQ(stub.starts[0][0], stub.Install().InInstall("haldend"));
  EXPECT_EQ(stub.starts[0][1], "/dev/ttyGK0");
  EXPECT_EQ(stub.starts[0][2], std::to_string(SimpleSerialPort::BlockKey()));
  EXPECT_EQ(stub.pauses, std::vector<int>{3});
  // Attached and checked, but no status written yet: nothing is made up.
  int status = -1;
  // Until a status arrives the link counts as lost (62), and a Read fails with 11 without touching
  // the caller's buffer.
  EXPECT_EQ(port.CheckConnection(), 62);
  EXPECT_EQ(Answer(port, 202, &status), "untouched");
  EXPECT_EQ(status, 11);

  struct Case {
    int word;
    const char *line, *battery, *state;
  } cases[] = {{3, "312", "308", "312"}, {0, "311", "308", "311"}, {1, "311", "307", "307"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(stub.Send("status " + std::to_string(c.word)));
    // The first status is enough to turn 62 into 0; the port does not have to be initialized
    // again.
    EXPECT_EQ(port.CheckConnection(), 0);
    EXPECT_EQ(Answer(port, 202, &status), c.line) << c.word;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Answer(port, 201), c.battery) << c.word;
    EXPECT_EQ(Answer(port, 210), c.state) << c.word;
    // Status 0 does not prove that there is an answer: for this code the Read succeeds and leaves
    // the buffer as it was.
    EXPECT_EQ(Answer(port, 406, &status), "untouched") << "other requests get nothing";
    EXPECT_EQ(status, 0);
  }
  // This is the text SimpleUpsProtocol builds for setting 406 to "1".
  EXPECT_EQ(port.Write("4061"), 0);
}

TEST(SimplePort, TheCompanionDyingIsNoticed) {
  for (const char* how : {"die", "quit"}) {
    HaldendStub stub(kIni);
    IniConfigManager config(stub.Install().IniPath().c_str());
    SimpleSerialPort port("/dev/ttyGK0");
    ASSERT_EQ(port.Initialize(), 0);
    ASSERT_TRUE(stub.Send("status 0"));
    ASSERT_EQ(Answer(port, 202), "311");
    ASSERT_TRUE(stub.Send(how));
    // The block still reads "on battery", but nobody keeps it up to date.
    for (int i = 0; i < 500 && stub.StandInRunning(); ++i) poll(nullptr, 0, 10);
    EXPECT_EQ(port.CheckConnection(), 62) << how;
    int status = -1;
    EXPECT_EQ(Answer(port, 202, &status), "untouched") << how;
    EXPECT_EQ(status, 11);
  }
}

TEST(SimplePort, CloseStopsTheCompanionAndFreesTheKey) {
  HaldendStub stub(kIni);
  IniConfigManager config(stub.Install().IniPath().c_str());
  {
    SimpleSerialPort port("/dev/ttyGK0");
    ASSERT_EQ(port.Initialize(), 0);
    ASSERT_TRUE(stub.Send("status 3"));
    EXPECT_EQ(port.Close(), 1);
    // A second Close answers 1 like the first and does no further work: the pauses below show a
    // single 2 after the 3 of the start.
    EXPECT_EQ(port.Close(), 1);
    // Closing leaves the lock file in place. It is removed with the port object, which is why the
    // port has a scope of its own here.
    EXPECT_TRUE(gktest::FileExists(stub.Install().InWork("haldend.lock")));
  }
  EXPECT_FALSE(gktest::FileExists(stub.Install().InWork("haldend.lock"))) << "it goes with the port";
  EXPECT_EQ(stub.starts.back(), std::vector<std::string>{"./killhd.sh"});
  EXPECT_EQ(stub.pauses, (std::vector<int>{3, 2}));
  // Without IPC_CREAT, shmget can only find an existing block, so -1 means that none is left under
  // this key.
  EXPECT_EQ(shmget(SimpleSerialPort::BlockKey(), sizeof(SimpleUpsShm), 0), -1) << "the block is gone";
  // So the next port can create it again.
  for (int i = 0; i < 500 && stub.StandInRunning(); ++i) poll(nullptr, 0, 10);
  SimpleSerialPort again("/dev/ttyGK0");
  // Open refuses a key that is already in use, so this success also shows that the first port gave
  // the key back.
  EXPECT_EQ(again.Initialize(), 0);
  EXPECT_FALSE(again.CreateFailed());
  ASSERT_TRUE(stub.Send("status 3"));
  EXPECT_EQ(Answer(again, 202), "312");
}

// Whether a process of uid 65534 can open `path` at all (and so lock it).
bool OthersCanOpen(const std::string& path) {
  // Giving up the user id cannot be undone, so it happens in a forked child and the test keeps its
  // own rights. Exit code 0 stands for a successful open, and nothing else counts as a yes.
  gktest::ForkedChild child([path](gktest::ForkedChild&) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      return 2;
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    return fd >= 0 ? 0 : 1;
  });
  return child.Wait() == 0;
}

// Whatever stands under the lock file's name when the port is made (left
// over, or planted by another user and locked in every way that user can)
// holds nothing up: the port starts its companion with no more than its
// start pause, and the lock file is then a fresh one that only the daemon's
// user may open.
TEST(SimplePort, AnotherUsersLockFileHoldsNothingUp) {
  HaldendStub stub(kIni);
  ASSERT_TRUE(stub.Ok());
  IniConfigManager config(stub.Install().IniPath().c_str());
  const std::string lock_file = stub.Install().InWork("haldend.lock");
  gktest::WriteFile(lock_file, "planted by someone else", 0666);
  std::unique_ptr<gktest::ForeignLocker> locker;
  // Giving a file to another user takes root. Run as an ordinary user, the test still covers the
  // leftover file, but without foreign locks.
  if (geteuid() == 0) {
    // The other user may enter the tree and holds its own file.
    for (const std::string& d : {stub.Install().Root(), stub.Install().WorkDir()}) chmod(d.c_str(), 0755);
    ASSERT_EQ(chown(lock_file.c_str(), 65534, 65534), 0);
    // Started before the port is made and stopped after it is gone, so the locks are held during
    // the whole life of the port.
    locker = std::make_unique<gktest::ForeignLocker>(std::vector<std::string>{lock_file});
    ASSERT_TRUE(locker->Running());
    ASSERT_TRUE(locker->HoldsAll());
  }
  {
    SimpleSerialPort port("/dev/ttyGK0");
    ASSERT_EQ(port.Initialize(), 0);
    EXPECT_EQ(stub.pauses, std::vector<int>{3}) << "no wait but the companion's start";
    ASSERT_TRUE(stub.Send("status 0"));
    EXPECT_EQ(Answer(port, 202), "311");
    struct stat st;
    // lstat looks at the name itself, so a symbolic link to a regular file would not pass the next
    // check.
    ASSERT_EQ(lstat(lock_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // The planted text is gone, which shows a new file and not the old one with its mode changed.
    EXPECT_EQ(gktest::ReadFile(lock_file), "aa");
    if (locker) {
      EXPECT_FALSE(OthersCanOpen(lock_file)) << "nobody else can take a lock on it";
    }
    EXPECT_EQ(port.Close(), 1);
  }
  EXPECT_FALSE(gktest::FileExists(lock_file));
  if (locker) {
    gktest::ForeignLocker::Counts held = locker->Stop();
    EXPECT_EQ(held.flocks, 1) << "it held the planted file, and could take no other";
    EXPECT_EQ(held.posix, 1);
    EXPECT_EQ(held.ofd, 1);
  }
}

TEST(SimplePort, ABlockThatExistsAlreadyIsNotUsed) {
  HaldendStub stub(kIni);
  IniConfigManager config(stub.Install().IniPath().c_str());
  key_t key = SimpleSerialPort::BlockKey();
  ASSERT_NE(key, -1);
  // IPC_EXCL makes the call fail if the block is there already, so the test can be sure that this
  // one is its own and not the port's.
  int squatter = shmget(key, sizeof(SimpleUpsShm), IPC_CREAT | IPC_EXCL | 0644);
  ASSERT_GE(squatter, 0);
  SimpleSerialPort port("/dev/ttyGK0");
  EXPECT_EQ(port.Open(), 7);
  EXPECT_TRUE(port.CreateFailed());
  EXPECT_TRUE(stub.starts.empty()) << "no companion without a block";
  EXPECT_EQ(port.CheckConnection(), 62);
  EXPECT_EQ(Answer(port, 202), "untouched");
  // A System V block outlives the process that made it, so the test has to remove it itself.
  shmctl(squatter, IPC_RMID, nullptr);
}

TEST(SimplePort, KeyFollowsTheInstallationAndVersion) {
  HaldendStub stub(kIni);
  // The key depends on the configuration in force, so each one is taken under its own manager, and
  // the second manager is built after the file has been rewritten.
  key_t seven, nine;
  {
    IniConfigManager config(stub.Install().IniPath().c_str());
    seven = SimpleSerialPort::BlockKey();
  }
  gktest::WriteFile(stub.Install().IniPath(), std::string(kIni) + " VersionId = 9\n");
  {
    IniConfigManager config(stub.Install().IniPath().c_str());
    nine = SimpleSerialPort::BlockKey();
  }
  // A single failed key, -1, would still differ from a good one and satisfy the last comparison,
  // so both are checked first.
  EXPECT_NE(seven, -1);
  EXPECT_NE(nine, -1);
  EXPECT_NE(seven, nine);
}

}  // namespace
