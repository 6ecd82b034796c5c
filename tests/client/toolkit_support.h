// Shared helpers of the toolkit tests: running an application around a test
// body, recording events, scripting the user from the loop's idle time, and
// a sample dialog layout with one control of every kind.
#ifndef GK_TESTS_CLIENT_TOOLKIT_SUPPORT_H
#define GK_TESTS_CLIENT_TOOLKIT_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "client/toolkit/xvt.h"
#include "client/toolkit/xvtl_res.h"
#include "client/toolkit/xvtl_test.h"

namespace gktest {

// Makes sure the toolkit can reach a display: under the Motif back end a
// private X server is started for the process (once) and DISPLAY set to it.
// Answers false (with a reason) when that is impossible.
bool EnsureDisplay(std::string* why);

// Where the test run keeps its pictures: <build>/screenshots/<backend>/.
std::string ScreenshotPath(const std::string& name);

struct Rec {
  WINDOW win;
  EVENT ev;
  long data;  // the window's data when the event arrived
};

// Every event any recording handler saw, in order.
std::vector<Rec>& Events();
int CountEvents(WINDOW win, EVENT_TYPE type);
const Rec* LastEvent(WINDOW win, EVENT_TYPE type);

// A handler that records; a per-window reaction can be attached.
long RecordingHandler(WINDOW win, EVENT* ev);
void OnEvent(WINDOW win, std::function<void(WINDOW, EVENT*)> f);
// Reactions keyed by the window's data, for events that arrive before the
// handle is known (E_CREATE).
void OnEventData(long data, std::function<void(WINDOW, EVENT*)> f);

// Runs a whole application: body runs inside the task window's E_CREATE.
// The task window is destroyed after the body unless the body did so.
// Answers what xvt_app_create answered.
int RunApp(std::function<void(WINDOW task)> body);
// Called by a body that ends the application itself, later, from the loop.
void KeepRunning();

// Steps run from the loop's idle time, one after the other; a step answers
// true when it is done, false to be asked again after the next event.
class Script {
 public:
  explicit Script(std::vector<std::function<bool()>> steps);
  ~Script();
  bool Done() const { return next_ >= steps_.size(); }

 private:
  static int Hook(void* ctx);
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
};

// The drawing operations of one kind in one window, since the last reset
// (the in-memory back end's drawing log; none on Motif).
std::vector<XVTL_DRAW_OP> Ops(WINDOW win, XVTL_OP_KIND kind);

// Opens dialog rid with the recording handler; on_create runs at E_CREATE
// (after centring and showing it unless show is false).
WINDOW OpenDialog(int rid, std::function<void(WINDOW dlg)> on_create, bool show = true);

// A layout with every control kind, registered under this resource id.
constexpr int kSampleRid = 900;
enum SampleIds {
  kSampleLabel = 3,
  kSampleEdit = 4,
  kSamplePush = 5,
  kSampleCheck = 6,
  kSampleRadioA = 7,
  kSampleRadioB = 8,
  kSampleList = 9,
  kSampleDrop = 10,
  kSampleCombo = 11,
  kSampleGroup = 12,
  kSampleHidden = 13,
};
void RegisterSampleLayouts();

}  // namespace gktest

#endif
