// The front end's test rig: a stand-in for the client application that
// answers items from a table, records writes and registrations and plays
// the connect statuses it is given; openers that record every dialog the
// front end opens and answer the password prompt from a script; and a run
// of the whole toolkit application around a list of steps.
#ifndef GK_TESTS_CLIENT_FRONTEND_FRONTEND_SUPPORT_H
#define GK_TESTS_CLIENT_FRONTEND_FRONTEND_SUPPORT_H

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/frontend.h"
#include "common/config.h"
#include "common/qlist.h"
#include "tests/support/tempinstall.h"

namespace gktest {

class StubApp : public ClientGateway {
 public:
  struct Answer {
    int status;
    std::string value;
  };
  StubApp();
  ~StubApp() override;

  int Register(int code, UpdateObj* observer) override;
  int Unregister(int code, UpdateObj* observer) override;
  // 2001 plays the next connect status (0 when none is left): success
  // tells the observers 7008 with the model as attribute 4, failure 207 = 381.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  int GetGroup(TransactionGroup* group) override;
  int SetGroup(TransactionGroup*) override { return 0; }
  List* GetServerList() override { return servers.Count() ? &servers : nullptr; }
  void ShutdownAndDelete() override;

  // Hands an event to the observers registered for its code.
  void Deliver(int code, const char* value);
  bool IsRegistered(int code, UpdateObj* observer) const;
  // The values written with `code`, in order.
  std::vector<std::string> SetsOf(int code) const;

  std::map<int, Answer> items;
  std::vector<std::pair<int, std::string>> sets;
  std::deque<int> connect_statuses;
  std::vector<std::pair<int, UpdateObj*>> registered;
  std::vector<std::pair<int, UpdateObj*>> unregistered;
  std::vector<std::vector<int>> groups_asked;
  const char* connected_model = "GD";
  // What GetGroup answers, as the server's group status and the position
  // (from 1) of the item that failed; 0 and 0 for a full answer.
  int group_status = 0;
  int group_error_index = 0;
  List servers;  // QsxString rows, owned
  FrontEnd* fe = nullptr;
  int shutdowns = 0;
};

// Steps from the loop's idle time, like Script, but a message box that is
// open is answered (OK) first: a step that posts one goes on at once. With
// `leave_questions` an open question is left to the steps.
class NoteAnsweringScript {
 public:
  explicit NoteAnsweringScript(std::vector<std::function<bool()>> steps, bool leave_questions = false);
  ~NoteAnsweringScript();
  bool Done() const { return next_ >= steps_.size(); }

 private:
  static int Hook(void* ctx);
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  bool leave_questions_;
};

struct Opened {
  DialogRequest request;
  int notes_when_run;  // message boxes posted when the dialog ran
  int beeps_when_run;
};

class FrontEndTest : public ::testing::Test {
 protected:
  static const char* const kIni;

  FrontEndTest();
  void SetUp() override;
  void TearDown() override;

  // Runs the program: the front end's toolkit application, `steps` from the
  // loop's idle time (a step answers true when done; an open message box is
  // answered first), then the end of the program by the task window's
  // destruction, unless the last step ends it itself.
  void Run(std::vector<std::function<bool()>> steps, bool last_step_ends_it = false);
  // Rewrites the local ini; the configuration is read from the file after.
  void WriteIni(const std::string& text);
  WINDOW Main() const { return app.fe ? app.fe->GetMainWindowHandle() : NULL_WIN; }
  // The entries of the menu bar that are enabled.
  std::set<MENU_TAG> Enabled() const;
  std::string Title(MENU_TAG tag) const;
  std::vector<int> OpenedRids() const;
  // Message boxes since the start of the run, from `first` on: kind and text.
  std::vector<std::pair<int, std::string>> Notes(int first = 0) const;

  TempInstall inst;
  IniConfigManager config;
  StubApp app;
  std::vector<Opened> opened;
  // Answers of the password prompts: true is OK with "secret", false Cancel;
  // a prompt without an answer is cancelled.
  std::deque<bool> password_answers;
  int prompts = 0;
};

}  // namespace gktest

#endif
