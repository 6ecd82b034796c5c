// Accepting TCP clients and answering discovery, on loopback.
#include "comm/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "comm/fifolistener.h"
#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/unixsrvbindery.h"
#include "common/transact.h"
#include "tests/peer/gcippeer.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace {

// A TCP connection from a chosen loopback source address.
int ConnectFrom(const char* source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, source, &src.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed the connection (EOF within a moment).
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

// Whether a byte written on the client's end `fd` arrives on `stream`.
bool Carries(int fd, LinkStream* stream) {
  char b = 0;
  if (write(fd, "x", 1) != 1 || LinkStream::WaitReadable(stream->GetFd(), 1000) != 1) return false;
  return stream->ReadSome(&b, 1) == 1 && b == 'x';
}

// Of the listening socket `fd`: the connections waiting to be taken, and
// how many the system holds at most.
tcp_info ListenInfo(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) info.tcpi_unacked = info.tcpi_sacked = 0;
  return info;
}
int Queued(int fd) { return static_cast<int>(ListenInfo(fd).tcpi_unacked); }
int QueueLimit(int fd) { return static_cast<int>(ListenInfo(fd).tcpi_sacked); }

// A fake clock that runs `on_read` once, at the first reading of the
// monotonic clock for which `when` holds: the test acts there, in the middle
// of what the code under test does.
class ActingClock : public gktest::FakeClock {
 public:
  int64_t MonotonicMs() override {
    if (on_read && when && when()) {
      auto act = std::move(on_read);
      on_read = nullptr;
      act();
    }
    return FakeClock::MonotonicMs();
  }
  std::function<bool()> when;
  std::function<void()> on_read;
};

class App : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    auto it = values.find(code);
    if (it == values.end()) return ST_NO_NODE;
    value = it->second;
    return ST_OK;
  }
  std::map<int, std::string> values;
};

}  // namespace

TEST(TcpListener, DataThenAlertFromOneAddressIsOneClient) {
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  EXPECT_EQ(l.Accept(), nullptr);  // a wake-up with nothing waiting
  int data = ConnectFrom("127.0.0.1", l.DataPort());
  int alert = ConnectFrom("127.0.0.1", l.AlertPort());
  ASSERT_GE(data, 0);
  ASSERT_GE(alert, 0);
  auto c = l.Accept();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->peer, "127.0.0.1");
  ASSERT_TRUE(c->data && c->alert);
  EXPECT_TRUE(Carries(data, c->data.get()));
  EXPECT_TRUE(Carries(alert, c->alert.get()));
  close(data);
  close(alert);
}

TEST(TcpListener, AlertConnectionsPairOnlyWithTheirOwnAddress) {
  gktest::FakeClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  int victim_data = ConnectFrom("127.0.0.1", l.DataPort());
  int stray = ConnectFrom("127.0.0.2", l.AlertPort());
  ASSERT_GE(stray, 0) << "no second loopback address";
  testing::internal::CaptureStderr();
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("without a data connection"), std::string::npos);
  EXPECT_TRUE(ClosedByServer(stray));
  int victim_alert = ConnectFrom("127.0.0.1", l.AlertPort());
  auto c = l.Accept();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->peer, "127.0.0.1");
  close(victim_data);
  close(victim_alert);
  close(stray);
}

TEST(TcpListener, ADataConnectionWhoseClientLeftOrThatWaitedTooLongTakesNoAlertConnection) {
  // A client gives up after its data connection (a probe, a crash), or
  // leaves it waiting past the grace time; then one from the same address
  // connects both.
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "waited");
    gktest::FakeClock clock;
    TcpListener l(nullptr, "127.0.0.1", 0, 0);
    ASSERT_EQ(l.Init(), ST_OK);
    int first = ConnectFrom("127.0.0.1", l.DataPort());
    ASSERT_GE(first, 0);
    EXPECT_EQ(l.Accept(), nullptr);
    if (left) close(first);
    else clock.AdvanceMs(TcpListener::kGraceMs);
    int data = ConnectFrom("127.0.0.1", l.DataPort());
    int alert = ConnectFrom("127.0.0.1", l.AlertPort());
    auto c = l.Accept();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Carries(data, c->data.get()));
    EXPECT_EQ(l.PendingData(), left ? 0u : 1u);
    for (int fd : {data, alert}) close(fd);
    if (!left) close(first);
  }
}

