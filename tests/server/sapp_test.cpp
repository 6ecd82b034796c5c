// The server application in-process, on the fake clock: the routing of item
// codes, which events reach the observers and which the dispatcher, the
// reconnect request, the retries of the client side and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/controller.h"
#include "common/event.h"
#include "common/transact.h"
#include "server/sapp.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"
#include "ups/devctrl.h"
#include "ups/host.h"

namespace {

using Log = std::vector<std::string>;

// The device controller stub: answers the UPS items the responders ask for
// and records what is written.
class StubDevice : public DeviceController {
 public:
  StubDevice(UpdateObj* owner, Log* log) : DeviceController(owner, nullptr), log_(log) {}
  // An unknown code leaves `value` untouched, so the empty string the routing test expects for
  // 1500 is not this stub's doing.
  int Get(int code, std::string& value) override {
    log_->push_back("device Get " + std::to_string(code));
    auto it = answers.find(code);
    if (it == answers.end()) return 35;
    value = it->second;
    return ST_OK;
  }
  int Set(int code, const char* value) override {
    log_->push_back("device Set " + std::to_string(code) + " " + (value ? value : ""));
    return ST_OK;
  }
  // Hands an event on as the device controller does with a UPS event.
  void Publish(int code, const char* value) {
    // The event lives on the stack for this one call, so a receiver must not keep the pointer.
    Event e(code, value);
    UpdateObj::Update(&e);
  }
  std::map<int, std::string> answers{{4, "xB"}, {145, "No"}, {80, "600"}, {30, "2"}, {1101, "No"}, {2022, "Smart"}};

 private:
  Log* log_;
};

// Supplies "alpha" as the server name until the client side brings "beta". Set answers 5 rather
// than ST_OK, so a test can see that the status was passed through unchanged.
class StubHost : public Host {
 public:
  StubHost(UpdateObj* owner, Log* log) : Host(owner), log_(log) {}
  int Get(int code, std::string& value) override {
    log_->push_back("host Get " + std::to_string(code));
    if (code == 2311 || code == 2001) value = "alpha";
    return ST_OK;
  }
  int Set(int code, const char*) override {
    log_->push_back("host Set " + std::to_string(code));
    return 5;
  }

 private:
  Log* log_;
};

// Stands in for the data logger. The status 7 and the name as value mark an answer as coming from
// here, and the destructor's log line lets the shutdown test count deletions.
class StubPart : public UpdateObj {
 public:
  StubPart(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  ~StubPart() override { log_->push_back(name_ + " deleted"); }
  int Get(int code, std::string& value) override {
    log_->push_back(name_ + " Get " + std::to_string(code));
    value = name_;
    return 7;
  }
  int Set(int code, const char*) override {
    log_->push_back(name_ + " Set " + std::to_string(code));
    return 7;
  }

 private:
  std::string name_;
  Log* log_;
};

// The client side: fails to open as often as asked, then answers its host name.
class StubComm : public Controller {
 public:
  StubComm(Log* log, int* failures) : log_(log), failures_(failures) { log_->push_back("comm made"); }
  ~StubComm() override { log_->push_back("comm deleted"); }
  int Open() override {
    // The counter belongs to the fixture because each attempt makes a new StubComm. With 2
    // failures the first two objects return 7 and the third opens.
    if (*failures_ > 0) {
      --*failures_;
      return 7;
    }
    return ST_OK;
  }
  int Get(int code, std::string& value) override {
    if (code == 2001) value = "beta";
    return ST_OK;
  }
  int Set(int, const char*) override { return ST_OK; }
  const char* GetPasswordSalt() override { return nullptr; }

 private:
  Log* log_;
  int* failures_;
};

// Plugged in as the event logger, it shows what the dispatcher decided: "dispatch 200000 202" is
// event type 200000 chosen for event code 202. Its Get and Set lines show which items were routed
// to the dispatcher.
class FakeResponder : public Responder {
 public:
  FakeResponder(UpdateObj* owner, Log* log) : Responder(owner), log_(log) {}
  int Respond(FlexEvent* type, Event* event) override {
    log_->push_back("dispatch " + std::to_string(type->GetId()) + " " + std::to_string(event->GetCode()));
    return ST_OK;
  }
  int Get(int code, std::string& value) override {
    log_->push_back("flex Get " + std::to_string(code));
    value = "flex";
    return ST_OK;
  }
  int Set(int code, const char*) override {
    log_->push_back("flex Set " + std::to_string(code));
    return ST_OK;
  }
  int GetEventItem(const char*, int, std::string&) override { return ST_OK; }
  int SetEventItem(const char*, int, const char*) override { return ST_OK; }

