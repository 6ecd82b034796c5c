// No local user can stall the daemon or keep it from starting: a process of
// another user holds every lock it can take on the logs, the configuration
// file and its directory and the pid files, while a loop logs events, data
// and errors and rewrites the configuration, and while the daemon starts, a
// second instance is turned away and the daemon stops.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/logfile.h"
#include "common/procmgr.h"
#include "tests/server/sandbox.h"
#include "tests/support/foreignlocks.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tasks.h"

using gktest::Sandbox;

namespace {

const char* const kIni =
    "[Network]\n UseTCP = NO\n\n[Ups]\n PortName = @ROOT@/no-such-port\n AllowedPortNames = @ROOT@/no-such-port\n"
    "\n[EVENTTEXT]\n 100000 = Gridkeeper started\n 100100 = Gridkeeper stopped\n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A directory in memory for the installation, when the machine has one:
// locks behave there as on a disk, but a rewrite's flush to the disk costs
// nothing, so that the loop's gaps show lock waits and not how busy the
// disk is.
const char* InMemory() {
  struct statfs fs;
  return statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                                 : nullptr;
}

TEST(Liveness, AnotherUsersLocksHoldUpNoWriterAndNoStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const char* memory = InMemory();
  std::unique_ptr<gktest::ScopedEnv> in_memory;
  if (memory) in_memory = std::make_unique<gktest::ScopedEnv>("GK_TEST_TMP", memory);
  Sandbox box(kIni);
  // The other user may read everything, and write nothing.
  for (const std::string& d : {box.Root(), box.InstallDir(), box.WorkDir(), box.TmpDir()}) chmod(d.c_str(), 0755);
  const std::string event_log = box.Inst().InInstall("gridkeeper.log");
  const std::string error_log = box.Inst().InInstall("gridkeeper.err");
  const std::string data_log = box.Inst().InInstall("gridkeeper.dat");
  const std::string pid_file = box.Inst().InWork("wardd.pid");
  const std::string haldend_pid = box.Inst().InWork("haldend.pid");
  for (const std::string& f : {event_log, error_log, data_log, pid_file, haldend_pid}) gktest::WriteFile(f, "");
  gktest::ForeignLocker locker(
      {box.Inst().IniPath(), box.InstallDir(), event_log, error_log, data_log, pid_file, haldend_pid});
  if (!locker.Running()) GTEST_SKIP() << "cannot run a process as uid 65534";
  ASSERT_TRUE(locker.HoldsAll());

  {
    // The loop logs and rewrites the configuration on every pass, with
    // small logs that roll all the time.
    IniConfigManager config(box.Inst().IniPath().c_str());
    config.ReleaseComponents();
    LocalEventLog events(event_log.c_str(), 2000);
    LocalErrorLog errors(error_log.c_str(), 2000);
    LocalDataLog data(data_log.c_str(), 2000);
    ProcessManager pm(ProcessManager::kLoop);
    auto* beat = new gktest::Heartbeat();
    Thread beat_thread(beat);
    beat_thread.Start();
    beat->SetInterval(0);
    beat->SetNextRun(SteadyNow());
    const int kPasses = 150;
    int passes = 0;
    int failures = 0;
    long beat_seen = -1;
    auto* writer = new gktest::FnTask("writer", [&](gktest::FnTask& me) {
      if (passes == kPasses) return;  // the loop ends after this pass
      // One pass of writes between two beats: the runtime runs a task that
      // is due again at once several times in a row, and the beat's gap
      // would be a run of passes instead of the longest one.
      me.SetNextRun(SteadyNow());
      if (beat->runs_.load() == beat_seen) return;
      beat_seen = beat->runs_.load();
      std::string n = std::to_string(passes);
      failures += events.Append(("100000 event " + n).c_str()) != ST_OK;
      failures += errors.Append(("error " + n).c_str()) != ST_OK;
      failures += data.Append(("data " + n).c_str()) != ST_OK;
      failures += config.SetValue("Liveness", ("Key" + std::to_string(passes % 7)).c_str(), n.c_str()) != ST_OK;
      if (++passes == kPasses) pm.Stop();
    });
    Thread worker(writer);
    worker.Start();
    writer->SetInterval(0);
    writer->SetNextRun(SteadyNow());
    EXPECT_EQ(pm.Run(), 0);
    EXPECT_EQ(passes, kPasses);
    EXPECT_EQ(failures, 0);
    EXPECT_GE(beat->runs_.load(), kPasses);
    EXPECT_LT(beat->max_gap_.load(), 1000) << "the loop stalled";
    // Nothing was lost at the end of any of them.
    std::string last = std::to_string(kPasses - 1);
    EXPECT_TRUE(EndsWith(gktest::ReadFile(event_log), "100000 event " + last + "\n"));
    EXPECT_TRUE(EndsWith(gktest::ReadFile(error_log), "error " + last + "\n"));
    EXPECT_TRUE(EndsWith(gktest::ReadFile(data_log), "data " + last + "\n"));
    std::string v;
    EXPECT_EQ(config.GetValue("Liveness", ("Key" + std::to_string((kPasses - 1) % 7)).c_str(), v), ST_OK);
    EXPECT_EQ(v, last);
  }

  // The daemon starts although its pid file is locked, logs, and is the only
  // one: a second instance names it and goes.
  gktest::WriteFile(event_log, "");
  pid_t first = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100000 "); })) << box.Stderr(first);
  EXPECT_EQ(box.PidFilePid(), first);
  pid_t second = box.Start({{"-n", "-u"}});
  EXPECT_EQ(box.Wait(second), 255);
  EXPECT_TRUE(gktest::Contains(box.ErrorLog(), "Instance of wardd detected already running with pid " +
                                                   std::to_string(first) + ". Quitting."))
      << box.ErrorLog();
  EXPECT_EQ(box.PidFilePid(), first);
  kill(first, SIGTERM);
  EXPECT_EQ(box.Wait(first), 255);
  EXPECT_TRUE(box.HasEvent("100100 "));

  gktest::ForeignLocker::Counts held = locker.Stop();
  // It really held locks of every kind all along the way.
  EXPECT_GT(held.flocks, 7);
  EXPECT_GT(held.posix, 5);
  EXPECT_GT(held.ofd, 5);
}

}  // namespace
