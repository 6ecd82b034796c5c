// The client application as the front end's gateway: requests before the
// controller exists, connecting by Set 2001 (refused, unknown, wrong
// password, no salt, right password, again), and the front end's start.
#include <gtest/gtest.h>

#include <map>

#include "client/clicodes.h"
#include "client/cliendev.h"
#include "common/timer.h"
#include "common/transact.h"
#include "tests/client/core/clientrig.h"
#include "tests/client/core/stubserver.h"
#include "tests/support/fakeaccounts.h"

namespace {

using gktest::ClientRig;
using gktest::Recorder;

using gktest::kSecretHash;
using gktest::kSecretSalt;
constexpr const char* kServer = gktest::kLoopback;

// The same application object is used before and after Start, to show that registrations made too
// early are not kept for later.
TEST(ClientApplication, BeforeTheControllerEveryRequestAnswers46AndRegisteringDoesNothing) {
  // Nobody listens on the port, so the connection attempted after Start is bound to fail.
  ClientRig rig(gktest::LoopbackIni("YES", gktest::UnusedPort()).c_str());
  ClientApplication app;
  std::string value;
  TransactionGroup group(TT_GET);
  EXPECT_EQ(app.Get(202, value), ST_NO_CONNECTION);
  EXPECT_EQ(app.Set(IC_HOST_NAME, kServer), ST_NO_CONNECTION);
  EXPECT_EQ(app.Set(IC_PASSWORD, "secret"), ST_NO_CONNECTION);
  EXPECT_EQ(app.GetGroup(&group), ST_NO_CONNECTION);
  EXPECT_EQ(app.SetGroup(&group), ST_NO_CONNECTION);
  EXPECT_EQ(app.GetServerList(), nullptr);
  Recorder early;
  // Registering reports ST_OK although nothing is recorded, so a caller cannot tell from the
  // status.
  EXPECT_EQ(app.Register(IC_COMM_STATE, &early), ST_OK);
  EXPECT_EQ(app.Register(IC_CONNECTED, &early), ST_OK);

  app.Start();
  // A failed connection sends 381 to whoever observes IC_COMM_STATE. The early recorder asked for
  // that code and still hears nothing, which shows its registration was dropped.
  EXPECT_NE(app.Set(IC_HOST_NAME, kServer), ST_OK);
  rig.Tick(3);
  EXPECT_TRUE(early.events.empty());
}

// A refused connection and a name that cannot be resolved look the same to the front end: the same
// status, one 381, no IC_CONNECTED and no device left behind.
TEST(ClientApplication, AHostThatDoesNotAnswerGivesExactlyOneLostServerAndNoConnection) {
  const struct {
    const char* host;
    int status;
  } cases[] = {{kServer, ST_SYSCALL_FAILED}, {"no/such/host", ST_SYSCALL_FAILED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ClientRig rig(gktest::LoopbackIni("YES", gktest::UnusedPort()).c_str());
    ClientApplication& app = rig.Start();
    Recorder seen;
    seen.Watch(app, {IC_COMM_STATE, IC_CONNECTED});
    EXPECT_EQ(app.Set(IC_HOST_NAME, c.host), c.status);
    // The ticks give a deferred teardown its chance to run; it must not add a second 381 to the
    // one already sent.
    rig.Tick(5);
    EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 1);
    EXPECT_EQ(seen.Count(IC_CONNECTED), 0);
    EXPECT_EQ(rig.Controller()->GetDevice(), nullptr);
    // The controller keeps the status of the failed attempt after the device is gone.
    EXPECT_EQ(rig.Controller()->GetStatus(), c.status);
  }
}

// The account is there for every test, but the server starts only in Serve, because each test
// picks the values it answers with. Serve must run before rig_.App() is used, since it also starts
// the client.
class ClientOnLoopback : public testing::Test {
 protected:
  void SetUp() override { accounts_.AddProductAccount(4242, kSecretHash); }
  // A server on loopback and a client whose ini names its ports.
  void Serve(const std::map<int, std::string>& values) {
    server_ = std::make_unique<gktest::StubServer>("YES", values);
    ASSERT_TRUE(server_->Ok());
    // The server answers from another process, in real time: the client's
    // waits for it are real ones.
    rig_.clock.SetRealWaits(true);
    rig_.Inst().WriteIni(gktest::LoopbackIni("YES", server_->DataPort(), server_->AlertPort()));
    rig_.Start();
  }
  gktest::FakeAccountDb accounts_;
  ClientRig rig_;
  std::unique_ptr<gktest::StubServer> server_;
};

// Three attempts share one recorder, so the counts add up: the missing salt and the wrong password
// bring one 381 each, and the successful login must leave the total at 2.
TEST_F(ClientOnLoopback, TheLoginTellsAWrongPasswordAMissingSaltAndTheRightOne) {
  // The model text has 39 characters, longer than what the connected event carries; see the
  // attribute check below.
  Serve({{IC_MODEL_ID, "CORVO-1250-MODEL-IDENTIFIER-TEXT-LONGER"}, {202, "312"}});
  ClientApplication& app = rig_.App();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE, IC_CONNECTED});

  // No discovery reply named a salt for the server.
  app.Set(IC_PASSWORD, "secret");
  EXPECT_EQ(app.Set(IC_HOST_NAME, kServer), ST_LOGIN_PART_MISSING);
  EXPECT_TRUE(gktest::Contains(rig_.ErrorLog(),
                               "Cannot log in to server 127.0.0.1: no login salt is known for it"));

  gktest::Discovered(rig_.Controller(), kServer, kSecretSalt);
  // Differs from the right password only in the case of its first letter. The log check at the end
  // looks for "ecret", which would find either spelling.
  app.Set(IC_PASSWORD, "Secret");
  EXPECT_EQ(app.Set(IC_HOST_NAME, kServer), ST_DIGEST_MISMATCH);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 2);
  EXPECT_EQ(seen.Count(IC_CONNECTED), 0);

  app.Set(IC_PASSWORD, "secret");
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  ASSERT_EQ(seen.Count(IC_CONNECTED), 1);
  // A reference into the recorder's vector: it holds only until another event is appended, so it
  // is used up before the timer runs again.
  const Recorder::Seen& connected = seen.events.back();
  EXPECT_EQ(connected.value, kServer);
  ASSERT_EQ(connected.attributes.size(), 1u);
  // The model is cut to its first 31 characters, so "TEXT-LONGER" ends as "TEX".
  EXPECT_EQ(connected.attributes[0], std::make_pair(IC_MODEL_ID, std::string("CORVO-1250-MODEL-IDENTIFIER-TEX")));
  std::string value;
  EXPECT_EQ(app.Get(202, value), ST_OK);
  EXPECT_EQ(value, "312");
  rig_.Tick(5);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 2);
  // The password is never written to the client's error log.
  EXPECT_FALSE(gktest::Contains(rig_.ErrorLog(), "ecret"));
}

