/*
 * Surrounds a FrontEnd with everything it talks to, so that a test can drive a whole program run
 * in one process. Run builds the front end on the StubApp, whose Register fills the list that Set
 * and Deliver walk to send events back. Meanwhile the toolkit's idle hook answers message boxes
 * and takes the test's steps one by one. Dialogs end in the openers that SetUp installs, and the
 * password opener writes its answer back through the front end's Set. Each run must end in exactly
 * one ShutdownAndDelete, which destroys the front end.
 */
#include "tests/client/frontend/frontend_support.h"

#include <algorithm>

#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "common/transact.h"
#include "tests/client/toolkit_support.h"

namespace gktest {

StubApp::StubApp() {
  items[7019] = {84, "NO"};
  items[207] = {0, "302"};
  items[4] = {0, "GD"};
  items[210] = {0, "0"};
  items[119] = {0, "No"};
  items[120] = {0, "No"};
  items[1101] = {0, "No"};
  items[2027] = {0, "No"};
}

StubApp::~StubApp() {
  delete fe;
  servers.ClearAndDelete();
}

int StubApp::Register(int code, UpdateObj* observer) {
  if (IsRegistered(code, observer)) return ST_DUPLICATE;
  registered.emplace_back(code, observer);
  return 0;
}

int StubApp::Unregister(int code, UpdateObj* observer) {
  unregistered.emplace_back(code, observer);
  auto it = std::find(registered.begin(), registered.end(), std::make_pair(code, observer));
  if (it != registered.end()) registered.erase(it);
  return 0;
}

// Every write is recorded, but only 2001 has an effect, and its events go out before the status is
// returned: the caller's state has already changed when it sees the result. With statuses 115 and
// 0, the first connect delivers 207 = 381 and returns 115, the second delivers 7008 and returns 0.
int StubApp::Set(int code, const char* value) {
  sets.emplace_back(code, value ? value : "");
  if (code != 2001) return 0;
  int st = 0;
  if (!connect_statuses.empty()) {
    st = connect_statuses.front();
    connect_statuses.pop_front();
  }
  if (st == 0) {
    Event ev(7008, value ? value : "");
    if (connected_model) ev.SetAttribute(4, connected_model);
    for (auto& r : std::vector<std::pair<int, UpdateObj*>>(registered)) {
      if (r.first == 7008) r.second->Update(&ev);
    }
  } else {
    Deliver(207, "381");
  }
  return st;
}

// An unknown code answers 46 and leaves `value` alone; a known one hands over its value even with
// a status other than 0, as 7019 does with 84 and NO.
int StubApp::Get(int code, std::string& value) {
  auto it = items.find(code);
  if (it == items.end()) return 46;
  value = it->second.value;
  return it->second.status;
}

int StubApp::GetGroup(TransactionGroup* group) {
  std::vector<int> codes;
  for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
    codes.push_back(item->GetCode());
    auto it = items.find(item->GetCode());
    item->SetValue(it == items.end() ? "" : it->second.value.c_str());
  }
  groups_asked.push_back(codes);
  group->SetStatus(group_status);
  group->SetErrorIndex(group_error_index);
  return group_status;
}

void StubApp::ShutdownAndDelete() {
  ++shutdowns;
  // `fe` is emptied before the delete, so whatever looks at it during the destruction, such as
  // Main(), finds no front end.
  registered.clear();  // the controller goes, and every registration with it
  FrontEnd* f = fe;
  fe = nullptr;
  delete f;
}

void StubApp::Deliver(int code, const char* value) {
  Event ev(code, value);
  // Walks a copy, because an observer may register or unregister while it handles the event and so
  // change the list. The copy holds plain pointers: an observer in it must live until the walk is
  // over.
  for (auto& r : std::vector<std::pair<int, UpdateObj*>>(registered)) {
    if (r.first == code) r.second->Update(&ev);
  }
}

bool StubApp::IsRegistered(int code, UpdateObj* observer) const {
  return std::find(registered.begin(), registered.end(), std::make_pair(code, observer)) != registered.end();
}

std::vector<std::string> StubApp::SetsOf(int code) const {
  std::vector<std::string> out;
  for (auto& s : sets) {
    if (s.first == code) out.push_back(s.second);
  }
  return out;
}

// [UserInterface] has to stay the last section: the colour test appends its keys to this text and
// relies on their landing there.
const char* const FrontEndTest::kIni =
    "[Network]\n"
    " UseTCP = NO\n"
    "\n"
    "[UserInterface]\n"
    " SoundEffects = OFF\n";

