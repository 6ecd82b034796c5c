// The client application against the real daemon: _wardd on the UPS
// simulator in a throw-away installation that the client shares (as it does
// on the daemon's host), in network, mount and host-name namespaces of the
// test's own with a fixture account database. Over TCP: discovery, the
// login, polling, alerts and the daemon killed; over named pipes the same
// without the login.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "client/clibindery.h"
#include "client/clicodes.h"
#include "client/clientapp.h"
#include "client/clictrl.h"
#include "common/procmgr.h"
#include "tests/client/core/clientrig.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeclock.h"
#include "tests/support/privatehost.h"

bool InOwnNetworkNamespace();

using gktest::Recorder;
using gktest::Sandbox;

namespace {

constexpr const char kHost[] = "linkhost";
// The product account's stored hash: "secret" with this salt.
constexpr const char kSalt[] = "$6$saltsaltsaltsalt$";
constexpr const char kHash[] =
    "$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7.gJZo8eAG5/rj9/JdzOu1Rl7dKzBYg3xgvl7T2VQ2Rt81bc5AXkdA54r0p8QvC1omD6R1";

std::string LinkIni(const std::string& port, const std::string& use_tcp) {
  std::string ini = Sandbox::DaemonIni(port);
  const std::string plain = " UseTCP = NO\n";
  ini.replace(ini.find(plain), plain.size(), " UseTCP = " + use_tcp + "\n");
  return ini;
}

class ClientWithDaemon : public testing::Test {
 protected:
  void SetUp() override {
    if (!InOwnNetworkNamespace()) GTEST_SKIP() << "needs root and a network namespace of its own";
    // The product account in fixture databases; the system's stay as they are.
    host_ = std::make_unique<gktest::PrivateHost>(kHost, kHash);
    if (!host_->Missing().empty()) GTEST_SKIP() << host_->Missing();
    ASSERT_TRUE(sim_.Ok()) << sim_.Error();
  }

  // The daemon in the foreground, once it talks to the UPS; then the client
  // in the same installation, on a clock of the test's.
  void Start(const char* use_tcp) {
    box_ = std::make_unique<Sandbox>(LinkIni(sim_.Link(), use_tcp).c_str());
    pid_ = box_->Start({{"-n", "-u"}});
    ASSERT_TRUE(Sandbox::WaitFor([&] { return box_->HasEvent("100200 "); }))
        << box_->Stderr(pid_) << box_->ErrorLog();
    clock_ = std::make_unique<gktest::FakeClock>();
    // The daemon answers from another process, in real time: the client's
    // waits for it are real ones.
    clock_->SetRealWaits(true);
    app_ = std::make_unique<ClientApplication>();
    app_->Start();
    seen_.Watch(*app_, {IC_COMM_STATE, IC_CONNECTED, 202, 5007});
  }

  void TearDown() override {
    app_.reset();
    clock_.reset();
  }

  // Ticks of the front end's timer until `done` (bounded in real time).
  bool TickUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
    return Sandbox::WaitFor(
        [&] {
          clock_->Advance(1);
          gProcessManager->Run();
          return done();
        },
        timeout_ms);
  }

  // The daemon is killed: the client tells of the lost server once.
  void KillTheDaemon(int lost_before) {
    kill(pid_, SIGKILL);
    EXPECT_EQ(box_->Wait(pid_), 128 + SIGKILL);
    EXPECT_TRUE(TickUntil([&] { return seen_.Count(IC_COMM_STATE, "381") > lost_before; }, 40000));
    for (int i = 0; i < 15; ++i) TickUntil([] { return true; });
    EXPECT_EQ(seen_.Count(IC_COMM_STATE, "381"), lost_before + 1);
    EXPECT_EQ(app_->GetController()->GetDevice(), nullptr);
  }

  // Polled values, then alerts once the line fails.
  void PolledAndAlerted() {
    EXPECT_TRUE(TickUntil([&] { return seen_.Count(202, "312") >= 2; })) << box_->ErrorLog();
    ASSERT_TRUE(sim_.ControlOk("line fail"));
    EXPECT_TRUE(TickUntil([&] {
      return gktest::Contains(seen_.Last(5007), std::string("Power failed at ") + kHost);
    })) << seen_.Last(5007);
    EXPECT_TRUE(TickUntil([&] { return seen_.Last(202) == "311"; }));
    // The alert names its server.
    for (const Recorder::Seen& s : seen_.events) {
      if (s.code != 5007) continue;
      EXPECT_EQ(s.attributes, (std::vector<std::pair<int, std::string>>{{IC_SERVER_NAME, kHost}}));
    }
  }

  std::unique_ptr<gktest::PrivateHost> host_;
  upssim::SimProcess sim_;
  std::unique_ptr<Sandbox> box_;
  pid_t pid_ = -1;
  std::unique_ptr<gktest::FakeClock> clock_;
  std::unique_ptr<ClientApplication> app_;
  Recorder seen_;
};

TEST_F(ClientWithDaemon, OverTcpItFindsTheServerLogsInIsPolledAlertedAndHearsOfItsEnd) {
  Start("YES");
  // The first discovery ran during start-up.
  std::string value;
  EXPECT_EQ(app_->Get(IC_NETWORK_AVAILABLE, value), ST_OK);
  EXPECT_EQ(value, "YES");
  List* servers = app_->GetServerList();
  ASSERT_NE(servers, nullptr) << box_->ErrorLog();
  ASSERT_EQ(servers->Count(), 1);
  auto* entry = static_cast<UnixBinderyEntry*>(servers->First());
  EXPECT_TRUE(std::regex_match(entry->GetName(), std::regex(R"(  linkhost \(Corvo 1250 On Line\))")))
      << entry->GetName();
  EXPECT_STREQ(entry->GetExtra(), kSalt);

  app_->Set(IC_CHOSEN_SERVER, kHost);
  app_->Set(IC_PASSWORD, "Tr0ub4dor&3");
  EXPECT_EQ(app_->Set(IC_HOST_NAME, kHost), ST_DIGEST_MISMATCH);
  EXPECT_EQ(seen_.Count(IC_COMM_STATE, "381"), 1);
  EXPECT_EQ(seen_.Count(IC_CONNECTED), 0);

  app_->Set(IC_PASSWORD, "secret");
  ASSERT_EQ(app_->Set(IC_HOST_NAME, kHost), ST_OK) << box_->ErrorLog();
  ASSERT_EQ(seen_.Count(IC_CONNECTED, kHost), 1);
  EXPECT_FALSE(seen_.events.back().attributes.empty());
  PolledAndAlerted();
  KillTheDaemon(1);
}

TEST_F(ClientWithDaemon, OverNamedPipesTheSameWithoutALogin) {
  Start("NO");
  std::string value;
  EXPECT_EQ(app_->Get(IC_NETWORK_AVAILABLE, value), ST_NETWORK_OFF);
  EXPECT_EQ(value, "NO");
  EXPECT_EQ(app_->GetServerList(), nullptr);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return gktest::FileExists(box_->TmpDir() + "/pub_dlisten"); }));
  ASSERT_EQ(app_->Set(IC_HOST_NAME, kHost), ST_OK) << box_->ErrorLog();
  ASSERT_EQ(seen_.Count(IC_CONNECTED, kHost), 1);
  PolledAndAlerted();
  KillTheDaemon(0);
}

}  // namespace