// Reconnecting to the same server is no loss: two IC_CONNECTED events and not one 381.
TEST_F(ClientOnLoopback, ConnectingAgainDropsTheOldConnectionFirst) {
  Serve({{IC_MODEL_ID, "CR"}});
  gktest::Discovered(rig_.Controller(), kServer, kSecretSalt);
  ClientApplication& app = rig_.App();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE, IC_CONNECTED});
  app.Set(IC_PASSWORD, "secret");
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  BaseClientCommDevice* first = rig_.Controller()->GetClientDevice();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  EXPECT_EQ(seen.Count(IC_CONNECTED), 2);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 0);
  // The server serves the second connection alone.
  int clients = -1;
  // The server is another process and sees the old connection close in its own time, so it is
  // asked up to 50 times. Starting at -1 makes sure it is asked at least once.
  for (int i = 0; i < 50 && clients != 1; ++i) clients = server_->Clients();
  EXPECT_EQ(clients, 1);
}

// A front end that records what it found when it was run.
class StubFrontEnd : public ClientFrontEnd {
 public:
  StubFrontEnd(BaseClientApplication* app, int argc, char** argv) : app_(app), argc_(argc), argv_(argv) {}
  int Run() override {
    // Everything is noted while Run is active, because the test looks at it only after the
    // application's Run has returned.
    ran = true;
    had_controller = app_->GetController() != nullptr;
    had_timers = gTimerManager != nullptr;
    // The null check keeps a missing process manager a failed expectation instead of a crash.
    one_pass = gProcessManager && gProcessManager->GetMode() == ProcessManager::kOnePass;
    app_->Get(IC_NETWORK_AVAILABLE, network);
    args = argc_ > 1 ? argv_[1] : "";
    return ST_OK;
  }
  // Static, because the application creates the front end through the factory and the test never
  // holds a pointer to it.
  static inline bool ran = false, had_controller = false, had_timers = false, one_pass = false;
  static inline std::string network, args;

 private:
  BaseClientApplication* app_;
  int argc_;
  char** argv_;
};

// Follows one whole life of the application: Run sets up the services and hands the arguments to
// the front end, and Shutdown takes the services down again.
TEST(ClientApplication, RunBuildsTheServicesAndTheControllerThenRunsTheFrontEnd) {
  ClientRig rig(gktest::LoopbackIni("YES").c_str());
  auto app = std::make_unique<ClientApplication>(
      [](BaseClientApplication* a, int argc, char** argv) { return new StubFrontEnd(a, argc, argv); });
  // Arrays rather than literals, since argv needs writable char pointers; the list ends with a
  // null pointer as main's does.
  char name[] = "xgridkeeper", option[] = "-display";
  char* argv[] = {name, option, nullptr};
  EXPECT_EQ(app->Run(2, argv), ST_OK);
  EXPECT_TRUE(StubFrontEnd::ran);
  EXPECT_TRUE(StubFrontEnd::had_controller);
  EXPECT_TRUE(StubFrontEnd::had_timers);
  EXPECT_TRUE(StubFrontEnd::one_pass);
  // The string starts out empty, so "NO" shows that a request made from inside Run was answered.
  EXPECT_EQ(StubFrontEnd::network, "NO");
  EXPECT_EQ(StubFrontEnd::args, "-display");
  // The front end's destroy handling shuts the application down once.
  app->Shutdown();
  // The second call must find nothing left to do. Afterwards requests answer ST_NO_CONNECTION,
  // just as they do before Start.
  app->Shutdown();
  EXPECT_EQ(app->GetController(), nullptr);
  EXPECT_EQ(gTimerManager, nullptr);
  std::string value;
  EXPECT_EQ(app->Get(202, value), ST_NO_CONNECTION);
}

}  // namespace
