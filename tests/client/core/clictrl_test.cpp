// The client's controller: the items it answers itself, the salt of the
// chosen server, registrations carried to the device, and the deferred
// teardown of a lost server.
#include <gtest/gtest.h>
#include <unistd.h>

#include "client/clibindery.h"
#include "client/clicodes.h"
#include "client/cliendev.h"
#include "common/transact.h"
#include "common/utils.h"
#include "tests/client/core/clientrig.h"
#include "tests/client/core/stubserver.h"
#include "tests/support/fakeaccounts.h"

namespace {

using gktest::ClientRig;
using gktest::Recorder;

using gktest::kSecretHash;
using gktest::kSecretSalt;
constexpr const char* kServer = gktest::kLoopback;

// Each row is checked twice: first on a directory object of its own, then, only where the
// configuration itself turns the network off, through the controller. The last two rows share one
// configuration and differ only in the down flag, so that flag alone turns ST_OK into
// ST_NETWORK_OFF.
TEST(ClientController, NetworkAvailabilityFollowsTheSwitchesAndAFailedBroadcast) {
  const struct {
    const char* network;
    bool down;
    // The second row sets UseTCP = YES beside a lower-case nonetwork: SimNetworkAttached must win
    // over UseTCP, and its value must match in either case.
    const char* value;
    int status;
  } cases[] = {
      {"[Network]\n SimNetworkAttached = NONETWORK\n", false, "NO", ST_NETWORK_OFF},
      {"[Network]\n SimNetworkAttached = nonetwork\n UseTCP = YES\n", false, "NO", ST_NETWORK_OFF},
      {"[Network]\n UseTCP = no\n", false, "NO", ST_NETWORK_OFF},
      {"[Network]\n UseTCP = YES\n", true, "NO", ST_NETWORK_OFF},
      {"[Network]\n UseTCP = YES\n", false, "YES", ST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.network);
    // A fresh rig for each row keeps one row's configuration out of the next.
    ClientRig rig(c.network);
    // The directory alone: nothing is broadcast.
    UnixClientBindery directory;
    // Has to come before NetworkAvailable, which takes the flag into account when it answers.
    directory.SetNetworkDown(c.down);
    EXPECT_EQ(directory.NetworkAvailable(), c.status);
    // Where the configuration switches the network off, the controller
    // answers 7019 from it and no socket is made (elsewhere it would
    // broadcast).
    if (c.status == ST_OK || c.down) continue;
    rig.Start();
    std::string value;
    // Get fills in the value although its status is not ST_OK, so callers may read "NO" beside
    // ST_NETWORK_OFF.
    EXPECT_EQ(rig.Controller()->Get(IC_NETWORK_AVAILABLE, value), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(static_cast<UnixClientBindery*>(rig.Controller()->GetDirectory())->GetSocket(), nullptr);
  }
}

// Password and host name are answered with no device present. A code the controller does not own,
// a group or a polling request needs a device, and each ends in ST_NO_CONNECTION.
TEST(ClientController, AnswersItsOwnItemsAndNoOthersWithoutAServer) {
  ClientRig rig(gktest::LoopbackIni("YES").c_str());
  rig.Start();
  ClientCommController* controller = rig.Controller();
  // Not empty at the start, so the check for "" proves that Get overwrites the string when no
  // password has been set.
  std::string value = "left over";
  EXPECT_EQ(controller->Get(IC_PASSWORD, value), ST_OK);
  EXPECT_EQ(value, "");
  // Blank, '|' and '~' must come back unchanged; the last two are separators in the protocol's
  // text, but the password is kept here as it was given.
  EXPECT_EQ(controller->Set(IC_PASSWORD, "pass word|~"), ST_OK);
  EXPECT_EQ(controller->Get(IC_PASSWORD, value), ST_OK);
  EXPECT_EQ(value, "pass word|~");
  EXPECT_EQ(controller->Set(IC_PASSWORD, "second"), ST_OK);
  EXPECT_EQ(controller->Get(IC_PASSWORD, value), ST_OK);
  EXPECT_EQ(value, "second");

  char host[256];
  // The expected name is asked of the machine, so the test holds on any host.
  ASSERT_EQ(GetHostName(host, sizeof host), ST_OK);
  EXPECT_EQ(controller->Get(IC_HOST_NAME, value), ST_OK);
  EXPECT_EQ(value, host);

  TransactionGroup group(TT_GET);
  EXPECT_EQ(controller->Get(202, value), ST_NO_CONNECTION);
  EXPECT_EQ(controller->Set(202, "1"), ST_NO_CONNECTION);
  EXPECT_EQ(controller->GetGroup(&group), ST_NO_CONNECTION);
  EXPECT_EQ(controller->SetGroup(&group), ST_NO_CONNECTION);
  EXPECT_EQ(controller->StartPolling(), ST_NO_CONNECTION);
}

// Three servers are announced, one of them with an empty salt, and then chosen in turn on the same
// controller. The salt follows the latest choice.
TEST(ClientController, TheSaltIsTheOneTheChosenServerAnnounced) {
  ClientRig rig(gktest::LoopbackIni("YES").c_str());
  rig.Start();
  ClientCommController* controller = rig.Controller();
  gktest::Discovered(controller, "hostA", "$1$saltA$");
  gktest::Discovered(controller, "hostB", "$6$saltB$");
  gktest::Discovered(controller, "hostC", "");
  // Discovery alone chooses nobody, so there is no salt yet.
  EXPECT_EQ(controller->GetPasswordSalt(), nullptr);
  const struct {
    int code;
    const char* host;
    const char* salt;
  } cases[] = {{IC_CHOSEN_SERVER, "hostB", "$6$saltB$"},
               {IC_SERVER_HOST, "hostA", "$1$saltA$"},
               {IC_CHOSEN_SERVER, "hostC", nullptr},
               {IC_CHOSEN_SERVER, "hosta", nullptr},
               {IC_CHOSEN_SERVER, "hostD", nullptr}};
  // The order matters: hostA yields "$1$saltA$", and hostC right after it must yield null, not the
  // salt left from hostA. "hosta" finds nothing because names are compared with case, and hostD
  // was never announced. Set accepts all of them with ST_OK.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(controller->Set(c.code, c.host), ST_OK);
    const char* salt = controller->GetPasswordSalt();
    // A std::string cannot be built from a null pointer, so null becomes "(none)" on both sides.
    // An empty salt would fail here: hostC has to give null, not "".
    EXPECT_EQ(salt ? std::string(salt) : "(none)", c.salt ? std::string(c.salt) : "(none)");
  }
  ASSERT_NE(controller->GetServerList(), nullptr);
  // Choosing the unknown hosta and hostD has added no entries to the list.
  EXPECT_EQ(controller->GetServerList()->Count(), 3);
}

// A stub server and a client that is ready to log in but not yet connected; each test connects by
// setting IC_HOST_NAME. The order in SetUp counts: the ports are known only once the server
// exists, so the ini is written after that and before the client starts.
class ClientConnected : public testing::Test {
 protected:
  void SetUp() override {
    accounts_.AddProductAccount(4242, kSecretHash);
    server_ = std::make_unique<gktest::StubServer>("YES", std::map<int, std::string>{{4, "CR"}, {6, "99"},
                                                                                    {202, "312"}, {207, "302"}});
    ASSERT_TRUE(server_->Ok());
    // The server answers from another process, in real time: the client's
    // waits for it are real ones.
    rig_.clock.SetRealWaits(true);
    rig_.Inst().WriteIni(gktest::LoopbackIni("YES", server_->DataPort(), server_->AlertPort()));
    rig_.Start();
    // Takes the place of a discovery reply: the login needs the server's salt, and the right
    // password alone would not do.
    gktest::Discovered(rig_.Controller(), kServer, kSecretSalt);
    rig_.App().Set(IC_PASSWORD, "secret");
  }
  // Members are destroyed in reverse order: the server goes first, then the client, and the
  // accounts last.
  gktest::FakeAccountDb accounts_;
  ClientRig rig_;
  std::unique_ptr<gktest::StubServer> server_;
};

// One recorder registers while there is no device, the other once there is one. Both must end up
// at the device, the first because the controller carries its registrations over on connecting.
TEST_F(ClientConnected, RegistrationsMadeBeforeAndAfterTheConnectionArePolledAndAlertsArrive) {
  ClientApplication& app = rig_.App();
  Recorder before, after;
  before.Watch(app, {202, 5007});
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  after.Watch(app, {6, IC_COMM_STATE});
  BaseClientCommDevice* device = rig_.Controller()->GetClientDevice();
  ASSERT_NE(device, nullptr);
  TransactionGroup* polled = device->GetPollGroup();
  ASSERT_NE(polled, nullptr);
  EXPECT_NE(polled->FindItem(202), nullptr);
  EXPECT_NE(polled->FindItem(6), nullptr);
  // 207 and 5007 are observed too, but they come as alerts and must stay out of the poll group.
  EXPECT_EQ(polled->FindItem(207), nullptr);
  EXPECT_EQ(polled->FindItem(5007), nullptr);

  rig_.Tick(9);
  EXPECT_GE(before.Count(202, "312"), 2);
  EXPECT_GE(after.Count(6, "99"), 2);
  EXPECT_EQ(after.Count(207), 0);

  server_->Alert(5007, "200000 01/01/27 00:00:10 Power failed at daemonhost");
  server_->Alert(207, "301");
  // Alerts cross from another process, so up to 20 ticks are allowed. The loop waits for 207,
  // which was sent last, and 5007 is expected to be there by then.
  for (int i = 0; i < 20 && after.Count(207) == 0; ++i) rig_.Tick();
  EXPECT_EQ(before.Count(5007, "200000 01/01/27 00:00:10 Power failed at daemonhost"), 1);
  EXPECT_EQ(after.Last(207), "301");
  // The server has lost its UPS: polling waits until it reports 302 again.
  EXPECT_EQ(device->GetCommState(), CommDevice::kPollSuspended);

  // Nobody observes 6 any more: it is polled no more.
  app.Unregister(6, &after);
  EXPECT_EQ(device->GetPollGroup()->FindItem(6), nullptr);
  EXPECT_NE(device->GetPollGroup()->FindItem(202), nullptr);
}

// A failed request only marks the device for teardown; the timer carries it out later. The second
// failure must not lead to a second 381.
TEST_F(ClientConnected, TwoFailingRequestsTearTheDeviceDownOnceOnTheTimersNextRun) {
  ClientApplication& app = rig_.App();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE});
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  server_->Kill();
  std::string value;
  // Only failure is asked for, not a particular status; ST_NO_CONNECTION comes once the device is
  // gone.
  EXPECT_NE(app.Get(202, value), ST_OK);
  EXPECT_NE(app.Get(4, value), ST_OK);
  // Not yet: the device that failed is still in the middle of its call.
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 0);
  // The device must outlive the failing call, so it is still there with its teardown pending.
  EXPECT_NE(rig_.Controller()->GetDevice(), nullptr);
  EXPECT_TRUE(rig_.Controller()->TeardownPending());
  rig_.Tick(6);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 1);
  EXPECT_EQ(rig_.Controller()->GetDevice(), nullptr);
  EXPECT_EQ(app.Get(202, value), ST_NO_CONNECTION);
  // The lost server's event carries nothing of the timer that brought it.
  EXPECT_TRUE(seen.events.back().attributes.empty());
}

