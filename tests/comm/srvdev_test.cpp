// The server's side of a connection and the client-serving controller, over
// scripted channels and a fake application.
#include "comm/srvdev.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/securepacket.h"
#include "comm/srvctrl.h"
#include "common/event.h"
#include "common/transact.h"
#include "common/config.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/fakeclock.h"
#include "tests/support/reset.h"
#include "tests/support/tempinstall.h"

namespace {

// One end of a scripted connection: what the test puts in is received, what
// the device sends is kept.
struct Wire {
  std::string in;
  std::string out;
  bool closed = false;
  bool present = true;
  long accept = -1;  // bytes the channel takes per Send, -1 all
};

class FakeChannel : public LinkStream {
 public:
  FakeChannel(std::shared_ptr<Wire> w, bool framed) : w_(std::move(w)), framed_(framed) {}
  long ReadSome(char* buf, size_t n) override {
    if (w_->in.empty()) return w_->closed ? kPeerClosed : 0;
    size_t k = std::min(n, w_->in.size());
    w_->in.copy(buf, k);
    w_->in.erase(0, k);
    return static_cast<long>(k);
  }
  long WriteSome(const char* d, size_t n) override {
    if (w_->closed) return -1;
    size_t k = w_->accept < 0 ? n : std::min(n, static_cast<size_t>(w_->accept));
    w_->out.append(d, k);
    return static_cast<long>(k);
  }
  bool LengthFramed() const override { return framed_; }
  bool PeerPresent() override { return w_->present; }
  int Close() override {
    w_->closed = true;
    return ST_OK;
  }
  int Initialize() override { return ST_OK; }
  int Open() override { return ST_OK; }
  int Write(const char*) override { return ST_OK; }
  int Read(char*, int& length, int) override {
    length = 0;
    return ST_OK;
  }

 private:
  std::shared_ptr<Wire> w_;
  bool framed_;
};

// An application that answers Get from a table and records every call.
class FakeApp : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    calls.push_back("Get " + std::to_string(code) + " [" + value + "]");
    auto it = values.find(code);
    if (it == values.end()) return ST_NO_NODE;
    value = it->second;
    return statuses.count(code) ? statuses[code] : ST_OK;
  }
  int Set(int code, const char* value) override {
    calls.push_back("Set " + std::to_string(code) + " " + (value ? value : "(null)"));
    return statuses.count(code) ? statuses[code] : ST_OK;
  }
  std::map<int, std::string> values;
  std::map<int, int> statuses;
  std::vector<std::string> calls;
};

// A body with its length prefix.
std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

class ServerSide : public testing::Test {
 protected:
  void SetUp() override {
    gktest::ResetProcessCounters();
    controller_ = std::make_unique<ServerCommController>(&app_);
    controller_->SetHostName("daemonhost");
  }
  // A client on pipes-style plain hello or the login, already past it.
  ServerCommDevice* Connect(bool framed = true) {
    data_ = std::make_shared<Wire>();
    alert_ = std::make_shared<Wire>();
    controller_->SetUseTcp("YES");
    EXPECT_TRUE(controller_->AddClient(std::make_unique<FakeChannel>(data_, framed),
                                       std::make_unique<FakeChannel>(alert_, framed), "10.0.0.7"));
    ServerCommDevice* d = controller_->Clients().back().get();
    return d;
  }
  std::string Serve(ServerCommDevice* d, const std::string& request) {
    data_->out.clear();
    data_->in += request;
    d->OnReadable();
    return data_->out;
  }
  // Puts a device into service without the login (pipes).
  ServerCommDevice* Served() {
    data_ = std::make_shared<Wire>();
    alert_ = std::make_shared<Wire>();
    controller_->SetUseTcp("NO");
    EXPECT_TRUE(controller_->AddClient(std::make_unique<FakeChannel>(data_, true),
                                       std::make_unique<FakeChannel>(alert_, true), "local"));
    ServerCommDevice* d = controller_->Clients().back().get();
    Serve(d, Framed("|1|public|0|1|0|0|2006~me|2007~GetSetAlert|"));
    EXPECT_TRUE(d->Serving());
    return d;
  }

