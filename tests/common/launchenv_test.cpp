// What a started program finds: a fixed clean environment, standard input
// and output on /dev/null, default signals with none blocked, and nothing of
// the starting process's descriptors; an opened file runs as it was opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/launcher.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

// Writes, into the file named by its first argument: the environment, the
// targets of its descriptors 0 and 1, every descriptor it holds with its
// target, and the ignored and blocked signal masks.
// Everything is read before the output is redirected, so that the
// redirection itself is not seen.
// Everything is read before the output is redirected, so that the
// redirection itself is not seen; the shell's descriptors are listed by a
// child, so that the listing adds none of its own.
const char kProbe[] =
    "#!/bin/sh\n"
    "out=\"$1\"\n"
    "in=$(readlink /proc/$$/fd/0)\n"
    "o=$(readlink /proc/$$/fd/1)\n"
    "ls -l /proc/$$/fd > \"$out.fds\"\n"
    "sig=$(grep -E '^Sig(Ign|Blk)' /proc/$$/status)\n"
    "{ env | sort | sed 's/^/env /'; echo \"in $in\"; echo \"out $o\"; echo \"$sig\"; } > \"$out\"\n";

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

int RunAndWait(const LaunchRequest& r) {
  SystemLauncher launcher;
  return launcher.Run(r);
}

class LaunchEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = inst.InWork("probe.sh");
    gktest::WriteFile(probe, kProbe, 0755);
    out = inst.InWork("seen");
  }
  gktest::TempInstall inst;
  std::string probe, out;
};

TEST_F(LaunchEnv, FixedEnvironmentNullStdioDefaultSignalsNoDescriptors) {
  gktest::ScopedEnv secret("GK_LEAK_ME", "secret");
  gktest::ScopedEnv preload("LD_PRELOAD", "/nonexistent/evil.so");
  gktest::ScopedEnv path("PATH", "/nonexistent/bin:/usr/bin:/bin");
  gktest::ScopedEnv tz("TZ", "UTC");
  int leaked = open(inst.IniPath().c_str(), O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaked, 0);
  struct sigaction ign, old_pipe, old_usr1;
  memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old_pipe);
  sigaction(SIGUSR1, &ign, &old_usr1);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old_mask);

  LaunchRequest r;
  r.argv = {probe, out};
  int status = RunAndWait(r);

  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGUSR1, &old_usr1, nullptr);
  close(leaked);
  ASSERT_EQ(status, 0);

  std::string seen = gktest::ReadFile(out);
  std::vector<std::string> env = Lines(seen, "env ");
  std::vector<std::string> expected = {"GRDKEEPR=" + inst.InstallDir(), "HOME=/",
                                       "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                       "SHELL=/bin/sh", "TMPDIR=" + inst.TmpDir(), "TZ=UTC"};
  // The shell adds PWD (and may add OLDPWD, SHLVL, _) itself.
  std::vector<std::string> ours;
  for (const std::string& e : env) {
    if (e.rfind("PWD=", 0) == 0 || e.rfind("OLDPWD=", 0) == 0 || e.rfind("SHLVL=", 0) == 0 || e.rfind("_=", 0) == 0)
      continue;
    ours.push_back(e);
  }
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(Lines(seen, "in "), std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(Lines(seen, "out "), std::vector<std::string>{"/dev/null"});
  // Standard error, /dev/null, the listing's own output (the shell
  // redirects in place and keeps a copy of what it replaced) and the script
  // the shell reads; never the ini file left open.
  char err_target[512] = {};
  ASSERT_GT(readlink("/proc/self/fd/2", err_target, sizeof err_target - 1), 0);
  std::istringstream fds(gktest::ReadFile(out + ".fds"));
  std::string line;
  int count = 0;
  while (std::getline(fds, line)) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    ++count;
    std::string target = line.substr(arrow + 4);
    EXPECT_TRUE(target == "/dev/null" || target == probe || target == err_target || target == out + ".fds") << line;
  }
  EXPECT_GE(count, 3);
  EXPECT_EQ(Lines(seen, "SigIgn:"), std::vector<std::string>{"\t0000000000000000"});
  EXPECT_EQ(Lines(seen, "SigBlk:"), std::vector<std::string>{"\t0000000000000000"});
}

TEST_F(LaunchEnv, QuietSendsStandardErrorToNull) {
  LaunchRequest r;
  r.argv = {"/bin/sh", "-c", "readlink /proc/$$/fd/2 > \"$0\"", out};
  r.quiet = true;
  ASSERT_EQ(RunAndWait(r), 0);
  EXPECT_EQ(gktest::ReadFile(out), "/dev/null\n");
}

TEST_F(LaunchEnv, AnOpenedFileRunsAsOpenedWhateverHappensToItsPath) {
  struct Case {
    const char* what;
    bool script;
  };
  for (const Case& c : {Case{"script", true}, Case{"program", false}}) {
    SCOPED_TRACE(c.what);
    std::string path = inst.InWork(std::string("cmd-") + c.what);
    if (c.script) {
      gktest::WriteFile(path, "#!/bin/sh\necho checked > \"$1\"\n", 0755);
    } else {
      // A copy of the shell itself: a program, not a script.
      ASSERT_EQ(std::system(("cp /bin/sh '" + path + "'").c_str()), 0);
    }
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The path now names something else; the opened file must run.
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    gktest::WriteFile(path, "#!/bin/sh\necho swapped > \"$1\"\n", 0755);
    LaunchRequest r;
    r.exec_fd = fd;
    if (c.script) {
      r.argv = {path, out};
    } else {
      r.argv = {path, "-c", "echo checked > \"$0\"; ls -l /proc/$$/fd > \"$0.fds\"; true", out};
    }
    EXPECT_EQ(RunAndWait(r), 0);
    close(fd);
    EXPECT_EQ(gktest::ReadFile(out), "checked\n");
    if (!c.script) {
      // A program does not keep the descriptor it was started from.
      std::string fds = gktest::ReadFile(out + ".fds");
      EXPECT_FALSE(fds.empty());
      EXPECT_EQ(fds.find("cmd-program"), std::string::npos) << fds;
    }
    unlink(path.c_str());
  }
}

}  // namespace
