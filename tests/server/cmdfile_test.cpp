// Command files: which file runs for an event type and after which delay,
// and the owner-and-mode table that decides whether an opened file may run
// as root or as the product account; a refusal is logged once per event.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "server/cmdfile.h"
#include "tests/server/actionrig.h"
#include "tests/support/fakeaccounts.h"

namespace {

using gktest::ActionRig;

// Sets up a dispatcher whose only responder under test is the script runner, then drives it in
// three ways. Line-fail events and clock ticks show which file is chosen and when; RunScript,
// called directly on real files, shows who may run what; the event items show what clients read
// and change. No script is ever executed: accepted starts are found in the rig's launcher record,
// and refusals in the captured standard error.
FlexParts RunnerOnly() {
  FlexParts p;
  p.script_runner = [](FlexManager* fm) -> Responder* { return new ScriptRunner(fm); };
  return p;
}

TEST(ScriptRunnerTest, WhichFileRunsAndWhen) {
  struct Case {
    const char* what;
    std::string ini;
    long at;  // -1: nothing runs
    const char* file;
  };
  const Case cases[] = {
      {"the type's own file, at the next tick", "[LineFail]\n Actions = LC\n CommandFile = /opt/x\n", 1, "/opt/x"},
      {"the class's file", "[LineFail]\n Actions = LC\n[COMMANDFILE]\n 2000 = /opt/y\n", 1, "/opt/y"},
      {"the type's file before the class's",
       "[LineFail]\n Actions = LC\n CommandFile = /opt/x\n[COMMANDFILE]\n 2000 = /opt/y\n", 1, "/opt/x"},
      {"the type's delay", "[LineFail]\n Actions = LC\n CommandFile = /opt/x\n CommandFileDelay = 7\n", 7, "/opt/x"},
      {"the common delay",
       "[LineFail]\n Actions = LC\n CommandFile = /opt/x\n[COMMANDFILE]\n COMMANDFILEDELAY = 3\n", 3, "/opt/x"},
      {"no file anywhere", "[LineFail]\n Actions = LC\n", -1, nullptr},
      {"no C among the actions", "[LineFail]\n CommandFile = /opt/x\n", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActionRig rig(c.ini, RunnerOnly());
    std::vector<std::string> ran;
    long at = -1;
    // The file itself does not exist: the runner is asked, and refuses.
    testing::internal::CaptureStderr();
    rig.LineFail();
    if (c.at < 0) {
      EXPECT_EQ(rig.fm.GetScriptRunner()->PendingCount(), 0);
    }
    // The test framework allows one capture of standard error at a time, so each pass closes the
    // capture to read it and opens a new one before the tick. The number of passes has to exceed
    // the longest delay in the table, 7 seconds.
    for (long t = 0; t <= 10 && at < 0; ++t) {
      std::string err = testing::internal::GetCapturedStderr();
      if (err.find("Unable to find script file") != std::string::npos) {
        at = rig.Now();
        EXPECT_NE(err.find(std::string("Unable to find script file ") + c.file + "."), std::string::npos) << err;
        EXPECT_EQ(gktest::SplitLines(err).size(), 1u) << err;
        break;
      }
      testing::internal::CaptureStderr();
      rig.rt.Tick();
    }
    // Without a match the loop leaves a capture open, and the next case could not start its own.
    // After a match it is already closed.
    if (at < 0) testing::internal::GetCapturedStderr();
    EXPECT_EQ(at, c.at);
    // A refused file is not kept for another try, so nothing may be left waiting.
    EXPECT_EQ(rig.fm.GetScriptRunner()->PendingCount(), 0);
  }
}

// One command file with its owner and mode, and what becomes of it.
TEST(ScriptRunnerTest, OwnerAndModeDecideWhetherAndAsWhomTheFileRuns) {
  // Only root can give a file to another user, and the cases depend on files owned by root, the
  // account and a third user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files their owners";
  constexpr unsigned kAccount = 4242;
  // The permission counts only in rows with ST_OK and the message only in the others. RUN_AS_SELF
  // in a refused row is merely a filler.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // the path to configure
    const char* as_root;
    bool account;
    int status;
    tRunPermission permission;  // when it runs
    const char* message;        // when refused
  };
  // The mode is set last and by chmod, so the umask cannot trim bits such as the group write in
  // 0775. The uid serves as the group id too.
  auto file = [](const std::string& dir, unsigned uid, mode_t mode) {
    std::string p = dir + "/cmd";
    gktest::WriteFile(p, "#!/bin/sh\nexit 0\n", 0600);
    EXPECT_EQ(chown(p.c_str(), uid, uid), 0);
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    return p;
  };
  // With YES a file must belong to root, carry the owner's execute bit and have no bit of 022 set:
  // 0644 lacks 0100, 0775 has 020, 0757 has 002, and 0755 passes. With NO it must belong to the
  // product account, which has to exist. Root's 0755 file is then refused although its mode lets
  // everyone execute it. The row with "yes" shows that the setting ignores case.
  const Case cases[] = {
      {"missing", [](const std::string& d) { return d + "/nothing"; }, "NO", true, ST_SCRIPT_MISSING, RUN_AS_SELF,
       "Unable to find script file "},
      {"root's without u+x", [&](const std::string& d) { return file(d, 0, 0644); }, "YES", true, ST_SCRIPT_REFUSED,
       RUN_AS_SELF, "No User Execute permission on file "},
      {"root's, not as root", [&](const std::string& d) { return file(d, 0, 0755); }, "NO", true, ST_SCRIPT_REFUSED,
       RUN_AS_SELF, "The grdkeepr user does not have permission to run "},
      {"root's, as root", [&](const std::string& d) { return file(d, 0, 0755); }, "YES", true, ST_OK, RUN_AS_SELF,
       nullptr},
      {"root's but group-writable, as root", [&](const std::string& d) { return file(d, 0, 0775); }, "YES", true,
       ST_SCRIPT_REFUSED, RUN_AS_SELF, "must belong to root and be writable by root alone"},
      {"root's but world-writable, as root", [&](const std::string& d) { return file(d, 0, 0757); }, "yes", true,
       ST_SCRIPT_REFUSED, RUN_AS_SELF, "must belong to root and be writable by root alone"},
      {"the account's, as root", [&](const std::string& d) { return file(d, kAccount, 0755); }, "YES", true,
       ST_SCRIPT_REFUSED, RUN_AS_SELF, "must belong to root and be writable by root alone"},
      {"the account's, as the account", [&](const std::string& d) { return file(d, kAccount, 0700); }, "NO", true,
       ST_OK, RUN_AS_PRODUCT, nullptr},
      {"another user's, as the account", [&](const std::string& d) { return file(d, 4343, 0755); }, "NO", true,
       ST_SCRIPT_REFUSED, RUN_AS_SELF, "The grdkeepr user does not have permission to run "},
      {"no account at all", [&](const std::string& d) { return file(d, kAccount, 0755); }, "NO", false,
       ST_SCRIPT_REFUSED, RUN_AS_SELF, "The grdkeepr user does not have permission to run "},
      {"a link to root's file, as root",
       [&](const std::string& d) {
         // The target alone would be accepted as root's 0755 file, so the refusal can only come
         // from the link.
         std::string target = file(d, 0, 0755);
         EXPECT_EQ(symlink(target.c_str(), (d + "/link").c_str()), 0);
         return d + "/link";
       },
       "YES", true, ST_SCRIPT_REFUSED, RUN_AS_SELF, "is a symbolic link"},
      {"a directory", [](const std::string& d) { return d; }, "YES", true, ST_SCRIPT_REFUSED, RUN_AS_SELF,
       "is not a regular file"},
      {"a named pipe",
       [](const std::string& d) {
         // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
         // test instead of refusing the file.
         EXPECT_EQ(mkfifo((d + "/fifo").c_str(), 0700), 0);
         return d + "/fifo";
       },
       "YES", true, ST_SCRIPT_REFUSED, RUN_AS_SELF, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The accounts must be in place before the rig creates the runner, and being declared first
    // they also outlive it.
    gktest::FakeAccountDb db;
    if (c.account) db.AddProductAccount(kAccount);
    ActionRig rig(std::string("[Security]\n RunCommandFilesAsRoot = ") + c.as_root + "\n", RunnerOnly());
    std::string dir = rig.inst.InWork("cmds");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string path = c.make(dir);
    auto* runner = static_cast<ScriptRunner*>(rig.fm.GetScriptRunner());
    testing::internal::CaptureStderr();
    // This bypasses the event and its delay, so the status and the message are there at once,
    // without a tick.
    int status = runner->RunScript(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (c.status == ST_OK) {
      ASSERT_EQ(rig.seam.starts.size(), 1u);
      EXPECT_EQ(rig.seam.starts[0].argv, std::vector<std::string>{path});
      EXPECT_EQ(rig.seam.starts[0].permission, c.permission);
      // The program is handed over as an open descriptor, which ties the start to the file that
      // was checked even if the path later names another.
      EXPECT_TRUE(rig.seam.starts[0].exec_fd);
      EXPECT_TRUE(err.empty()) << err;
    } else {
      EXPECT_TRUE(rig.seam.starts.empty());
      EXPECT_EQ(gktest::SplitLines(err).size(), 1u) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_NE(err.find(path), std::string::npos) << err;
    }
  }
}

// LineFail has no delay of its own, so the common 4 is answered until a client sets 9. A failed
// read also empties the value, which still held "/opt/x". A line break in a file name is refused
// because the rest would become a new section in the configuration.
TEST(ScriptRunnerTest, SettingsForTheClients) {
  ActionRig rig("[LineFail]\n CommandFile = /opt/x\n[CommandFiles]\n CommandFileDelay = 4\n", RunnerOnly());
  Responder* r = rig.fm.GetScriptRunner();
  std::string v;
  EXPECT_EQ(r->GetEventItem("LineFail", cmd::kFile, v), ST_OK);
  EXPECT_EQ(v, "/opt/x");
  EXPECT_NE(r->GetEventItem("LineGood", cmd::kFile, v), ST_OK);
  EXPECT_EQ(v, "");
  r->GetEventItem("LineFail", cmd::kDelay, v);
  EXPECT_EQ(v, "4");
  EXPECT_EQ(r->SetEventItem("LineFail", cmd::kDelay, "-1"), ST_INVALID);
  EXPECT_EQ(r->SetEventItem("LineFail", cmd::kFile, "/opt/x\n[Security]"), ST_INVALID);
  EXPECT_EQ(r->SetEventItem("LineFail", cmd::kDelay, "9"), ST_OK);
  r->GetEventItem("LineFail", cmd::kDelay, v);
  EXPECT_EQ(v, "9");
}

}  // namespace