  gktest::FakeClock clock_;
  FakeApp app_;
  std::unique_ptr<ServerCommController> controller_;
  std::shared_ptr<Wire> data_, alert_;
};

}  // namespace

TEST_F(ServerSide, GetOfTwoItemsKeepsTheIdAndFillsTheValues) {
  auto* d = Served();
  app_.values = {{4, "120.5"}, {6, "99"}};
  EXPECT_EQ(Serve(d, Framed("|1|public|0|5|0|0|4~|6~|")), Framed("|1|public|0|5|0|0|4~120.5|6~99|"));
}

TEST_F(ServerSide, ASetThatFailsStopsTheGroupAndGivesItsIndex) {
  auto* d = Served();
  app_.statuses = {{13, 35}};
  app_.calls.clear();
  EXPECT_EQ(Serve(d, Framed("|1|public|1|8|0|0|12~5|13~bad|14~7|")), Framed("|1|public|1|8|35|2|12~5|13~bad|14~7|"));
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"Set 12 5", "Set 13 bad"}));
}

TEST_F(ServerSide, GetsPrimeTheBufferAndUnroutedCodesAnswerCodeNotHandled) {
  auto* d = Served();
  app_.values = {{5005, "line 0"}};
  app_.calls.clear();
  std::string reply = Serve(d, Framed("|1|public|0|2|0|0|5005~0|7500~echo|11000~x|2001~|"));
  EXPECT_EQ(app_.calls, std::vector<std::string>{"Get 5005 [0]"});
  EXPECT_EQ(reply, Framed("|1|public|0|2|5|2|5005~line 0|7500~|11000~|2001~daemonhost|"));
}

TEST_F(ServerSide, UnsafeValuesAreRefusedInSets) {
  auto* d = Served();
  for (const char* value : {"a\rb", "a\nb", "a~b", "a\tb"}) {
    app_.calls.clear();
    TransactionGroup g(TT_SET);
    g.SetId(3);
    g.AddItem(new TransactionItem(TT_SET, 6001, value));
    std::string request = GcipProtocol::Text(&g);
    // The codec blanks '~' and TAB on the way out; put them back as a
    // hostile peer would.
    size_t blanked = request.find("a b");
    if (blanked != std::string::npos) request.replace(blanked, 3, value);
    std::string reply = Serve(d, request);
    EXPECT_NE(reply.find("|35|1|"), std::string::npos) << reply;
    EXPECT_TRUE(app_.calls.empty());
  }
  // A record with a tab smuggled into an attribute cannot be framed at all;
  // a record with clean attributes goes through.
  int records = 0;
  controller_->SetRecordHandlers(nullptr, [&](TransactionItem*) { return ++records, ST_OK; });
  EXPECT_NE(Serve(d, Framed("|1|public|9|4|0|0|6101\t6001~ann\t6011~old~x|")).find("|0|0|"), std::string::npos);
  EXPECT_EQ(records, 1);
}

TEST_F(ServerSide, GarbageIsLoggedAndNotAnswered) {
  auto* d = Served();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Serve(d, Framed("|9|public|0|1|0|0|")), "");
  EXPECT_EQ(Serve(d, Framed("|1|public|0|1|0|x|")), "");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Bad GCIP Version Number -- Is 9 Should Be 1"), std::string::npos);
  EXPECT_NE(log.find("Internal Error: Bad Transaction Group"), std::string::npos);
  EXPECT_TRUE(d->Serving());
}

