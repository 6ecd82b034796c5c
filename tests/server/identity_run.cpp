// As root in a private mount namespace with a test account grdkeepr bound
// over the account files: every program the notifier, the command-file
// runner, the pager and the mailer start, for real, with the user, group
// and groups it must have and none of the daemon's descriptors; files
// planted in the temporary directory are neither followed nor truncated.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/launcher.h"
#include "server/cmdfile.h"
#include "server/mailer.h"
#include "server/notifier.h"
#include "server/pager.h"
#include "tests/server/actionrig.h"
#include "tests/support/mountns.h"

using gktest::Matching;

namespace {

using gktest::ActionRig;

constexpr unsigned kAccount = 4343;

// What follows " | " in a recorder's line.
std::string Identity(const std::string& line) {
  size_t bar = line.find(" | ");
  return bar == std::string::npos ? "(no identity)" : line.substr(bar + 3);
}

// A command file that writes who it runs as and where each of its
// descriptors leads (listed from outside the shell).
std::string Probe(const std::string& dir, const std::string& tag) {
  return "#!/bin/sh\n"
         "snap='" + dir + "/snap.'$$\n"
         "(ls -l /proc/$$/fd > \"$snap\" 2>/dev/null)\n"
         "fds=$(sed -n 's/.* \\([0-9]*\\) -> \\(.*\\)$/\\1:\\2/p' \"$snap\" | tr '\\n' ';')\n"
         "rm -f \"$snap\"\n"
         "echo \"" + tag + " uid=$(id -u) gid=$(id -g) groups=$(id -G | tr ' ' ,) fds=$fds\" >> '" + dir + "/cmd.log'\n";
}

FlexParts AllActions() {
  FlexParts p;
  p.notifier = [](FlexManager* fm) -> Responder* { return new Notifier(fm); };
  p.script_runner = [](FlexManager* fm) -> Responder* { return new ScriptRunner(fm); };
  p.pager = [](FlexManager* fm) -> Responder* { return new Pager(fm); };
  p.mailer = [](FlexManager* fm) -> Responder* { return new Mailer(fm); };
  return p;
}

TEST(NotifyIdentity, EveryStartedProgramHasItsIdentityAndNothingOfTheDaemons) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  ActionRig rig(
      "[LineFail]\n Actions = LUCPM\n NotifyType = Some\n NotifyUserList = ann\n CommandFile = @PROBE@/account.cmd\n"
      " PageUsers = ann\n EMailUsers = ann\n"
      "[LineGood]\n Actions = LUC\n CommandFile = @PROBE@/root.cmd\n"
      "[EventText]\n 200000 = Power failed\n 100300 = Power back\n"
      "[ann]\n NotificationEnabled = Yes\n NotificationAddress = ann\n PagingEnabled = Yes\n PagerNumber = 5551234\n"
      " EMailAddress = ann@example.com\n",
      AllActions());
  SetGkLauncher(nullptr);
  SetGkChildWatch(nullptr);
  const std::string root = rig.inst.Root();
  const std::string probe_dir = root + "/probe";
  std::string ini = rig.inst.ReadIni();
  for (size_t at; (at = ini.find("@PROBE@")) != std::string::npos;) ini.replace(at, 7, probe_dir);
  rig.inst.WriteIni(ini);

  // The test account, seen only in this mount namespace.
  std::string passwd = root + "/passwd", group = root + "/group";
  gktest::WriteFile(passwd, "root:x:0:0:root:/root:/bin/sh\ngrdkeepr:x:4343:4343:Gridkeeper:/nonexistent:/bin/false\n");
  gktest::WriteFile(group, "root:x:0:\ngrdkeepr:x:4343:\ngkops:x:4400:grdkeepr\nother:x:4500:nobody\n");
  gktest::ScopedMount p = gktest::ScopedMount::Bind(passwd, "/etc/passwd");
  gktest::ScopedMount g = gktest::ScopedMount::Bind(group, "/etc/group");
  if (!p.Ok() || !g.Ok()) GTEST_SKIP() << "cannot bind the fixture account files";

