/*
 * Runs a whole toolkit application inside a test, with the test supplying both the program and its
 * user. RunApp clears the shared log and reactions, then starts the application, whose task window
 * runs the body at E_CREATE. Handlers append each event to the log before any reaction runs, and
 * Script plays the user from idle time, even while a modal dialog holds up the body. This state is
 * global, so only one application can run at a time. Except on the memory back end, EnsureDisplay
 * has to succeed first.
 */
#include "tests/client/toolkit_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace gktest {
namespace {

// Process id of the X server this process started, 0 while there is none. It is set only after the
// server has reported its display number.
pid_t g_xvfb = 0;

void StopXvfb() {
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = 0;
  }
}

// Starts the server on a free display of its own choosing: with -displayfd, Xvfb writes the number
// and a newline to the pipe once it is ready, so the read below also serves as the wait for
// startup.
bool StartXvfb(std::string* why) {
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "pipe failed";
    return false;
  }
  // Taken before the fork so that the child can tell whether its parent is still the same process.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *why = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Ends the server even if the test process dies without running its exit handlers. The getppid
    // check covers a parent that died before this call, for which no signal would come.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    char fdtext[16];
    snprintf(fdtext, sizeof fdtext, "%d", fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fdtext, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-dpi", "96", "-noreset", static_cast<char*>(nullptr));
    // Reached only if Xvfb could not be executed. _exit skips the exit handlers inherited from the
    // test process.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file when the child
  // dies without writing a number.
  close(fds[1]);
  std::string number;
  char c;
  for (;;) {
    ssize_t n = read(fds[0], &c, 1);
    if (n == 1) {
      if (c == '\n') break;
      number += c;
      continue;
    }
    // An interrupted read is repeated; end of file or another error leaves the loop with whatever
    // was read. Reading "57" and a newline gives DISPLAY ":57".
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    *why = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  g_xvfb = pid;
  std::atexit(StopXvfb);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

std::vector<Rec> g_events;
std::map<WINDOW, std::function<void(WINDOW, EVENT*)>> g_on;
std::map<long, std::function<void(WINDOW, EVENT*)>> g_on_data;
std::function<void(WINDOW)> g_body;
bool g_keep = false;

// The body runs only for E_CREATE, and a reaction attached to the task window sees the events
// after that.
long TaskHandler(WINDOW win, EVENT* ev) {
  g_events.push_back({win, *ev, xvt_vobj_get_data(win)});
  if (ev->type == E_CREATE && g_body) {
    auto body = g_body;
    // Reset before the body so that only a KeepRunning call from this run counts.
    g_keep = false;
    body(win);
    if (!g_keep) xvt_vobj_destroy(win);
    return 0;
  }
  auto it = g_on.find(win);
  if (it != g_on.end()) {
    // Called through a copy, because a reaction may replace its own entry with OnEvent while it is
    // running.
    auto f = it->second;
    f(win, ev);
  }
  return 0;
}

}  // namespace

bool EnsureDisplay(std::string* why) {
  if (std::string(xvtl_test_backend()) == "memory") return true;
  // One attempt per process: later calls repeat the first result and its reason without starting
  // another server.
  static int state = 0;  // 0 untried, 1 running, 2 failed
  static std::string reason;
  if (state == 0) state = StartXvfb(&reason) ? 1 : 2;
  *why = reason;
  return state == 1;
}

std::string ScreenshotPath(const std::string& name) {
  const char* build = std::getenv("GK_BUILD_DIR");
  std::string dir = std::string(build ? build : "/tmp") + "/screenshots";
  // The mkdir results are ignored since the directories usually exist already. They are made one
  // level at a time, as mkdir does not create parents.
  mkdir(dir.c_str(), 0755);
  dir += std::string("/") + xvtl_test_backend();
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name + ".png";
}

std::vector<Rec>& Events() { return g_events; }

int CountEvents(WINDOW win, EVENT_TYPE type) {
  int n = 0;
  for (const Rec& r : g_events) n += r.win == win && r.ev.type == type;
  return n;
}

// Searches from the newest event back. The pointer goes into the log itself, so it must not be
// kept across further events or another RunApp.
const Rec* LastEvent(WINDOW win, EVENT_TYPE type) {
  for (auto it = g_events.rbegin(); it != g_events.rend(); ++it) {
    if (it->win == win && it->ev.type == type) return &*it;
  }
  return nullptr;
}

long RecordingHandler(WINDOW win, EVENT* ev) {
  // Read before any reaction runs, since a reaction may destroy the window.
  long data = xvt_vobj_get_data(win);
  g_events.push_back({win, *ev, data});
  auto it = g_on.find(win);
  // A reaction attached to the window wins over one keyed by its data; only one of them runs for
  // an event.
  if (it != g_on.end()) {
    auto f = it->second;
    f(win, ev);
    return 0;
  }
  auto d = g_on_data.find(data);
  if (d != g_on_data.end()) {
    auto f = d->second;
    f(win, ev);
  }
  return 0;
}

void KeepRunning() { g_keep = true; }

void OnEvent(WINDOW win, std::function<void(WINDOW, EVENT*)> f) { g_on[win] = std::move(f); }

void OnEventData(long data, std::function<void(WINDOW, EVENT*)> f) { g_on_data[data] = std::move(f); }

int RunApp(std::function<void(WINDOW task)> body) {
  g_events.clear();
  g_on.clear();
  g_on_data.clear();
  g_body = std::move(body);
  RegisterSampleLayouts();
  static char name[] = "toolkit-test";
  char* argv[] = {name, nullptr};
  XVT_CONFIG config = {1031, 17, "grdkeepr", "Gridkeeper OMNI", "Gridkeeper OMNI"};
  int rc = xvt_app_create(1, argv, 0, TaskHandler, &config);
  // The body and reactions often capture the test's locals by reference, so they are dropped here.
  // The event log stays until the next run, so a test can examine it after RunApp returns.
  g_body = nullptr;
  g_on.clear();
  g_on_data.clear();
  xvtl_test_on_idle(nullptr, nullptr);
  return rc;
}

Script::Script(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
  // Registers this object's address, so the script must stay alive and in place while the loop
  // runs. There is a single idle hook, and a later script takes it over.
  xvtl_test_on_idle(&Script::Hook, this);
}

Script::~Script() { xvtl_test_on_idle(nullptr, nullptr); }

int Script::Hook(void* ctx) {
  Script* s = static_cast<Script*>(ctx);
  if (s->Done()) return 0;
  // A step may open a modal loop that runs the later steps from inside it.
  size_t i = s->next_++;
  bool done = s->steps_[i]();
  // Goes back to an unfinished step only if no later step ran inside it. If step 0 answers false
  // on its own, next_ returns from 1 to 0; if step 1 ran within it, next_ is already 2 and stays
  // there.
  if (!done && s->next_ == i + 1) s->next_ = i;
  return done ? 1 : 0;
}

WINDOW OpenDialog(int rid, std::function<void(WINDOW dlg)> on_create, bool show) {
  // Gives each dialog its own key, 7001 for the first, so the reaction can be registered before
  // the dialog exists and still catch its E_CREATE.
  static long next_data = 7000;
  long data = ++next_data;
  OnEventData(data, [on_create, show](WINDOW dlg, EVENT* ev) {
    if (ev->type == E_CREATE) {
      if (show) {
        RCT c, r;
        xvt_vobj_get_client_rect(dlg, &c);
        int sw = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH);
        int sh = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT);
        // Centres the client size on the screen: 400 by 300 on 1280 by 1024 gives left 440, top
        // 362, right 840, bottom 662.
        xvt_rect_set(&r, (sw - c.right) / 2, (sh - c.bottom) / 2, (sw + c.right) / 2, (sh + c.bottom) / 2);
        xvt_vobj_move(dlg, &r);
        xvt_vobj_set_visible(dlg, TRUE);
      }
      if (on_create) on_create(dlg);
    } else if (ev->type == E_CLOSE) {
      xvt_vobj_destroy(dlg);
    }
  });
  return xvt_dlg_create_res(W_MODAL, rid, 0x8847F, RecordingHandler, data);
}

