/*
 * Tests webhalt in two halves: the dialogue, run as a child process with all its answers supplied
 * beforehand, and the shutdown script it produces. For the dialogue the tests compare transcript,
 * exit status and the file written. For the script they save the result of webhalt::ScriptText,
 * run it with /bin/sh against a configuration and pid file of their own, and look at the error log
 * and at a dummy process that should or should not be signalled. The dialogue has to start in the
 * work directory, where SetUp puts the language.txt that holds its texts.
 */
#include "tools/webhalt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/tempinstall.h"
#include "tests/tools/toolrun.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(std::getenv("GK_SOURCE_DIR")) + "/tests/tools/fixtures/" + name;
}

// Replaces the first occurrence only and returns the text unchanged when there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A failed ASSERT leaves only this function: the failure is recorded, but the calling test runs
// on.
void MakeDir(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path; }

// A stand-in web server: `sleep` started under the name httpd, reaped as soon
// as it ends so that it does not linger as a zombie.
class DummyServer {
 public:
  // The name matters twice: as the link's file name it becomes the process name in /proc, and it
  // is also passed as argv[0].
  DummyServer(const std::string& dir, const char* name) {
    std::string link = dir + "/" + name;
    ::symlink("/bin/sleep", link.c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(link.c_str(), name, "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Started after the fork, so pid_ is already set when the thread reads it.
    reaper_ = std::thread([this] {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // Stored before done_, so whoever sees done_ as true also sees the final status.
      status_ = status;
      done_ = true;
    });
    // Wait until the child runs the program, not the test binary.
    std::string exe = "/proc/" + std::to_string(pid_) + "/comm";
    // Polls about once a millisecond and gives up after 2000 tries without an error.
    for (int i = 0; i < 2000 && gktest::ReadFile(exe) != std::string(name) + "\n"; ++i) ::usleep(1000);
  }
  ~DummyServer() {
    // Once the child has been reaped its pid may belong to another process, so it is killed only
    // while done_ is false. Without the kill, the join below would wait for the sleep to run out.
    if (!done_) ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  pid_t Pid() const { return pid_; }
  bool Alive() const { return !done_ && ::kill(pid_, 0) == 0; }
  // Waits for its end; the signal that ended it, 0 otherwise.
  int EndSignal() {
    // Cannot hang for good: if no signal comes, the sleep ends by itself after 60 seconds and the
    // result is 0.
    reaper_.join();
    // An empty thread takes the old one's place, because the destructor joins again and joining a
    // finished std::thread object twice throws.
    reaper_ = std::thread([] {});
    return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  }

 private:
  pid_t pid_;
  std::thread reaper_;
  std::atomic<bool> done_{false};
  int status_ = 0;
};

class WebhaltTest : public ::testing::Test {
 protected:
  gktest::TempInstall inst_{nullptr};

  void SetUp() override {
    gktest::WriteFile(inst_.InWork("language.txt"), gktest::ReadFile(Fixture("language.txt")));
  }
  // The input is closed after its last byte, so a dialogue that asks for more than it was given
  // meets the end of input.
  gktest::RunResult Webhalt(const std::string& input) {
    gktest::RunOptions opt;
    opt.input = input;
    opt.cwd = inst_.WorkDir();
    return gktest::RunProgram({gktest::ToolPath("webhalt")}, opt);
  }
  gktest::RunResult RunScript(const std::string& script, const std::string& cwd) {
    gktest::RunOptions opt;
    opt.cwd = cwd;
    return gktest::RunProgram({"/bin/sh", script}, opt);
  }
};

// A directory name that is code if a shell ever reads it unquoted.
const char kHostileDir[] = "web conf $(touch PWNED) ;`touch PWNED2`'s";

TEST_F(WebhaltTest, SessionAsksAgainForAMissingPathAndWritesTheQuotedScript) {
  std::string conf_dir = inst_.Root() + "/" + kHostileDir;
  MakeDir(conf_dir);
  gktest::WriteFile(conf_dir + "/httpd.conf", "");
  std::string missing = inst_.Root() + "/nowhere";
  // One answer per line: go on, a directory without httpd.conf, the right directory, then the
  // installation directory. The second answer is why the transcript below has S2 twice.
  std::string input = "C\n" + missing + "\n" + conf_dir + "\n" + inst_.InstallDir() + "\n";

  gktest::RunResult r = Webhalt(input);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string script = inst_.InInstall("webhaltutscript");
  EXPECT_EQ(
      "S1: welcome\nS1: x to leave, c to go on\n"
      "S2: configuration directory?\n"
      "M4: no such path:\n\n" + missing + "/httpd.conf\n\n"
      "S2: configuration directory?\n"
      "S3: installation directory?\n"
      "M5: written\n\n" + script + "\n\n"
      "S4: done\nS4: last line without a line feed\n",
      r.out);
  // Inside single quotes the shell expands nothing, so only the quote in the name needs care: it
  // becomes '\'', which closes the string, adds an escaped quote and opens the string again.
  std::string quoted = "'" + inst_.Root() + "/web conf $(touch PWNED) ;`touch PWNED2`'\\''s/httpd.conf'";
  EXPECT_EQ(Replace(gktest::ReadFile(Fixture("webhaltutscript.golden")), "@CONF@", quoted),
            gktest::ReadFile(script));
  struct stat st;
  ASSERT_EQ(0, ::stat(script.c_str(), &st));
  // The mask keeps the permission bits along with setuid, setgid and sticky, so none of those may
  // be set either.
  EXPECT_EQ(0544u, st.st_mode & 07777);
}

TEST_F(WebhaltTest, APlantedLinkIsReplacedNotFollowed) {
  std::string conf_dir = inst_.Root();
  gktest::WriteFile(conf_dir + "/httpd.conf", "");
  std::string victim = inst_.Root() + "/victim";
  // Content and mode are both recorded, since writing through the link would change the first and
  // a chmod through it the second.
  gktest::WriteFile(victim, "precious\n", 0600);
  std::string script = inst_.InInstall("webhaltutscript");
  ASSERT_EQ(0, ::symlink(victim.c_str(), script.c_str()));
  gktest::RunResult r = Webhalt("c\n" + conf_dir + "\n" + inst_.InstallDir() + "\n");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("precious\n", gktest::ReadFile(victim));
  struct stat st;
  ASSERT_EQ(0, ::stat(victim.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // lstat looks at the name itself; stat would follow a link left in place and report on its
  // target.
  ASSERT_EQ(0, ::lstat(script.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0544u, st.st_mode & 07777);
  EXPECT_NE(std::string::npos, gktest::ReadFile(script).find("kill -TERM"));
}

TEST_F(WebhaltTest, GeneratedScriptStopsTheServerAndLogsTheOutcome) {
  // Configuration with quoted values, a relative error log and a hostile path.
  std::string conf_dir = inst_.Root() + "/" + kHostileDir;
  // The space makes the quotes around the values in the configuration necessary.
  std::string server_root = inst_.Root() + "/srv root";
  MakeDir(conf_dir);
  MakeDir(server_root);
  MakeDir(server_root + "/logs");
  DummyServer server(inst_.Root(), "httpd");
  ASSERT_TRUE(server.Alive());
  gktest::WriteFile(server_root + "/httpd.pid", std::to_string(server.Pid()) + "\n");
  std::string conf = conf_dir + "/httpd.conf";
  // The indented ErrorLog must be passed over, and the relative one is taken from ServerRoot,
  // giving "srv root/logs/error_log" under the test's root.
  gktest::WriteFile(conf,
                    "# test configuration\n"
                    "ServerRoot \"" + server_root + "\"\n"
                    "  ErrorLog /ignored/indented\n"
                    "ErrorLog logs/error_log\n"
                    "PidFile \"" + server_root + "/httpd.pid\"\n");
  std::string script = inst_.Root() + "/script";
  gktest::WriteFile(script, webhalt::ScriptText(conf), 0544);
  std::string run_dir = inst_.Root() + "/run";
  // A fresh, empty directory, so that any file the script leaves behind shows up in the listing.
  MakeDir(run_dir);

  gktest::RunResult r = RunScript(script, run_dir);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  // Waits for the server's end before the log is read, and tells SIGTERM from a harder kill.
  EXPECT_EQ(SIGTERM, server.EndSignal());
  std::string log = gktest::ReadFile(server_root + "/logs/error_log");
  EXPECT_NE(std::string::npos, log.find("\nApache Web Server Automated Shutdown Starting:\n"
                                        "Apache Web Server Automated Shutdown Successful.\n"))
      << log;
  // The first line feed is directly followed by the first "Apache", so exactly one line stands
  // before the messages.
  EXPECT_EQ(log.find('\n') + 1, log.find("Apache")) << "the date comes first:\n" << log;
  // It leaves nothing behind, and the path ran no code.
  EXPECT_EQ(0, gktest::RunProgram({"/bin/sh", "-c", "test -z \"$(ls -A)\""}, gktest::InDir(run_dir)).status);
  // grep succeeds on any line at all, so a non-zero status means that find met no PWNED file
  // anywhere under the root.
  EXPECT_NE(0, gktest::RunProgram({"/bin/sh", "-c", "find . -name 'PWNED*' | grep -q ."}, gktest::InDir(inst_.Root())).status);
}

TEST_F(WebhaltTest, GeneratedScriptSignalsNothingButARunningServer) {
  std::string root = inst_.Root();
  std::string conf = root + "/httpd.conf";
  gktest::WriteFile(conf, "ErrorLog " + root + "/error_log\nPidFile " + root + "/httpd.pid\n");
  // Written once for all the runs: the script reads the configuration each time it runs, so the
  // later change to the file takes effect without a new script.
  gktest::WriteFile(inst_.InWork("script"), webhalt::ScriptText(conf), 0544);
  DummyServer other(root, "sleeper");  // running, but no web server
  // A child that has ended and been reaped leaves a number that was a real pid but no longer names
  // a process.
  pid_t stale = ::fork();
  if (stale == 0) ::_exit(0);
  ::waitpid(stale, nullptr, 0);

  // To kill, -1 means every process it may signal and 0 the caller's own process group, so these
  // must be refused as firmly as text that is no number. The last two are well-formed pids, one of
  // a program not called httpd, one of a process that has ended.
  const std::string contents[] = {"-1\n", "0\n", "", "12x\n", "$(touch PWNED)\n",
                                  std::to_string(other.Pid()) + "\n", std::to_string(stale) + "\n"};
  for (const std::string& pid_text : contents) {
    gktest::WriteFile(root + "/httpd.pid", pid_text);
    gktest::RunResult r = RunScript(inst_.InWork("script"), inst_.WorkDir());
    EXPECT_EQ(1, r.status) << pid_text;
    EXPECT_TRUE(other.Alive()) << pid_text;
    std::string log = gktest::ReadFile(root + "/error_log");
    const std::string failed = "Apache Web Server Automated Shutdown FAILED!!!\n";
    // True only if the failure message is the very end of the log.
    EXPECT_EQ(log.size() - failed.size(), log.rfind(failed)) << pid_text << log;
  }
  // The script ran in the work directory, so a touch carried out from the pid file's text would
  // have left its file there.
  EXPECT_FALSE(gktest::FileExists(inst_.InWork("PWNED")));
  // Without a pid file line there is nothing to stop either.
  gktest::WriteFile(conf, "ErrorLog " + root + "/error_log\n");
  EXPECT_EQ(1, RunScript(inst_.InWork("script"), inst_.WorkDir()).status);
}

TEST_F(WebhaltTest, LeavesWithStatusOneWhenTheUserLeavesOrTheInputEnds) {
  struct Case {
    const char* input;
    const char* out_tail;  // how the transcript ends
  };
  // Leaving prints M1, while input that merely ends stops at the last prompt. The final case gives
  // an empty answer, for which /etc/httpd/conf is used.
  const Case cases[] = {
      {"qx\n", "S1: x to leave, c to go on\nM1: left\n"},
      {"", "S1: x to leave, c to go on\n"},
      {"c\n/nowhere/at/all\n", "M4: no such path:\n\n/nowhere/at/all/httpd.conf\n\nS2: configuration directory?\n"},
      {"c\n\n", "M4: no such path:\n\n/etc/httpd/conf/httpd.conf\n\nS2: configuration directory?\n"},
  };
  for (const Case& c : cases) {
    // On a machine that has this file the default directory is accepted and the expected M4 does
    // not appear.
    if (std::string(c.input) == "c\n\n" && gktest::FileExists("/etc/httpd/conf/httpd.conf")) continue;
    gktest::RunResult r = Webhalt(c.input);
    EXPECT_EQ(1, r.status) << c.input;
    std::string tail = c.out_tail;
    // Guards the subtraction below: with output shorter than the tail the unsigned difference
    // would wrap and substr would throw.
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size())) << c.input;
  }
}

TEST_F(WebhaltTest, FailsWithoutLanguageFileOrWhenTheScriptCannotBeWritten) {
  std::string conf_dir = inst_.Root();
  gktest::WriteFile(conf_dir + "/httpd.conf", "");
  // A directory under the script's name cannot be replaced by a regular file, and unlike a
  // permission bit it stops root as well.
  MakeDir(inst_.InInstall("webhaltutscript"));  // in the way of the script
  gktest::RunResult r = Webhalt("c\n" + conf_dir + "\n" + inst_.InstallDir() + "\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("M2: cannot create\n\n" + inst_.InInstall("webhaltutscript") + "\n\n"))
      << r.out;

  ::unlink(inst_.InWork("language.txt").c_str());
  r = Webhalt("c\n");
  EXPECT_EQ(1, r.status);
  // This text cannot come from language.txt, which has just been removed. It is compared word for
  // word.
  EXPECT_EQ(
      "Program Terminated.  Couldn't file language.txt in the current directory.\n"
      "   Please download and re-install the product.\n",
      r.out);
}

}  // namespace
