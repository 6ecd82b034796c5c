// No peer can hold the daemon's loop: a task that runs on every pass keeps
// running while hostile peers do their worst on every transport at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/listener.h"
#include "comm/srvctrl.h"
#include "comm/unixsrvbindery.h"
#include "common/clock.h"
#include "common/procmgr.h"
#include "common/transact.h"
#include "tests/comm/e2e.h"
#include "tests/peer/gcippeer.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/tasks.h"
#include "tests/support/tempinstall.h"

namespace {

constexpr const char kHash[] = "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1";
constexpr const char kSalt[] = "$1$abcdefgh$";

}  // namespace

TEST(Liveness, HostilePeersCannotStallTheLoop) {
  gktest::TempInstall inst;
  gktest::FakeAccountDb accounts;
  accounts.AddProductAccount(4242, kHash);
  int saved = dup(2);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);  // the hostile peers make many error lines

  ProcessManager pm(ProcessManager::kLoop);
  gke2e::App app;
  app.values = {{4, std::string(900, 'v')}, {78, "Unit"}, {210, "0"}, {207, "302"}};
  ServerCommController tcp(&app), pipes(&app);
  tcp.SetUseTcp("YES");
  tcp.SetTcpEndpoint("127.0.0.1", 0, 0);
  ASSERT_EQ(tcp.Open(), ST_OK);
  std::string dir = inst.TmpDir() + "/pipes";
  pipes.SetUseTcp("NO");
  pipes.SetPipeDirectory(dir);
  ASSERT_EQ(pipes.Open(), ST_OK);
  UdpListener discovery(&app, "127.0.0.1", 0);
  ASSERT_EQ(discovery.Init(), ST_OK);
  auto* tl = dynamic_cast<TcpListener*>(tcp.GetListener());
  int data_port = tl->DataPort(), alert_port = tl->AlertPort();
  int udp_port = discovery.Responder()->Port();

  auto* beat = new gktest::Heartbeat();
  Thread beat_thread(beat);
  beat_thread.Start();
  beat->SetInterval(0);
  beat->SetNextRun(SteadyNow());
  gke2e::Inbox* inbox = new gke2e::Inbox();
  Thread inbox_thread(inbox);
  inbox_thread.Start();
  pm.AddFile(inbox, inbox->Fd());
  std::thread loop([&] { pm.Run(); });
  // However the test ends, the loop stops and standard error comes back
  // first: a failed assertion reports instead of ending the program with the
  // loop still running.
  struct Finish {
    std::function<void()> run;
    ~Finish() { run(); }
  } finish{[&] {
    if (!loop.joinable()) return;
    inbox->Post([&] { pm.Stop(); });
    loop.join();
    dup2(saved, 2);
    close(saved);
    close(null);
  }};

  // A silent peer, a half-sent login, a client that stops reading.
  gkpeer::Peer silent, half, sink, good;
  ASSERT_TRUE(silent.Connect("127.0.0.1", data_port, alert_port));
  ASSERT_TRUE(half.Connect("127.0.0.1", data_port, alert_port));
  ASSERT_EQ(gkpeer::WriteAll(half.DataFd(), "102|1|public|0|1|0|0|2006"), 0);
  ASSERT_TRUE(sink.Connect("127.0.0.1", data_port, alert_port));
  ASSERT_EQ(sink.Login("secret", kSalt), 0);
  ASSERT_TRUE(good.Connect("127.0.0.1", data_port, alert_port));
  ASSERT_EQ(good.Login("secret", kSalt), 0);
  // Connections to the alert port only, and data connections left alone.
  std::vector<int> strays;
  for (int i = 0; i < 20; ++i) {
    strays.push_back(gkpeer::ConnectTcp("127.0.0.1", alert_port));
    strays.push_back(gkpeer::ConnectTcp("127.0.0.1", data_port));
  }
  // A pipe announcer that never answers, and one that sends junk.
  gkpeer::PipeClient mute(dir, 31337);
  ASSERT_TRUE(mute.Announce());
  int pub = open((dir + "/pub_dlisten").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(pub, 0);

  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(udp_port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  TransactionGroup g(TT_RECORD_SET);
  g.AddItem(new TransactionItem(TT_SET, 2010, nullptr));
  std::string request = GcipProtocol::Text(&g);
  request.resize(256, '\0');
  std::string get = GcipProtocol::Prefix(24) + "|1|public|0|5|0|0|4~|6~|";

  int good_ok = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 50; ++i)
      sendto(udp, request.data(), request.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    for (int i = 0; i < 20; ++i) send(sink.DataFd(), get.data(), get.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    std::string junk = dir + "/../../etc/passwd";
    (void)!write(pub, junk.c_str(), junk.size() + 1);
    std::string reply;
    if (good.Exchange(get, &reply, 2000) == 0) ++good_ok;
  }

  finish.run();
  close(udp);
  close(pub);
  for (int fd : strays)
    if (fd >= 0) close(fd);

  std::printf("heartbeat runs %ld, largest gap %lld ms, good replies %d\n", beat->runs_.load(), static_cast<long long>(beat->max_gap_.load()), good_ok);
  EXPECT_GT(beat->runs_.load(), 100);
  EXPECT_LT(beat->max_gap_.load(), 200) << "the loop stalled";
  EXPECT_GT(good_ok, 10) << "a well-behaved client was starved";
  // The client that stopped reading was dropped; the good one is still served.
  EXPECT_LE(tcp.ServingCount(), 1);
}