FrontEndTest::FrontEndTest() : inst(kIni), config(inst.IniPath().c_str()) {}

void FrontEndTest::SetUp() {
  std::string why;
  ASSERT_TRUE(EnsureDisplay(&why)) << why;
  ClientDialogs().Clear();
  static const int kRids[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 27, 31};
  for (int rid : kRids) {
    ClientDialogs().Add(rid, [this](FrontEnd& parent, const DialogRequest& request) {
      // Runs before the counters are read, so message boxes and beeps it causes are part of the
      // record.
      if (request.before_run) request.before_run();
      opened.push_back(Opened{request, xvtl_test_note_count(), xvtl_test_beep_count()});
      if (request.rid == 20) {
        ++prompts;
        bool ok = !password_answers.empty() && password_answers.front();
        if (!password_answers.empty()) password_answers.pop_front();
        parent.Set(40006, ok ? "TRUE" : "FALSE");
        if (ok) parent.Set(7028, "secret");
      }
      return 0;
    });
  }
}

// The openers hold `this` and must not outlive the test object.
void FrontEndTest::TearDown() { ClientDialogs().Clear(); }

NoteAnsweringScript::NoteAnsweringScript(std::vector<std::function<bool()>> steps, bool leave_questions)
    : steps_(std::move(steps)), leave_questions_(leave_questions) {
  xvtl_test_on_idle(&Hook, this);
}

NoteAnsweringScript::~NoteAnsweringScript() { xvtl_test_on_idle(nullptr, nullptr); }

int NoteAnsweringScript::Hook(void* ctx) {
  auto* s = static_cast<NoteAnsweringScript*>(ctx);
  if (WINDOW note = xvtl_test_top_note()) {
    int kind = 0;
    xvtl_test_note_text(note, &kind, nullptr, 0);
    if (!s->leave_questions_ || kind != 3) return xvtl_test_answer(note, 0) ? 1 : 0;
  }
  if (s->Done()) return 0;
  // Advanced before the step runs, because a step may open a nested loop that comes back into
  // Hook; it would otherwise start the same step again. A step that answers false is set back for
  // another try, unless nested calls have moved on: if step 2 ran step 3 inside it, `next_` is 4
  // and stays there.
  size_t i = s->next_++;
  bool done = s->steps_[i]();
  if (!done && s->next_ == i + 1) s->next_ = i;
  return done ? 1 : 0;
}

void FrontEndTest::WriteIni(const std::string& text) {
  inst.WriteIni(text);
  config.ReleaseComponents();
}

void FrontEndTest::Run(std::vector<std::function<bool()>> steps, bool last_step_ends_it) {
  static char name[] = "xgridkeeper";
  static char* argv[] = {name, nullptr};
  app.fe = new FrontEnd(&app, 1, argv);
  // The steps begin once the first connect has been made.
  steps.insert(steps.begin(), [this] { return app.fe && app.fe->GetStartTimer() == 0; });
  if (!last_step_ends_it) {
    steps.push_back([] {
      xvt_vobj_destroy(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW));
      return true;
    });
  }
  NoteAnsweringScript script(std::move(steps));
  // Kept apart because `app.fe` is null by the time Run returns; the pointer is not used after
  // that. A test that runs twice must set `shutdowns` back to 0 in between.
  FrontEnd* fe = app.fe;
  EXPECT_EQ(fe->Run(), 0);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(app.fe, nullptr) << "the front end outlived its application";
  EXPECT_EQ(app.shutdowns, 1);
}

std::set<MENU_TAG> FrontEndTest::Enabled() const {
  std::set<MENU_TAG> on;
  for (int i = 0; i < kAllMenuTagCount; ++i) {
    if (xvtl_test_menu_enabled(Main(), kAllMenuTags[i])) on.insert(kAllMenuTags[i]);
  }
  return on;
}

std::string FrontEndTest::Title(MENU_TAG tag) const {
  char buf[128] = "";
  xvtl_test_menu_title(Main(), tag, buf, sizeof buf);
  return buf;
}

std::vector<int> FrontEndTest::OpenedRids() const {
  std::vector<int> out;
  for (const Opened& o : opened) out.push_back(o.request.rid);
  return out;
}

std::vector<std::pair<int, std::string>> FrontEndTest::Notes(int first) const {
  std::vector<std::pair<int, std::string>> out;
  for (int i = first; i < xvtl_test_note_count(); ++i) {
    int kind = 0;
    char buf[512] = "";
    xvtl_test_note(i, &kind, buf, sizeof buf);
    out.emplace_back(kind, buf);
  }
  return out;
}

}  // namespace gktest