TEST(TcpListener, AClientThatConnectsWhileAlertConnectionsAreTakenIsPaired) {
  // Both of a client's connections come after the listener looked at the
  // data port and while it is taking a stray alert connection.
  ActingClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  int stray = ConnectFrom("127.0.0.2", l.AlertPort());
  ASSERT_GE(stray, 0) << "no second loopback address";
  int data = -1, alert = -1;
  clock.when = [&] { return Queued(l.Fds()[1]) == 0; };
  clock.on_read = [&] {
    data = ConnectFrom("127.0.0.1", l.DataPort());
    alert = ConnectFrom("127.0.0.1", l.AlertPort());
  };
  testing::internal::CaptureStderr();
  auto c = l.Accept();
  if (!c) c = l.Accept();
  testing::internal::GetCapturedStderr();
  ASSERT_GE(data, 0);
  ASSERT_GE(alert, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->peer, "127.0.0.1");
  EXPECT_TRUE(Carries(data, c->data.get()));
  EXPECT_TRUE(Carries(alert, c->alert.get()));
  EXPECT_EQ(l.PendingData(), 0u);
  for (int fd : {stray, data, alert}) close(fd);
}

TEST(TcpListener, TheSystemHoldsABurstOfConnectionsUntilTheListenerTakesThem) {
  // Connections that come faster than the loop takes them wait in the
  // system; when it drops them instead, an alert connection may be
  // completed only seconds later, too late for its data connection.
  gktest::FakeClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  constexpr int kBurst = 2 * static_cast<int>(TcpListener::kMaxPending);
  for (int fd : l.Fds()) ASSERT_GE(QueueLimit(fd), kBurst);
  std::vector<int> burst;
  for (int i = 0; i < kBurst; ++i) {
    burst.push_back(ConnectFrom("127.0.0.2", l.DataPort()));
    burst.push_back(ConnectFrom("127.0.0.2", l.AlertPort()));
  }
  int data = ConnectFrom("127.0.0.1", l.DataPort());
  int alert = ConnectFrom("127.0.0.1", l.AlertPort());
  for (int fd : l.Fds()) EXPECT_EQ(Queued(fd), kBurst + 1);
  // One wake-up takes them all: the client is among those accepted.
  testing::internal::CaptureStderr();
  bool client = false;
  while (auto c = l.Accept()) client = client || c->peer == "127.0.0.1";
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(client);
  for (int fd : l.Fds()) EXPECT_EQ(Queued(fd), 0);
  for (int fd : burst) close(fd);
  for (int fd : {data, alert}) close(fd);
}

TEST(TcpListener, AnAlertConnectionWhosePeerHasGoneTakesNoDataConnection) {
  // A port check on the alert port between a client's two connections.
  gktest::FakeClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  int data = ConnectFrom("127.0.0.1", l.DataPort());
  int probe = ConnectFrom("127.0.0.1", l.AlertPort());
  ASSERT_GE(probe, 0);
  close(probe);
  int alert = ConnectFrom("127.0.0.1", l.AlertPort());
  auto c = l.Accept();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(Carries(data, c->data.get()));
  EXPECT_TRUE(Carries(alert, c->alert.get()));
  EXPECT_EQ(l.Accept(), nullptr);
  for (int fd : {data, alert}) close(fd);
}

