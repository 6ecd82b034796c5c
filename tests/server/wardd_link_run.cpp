// The daemon program's client link end to end: _wardd on the UPS simulator
// (or on no UPS at all) in a throw-away installation, and the test peer as
// its clients. Each test runs in network, mount and host-name namespaces of
// its own: the link's real ports, broadcasts over loopback, a fixture account
// database bound over the system's, and a host name of the test's choosing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "comm/gcip.h"
#include "common/cdefine.h"
#include "tests/peer/gcippeer.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"
#include "tests/support/privatehost.h"

bool InOwnNetworkNamespace();

using gktest::IniValue;
using gktest::IsFifo;
using gktest::Sandbox;

namespace {

constexpr const char kHost[] = "linkhost";
constexpr const char kLoopback[] = "127.0.0.1";
constexpr int kDataPort = 5454, kAlertPort = 5455, kDiscoveryPort = 5456;
// The product account's stored hash: "secret" with this salt.
constexpr const char kSalt[] = "$6$saltsaltsaltsalt$";
constexpr const char kHash[] =
    "$6$saltsaltsaltsalt$ph0yGsyjzqdeFaon7.gJZo8eAG5/rj9/JdzOu1Rl7dKzBYg3xgvl7T2VQ2Rt81bc5AXkdA54r0p8QvC1omD6R1";
constexpr const char kWrongPassword[] = "Tr0ub4dor&3";

std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The ini of a daemon with [Network] UseTCP = `use_tcp` and `network` (more
// lines of that section), on `port`.
std::string LinkIni(const std::string& port, const std::string& use_tcp, const std::string& network = "") {
  std::string ini = Sandbox::DaemonIni(port);
  const std::string plain = " UseTCP = NO\n";
  ini.replace(ini.find(plain), plain.size(), " UseTCP = " + use_tcp + "\n" + network);
  return ini;
}

// The text after the header of an alert, "" when `alert` is no alert of
// the server's.
std::string AlertItem(const std::string& alert) {
  static const std::regex form(R"((\d{3})\|1\|public\|3\|ServerName\|\d+\|([\s\S]*\|))");
  std::smatch m;
  if (!std::regex_match(alert, m, form) || std::stoul(m[1].str()) != alert.size()) return "";
  return m[2].str();
}

// Reads alerts with `read` until one of each of `codes` has come (bounded);
// the first alert item of each code. Anything else on the alert stream fails
// the test.
std::map<int, std::string> AlertsOf(const std::function<int(std::string*, int)>& read, const std::set<int>& codes,
                                    int timeout_ms = 30000) {
  std::map<int, std::string> seen;
  int waited = 0;
  while (waited < timeout_ms) {
    bool all = true;
    for (int c : codes) all = all && seen.count(c);
    if (all) break;
    std::string alert;
    int st = read(&alert, 1000);
    waited += 1000;
    if (st == 12) continue;
    if (st != 0) {
      ADD_FAILURE() << "alert stream ended: " << st;
      break;
    }
    std::string item = AlertItem(alert);
    EXPECT_FALSE(item.empty()) << alert;
    int code = std::atoi(item.c_str());
    if (!seen.count(code)) seen[code] = item;
  }
  return seen;
}

std::function<int(std::string*, int)> AlertsFrom(gkpeer::Peer& p) {
  return [&p](std::string* a, int ms) { return p.ReadAlert(a, ms); };
}

// The value of attribute `code` in a discovery reply.
std::string Attribute(const std::string& reply, int code) {
  std::string key = "\t" + std::to_string(code) + "~";
  size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return reply.substr(at, reply.find_first_of("\t~", at) - at);
}


// Whether something accepts TCP connections on loopback at `port`.
bool Accepting(int port) {
  int fd = gkpeer::ConnectTcp(kLoopback, port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A client that logs in with the right password (from `source` when one is
// given) and asks for the server's host name.
testing::AssertionResult LogsInAndIsServed(const std::string& source = "") {
  gkpeer::Peer p;
  if (!p.Connect(kLoopback, kDataPort, kAlertPort, source)) return testing::AssertionFailure() << "no connection";
  if (int st = p.Login("secret", kSalt)) return testing::AssertionFailure() << "login: " << st;
  std::string reply;
  if (int st = p.Exchange(Framed("|1|public|0|2|0|0|2001~|"), &reply)) return testing::AssertionFailure() << st;
  if (reply != Framed(std::string("|1|public|0|2|0|0|2001~") + kHost + "|")) return testing::AssertionFailure() << reply;
  return testing::AssertionSuccess();
}


class WarddLink : public testing::Test {
 protected:
  void SetUp() override {
    if (!InOwnNetworkNamespace()) GTEST_SKIP() << "needs root and a network namespace of its own";
    // The product account in fixture databases; the system's stay as they are.
    host_ = std::make_unique<gktest::PrivateHost>(kHost, kHash);
    if (!host_->Missing().empty()) GTEST_SKIP() << host_->Missing();
  }

  // The daemon in the foreground in `box`, once it talks to the UPS.
  pid_t StartOnTheUps(Sandbox& box) {
    pid_t pid = box.Start({{"-n", "-u"}});
    EXPECT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
    return pid;
  }

  // Ends the daemon the way an administrator does.
  static void Stop(Sandbox& box, pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(box.Wait(pid), 255) << box.Stderr(pid);
  }

  std::unique_ptr<gktest::PrivateHost> host_;
};

TEST_F(WarddLink, ADiscoveredServerServesLoggedInClients) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Sandbox box(LinkIni(sim.Link(), "YES").c_str());
  pid_t pid = StartOnTheUps(box);

  // A broadcast finds the server: its model, state bits, login salt,
  // communication state and host name, in one datagram.
  std::string found;
  ASSERT_EQ(gkpeer::Discover(kDiscoveryPort, 7, &found), 0);
  std::string bits = Attribute(found, 210);
  EXPECT_EQ(found, Framed("|1|public|9|1|0|0|2011\t78~Corvo 1250\t210~" + bits + "\t40005~" + kSalt +
                          "\t207~302~" + kHost + "|"));
  EXPECT_LE(found.size(), 256u);

  // Two clients log in with the salt the server announced.
  gkpeer::Peer a, b;
  ASSERT_TRUE(a.Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(a.Login("secret", Attribute(found, 40005), "hostA"), 0);
  ASSERT_TRUE(b.Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(b.Login("secret", Attribute(found, 40005), "hostB"), 0);

  std::string reply;
  ASSERT_EQ(a.Exchange(Framed("|1|public|0|5|0|0|202~|207~|78~|2001~|"), &reply), 0);
  EXPECT_EQ(reply, Framed(std::string("|1|public|0|5|0|0|202~312|207~302|78~Corvo 1250|2001~") + kHost + "|"));
  // The last two event-log lines and a page of the log travel as lines.
  ASSERT_EQ(b.Exchange(Framed("|1|public|0|6|0|0|5007~|5005~1|"), &reply), 0);
  EXPECT_TRUE(std::regex_match(reply, std::regex(R"(\d{3}\|1\|public\|0\|6\|0\|0\|)"
                                                 R"(5007~100000 [0-9/: ]{17} Gridkeeper started\n)"
                                                 R"(100200 [0-9/: ]{17} Communication with the UPS established\n\|)"
                                                 R"(5005~\n?100000 [^\n]*\n100200 [^\n]*\n\|)")))
      << reply;

  // A Set stops at the first item refused, names its place, and echoes the
  // rest untouched: the UPS's identity is written, the transfer point is
  // not one the UPS allows, the last item is not written.
  ASSERT_EQ(a.Exchange(Framed("|1|public|1|8|0|0|21~ROOM1|25~999|26~097|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|1|8|30|2|21~ROOM1|25~999|26~097|"));
  ASSERT_EQ(a.Exchange(Framed("|1|public|0|9|0|0|21~|25~|26~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|9|0|0|21~ROOM1|25~132|26~103|"));

  // Event configuration records: a line failure's first delay written,
  // read back with the class's actions, a delay that is no number refused.
  ASSERT_EQ(b.Exchange(Framed("|1|public|9|10|0|0|22000\t10017~120~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|9|10|0|0|22000\t10017~120~|"));
  EXPECT_EQ(IniValue(box.Inst().ReadIni(), "LineFail", "ShutdownDelay"), "120");
  ASSERT_EQ(a.Exchange(Framed("|1|public|8|11|0|0|22000\t10017~\t10002~~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|8|11|0|0|22000\t10017~120\t10002~LUS~|"));
  ASSERT_EQ(b.Exchange(Framed("|1|public|9|12|0|0|22000\t10017~soon~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|9|12|35|1|22000\t10017~soon~|"));
  EXPECT_EQ(IniValue(box.Inst().ReadIni(), "LineFail", "ShutdownDelay"), "120");

  // A wrong password is refused and logged with the peer's address, never
  // with the secret; the others are still served.
  gkpeer::Peer intruder;
  ASSERT_TRUE(intruder.Connect(kLoopback, kDataPort, kAlertPort));
  EXPECT_EQ(intruder.Login(kWrongPassword, kSalt), ST_DIGEST_MISMATCH);
  EXPECT_NE(intruder.Exchange(Framed("|1|public|0|13|0|0|202~|"), &reply, 3000), 0);
  EXPECT_TRUE(Contains(box.ErrorLog(), "Login refused for client 127.0.0.1")) << box.ErrorLog();
  EXPECT_FALSE(Contains(box.ErrorLog(), kWrongPassword));
  ASSERT_EQ(b.Exchange(Framed("|1|public|0|14|0|0|207~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|14|0|0|207~302|"));
  Stop(box, pid);
}

TEST_F(WarddLink, UpsEventsReachEveryClientAsAlerts) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Sandbox box(LinkIni(sim.Link(), "YES").c_str());
  pid_t pid = StartOnTheUps(box);
  gkpeer::Peer a, b;
  ASSERT_TRUE(a.Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(a.Login("secret", kSalt, "hostA"), 0);
  ASSERT_TRUE(b.Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(b.Login("secret", kSalt, "hostB"), 0);

  const std::string server = std::string("\t2311~") + kHost + "~";
  ASSERT_TRUE(sim.ControlOk("line fail"));
  for (gkpeer::Peer* p : {&a, &b}) {
    auto alerts = AlertsOf(AlertsFrom(*p), {202, 5007});
    ASSERT_EQ(alerts.size(), 2u);
    // On battery, with the line's readings, and the new event-log line
    // after the one before it.
    EXPECT_TRUE(std::regex_match(alerts[202], std::regex("202(\t\\d+~[^\t~|]*)*" + server + "311\\|"))) << alerts[202];
    EXPECT_TRUE(std::regex_match(alerts[5007],
                                 std::regex("5007" + server + "100200 [^\n]* Communication with the UPS established\n"
                                            "20000[0-8] [0-9/: ]{17} Power failed at " + kHost + "[^\n]*\n\\|")))
        << alerts[5007];
  }
  ASSERT_TRUE(sim.ControlOk("line back"));
  for (gkpeer::Peer* p : {&a, &b}) EXPECT_EQ(AlertsOf(AlertsFrom(*p), {202})[202], "202" + server + "312|");
  // The UPS's line goes: communication lost.
  ASSERT_TRUE(sim.ControlOk("unplug"));
  for (gkpeer::Peer* p : {&a, &b}) {
    auto alerts = AlertsOf(AlertsFrom(*p), {207});
    EXPECT_EQ(alerts[207], "207\t79~301" + server + "301|");
  }
  Stop(box, pid);
}

TEST_F(WarddLink, UseTcpChoosesTheTransportAndOnlyNoTurnsTheLoginOff) {
  const struct {
    const char* value;
    bool tcp;
  } cases[] = {{"YES", true}, {"NO", false}, {"no", false}, {"Sometimes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Sandbox box(LinkIni("@ROOT@/no-such-port", c.value).c_str());
    const std::string pipe = box.TmpDir() + "/pub_dlisten";
    pid_t pid = box.Start({{"-n", "-u"}});
    ASSERT_TRUE(Sandbox::WaitFor([&] { return c.tcp ? Accepting(kDataPort) : IsFifo(pipe); }, 15000))
        << box.ErrorLog();
    std::string found;
    if (!c.tcp) {
      EXPECT_FALSE(Accepting(kDataPort));
      EXPECT_FALSE(Accepting(kAlertPort));
      EXPECT_EQ(gkpeer::Discover(kDiscoveryPort, 3, &found, 500), 12) << found;
      Stop(box, pid);
      continue;
    }
    EXPECT_FALSE(IsFifo(pipe));
    ASSERT_EQ(gkpeer::Discover(kDiscoveryPort, 3, &found), 0);
    EXPECT_EQ(Attribute(found, 40005), kSalt) << found;
    // The plain hello, without a password, gets nowhere; the login does.
    gkpeer::Peer plain;
    ASSERT_TRUE(plain.Connect(kLoopback, kDataPort, kAlertPort));
    EXPECT_NE(plain.Hello(), 0);
    EXPECT_TRUE(LogsInAndIsServed());
    Stop(box, pid);
  }
}

TEST_F(WarddLink, OneNamedPipeClientIsServedAndASecondRefused) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Sandbox box(LinkIni(sim.Link(), "NO").c_str());
  pid_t pid = StartOnTheUps(box);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return IsFifo(box.TmpDir() + "/pub_dlisten"); })) << box.ErrorLog();

  gkpeer::PipeClient first(box.TmpDir(), 4100), second(box.TmpDir(), 4200);
  ASSERT_TRUE(first.Announce());
  ASSERT_EQ(first.Handshake(), 0);
  ASSERT_EQ(first.Hello(), 0);
  std::string reply;
  ASSERT_EQ(first.Exchange(Framed("|1|public|0|5|0|0|202~|207~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|5|0|0|202~312|207~302|"));

  ASSERT_TRUE(second.Announce());
  EXPECT_TRUE(Sandbox::WaitFor([&] { return Contains(box.ErrorLog(), "refused: one pipe client at a time"); }, 10000))
      << box.ErrorLog();
  EXPECT_EQ(second.Handshake(300), ST_HANDSHAKE_FAILED);

  // The one client keeps its requests and its alerts.
  ASSERT_EQ(first.Exchange(Framed("|1|public|0|6|0|0|78~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|6|0|0|78~Corvo 1250|"));
  ASSERT_TRUE(sim.ControlOk("line fail"));
  auto alerts = AlertsOf([&](std::string* a, int ms) { return first.ReadAlert(a, ms); }, {202});
  EXPECT_TRUE(Contains(alerts[202], std::string("\t2311~") + kHost + "~311|")) << alerts[202];
  Stop(box, pid);
}

TEST_F(WarddLink, ClientsAreServedOnceTheBusyPortIsFree) {
  // Something else holds the data port when the daemon starts.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(kDataPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  Sandbox box(LinkIni("@ROOT@/no-such-port", "YES").c_str());
  pid_t pid = box.Start({{"-n", "-u"}});
  const std::string failed = "Client connections cannot be accepted now";
  auto failures = [&] {
    int n = 0;
    for (size_t at = 0; (at = box.ErrorLog().find(failed, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // It tries again every few seconds.
  ASSERT_TRUE(Sandbox::WaitFor([&] { return failures() >= 2; }, 15000)) << box.ErrorLog();
  close(holder);
  ASSERT_TRUE(Sandbox::WaitFor([&] { return Accepting(kDataPort); }, 10000)) << box.ErrorLog();
  EXPECT_TRUE(LogsInAndIsServed());
  Stop(box, pid);
}

TEST_F(WarddLink, ConnectionsPastTheClientLimitAreClosedBeforeTheLogin) {
  Sandbox box(LinkIni("@ROOT@/no-such-port", "YES", " MaxClients = 2\n").c_str());
  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return Accepting(kDataPort); }, 15000)) << box.ErrorLog();
  auto a = std::make_unique<gkpeer::Peer>();
  gkpeer::Peer b, surplus;
  ASSERT_TRUE(a->Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(a->Login("secret", kSalt), 0);
  ASSERT_TRUE(b.Connect(kLoopback, kDataPort, kAlertPort));
  ASSERT_EQ(b.Login("secret", kSalt), 0);
  ASSERT_TRUE(surplus.Connect(kLoopback, kDataPort, kAlertPort));
  EXPECT_EQ(surplus.Login("secret", kSalt), ST_PEER_CLOSED);
  EXPECT_TRUE(Contains(box.ErrorLog(), "Connection from 127.0.0.1 refused: the client limit is reached"))
      << box.ErrorLog();
  // A client that leaves makes room.
  a.reset();
  ASSERT_TRUE(Sandbox::WaitFor([] { return static_cast<bool>(LogsInAndIsServed()); }, 10000)) << box.ErrorLog();
  std::string reply;
  EXPECT_EQ(b.Exchange(Framed("|1|public|0|3|0|0|202~|"), &reply), 0);
  Stop(box, pid);
}

TEST_F(WarddLink, SilentConnectionsFromOneAddressLockNoClientOut) {
  Sandbox box(LinkIni("@ROOT@/no-such-port", "YES", " MaxClients = 2\n").c_str());
  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return Accepting(kDataPort); }, 15000)) << box.ErrorLog();
  // Connection pairs from one address that never say a word, more than
  // the client limit and the set-up caps together.
  const char* const kFlooder = "127.0.0.2";
  std::vector<std::unique_ptr<gkpeer::Peer>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<gkpeer::Peer>());
    ASSERT_TRUE(silent.back()->Connect(kLoopback, kDataPort, kAlertPort, kFlooder)) << i;
  }
  // A client from elsewhere logs in at once, and while the silent ones
  // stay, one from their own address too, once they are no longer new.
  EXPECT_TRUE(LogsInAndIsServed());
  EXPECT_TRUE(Sandbox::WaitFor([&] { return static_cast<bool>(LogsInAndIsServed(kFlooder)); }, 10000))
      << box.ErrorLog();
  // A second wave changes nothing.
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<gkpeer::Peer>());
    ASSERT_TRUE(silent.back()->Connect(kLoopback, kDataPort, kAlertPort, kFlooder)) << i;
  }
  EXPECT_TRUE(LogsInAndIsServed());
  // What they caused is in the error log, but not line by line.
  std::string log = box.ErrorLog();
  EXPECT_TRUE(Contains(log, std::string("Connection from ") + kFlooder + " refused")) << log;
  int lines = 0;
  for (size_t at = 0; (at = log.find(kFlooder, at)) != std::string::npos; ++at) ++lines;
  EXPECT_LT(lines, 40) << log;
  Stop(box, pid);
}

}  // namespace
