// The installation's own files: the default configuration holds a text for
// every event the daemon can log and announce, the wrapper starts the daemon
// from its directory, and the scripts that stop processes stop only the
// process they are meant for.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "server/flexevent.h"
#include "tests/support/tempinstall.h"

namespace {

std::string Source(const std::string& rel) {
  const char* dir = std::getenv("GK_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + rel;
}

// Runs `argv` in `cwd` with the environment given; its exit status and what
// it wrote on standard output and error.
struct Ran {
  int status;
  std::string out;
};
Ran RunIn(const std::string& cwd, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::string out_path = cwd + "/.out";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    FILE* f = freopen(out_path.c_str(), "w", stdout);
    if (!f || dup2(1, 2) < 0) _exit(121);
    clearenv();
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, gktest::ReadFile(out_path)};
  unlink(out_path.c_str());
  return r;
}

TEST(DefaultConfiguration, EveryEventHasItsTextsAndTheLogsLieInTheInstallation) {
  gktest::TempInstall inst(gktest::ReadFile(Source("install/gridkeeper.ini")).c_str());
  IniConfigManager config(inst.IniPath().c_str());
  config.ReleaseComponents();
  std::set<long> classes;
  for (int table : {1, 2}) {
    FlexEvent* rows[kFlexTableSlots];
    BuildFlexTable(table, rows);
    for (FlexEvent* f : rows) {
      if (!f) continue;
      std::string v;
      EXPECT_EQ(config.GetValue("EVENTTEXT", std::to_string(f->GetId()).c_str(), v), ST_OK) << f->GetId();
      EXPECT_EQ(v.find_first_of("\r\n\t"), std::string::npos);
      classes.insert(f->GetClass());
      delete f;
    }
  }
  for (long c : classes) {
    std::string v;
    EXPECT_EQ(config.GetValue("PopupText", std::to_string(c).c_str(), v), ST_OK) << c;
    EXPECT_EQ(config.GetValue("FlexEventNames", std::to_string(c).c_str(), v), ST_OK) << c;
  }
  // Without configured names the logs are made in the installation directory.
  for (auto [section, key] : {std::pair{"EventLogging", "EventLogName"}, std::pair{"ErrorLogging", "ErrorLogName"},
                              std::pair{"DataLogging", "DataLogName"}}) {
    std::string v;
    EXPECT_NE(config.GetValue(section, key, v), ST_OK) << key;
  }
  // Every key of the file is one the programs read, with a value a line
  // can hold.
  std::string text = gktest::ReadFile(inst.IniPath());
  EXPECT_EQ(text.find(" \n"), std::string::npos);
  std::string v;
  EXPECT_EQ(config.Get(Cfg(23), v), ST_OK);
  EXPECT_EQ(v, "#HOSTNAME# will shutdown #TIME_REMAINING#");
}

TEST(Wrapper, StartsTheDaemonFromItsDirectory) {
  gktest::TempInstall inst(nullptr);
  std::string wrapper = gktest::ReadFile(Source("install/wardd.in"));
  const std::string default_dir = inst.Root() + "/default";
  for (size_t at; (at = wrapper.find("@GK_INSTALL_DIR@")) != std::string::npos;) wrapper.replace(at, 16, default_dir);
  gktest::WriteFile(inst.InWork("wardd"), wrapper, 0755);
  const std::string fake = "#!/bin/sh\necho \"$(pwd) GRDKEEPR=$GRDKEEPR args=$*\"\n";
  gktest::WriteFile(inst.InInstall("_wardd"), fake, 0755);
  const std::string path = "PATH=/usr/bin:/bin";

  Ran r = RunIn(inst.WorkDir(), {inst.InWork("wardd"), "-n", "-u"}, {path, "GRDKEEPR=" + inst.InstallDir()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, inst.InstallDir() + " GRDKEEPR=" + inst.InstallDir() + " args=-n -u\n");

  // Unset or empty: the default directory.
  for (std::vector<std::string> env : {std::vector<std::string>{path}, std::vector<std::string>{path, "GRDKEEPR="}}) {
    r = RunIn(inst.WorkDir(), {inst.InWork("wardd")}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot change into " + default_dir), std::string::npos) << r.out;
    ASSERT_EQ(mkdir(default_dir.c_str(), 0755), 0);
    gktest::WriteFile(default_dir + "/_wardd", fake, 0755);
    r = RunIn(inst.WorkDir(), {inst.InWork("wardd"), "-n"}, env);
    EXPECT_EQ(r.out, default_dir + " GRDKEEPR=" + default_dir + " args=-n\n");
    unlink((default_dir + "/_wardd").c_str());
    rmdir(default_dir.c_str());
  }
}

TEST(StopScripts, StopOnlyTheProcessTheyAreFor) {
  struct {
    const char* script;
    const char* pid_file;
    const char* process_name;
  } cases[] = {{"killhd.sh", "haldend.pid", "haldend"}, {"killgk.sh", "wardd.pid", "_wardd"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.script);
    gktest::TempInstall inst(nullptr);
    const std::string script = Source(std::string("install/scripts/") + c.script);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    // A stand-in process with the name the script looks for, and another.
    const std::string named = inst.InWork(c.process_name);
    ASSERT_EQ(std::system(("cp /bin/sleep '" + named + "'").c_str()), 0);
    pid_t target = fork();
    if (target == 0) {
      execl(named.c_str(), c.process_name, "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_t other = fork();
    if (other == 0) {
      execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    auto alive = [](pid_t p) { return waitpid(p, nullptr, WNOHANG) == 0; };

    // No pid file, a broken one, another process's pid: nothing happens.
    EXPECT_EQ(RunIn(inst.WorkDir(), {script}, env).status, 0);
    gktest::WriteFile(inst.InWork(c.pid_file), "12ab\n");
    EXPECT_EQ(RunIn(inst.WorkDir(), {script}, env).status, 0);
    gktest::WriteFile(inst.InWork(c.pid_file), std::to_string(other) + "\n");
    EXPECT_EQ(RunIn(inst.WorkDir(), {script}, env).status, 0);
    EXPECT_TRUE(alive(other));

    // Until /proc shows the new name, the process cannot be told apart.
    std::string comm = "/proc/" + std::to_string(target) + "/comm";
    for (int i = 0; i < 500 && gktest::ReadFile(comm) != std::string(c.process_name) + "\n"; ++i) usleep(10000);
    gktest::WriteFile(inst.InWork(c.pid_file), std::to_string(target) + "\n");
    EXPECT_EQ(RunIn(inst.WorkDir(), {script}, env).status, 0);
    int status = 0;
    EXPECT_EQ(waitpid(target, &status, 0), target);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(alive(other));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
  }
}

TEST(PagingScripts, AddpageAppendsOneLineAndTheOthersRefuseMissingFiles) {
  gktest::TempInstall inst(nullptr);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  const std::string add = Source("install/scripts/addpage.sh");
  const std::string file = inst.InWork("modem");
  EXPECT_EQ(RunIn(inst.WorkDir(), {add, file, "ATS8=2\r", "7"}, env).status, 0);
  EXPECT_EQ(RunIn(inst.WorkDir(), {add, file, "ATDT5551234;\r", "13"}, env).status, 0);
  EXPECT_EQ(gktest::ReadFile(file), "ATS8=2\r\nATDT5551234;\r\n");
  EXPECT_NE(RunIn(inst.WorkDir(), {add, file}, env).status, 0);
  // These would reach users, mailboxes or a modem: only their refusals run.
  for (const char* s : {"wall.sh", "notifier.sh", "mailer.sh", "dialpager.sh"}) {
    Ran r = RunIn(inst.WorkDir(), {Source(std::string("install/scripts/") + s), inst.InWork("missing")}, env);
    EXPECT_EQ(r.status, 1) << s;
  }
}

}  // namespace