TEST(TcpListener, ADataConnectionWithoutAlertIsClosedAfterFiveSeconds) {
  gktest::FakeClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  int data = ConnectFrom("127.0.0.1", l.DataPort());
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_EQ(l.PendingData(), 1u);
  clock.AdvanceMs(4999);
  l.Sweep(clock.MonotonicMs());
  EXPECT_EQ(l.PendingData(), 1u);
  clock.AdvanceMs(1);
  testing::internal::CaptureStderr();
  l.Sweep(clock.MonotonicMs());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.PendingData(), 0u);
  EXPECT_TRUE(ClosedByServer(data));
  close(data);
}

TEST(TcpListener, DataConnectionsFromOneAddressWaitingForTheirAlertAreCapped) {
  gktest::FakeClock clock;
  TcpListener l(nullptr, "127.0.0.1", 0, 0);
  ASSERT_EQ(l.Init(), ST_OK);
  std::vector<int> held;
  for (size_t i = 0; i < TcpListener::kMaxPendingPerAddress; ++i) held.push_back(ConnectFrom("127.0.0.1", l.DataPort()));
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_EQ(l.PendingData(), TcpListener::kMaxPendingPerAddress);
  testing::internal::CaptureStderr();
  // One more while they are new: closed at once. Another address is not
  // held up by them.
  int surplus = ConnectFrom("127.0.0.1", l.DataPort());
  int other = ConnectFrom("127.0.0.2", l.DataPort());
  ASSERT_GE(other, 0) << "no second loopback address";
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_TRUE(ClosedByServer(surplus));
  EXPECT_EQ(l.PendingData(), TcpListener::kMaxPendingPerAddress + 1);
  // Once the oldest has had its grace, a newcomer takes its place.
  clock.AdvanceMs(TcpListener::kGraceMs);
  int newcomer = ConnectFrom("127.0.0.1", l.DataPort());
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_TRUE(ClosedByServer(held[0]));
  int alert = ConnectFrom("127.0.0.1", l.AlertPort());
  auto c = l.Accept();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("refused: too many half-made connections"), std::string::npos);
  for (int fd : held) close(fd);
  for (int fd : {surplus, other, newcomer, alert}) close(fd);
}

TEST(TcpListener, APortInUseIsReportedNotHidden) {
  // Either port in use: the listener holds neither (a client must not find
  // one of them taken and the other refused).
  for (bool data_busy : {true, false}) {
    SCOPED_TRACE(data_busy ? "data port in use" : "alert port in use");
    TcpListener first(nullptr, "127.0.0.1", 0, 0);
    ASSERT_EQ(first.Init(), ST_OK);
    TcpListener second(nullptr, "127.0.0.1", data_busy ? first.DataPort() : 0, data_busy ? 0 : first.AlertPort());
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Init(), ST_SYSCALL_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bind error"), std::string::npos);
    EXPECT_EQ(second.Fds()[0], -1);
    EXPECT_EQ(second.Fds()[1], -1);
  }
}