void RegisterSampleLayouts() {
  static const xvtl::CtlDef ctls[] = {
      {kSampleLabel, WC_TEXT, 1, 1, 14, 2, "Label text:", true, true},
      {kSampleEdit, WC_EDIT, 15, 1, 24, 2, "", true, true},
      {kSamplePush, WC_PUSHBUTTON, 41, 1, 14, 2, "Push", true, true},
      {kSampleGroup, WC_GROUPBOX, 1, 4, 38, 8, "Choices", true, true},
      {kSampleCheck, WC_CHECKBOX, 2, 6, 20, 2, "Check box", true, true},
      {kSampleRadioA, WC_RADIOBUTTON, 2, 8, 16, 2, "Radio A", true, true},
      {kSampleRadioB, WC_RADIOBUTTON, 19, 8, 16, 2, "Radio B", true, true},
      {kSampleList, WC_LBOX, 41, 4, 14, 10, "", true, true},
      {kSampleDrop, WC_LISTBUTTON, 1, 13, 18, 2, "", true, true},
      {kSampleCombo, WC_LISTEDIT, 20, 13, 19, 2, "", true, true},
      {kSampleHidden, WC_PUSHBUTTON, 1, 16, 10, 2, "Hidden", false, true},
      {1, WC_PUSHBUTTON, 32, 19, 11, 3, "OK", true, true},
      {2, WC_PUSHBUTTON, 44, 19, 11, 3, "Cancel", true, true},
  };
  static const xvtl::DlgDef def = {kSampleRid, "Every Control", 56, 23, 1, 2, ctls,
                                   static_cast<int>(sizeof ctls / sizeof ctls[0])};
  // RunApp calls this on every run, but the layout is registered once. The tables are static so
  // that the registered pointer stays valid.
  static bool done = false;
  if (!done) xvtl::RegisterDialog(&def);
  done = true;
}

std::vector<XVTL_DRAW_OP> Ops(WINDOW win, XVTL_OP_KIND kind) {
  std::vector<XVTL_DRAW_OP> out;
  for (int i = 0; i < xvtl_test_draw_count(); ++i) {
    XVTL_DRAW_OP op;
    if (xvtl_test_draw_op(i, &op) && op.win == win && op.op == kind) out.push_back(op);
  }
  return out;
}

}  // namespace gktest
