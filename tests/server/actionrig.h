// A rig for the responders that start scripts (notifier, command files,
// pager, mailer): a temporary installation with its configuration, the
// injected clock with the task runtime, the real dispatcher with the parts a
// test asks for and a stand-in for the shutdown responder, a launcher that
// runs nothing but records each program with the contents of the files it
// is handed, and a child watch whose children end when the test says so.
#ifndef GK_TESTS_SERVER_ACTIONRIG_H
#define GK_TESTS_SERVER_ACTIONRIG_H

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "common/launcher.h"
#include "server/flexmgr.h"
#include "server/spool.h"
#include "tests/support/fakeclock.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"

namespace gktest {

// What one start asked for, with the contents of every argument that named
// a file at that moment.
struct Started {
  long at = 0;  // seconds since the rig was made
  tRunPermission permission = RUN_AS_SELF;
  std::vector<std::string> argv;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> file_modes;  // octal mode and "uid:gid"
  bool exec_fd = false;
  pid_t pid = 0;

  std::string Line() const {
    std::string out;
    for (const std::string& a : argv) out += (out.empty() ? "" : " ") + a;
    return out;
  }
  // The contents of argument `i`.
  std::string File(size_t i) const {
    auto it = i < argv.size() ? files.find(argv[i]) : files.end();
    return it == files.end() ? "(no file)" : it->second;
  }
  std::string Mode(size_t i) const {
    auto it = i < argv.size() ? file_modes.find(argv[i]) : file_modes.end();
    return it == file_modes.end() ? "(no file)" : it->second;
  }
};

class ScriptSeam : public Launcher {
 public:
  explicit ScriptSeam(FakeClock& clock) : clock_(clock), t0_(clock.WallNow()) { SetGkLauncher(this); }
  ~ScriptSeam() override { SetGkLauncher(nullptr); }

