/*
 * Checks how a host is classified and described, first in process with invented uname values and
 * then by running the built hostkind program. The in-process tests pass made-up names and
 * system-information text to the library functions and compare the results with literals. The
 * fixture's tests run the program in a temporary working directory, as uid 65534 when root runs
 * the tests, and inspect the files it leaves there. Those runs describe the real host and expect a
 * marker named LINUX, so they need a Linux machine.
 */
#include "tools/hostkind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "tests/support/tempinstall.h"
#include "tests/tools/toolrun.h"

namespace {

// The three name fields are copied with strcpy into the fixed arrays of a utsname, so each must
// fit there with its terminator.
struct OsCase {
  const char* sysname;
  const char* release;
  const char* version;
  const char* sysinfo;
  std::set<std::string> files;  // the paths that exist
  const char* code;
};

// Rows come in pairs that differ in one input. SunOS 5.8 gives SOLARIS2X86 with asy.conf present
// and SOLARIS2X without it, while 4.1.4 gives SUNOS4 even with that file. The lower-case "linux"
// and "olivetti lsx" rows depend on the upper-casing.
TEST(HostkindTest, DeterminesTheSystemCodeFromTheUpperCasedSystemInformation) {
  const OsCase cases[] = {
      {"SunOS", "5.8", "Generic", "", {"/kernel/drv/asy.conf"}, "SOLARIS2X86"},
      {"SunOS", "5.8", "Generic", "", {}, "SOLARIS2X"},
      {"SunOS", "4.1.4", "1", "", {"/kernel/drv/asy.conf"}, "SUNOS4"},
      {"SunOS", "3.5", "1", "", {}, "OS_UNKNOWN"},
      {"AIX", "3", "2", "", {"/usr/bin/oslevel"}, "AIX324+"},
      {"AIX", "3", "2", "", {}, "AIX324-"},
      {"HP-UX", "B.10.20", "A", "", {}, "HPUX"},
      {"IRIX", "6.5", "1", "", {}, "SGI"},
      {"OSF1", "V4.0", "878", "", {}, "ALPHAOSF"},
      {"SCO_SV", "3.2", "5.0.5", "", {}, "SCO"},
      {"UnixWare", "5", "7.1.1", "", {}, "UWARE7"},
      {"UnixWare", "5", "2.1", "", {}, "OS_UNKNOWN"},
      {"Linux", "6.1.0", "#1 SMP", "", {}, "LINUX"},
      {"linux", "2.0", "#1", "", {}, "LINUX"},
      {"Plan9", "4", "1", "", {}, "OS_UNKNOWN"},
      {"", "", "", "", {}, "OS_UNKNOWN"},
      // The system-information text, when there is one, comes first.
      {"Linux", "6.1", "1", "olivetti lsx", {}, "OLIVETTI"},
      {"SunOS", "5.8", "1", "Unisys", {}, "UNISYS"},
      {"AIX", "3", "2", "ncr 3000", {}, "NCR"},
  };
  for (const OsCase& c : cases) {
    struct utsname names;
    // The rows set no nodename or machine, so zeroing leaves those two as empty strings instead of
    // indeterminate bytes.
    std::memset(&names, 0, sizeof names);
    std::strcpy(names.sysname, c.sysname);
    std::strcpy(names.release, c.release);
    std::strcpy(names.version, c.version);
    hostkind::SystemInfo info = hostkind::ProcessSystemInfo(names, c.sysinfo);
    // Answers from the row's own set, so the result does not depend on which files the machine
    // running the tests has.
    auto exists = [&c](const char* path) { return c.files.count(path) > 0; };
    EXPECT_EQ(c.code, hostkind::DetermineOSType(info, exists)) << c.sysname << " " << c.release << " " << c.version;
  }
}

TEST(HostkindTest, MachineDefinitionHasTheSysinfoLineOnlyWhenThereIsOne) {
  struct utsname names;
  std::memset(&names, 0, sizeof names);
  std::strcpy(names.sysname, "Linux");
  std::strcpy(names.nodename, "box");
  std::strcpy(names.release, "6.1");
  std::strcpy(names.version, "#1 SMP");
  std::strcpy(names.machine, "x86_64");
  const char* lines =
      "sysname  = Linux\n"
      "nodename = box\n"
      "release  = 6.1\n"
      "version  = #1 SMP\n"
      "machine  = x86_64\n";
  EXPECT_EQ(lines, hostkind::MachineDefText(names, ""));
  // The extra line goes before the five uname lines, which stay the same.
  EXPECT_EQ(std::string("sysinfo_string = NCR\n") + lines, hostkind::MachineDefText(names, "NCR"));
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A missing path gives
// -1, which no real mode equals; the mask keeps the set-id and sticky bits, so an exact comparison
// catches those too.
int ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

class HostkindRunTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};
  // A non-root identity for the runs when the tests run as root, so that
  // file modes are enforced as for an ordinary user.
  int uid_ = ::geteuid() == 0 ? 65534 : -1;
  int gid_ = ::geteuid() == 0 ? 65534 : -1;