// After the kill the test makes no Get or Set of its own; only the timer runs.
TEST_F(ClientConnected, ALostServerIsNoticedByTheClosedAlertConnectionWithoutARequest) {
  ClientApplication& app = rig_.App();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE});
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  server_->Kill();
  for (int i = 0; i < 10 && seen.Count(IC_COMM_STATE, "381") == 0; ++i) rig_.Tick();
  // The loop stops at the first 381; ten more ticks would bring out a second one.
  rig_.Tick(10);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 1);
  EXPECT_EQ(rig_.Controller()->GetDevice(), nullptr);
}

// The pending teardown belongs to the first device. If it were carried out after the reconnect, it
// would take away the new device and report a loss that the user has already dealt with.
TEST_F(ClientConnected, AReconnectWhileATeardownWaitsKeepsTheNewConnection) {
  ClientApplication& app = rig_.App();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE});
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  // The first device fails; before the timer runs the user connects again.
  rig_.Controller()->GetClientDevice()->ServerLost();
  ASSERT_TRUE(rig_.Controller()->TeardownPending());
  ASSERT_EQ(app.Set(IC_HOST_NAME, kServer), ST_OK);
  rig_.Tick(3);
  EXPECT_NE(rig_.Controller()->GetDevice(), nullptr);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 0);
  std::string value;
  // A device pointer alone does not prove a working connection; an answered request does.
  EXPECT_EQ(app.Get(202, value), ST_OK);
}

}  // namespace