  pid_t Start(const LaunchRequest& r) override {
    Started s;
    s.at = static_cast<long>(clock_.WallNow() - t0_);
    s.permission = r.permission;
    s.argv = r.argv;
    s.exec_fd = r.exec_fd >= 0;
    for (const std::string& a : r.argv) {
      struct stat st;
      if (a.empty() || lstat(a.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      s.files[a] = ReadFile(a);
      char mode[64];
      std::snprintf(mode, sizeof mode, "%04o %u:%u", static_cast<unsigned>(st.st_mode & 07777),
                    static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
      s.file_modes[a] = mode;
    }
    s.pid = fail_starts ? -1 : next_pid++;
    starts.push_back(s);
    if (on_start) on_start(starts.back());
    return s.pid;
  }
  int Run(const LaunchRequest& r) override { return static_cast<int>(Start(r) > 0 ? 0 : -1); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Started& s : starts) out.push_back(s.Line());
    return out;
  }

  std::vector<Started> starts;
  pid_t next_pid = 60000;
  bool fail_starts = false;
  std::function<void(Started&)> on_start;

 private:
  FakeClock& clock_;
  time_t t0_;
};

// Children end when the test says so (or at once, when `end_at_once`).
class FakeChildWatch : public ChildWatch {
 public:
  FakeChildWatch() { SetGkChildWatch(this); }
  ~FakeChildWatch() override { SetGkChildWatch(nullptr); }

  int Watch(pid_t pid, std::function<void(bool)> done) override {
    if (pid <= 0 || end_at_once) {
      if (done) done(true);
      return 0;
    }
    watches_.push_back({next_id_, pid, std::move(done)});
    return next_id_++;
  }
  void Forget(int id) override {
    for (size_t i = 0; i < watches_.size(); ++i) {
      if (watches_[i].id == id) {
        watches_.erase(watches_.begin() + static_cast<long>(i));
        return;
      }
    }
  }
  // Ends the child `pid`; false when it was not watched.
  bool End(pid_t pid, bool ended = true) {
    for (size_t i = 0; i < watches_.size(); ++i) {
      if (watches_[i].pid != pid) continue;
      auto done = std::move(watches_[i].done);
      watches_.erase(watches_.begin() + static_cast<long>(i));
      if (done) done(ended);
      return true;
    }
    return false;
  }
  // Ends every watched child, including those started meanwhile.
  void EndAll() {
    while (!watches_.empty()) End(watches_.front().pid);
  }
  size_t Count() const { return watches_.size(); }

  bool end_at_once = false;

 private:
  struct W {
    int id;
    pid_t pid;
    std::function<void(bool)> done;
  };
  std::vector<W> watches_;
  int next_id_ = 1;
};

// The application as the dispatcher sees it: a UPS of model `model` that
// answers 145 with `second_table`.
class StubApp : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    auto it = answers.find(code);
    if (it == answers.end()) return ST_NO_NODE;
    value = it->second;
    return ST_OK;
  }
  int Update(Event* event) override {
    updates.push_back(event->GetCode());
    return ST_OK;
  }
  std::map<int, std::string> answers = {{4, "0ZZ"}, {145, "No"}};
  std::vector<int> updates;
};

// Answers the seconds until the next shutdown step, as the shutdown
// responder does.
class StubShutdowner : public Responder {
 public:
  explicit StubShutdowner(UpdateObj* owner) : Responder(owner) {}
  int Set(int, const char*) override { return ST_OK; }
  int Get(int code, std::string& value) override {
    if (code != 10038 || seconds.empty()) return ST_NO_VALUE;
    value = seconds;
    return ST_OK;
  }
  int Respond(FlexEvent*, Event*) override { return ST_OK; }
  int GetEventItem(const char*, int, std::string&) override { return ST_OK; }
  int SetEventItem(const char*, int, const char*) override { return ST_OK; }
  std::string seconds = "295";
};

class ActionRig {
 public:
  // `ini` follows the minimal installation's configuration; `parts` names
  // the responders under test. Without a shutdown responder among them, a
  // stand-in answers the seconds until the shutdown.
  ActionRig(const std::string& ini, FlexParts parts)
      : inst((std::string(TempInstall::kMinimalIni) + ini).c_str()), config(inst.IniPath().c_str()), fm(&app) {
    ResetProcessCounters();
    config.ReleaseComponents();
    if (!parts.shutdowner) {
      parts.shutdowner = [this](FlexManager* f) -> Responder* {
        shutdowner = new StubShutdowner(f);
        return shutdowner;
      };
    }
    fm.Init(parts);
  }

  // An event with the server's name, as the application passes it on.
  std::unique_ptr<Event> MakeEvent(int code, const char* value, std::vector<std::pair<int, const char*>> attrs = {}) {
    auto e = std::make_unique<Event>(code, value);
    e->AddAttribute(2311, "alpha");
    for (auto& [c, v] : attrs) e->AddAttribute(c, v);
    return e;
  }
  // Sends an event to the dispatcher; the event is kept for later checks.
  Event* Send(int code, const char* value, std::vector<std::pair<int, const char*>> attrs = {}) {
    sent.push_back(MakeEvent(code, value, std::move(attrs)));
    fm.Update(sent.back().get());
    return sent.back().get();
  }
  void LineFail() { Send(202, "311"); }
  void LineGood() { Send(202, "312"); }
  long Now() { return static_cast<long>(clock.WallNow() - t0); }
  // Ticks until `seconds` have passed since the rig was made.
  void RunUntil(long seconds) {
    while (Now() < seconds) rt.Tick();
  }

  FakeClock clock;
  time_t t0 = clock.WallNow();
  TestRuntime rt{clock};
  ScriptSeam seam{clock};
  FakeChildWatch watch;
  TempInstall inst;
  IniConfigManager config;
  StubApp app;
  FlexManager fm;
  StubShutdowner* shutdowner = nullptr;
  std::vector<std::unique_ptr<Event>> sent;
};

// A file of tests/server/golden.
inline std::string Golden(const std::string& name) {
  std::string here = __FILE__;
  return ReadFile(here.substr(0, here.rfind('/')) + "/golden/" + name);
}

}  // namespace gktest

#endif