  std::string program_ = gktest::ToolPath("hostkind");

  // The working directory must belong to the substitute user, or the program could not create its
  // files there. When not root, uid_ is -1 and nothing is changed.
  void SetUp() override {
    if (uid_ >= 0) {
      ASSERT_EQ(0, ::chown(inst_.WorkDir().c_str(), uid_, gid_));
      // The build tree may lie where that user cannot enter.
      program_ = inst_.ProgramCopyForAnyone(program_);
      if (program_.empty()) GTEST_SKIP() << "no directory that uid " << uid_ << " can enter to run hostkind from";
    }
  }
  gktest::RunResult Run() {
    gktest::RunOptions opt;
    opt.cwd = inst_.WorkDir();
    opt.uid = uid_;
    opt.gid = gid_;
    return gktest::RunProgram({program_}, opt);
  }
};

TEST_F(HostkindRunTest, WritesTheReadOnlyDescriptionAndMarkerAndReplacesThemOnASecondRun) {
  struct utsname names;
  ASSERT_EQ(0, ::uname(&names));
  // Built from this host's own uname with no system-information text, so the program's file must
  // lack the sysinfo_string line.
  std::string expected = hostkind::MachineDefText(names, "");
  std::string def = inst_.InWork("machine_def");
  std::string marker = inst_.InWork("LINUX");

  gktest::RunResult first = Run();
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ(expected, gktest::ReadFile(def));
  EXPECT_EQ(0444, ModeOf(def));
  EXPECT_EQ("", gktest::ReadFile(marker));
  EXPECT_EQ(0444, ModeOf(marker));

  // A stale read-only description is replaced; the marker stays.
  ASSERT_EQ(0, ::chmod(def.c_str(), 0644));
  gktest::WriteFile(def, "stale\n");
  // Read-only again, so the second run meets the same obstacle that its own earlier output would
  // present.
  ASSERT_EQ(0, ::chmod(def.c_str(), 0444));
  gktest::RunResult second = Run();
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_EQ(expected, gktest::ReadFile(def));
  EXPECT_EQ(0444, ModeOf(def));
  EXPECT_EQ(0444, ModeOf(marker));
  // Nothing else is left in the working directory.
  EXPECT_EQ(0, gktest::RunProgram({"/bin/sh", "-c", "test $(ls -A | wc -l) = 2"}, gktest::InDir(inst_.WorkDir())).status);
}

// Run by whoever (root included), it replaces what was planted under its
// names and never changes a file a link points at.
TEST_F(HostkindRunTest, PlantedLinksAreReplacedNotFollowed) {
  // Run() reads these at call time, so changing them here, after SetUp, still takes effect.
  uid_ = gid_ = -1;  // as the one running the tests, root when they run as root
  struct Planted {
    const char* name;
    std::string target;
  } planted[] = {{"machine_def", inst_.Root() + "/secret1"}, {"LINUX", inst_.Root() + "/secret2"}};
  for (const Planted& p : planted) {
    gktest::WriteFile(p.target, "private\n", 0600);
    ASSERT_EQ(0, ::symlink(p.target.c_str(), inst_.InWork(p.name).c_str()));
  }
  gktest::RunResult r = Run();
  EXPECT_EQ(0, r.status) << r.err;
  for (const Planted& p : planted) {
    EXPECT_EQ("private\n", gktest::ReadFile(p.target)) << p.name;
    // A chmod that followed the link would show up here as 0444, even if the contents were
    // untouched.
    EXPECT_EQ(0600, ModeOf(p.target)) << p.name;
    EXPECT_EQ(0444, ModeOf(inst_.InWork(p.name))) << p.name;  // a plain file of its own now
  }
  EXPECT_EQ("", gktest::ReadFile(inst_.InWork("LINUX")));
}

TEST_F(HostkindRunTest, ReportsFailureWhenTheDescriptionCannotBeWritten) {
  // An ordinary user is stopped by removing write permission from the directory. Root would ignore
  // that, so in that case the run uses uid 65534 and the directory is handed back to root. The
  // mode is restored straight after the run.
  if (uid_ < 0) {
    ASSERT_EQ(0, ::chmod(inst_.WorkDir().c_str(), 0555));
  } else {
    ASSERT_EQ(0, ::chown(inst_.WorkDir().c_str(), 0, 0));
  }
  gktest::RunResult r = Run();
  ::chmod(inst_.WorkDir().c_str(), 0755);
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("sys_def_file")) << r.err;
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("machine_def")));
}

}  // namespace