 private:
  Log* log_;
};

// Makes SetHost callable from the fixture, which puts StubHost in before the start.
class TestApp : public ServerApplication {
 public:
  using ServerApplication::SetHost;
};

// Wires an application to stubs that all write into one log, so the order of calls across parts
// can be compared. The factories capture the fixture and read with_device and comm_failures only
// when the application builds its parts, so a test sets these before calling Start.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gktest::ResetProcessCounters();
    ServerParts parts;
    parts.device_controller = [this](ServerApplication* a) -> DeviceController* {
      if (!with_device) return nullptr;
      device = new StubDevice(a, &log);
      return device;
    };
    parts.comm_controller = [this](ServerApplication*) -> Controller* { return new StubComm(&log, &comm_failures); };
    parts.data_logger = [this](ServerApplication*) -> UpdateObj* { return new StubPart("datalog", &log); };
    parts.flex.event_logger = [this](FlexManager* fm) -> Responder* { return new FakeResponder(fm, &log); };
    app = std::make_unique<TestApp>();
    app->SetParts(parts);
    app->SetHost(new StubHost(app.get(), &log));
    // The observer hears only these codes; an event with another code would not appear in Seen()
    // until it is registered here.
    for (int code : {202, 207, 2101, 5007, 8401, 7006}) app->Register(code, &observer);
  }
  void TearDown() override { app.reset(); }