class Discovery : public testing::Test {
 protected:
  void SetUp() override {
    app_.values = {{78, "Unit 1400"}, {210, "8"}, {207, "302"}};
    listener_ = std::make_unique<UdpListener>(&app_, "127.0.0.1", 0);
    ASSERT_EQ(listener_->Init(), ST_OK);
    client_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &any.sin_addr);
    ASSERT_EQ(bind(client_, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    accounts_.AddProductAccount(4242, "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1");
  }
  void TearDown() override { close(client_); }
  void Send(const std::string& text) {
    std::string datagram = text;
    datagram.resize(256, '\0');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listener_->Responder()->Port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(sendto(client_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 256);
  }
  // The replies that came back, each a whole datagram.
  std::vector<std::string> Replies() {
    std::vector<std::string> out;
    for (;;) {
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) return out;
      char buf[512];
      ssize_t n = recv(client_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
  }
  std::string Request(int first_code = 2010, int second_code = -1) {
    TransactionGroup g(TT_RECORD_SET);
    g.AddItem(new TransactionItem(TT_SET, first_code, nullptr));
    if (second_code >= 0) g.AddItem(new TransactionItem(TT_SET, second_code, nullptr));
    return GcipProtocol::Text(&g);
  }
  // Waits until the datagrams are queued.
  void Queued() {
    pollfd p{listener_->Responder()->GetFd(), POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
  }

  gktest::FakeAccountDb accounts_;
  App app_;
  std::unique_ptr<UdpListener> listener_;
  int client_ = -1;
};

TEST_F(Discovery, ReplyNamesTheHostAndCarriesTheAttributesInOrder) {
  std::string host;
  listener_->GetHostName(&host);
  EXPECT_EQ(listener_->Pending(), 4);
  Send(Request());
  Queued();
  EXPECT_EQ(listener_->Pending(), 0);
  EXPECT_EQ(listener_->Responder()->Run(), 1);
  EXPECT_EQ(listener_->Pending(), 4);
  auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  std::string body = "|1|public|9|1|0|0|2011\t78~Unit 1400\t210~8\t40005~$1$abcdefgh$\t207~302~" + host + "|";
  EXPECT_EQ(replies[0], GcipProtocol::Prefix(body.size()) + body);
}

TEST_F(Discovery, WithoutAUsableAccountTheSaltIsLeftOut) {
  for (bool exists : {false, true}) {
    accounts_.accounts.clear();
    if (exists) accounts_.AddProductAccount(4242, "!!");
    testing::internal::CaptureStderr();
    std::string reply = listener_->Responder()->BuildReply(Request());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(reply.find("\t78~Unit 1400\t210~8\t207~302~"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("40005"), std::string::npos);
    EXPECT_EQ(log.find("Missing grdkeepr user account") != std::string::npos, !exists);
  }
}

TEST_F(Discovery, OnlyRequestsWhoseFirstItemIs2010AreAnswered) {
  Send(Request(2011));
  Send(Request(2011, 2010));
  Send("garbage");
  Send(Request(2010, 2011));
  Send(Request());
  Queued();
  testing::internal::CaptureStderr();
  EXPECT_EQ(listener_->Responder()->Run(), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Replies().size(), 2u);
}

TEST_F(Discovery, AFloodIsAnsweredAFewAtATime) {
  for (int i = 0; i < 40; ++i) Send(Request());
  Queued();
  EXPECT_EQ(listener_->Responder()->Run(), UnixServerBindery::kMaxPerRun);
  EXPECT_EQ(listener_->Pending(), 0);
}

TEST_F(Discovery, RepliesStayWithinOneDatagram) {
  app_.values[78] = std::string(400, 'M');
  std::string reply = listener_->Responder()->BuildReply(Request());
  EXPECT_LE(reply.size(), 256u);
  EXPECT_NE(reply.find("\t207~302~"), std::string::npos);
  EXPECT_EQ(std::stoul(reply.substr(0, 3)), reply.size());
}

TEST(FifoListener, ExistingDirectoriesKeepTheirModeAndForeignPipesAreReplaced) {
  gktest::TempInstall inst;
  // A shared, sticky directory such as /tmp is used as it is.
  std::string shared = inst.TmpDir() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  {
    FifoListener l(nullptr, shared);
    ASSERT_EQ(l.Init(), ST_OK);
    struct stat st;
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(lstat((shared + "/pub_dlisten").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0007, 0u);
  }
  // A new directory gets the rules' mode.
  std::string fresh = inst.TmpDir() + "/fresh";
  {
    FifoListener l(nullptr, fresh);
    ASSERT_EQ(l.Init(), ST_OK);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
  }
  if (geteuid() != 0) GTEST_SKIP() << "the rest needs root";
  // Someone else's pipe where a public pipe belongs is not used.
  std::string planted = shared + "/pub_alisten";
  unlink(planted.c_str());
  ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
  ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);
  {
    FifoListener l(nullptr, shared);
    ASSERT_EQ(l.Init(), ST_OK);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  // Someone else's directory without the sticky bit is refused.
  std::string foreign = inst.TmpDir() + "/foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
  ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
  FifoListener l(nullptr, foreign);
  testing::internal::CaptureStderr();
  EXPECT_NE(l.Init(), ST_OK);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("belongs to another user"), std::string::npos);
}