  // The account may pass through the installation to what it is given.
  ASSERT_EQ(chmod(root.c_str(), 0777), 0);  // the recorders keep their notes there
  ASSERT_EQ(mkdir(probe_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(probe_dir.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/copies").c_str(), 0777), 0);
  ASSERT_EQ(chmod((root + "/copies").c_str(), 0777), 0);
  gktest::WriteFile(root + "/calls.log", "", 0666);
  ASSERT_EQ(chmod((root + "/calls.log").c_str(), 0666), 0);
  std::string recorder = gktest::ReadFile(GK_RECORDER_PATH);
  for (const char* s : {"wall.sh", "notifier.sh"}) gktest::WriteFile(rig.inst.InInstall(s), recorder, 0755);
  for (const char* s : {"mailer.sh", "addpage.sh", "dialpager.sh"}) gktest::WriteFile(rig.inst.InWork(s), recorder, 0755);
  gktest::WriteFile(probe_dir + "/root.cmd", Probe(probe_dir, "root.cmd"), 0755);
  gktest::WriteFile(probe_dir + "/account.cmd", Probe(probe_dir, "account.cmd"), 0700);
  ASSERT_EQ(chown((probe_dir + "/account.cmd").c_str(), kAccount, kAccount), 0);

  // Planted in the temporary directory under the names a guessable scheme
  // would pick.
  std::string victim = root + "/victim";
  gktest::WriteFile(victim, "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), (rig.inst.TmpDir() + "/qsxAAAAAA").c_str()), 0);
  gktest::WriteFile(rig.inst.TmpDir() + "/qsxBBBBBB", "someone else's\n", 0666);
  ASSERT_EQ(chown((rig.inst.TmpDir() + "/qsxBBBBBB").c_str(), 1234, 1234), 0);

  // Descriptors the daemon holds (the serial line, a client's socket) and
  // that nothing it starts may keep.
  int leaked_file = open(rig.inst.IniPath().c_str(), O_RDONLY);
  int leaked_socket[2];
  ASSERT_GE(leaked_file, 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, leaked_socket), 0);

  auto settle = [&](const std::function<bool()>& done) {
    rig.clock.SetRealWaits(true);
    int passes = 0;
    rig.clock.on_wait = [&](int) {
      if (done() || ++passes > 60) rig.rt.pm.Stop();
    };
    rig.rt.pm.Run();
    rig.clock.on_wait = nullptr;
    rig.clock.SetRealWaits(false);
    return done();
  };
  auto calls = [&] { return gktest::SplitLines(gktest::ReadFile(root + "/calls.log")); };
  auto probes = [&] {
    return gktest::FileExists(probe_dir + "/cmd.log") ? gktest::SplitLines(gktest::ReadFile(probe_dir + "/cmd.log"))
                                                      : std::vector<std::string>{};
  };

  // The line fails: as the account, the command file and the mail; as
  // root, the notice and the page. (Standard error is caught meanwhile: the
  // programs inherit it as it then is.)
  testing::internal::CaptureStderr();
  char err_target[512] = {};
  ASSERT_GT(readlink("/proc/self/fd/2", err_target, sizeof err_target - 1), 0);
  rig.LineFail();
  rig.RunUntil(12);
  ASSERT_TRUE(settle([&] {
    return Matching(calls(), "dialpager.sh").size() == 1 && Matching(calls(), "mailer.sh").size() == 1 &&
           Matching(calls(), "notifier.sh").size() == 1 && probes().size() == 1;
  })) << testing::PrintToString(calls()) << testing::PrintToString(probes());
  // The line returns: the command file as root now, and a notice to all.
  rig.config.Set(Cfg(403), "YES");
  rig.LineGood();
  rig.RunUntil(24);
  ASSERT_TRUE(settle([&] { return Matching(calls(), "wall.sh").size() == 1 && probes().size() == 2; }))
      << testing::PrintToString(calls()) << testing::PrintToString(probes());
  std::string errors = testing::internal::GetCapturedStderr();
  close(leaked_file);
  close(leaked_socket[0]);
  close(leaked_socket[1]);

  const std::string account = "uid=4343 gid=4343 groups=4343,4400 fds=0,1,2";
  const std::string as_root_prefix = "uid=0 gid=0 ";
  std::vector<std::string> all = calls();
  EXPECT_EQ(Identity(Matching(all, "mailer.sh")[0]), account);
  for (const char* s : {"wall.sh", "notifier.sh", "addpage.sh", "dialpager.sh"}) {
    for (const std::string& line : Matching(all, s)) {
      std::string id = Identity(line);
      EXPECT_EQ(id.rfind(as_root_prefix, 0), 0u) << line;
      EXPECT_EQ(id.substr(id.rfind(' ') + 1), "fds=0,1,2") << line;
    }
  }
  EXPECT_EQ(Matching(all, "addpage.sh").size(), 4u);
  // The account could read the mail files it was given, and only those.
  std::string mail = Matching(all, "mailer.sh")[0];
  std::string address_copy = mail.substr(0, mail.find(" |"));
  address_copy = address_copy.substr(address_copy.find(' ') + 1);
  address_copy = address_copy.substr(0, address_copy.find(' '));
  EXPECT_EQ(gktest::ReadFile(root + "/copies/" + address_copy.substr(address_copy.rfind('/') + 1)),
            "ann@example.com\n");

  // The command files: the account's as the account, root's as root; each
  // holds nothing but /dev/null, standard error and its own file.
  std::vector<std::string> ran = probes();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].rfind("account.cmd uid=4343 gid=4343 groups=4343,4400 fds=", 0), 0u) << ran[0];
  EXPECT_EQ(ran[1].rfind("root.cmd uid=0 gid=0 ", 0), 0u) << ran[1];
  for (const std::string& line : ran) {
    std::string fds = line.substr(line.find("fds=") + 4);
    std::string cmd = probe_dir + "/" + line.substr(0, line.find(' '));
    std::istringstream in(fds);
    std::string item;
    int count = 0;
    while (std::getline(in, item, ';')) {
      if (item.empty()) continue;
      ++count;
      std::string target = item.substr(item.find(':') + 1);
      EXPECT_TRUE(target == "/dev/null" || target == err_target || target == cmd) << line;
    }
    EXPECT_GE(count, 3) << line << "\n" << fds;
  }

  // Nothing planted was followed or touched; the private directory is the
  // daemon's, reachable by the account's group only; nothing is left in it.
  EXPECT_EQ(gktest::ReadFile(victim), "precious\n");
  EXPECT_EQ(gktest::ReadFile(rig.inst.TmpDir() + "/qsxBBBBBB"), "someone else's\n");
  struct stat st;
  ASSERT_EQ(lstat((rig.inst.TmpDir() + "/qsxAAAAAA").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((rig.inst.TmpDir() + "/gkspool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0710u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kAccount);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + rig.inst.TmpDir() + "/gkspool')\"").c_str()), 0);
  // And the installation and temporary directories still belong to root.
  ASSERT_EQ(stat(rig.inst.InstallDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  ASSERT_EQ(stat(rig.inst.TmpDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(errors.find("cannot reach"), std::string::npos) << errors;
}

}  // namespace