  // Builds everything and runs the loop for a moment.
  void Start() {
    // The hook stops the loop as soon as it waits, which lets app->Start() return. It is removed
    // afterwards so that later ticks are not cut short.
    clock.on_wait = [this](int) { rt.pm.Stop(); };
    app->Start();
    clock.on_wait = nullptr;
  }
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    // Gives entries such as "202=311 beta": code, value, and attribute 2311, which carries the
    // server name.
    for (auto& r : observer.Events()) out.push_back(std::to_string(r.code) + "=" + r.value + " " + r.Attr(2311));
    return out;
  }
  static Log Only(const Log& log, const std::string& prefix) {
    Log out;
    // Keeps the order of the log. The prefix "comm" matches both "comm made" and "comm deleted".
    for (auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  gktest::TempInstall inst;
  gktest::FakeClock clock;
  // Holds the clock, so it must be declared after it.
  gktest::TestRuntime rt{clock};
  Log log;
  bool with_device = true;
  int comm_failures = 0;
  // Stays null until the factory runs, so Publish can be used only after Start with with_device
  // set.
  StubDevice* device = nullptr;
  gktest::Recorder observer;
  // Deleted in TearDown while the log and the observer still exist, because the destructors of the
  // stubs write to the log.
  std::unique_ptr<TestApp> app;
};

TEST_F(AppTest, StartBuildsInOrderAndTheStartedEventHasNoServerName) {
  Start();
  EXPECT_EQ(app->GetDeviceState(), 2);
  EXPECT_STREQ(app->GetServerName(), "beta");  // the client side's name wins
  ASSERT_FALSE(observer.Events().empty());
  EXPECT_EQ(observer.Events()[0].code, 2101);
  // Later events do carry the name, as "beta" in the other tests shows; only the attribute is
  // missing here, not the event.
  EXPECT_FALSE(observer.Events()[0].HasAttr(2311));
  EXPECT_EQ(Only(log, "dispatch"), Log{"dispatch 100000 2101"});
  // The configuration is read from the file from now on.
  EXPECT_EQ(GkConfig()->GetMode(), ConfigManager::kModeFile);
}

TEST_F(AppTest, BuildPartsMakesWhatStartMakesWithoutRunningTheLoop) {
  bool waited = false;
  // Running the loop would set the flag. The hook also stops the loop, so a failure shows as a
  // failed check instead of a hang.
  clock.on_wait = [&](int) {
    waited = true;
    rt.pm.Stop();
  };
  EXPECT_EQ(app->BuildParts(), ST_OK);
  clock.on_wait = nullptr;
  EXPECT_FALSE(waited);
  EXPECT_EQ(app->GetDeviceState(), 2);
  EXPECT_STREQ(app->GetServerName(), "beta");
  EXPECT_NE(app->GetFlexManager(), nullptr);
  EXPECT_NE(app->GetDataLogger(), nullptr);
  EXPECT_EQ(GkConfig()->GetMode(), ConfigManager::kModeFile);
}

TEST_F(AppTest, EventsReachTheObserversFirstAndTheDispatcherExceptItsOwn) {
  Start();
  observer.Clear();
  log.clear();
  // The observer writes into the same log as the stubs, which makes its place before the
  // dispatcher visible.
  observer.on_update = [this](Event* e) { log.push_back("observer " + std::to_string(e->GetCode())); };
  device->Publish(202, "311");
  device->Publish(8401, "8405");  // the dispatcher hands these to the application itself
  // Drops the readings of item 145, however many there are, so the comparison covers only
  // observers and dispatcher.
  log.erase(std::remove(log.begin(), log.end(), "device Get 145"), log.end());  // the table in use
  EXPECT_EQ(log, (Log{"observer 202", "dispatch 200000 202", "observer 8401"}));
  EXPECT_EQ(Seen(), (std::vector<std::string>{"202=311 beta", "8401=8405 beta"}));
  // What the dispatcher passes up reaches the observers once.
  observer.Clear();
  Event lines(5007, "a\n");
  app->GetFlexManager()->Update(&lines);
  EXPECT_EQ(observer.Count(), 1u);
}

TEST_F(AppTest, GetAndSetAreRoutedByThousands) {
  Start();
  // Each row demands exactly one log line from the part named, or none for "". The value starts as
  // "kept": it survives where no part answers, but comes back empty for 1500 and 2026, whose stubs
  // do not write it.
  struct {
    int code;
    const char* get_by;  // "" nobody
    int get_status;
    const char* get_value;
    const char* set_by;
    int set_status;
  } cases[] = {
      {145, "device Get 145", 0, "No", "device Set 145 v", 0},
      {1500, "device Get 1500", 35, "", "device Set 1500 v", 0},
      {2026, "host Get 2026", 0, "", "host Set 2026", 5},
      {4004, "datalog Get 4004", 7, "datalog", "datalog Set 4004", 7},
      {3001, "", 5, "kept", "", 5},  // no notifier: nothing answers
      {5004, "flex Get 5004", 0, "flex", "flex Set 5004", 0},
      {3301, "", 0, "kept", "", 0},  // the LAN manager login answers it
      {7006, "", 0, "kept", "", 0},
      {11000, "", 0, "kept", "", 0},
      {-1, "", 0, "kept", "", 0},
  };
  for (auto& c : cases) {
    log.clear();
    std::string v = "kept";
    EXPECT_EQ(app->Get(c.code, v), c.get_status) << c.code;
    EXPECT_EQ(v, c.get_value) << c.code;
    EXPECT_EQ(log, *c.get_by ? Log{c.get_by} : Log{}) << "Get " << c.code;
    log.clear();
    EXPECT_EQ(app->Set(c.code, "v"), c.set_status) << c.code;
    EXPECT_EQ(log, *c.set_by ? Log{c.set_by} : Log{}) << "Set " << c.code;
  }
}

TEST_F(AppTest, WithoutADeviceControllerUpsItemsAnswer34AndNothing) {
  with_device = false;
  Start();
  EXPECT_EQ(app->GetDeviceState(), 0);
  std::string v = "kept";
  EXPECT_EQ(app->Get(1500, v), ST_DEVICE_CLOSED);
  // The old text is cleared along with the error, so a caller that ignores the status does not go
  // on with a stale value.
  EXPECT_EQ(v, "");
  EXPECT_EQ(app->Set(12, "1"), ST_DEVICE_CLOSED);
}

TEST_F(AppTest, AReconnectRequestResetsTheLinkOneSecondLater) {
  Start();
  observer.Clear();
  log.clear();
  // The request only sets a flag and returns at once; the device is not written to until a second
  // has passed on the fake clock.
  EXPECT_EQ(app->Set(IC_RECONNECT_REQUEST, ""), ST_OK);
  EXPECT_TRUE(app->ReconnectRequested());
  EXPECT_TRUE(Only(log, "device Set").empty());
  rt.Tick(1);
  EXPECT_EQ(Seen(), std::vector<std::string>{"207=383 beta"});
  EXPECT_EQ(Only(log, "device Set"), Log{"device Set 7006 Yes"});
  EXPECT_TRUE(Only(log, "dispatch").empty());  // no event type for 383
  // Value 302 of event 207 ends the request. With the flag cleared, the 383 published below no
  // longer causes a write of item 7006.
  device->Publish(207, "302");
  EXPECT_FALSE(app->ReconnectRequested());
  // A reset nobody asked for only goes on.
  log.clear();
  device->Publish(207, "383");
  EXPECT_TRUE(Only(log, "device Set").empty());
}

TEST_F(AppTest, TheClientSideIsRetriedEveryThreeSecondsUntilItStarts) {
  // Attempts fall at 0, 3 and 6 s. A failed one logs two lines, made and deleted, and the
  // successful one a single line, so the count goes 2, 4, 5. The last tick of 10 s shows that the
  // retries have stopped.
  comm_failures = 2;
  Start();
  EXPECT_EQ(app->GetCommController(), nullptr);
  EXPECT_NE(app->GetRetryTimer(), 0);
  EXPECT_STREQ(app->GetServerName(), "alpha");  // from the host meanwhile
  EXPECT_EQ(Only(log, "comm"), (Log{"comm made", "comm deleted"}));
  rt.Tick(2);
  EXPECT_EQ(Only(log, "comm").size(), 2u);
  rt.Tick(1);
  EXPECT_EQ(Only(log, "comm").size(), 4u);  // second attempt at 3 s, failed
  EXPECT_EQ(app->GetCommController(), nullptr);
  rt.Tick(3);
  ASSERT_NE(app->GetCommController(), nullptr);  // third attempt at 6 s
  EXPECT_EQ(app->GetRetryTimer(), 0);
  EXPECT_STREQ(app->GetServerName(), "beta");
  rt.Tick(10);
  EXPECT_EQ(Only(log, "comm").size(), 5u);
}

TEST_F(AppTest, ShutdownEmitsTheStoppedEventThenDeletesThePartsOnce) {
  Start();
  observer.Clear();
  log.clear();
  EXPECT_EQ(app->Shutdown(), ST_OK);
  // The name is still present and the dispatcher still answers, so the event went out before the
  // parts were deleted.
  EXPECT_EQ(Seen(), std::vector<std::string>{"2101=2202 beta"});
  EXPECT_EQ(Only(log, "dispatch"), Log{"dispatch 100100 2101"});
  EXPECT_EQ(Only(log, "datalog deleted").size(), 1u);
  EXPECT_EQ(Only(log, "comm deleted").size(), 1u);
  EXPECT_EQ(app->GetFlexManager(), nullptr);
  EXPECT_EQ(app->GetDeviceController(), nullptr);
  EXPECT_EQ(app->GetHost(), nullptr);
  // A second Shutdown must find nothing left to delete or announce, hence the empty log.
  log.clear();
  app->Shutdown();
  EXPECT_TRUE(log.empty());
  std::string v = "kept";
  // Item 5004 belongs to the dispatcher, which is gone by now; the call still succeeds, with an
  // empty value.
  EXPECT_EQ(app->Get(5004, v), ST_OK);
  EXPECT_EQ(v, "");
}

TEST_F(AppTest, ConfigurationRecordsGoToTheDispatcherByKey) {
  Start();
  TransactionGroup g(TT_RECORD_GET);
  for (int key : {22000, 6101, 10032, 4242, 30000}) {
    auto* item = new TransactionItem(TT_RECORD_GET, key, nullptr);
    // The attribute is added without a value, as the slot for the answer to fill.
    item->AddAttribute(10040, nullptr);
    g.AddItem(item);
    // The status is ST_OK for all five keys, even those without an answer, so only the attribute
    // tells them apart.
    EXPECT_EQ(app->GetEventConfig(item), ST_OK);
    const char* v = item->GetAttribute(10040);
    // Only the class record of line failures answers its default actions.
    EXPECT_EQ(v ? std::string(v) : "(null)", key == 22000 ? "LUS" : "(null)") << key;
  }
}

}  // namespace