// A request whose header was read but whose items do not end cleanly is
// answered at once with 35 and the first item that could not be read;
// nothing of it is carried out.
TEST_F(ServerSide, ARequestWithABrokenItemListIsAnsweredWithItsError) {
  auto* d = Served();
  app_.values = {{4, "1"}};
  testing::internal::CaptureStderr();
  struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {"|1|public|0|7|0|0|4~|5~", "|1|public|0|7|35|2|"},
      {"|1|public|1|8|0|0|5004~No", "|1|public|1|8|35|1|"},
      {"|1|public|0|9|0|0|4~|x y~|", "|1|public|0|9|35|2|"},
  };
  for (auto& c : cases) EXPECT_EQ(Serve(d, Framed(c.request)), Framed(c.reply)) << c.request;
  // A kind of group without a status has no way to say it: it is dropped,
  // never answered with a reply that would not read back.
  EXPECT_EQ(Serve(d, Framed("|1|public\x8a\xcd|5|0|0|4~|")), "");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app_.calls.empty());  // nothing was read or written
  EXPECT_TRUE(d->Serving());
}

// Every reply is one whole message a reader takes: requests of a type no
// client sends are carried out in nothing, refused with 101 when their
// header has a place for a status and dropped when it has none, and the
// community comes back only as plain text.
TEST_F(ServerSide, EveryReplyReadsBackWholeWhateverTypeAndCommunityTheRequestHad) {
  auto* d = Served();
  app_.values = {{4, "1"}};
  app_.calls.clear();
  const std::string long_community(983, 'c');
  struct {
    std::string request;
    std::string reply;  // empty: no reply
  } cases[] = {
      // Types the readers take but nothing serves, broken or not.
      {"|1|public\x8a\xcd|5|4~|", ""},
      {"|1|publi|6|0|c0|0|1~|", ""},
      {"|1|public|7|4~|", ""},
      {"|1|public|4|4~|6~|", ""},
      {"|1|c|3|ServerName|9|207~381|", ""},
      {"|1|public|2|5|0|0|4~|", "|1|public|2|5|101|0|"},
      {"|1|public|2|5|0|0|x|", "|1|public|2|5|101|0|"},
      // A community that is no plain text is answered as "public".
      {"|1|my net|0|3|0|0|4~|", "|1|my net|0|3|0|0|4~1|"},
      {"|1|pub\x01lic|0|3|0|0|4~|", "|1|public|0|3|0|0|4~1|"},
      {"|1|a~b|0|3|0|0|4~|", "|1|public|0|3|0|0|4~1|"},
      {"|1|\xe9t\xe9|1|3|0|0|x|", "|1|public|1|3|35|1|"},
      // The refusal would not fit with a community of almost 999 characters.
      {"|1|" + long_community + "|2|4|0|0|", "|1|public|2|4|101|0|"},
  };
  testing::internal::CaptureStderr();
  GcipProtocol reader;
  for (auto& c : cases) {
    SCOPED_TRACE(c.request);
    std::string request = Framed(c.request);
    ASSERT_LE(request.size(), 999u);
    std::string reply = Serve(d, request);
    if (c.reply.empty()) {
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_EQ(reply, Framed(c.reply));
    std::unique_ptr<TransactionGroup> back(reader.ParseRequest(reply.c_str()));
    EXPECT_TRUE(back && reader.LastParseComplete());
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Client local: request of type 5 refused"), std::string::npos) << log;
  EXPECT_EQ(app_.calls, std::vector<std::string>(3, "Get 4 []"));  // the three plain Gets alone
  EXPECT_TRUE(d->Serving());
}

TEST_F(ServerSide, ABadPrefixClosesAndAnOverlongMessageIsSkipped) {
  auto* d = Served();
  testing::internal::CaptureStderr();
  std::string overlong = "999" + std::string(996, 'x');
  EXPECT_EQ(Serve(d, "1000" + overlong.substr(4)), "");
  EXPECT_TRUE(d->Dead());
  controller_->Reap();
  d = Served();
  app_.values = {{4, "1"}};
  // 999 characters are fine; the next message is still read.
  TransactionGroup big(TT_GET);
  big.SetId(9);
  big.AddItem(new TransactionItem(TT_GET, 4, std::string(999 - 24, 'v').c_str()));
  std::string text = GcipProtocol::Text(&big);
  ASSERT_EQ(text.size(), 999u);
  EXPECT_EQ(Serve(d, text + Framed("|1|public|0|1|0|0|")), Framed("|1|public|0|9|0|0|4~1|") + Framed("|1|public|0|1|0|0|"));
  testing::internal::GetCapturedStderr();
}

TEST_F(ServerSide, RepliesThatWouldNotFitGoOutEmptyWithAStatus) {
  auto* d = Served();
  app_.values = {{5005, std::string(3000, 'L')}, {6, "1"}};
  std::string reply = Serve(d, Framed("|1|public|0|5|0|0|5005~|6~|"));
  EXPECT_EQ(reply, Framed("|1|public|0|5|121|0|5005~|6~|"));
}

TEST_F(ServerSide, AlertsCarryTheEventAndItsAttributes) {
  auto* d = Served();
  Event e(207, 381);
  e.AddAttribute(2311, "srv1");
  controller_->Update(&e);
  ASSERT_TRUE(d->Serving());
  EXPECT_EQ(std::stoul(alert_->out.substr(0, 3)), alert_->out.size());
  EXPECT_NE(alert_->out.find("|1|public|3|ServerName|"), std::string::npos);
  EXPECT_EQ(alert_->out.substr(alert_->out.find("207")), "207\t2311~srv1~381|");
  // Not forwarded: 2407, codes nobody registered.
  alert_->out.clear();
  Event skip(202, 2407), other(999, 1);
  controller_->Update(&skip);
  controller_->Update(&other);
  EXPECT_EQ(alert_->out, "");
  // A long last-events text is shortened to fit.
  Event last(5007, std::string(2000, 'e').c_str());
  last.AddAttribute(2311, "srv1");
  controller_->Update(&last);
  EXPECT_LE(alert_->out.size(), 999u);
  EXPECT_GE(alert_->out.size(), 990u);
  EXPECT_EQ(std::stoul(alert_->out.substr(0, 3)), alert_->out.size());
}

TEST_F(ServerSide, StrayBytesOnTheAlertConnectionAreDroppedWithoutWaiting) {
  Served();
  alert_->in = std::string(5000, 'z');
  Event e(202, 1);
  controller_->Update(&e);
  EXPECT_TRUE(alert_->in.empty());
  EXPECT_NE(alert_->out.find("202~1|"), std::string::npos);
}

TEST_F(ServerSide, ClientsThatGoAwayAreRemovedOnTheNextWakeUp) {
  auto* d = Served();
  data_->closed = true;
  d->OnReadable();
  EXPECT_TRUE(d->Dead());
  EXPECT_EQ(controller_->Clients().size(), 1u);
  controller_->Sweep(clock_.MonotonicMs());
  EXPECT_TRUE(controller_->Clients().empty());
}

TEST_F(ServerSide, AClientThatStopsReadingIsDropped) {
  auto* d = Served();
  data_->accept = 0;
  app_.values = {{4, std::string(900, 'v')}};
  for (int i = 0; i < 200 && !d->Dead(); ++i) Serve(d, Framed("|1|public|0|5|0|0|4~|"));
  EXPECT_TRUE(d->Dead());
}

TEST_F(ServerSide, SetUpDeadlinesEndSilentAndHalfSentPeers) {
  auto* silent = Connect();
  auto* half = Served();
  half->OnReadable();
  data_->in = "027|1|public|0|5";
  half->OnReadable();
  clock_.AdvanceMs(499);
  controller_->Sweep(clock_.MonotonicMs());
  EXPECT_TRUE(half->Serving());
  clock_.AdvanceMs(1);
  testing::internal::CaptureStderr();
  controller_->Sweep(clock_.MonotonicMs());
  EXPECT_FALSE(silent->Dead());
  clock_.AdvanceMs(9000);
  controller_->Sweep(clock_.MonotonicMs());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("left a message unfinished"), std::string::npos);
  EXPECT_NE(log.find("did not complete its connection set-up in time"), std::string::npos);
  EXPECT_TRUE(controller_->Clients().empty());
}

TEST_F(ServerSide, OnlyNoTurnsTheLoginOff) {
  const std::pair<const char*, bool> cases[] = {{"YES", true}, {"Yes", true}, {"no", false},
                                                {"NO", false}, {"maybe", true}, {"", true}};
  for (const auto& c : cases) {
    controller_->SetUseTcp(c.first);
    EXPECT_EQ(controller_->WithLogin(), c.second) << c.first;
    EXPECT_EQ(controller_->PipesOnly(), !c.second) << c.first;
  }
}

TEST_F(ServerSide, TheClientLimitAndRepeatedFailuresRefuseBeforeAnyLoginWork) {
  controller_->SetClientLimit(2);
  testing::internal::CaptureStderr();
  // Logged-in clients fill the limit (connections in their set-up do not).
  Served();
  Served();
  auto w = std::make_shared<Wire>();
  EXPECT_FALSE(controller_->AddClient(std::make_unique<FakeChannel>(w, true), std::make_unique<FakeChannel>(w, true),
                                      "10.0.0.8"));
  EXPECT_TRUE(w->closed);
  controller_->SetClientLimit(32);
  for (int i = 0; i < ServerCommController::kFailuresBeforeBlock; ++i)
    controller_->LoginFailed("10.0.0.9", clock_.MonotonicMs());
  auto blocked = std::make_shared<Wire>();
  EXPECT_FALSE(controller_->AddClient(std::make_unique<FakeChannel>(blocked, true),
                                      std::make_unique<FakeChannel>(blocked, true), "10.0.0.9"));
  clock_.AdvanceMs(ServerCommController::kBlockMs);
  auto later = std::make_shared<Wire>();
  EXPECT_TRUE(controller_->AddClient(std::make_unique<FakeChannel>(later, true),
                                     std::make_unique<FakeChannel>(later, true), "10.0.0.9"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("refused: the client limit is reached"), std::string::npos);
  EXPECT_NE(log.find("refused: too many failed logins"), std::string::npos);
}

namespace {

// Lines of `log` that hold `part`.
int Lines(const std::string& log, const std::string& part) {
  int n = 0;
  for (size_t at = 0; (at = log.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

}  // namespace

TEST_F(ServerSide, ConnectionsInTheirSetUpHaveCapsOfTheirOwn) {
  controller_->SetUseTcp("YES");
  auto add = [&](const std::string& peer) {
    auto w = std::make_shared<Wire>();
    return controller_->AddClient(std::make_unique<FakeChannel>(w, true), std::make_unique<FakeChannel>(w, true),
                                  peer);
  };
  const int per = ServerCommController::kMaxSetUpPerAddress;
  testing::internal::CaptureStderr();
  // From one address: a few at once; one more is refused while they are
  // new, and takes the oldest one's place once that one had its grace.
  for (int i = 0; i < per; ++i) EXPECT_TRUE(add("10.0.0.66"));
  EXPECT_FALSE(add("10.0.0.66"));
  clock_.AdvanceMs(ServerCommController::kSetUpGraceMs);
  EXPECT_TRUE(add("10.0.0.66"));
  EXPECT_EQ(controller_->SetUpCount("10.0.0.66"), per);
  // In all: when every place is taken, the oldest of the busiest address
  // gives way, but none that is still new.
  for (int a = 1; controller_->SetUpCount() < ServerCommController::kMaxSetUp; ++a)
    for (int i = 0; i < per && controller_->SetUpCount() < ServerCommController::kMaxSetUp; ++i)
      EXPECT_TRUE(add("10.0.1." + std::to_string(a)));
  EXPECT_TRUE(add("10.0.2.1"));
  EXPECT_EQ(controller_->SetUpCount("10.0.0.66"), per - 1);
  EXPECT_FALSE(add("10.0.2.2"));
  EXPECT_EQ(controller_->SetUpCount(), ServerCommController::kMaxSetUp);
  // None of them holds a logged-in client's place, and once they have
  // had their grace they make way for clients that log in.
  controller_->SetClientLimit(2);
  clock_.AdvanceMs(ServerCommController::kSetUpGraceMs);
  Served();
  Served();
  EXPECT_EQ(controller_->ServingCount(), 2);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Connection from 10.0.0.66 refused: too many connections in their set-up"), std::string::npos);
  EXPECT_NE(log.find("Client 10.0.0.66: made way for a newer connection during its set-up"), std::string::npos);
}

TEST_F(ServerSide, ALoginThatCompletesAtTheClientLimitIsNotServed) {
  gktest::FakeAccountDb accounts;
  accounts.AddProductAccount(4242, "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1");
  controller_->SetClientLimit(1);
  auto* waiting = Connect();
  ClientLogin client("hostZ", false);
  std::string packet;
  ASSERT_EQ(client.SendHello(&packet), ST_OK);
  ASSERT_EQ(client.ReceiveChallenge(Serve(waiting, packet)), ST_OK);
  ASSERT_EQ(client.SendCredentials("secret", "$1$abcdefgh$", &packet), ST_OK);
  auto data = data_;
  data->out.clear();
  // Meanwhile another client took the one place.
  Served();
  testing::internal::CaptureStderr();
  data->in += packet;
  waiting->OnReadable();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Connection from 10.0.0.7 refused: the client limit is reached"),
            std::string::npos);
  EXPECT_TRUE(waiting->Dead());
  EXPECT_EQ(data->out, "") << "no grant";
  EXPECT_EQ(controller_->ServingCount(), 1);
}

TEST_F(ServerSide, LinesThatPeersCauseAreRateLimited) {
  controller_->SetUseTcp("YES");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 700; ++i) {
    auto w = std::make_shared<Wire>();
    controller_->AddClient(std::make_unique<FakeChannel>(w, true), std::make_unique<FakeChannel>(w, true), "10.0.0.66");
  }
  std::string log = testing::internal::GetCapturedStderr();
  const std::string refused = "Connection from 10.0.0.66 refused: too many connections in their set-up";
  EXPECT_EQ(Lines(log, refused), LogLimiter::kLinesPerWindow);
  // The count of what was left out follows once the window is over.
  clock_.AdvanceMs(LogLimiter::kWindowMs);
  testing::internal::CaptureStderr();
  controller_->Sweep(clock_.MonotonicMs());
  log = testing::internal::GetCapturedStderr();
  int left_out = 700 - ServerCommController::kMaxSetUpPerAddress - LogLimiter::kLinesPerWindow;
  EXPECT_NE(log.find(std::to_string(left_out) + " more lines of the kind \"too many connections in their set-up\""),
            std::string::npos)
      << log;
}

TEST(ServerSettings, TheControllerTakesUseTcpPortsAndClientLimitFromTheIni) {
  gktest::TempInstall inst("[Network]\n UseTCP = maybe\n MaxClients = 3\n\n[NetWork]\n NETSOCKETADDRESSDATA = 6001\n");
  IniConfigManager config(inst.IniPath().c_str());
  ServerCommController c(nullptr);
  EXPECT_TRUE(c.WithLogin());
  EXPECT_EQ(c.ClientLimit(), 3);
  gktest::TempInstall pipes("[Network]\n UseTCP = no\n");
  IniConfigManager config2(pipes.IniPath().c_str());
  ServerCommController p(nullptr);
  EXPECT_TRUE(p.PipesOnly());
  EXPECT_EQ(p.ClientLimit(), ServerCommController::kDefaultClientLimit);
}
