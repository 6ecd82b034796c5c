// The client's streams: TCP with its framed reads, datagrams, named pipes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "comm/fifo.h"
#include "comm/tcpsocket.h"
#include "comm/udpsocket.h"
#include "common/config.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace {

// A listening socket on loopback and a client connected to it.
struct TcpPair {
  TcpPair() : listening(NetAddr("127.0.0.1"), 1, BaseSocket::kDataPort), client(NetAddr("127.0.0.1"), 1, 0) {
    // Port 0 lets the kernel pick a free port, which BoundPort() can report only after Bind(); the
    // client must be given it before Connect().
    listening.SetPort(0);
    EXPECT_EQ(listening.Open(), ST_OK);
    EXPECT_EQ(listening.Bind(), ST_OK);
    EXPECT_EQ(listening.Listen(5), ST_OK);
    client.SetPort(listening.BoundPort());
    EXPECT_EQ(client.Open(), ST_OK);
    EXPECT_EQ(client.Connect(2000), ST_OK);
    // Connect() can finish before this call because the kernel completes the connection in the
    // listen queue, so one thread can play both ends.
    server_fd = listening.Accept(2000);
    EXPECT_GE(server_fd, 0);
  }
  ~TcpPair() {
    // The pair owns this raw descriptor. A test that closes it early sets it to -1, or this would
    // close it again, perhaps hitting a reused number.
    if (server_fd >= 0) close(server_fd);
    client.Close();
    listening.Close();
  }
  // Goes past TcpSocket on purpose, so that tests can send broken or partial messages. A failed
  // ASSERT here leaves only this function, not the calling test.
  void Send(const std::string& bytes) { ASSERT_EQ(send(server_fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
  TcpSocket listening;
  TcpSocket client;
  int server_fd = -1;
};

}  // namespace

TEST(TcpSocket, AMessageInTwoSegmentsIsReadWhole) {
  TcpPair p;
  // The three-digit prefix counts itself: 3 digits plus 24 characters of body make 027.
  std::string msg = "027|1|public|0|5|0|0|4~|6~|";
  // The cut falls inside the prefix, so the reader holds "02" and cannot know the length yet. The
  // rest may arrive before or during Read(); both must give the same result.
  p.Send(msg.substr(0, 2));
  std::thread later([&] { p.Send(msg.substr(2)); });
  char buf[800];
  int len = sizeof buf;
  EXPECT_EQ(p.client.Read(buf, len, 2000), ST_OK);
  later.join();
  EXPECT_EQ(len, 27);
  EXPECT_EQ(std::string(buf), msg);
}

TEST(TcpSocket, ReadFailuresTable) {
  {
    TcpPair p;
    char buf[800];
    int len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 10), ST_TIMEOUT);
    // Two of the three prefix digits and then the end of the stream: this counts as a closed peer,
    // not as a time-out.
    p.Send("02");
    close(p.server_fd);
    p.server_fd = -1;
    len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 2000), ST_PEER_CLOSED);
  }
  {
    TcpPair p;
    // Here the prefix is whole but only 9 of the 27 bytes come before the close.
    p.Send("027|1|pub");
    close(p.server_fd);
    p.server_fd = -1;
    char buf[800];
    int len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 2000), ST_PEER_CLOSED);
  }
  {
    TcpPair p;
    p.Send("x27|1|public|0|5|0|0|4~|6~|");
    char buf[800];
    int len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 2000), ST_NOT_OPEN);
  }
  {
    // Too long for the buffer: dropped whole, the next message still found.
    TcpPair p;
    // 3 + 97 = 100 bytes against a buffer of 50. Both messages go out in one send, so the skip
    // must consume exactly 100 bytes to land on the next prefix.
    std::string big = "100" + std::string(97, 'x');
    p.Send(big + "021|1|public|0|0|0|0|");
    char buf[50];
    int len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 2000), ST_MESSAGE_TOO_LONG);
    // Read() takes the buffer's capacity in len and leaves the message's length there, so it is
    // set anew before each call.
    len = sizeof buf;
    EXPECT_EQ(p.client.Read(buf, len, 2000), ST_OK);
    EXPECT_EQ(std::string(buf), "021|1|public|0|0|0|0|");
  }
}

TEST(TcpSocket, AMessageCutByATimeOutIsFinishedByTheNextRead) {
  TcpPair p;
  std::string msg = "027|1|public|0|5|0|0|4~|6~|";
  p.Send(msg.substr(0, 10));
  char buf[800];
  int len = sizeof buf;
  // A time-out in mid-message gives ST_NOT_OPEN, while one with nothing received gives ST_TIMEOUT.
  // The 10 bytes already taken are kept for the next call.
  EXPECT_EQ(p.client.Read(buf, len, 10), ST_NOT_OPEN);
  p.Send(msg.substr(10) + "021|1|public|0|0|0|0|");
  len = sizeof buf;
  ASSERT_EQ(p.client.Read(buf, len, 2000), ST_OK);
  EXPECT_EQ(std::string(buf), msg);
  len = sizeof buf;
  ASSERT_EQ(p.client.Read(buf, len, 2000), ST_OK);
  EXPECT_EQ(std::string(buf), "021|1|public|0|0|0|0|");
}

TEST(TcpSocket, WritesAreWholeBoundedAndNeverKillTheProcess) {
  TcpPair p;
  EXPECT_EQ(p.client.Write(""), ST_PEER_CLOSED);
  // 1000 characters, one more than a three-digit prefix can express.
  EXPECT_EQ(p.client.Write(("999" + std::string(997, 'x')).c_str()), ST_MESSAGE_TOO_LONG);
  EXPECT_EQ(p.client.Write("021|1|public|0|0|0|0|"), ST_OK);
  // The peer resets: later writes fail with a status, not SIGPIPE.
  struct linger l = {1, 0};
  // Lingering for zero seconds makes close() send a reset instead of an orderly end.
  setsockopt(p.server_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(p.server_fd);
  p.server_fd = -1;
  int st = ST_OK;
  // The first write may still succeed if the reset has not been processed yet, hence several
  // tries.
  for (int i = 0; i < 5 && st == ST_OK; ++i) st = p.client.Write("021|1|public|0|0|0|0|");
  EXPECT_NE(st, ST_OK);
}

// A peer that says nothing, or reads nothing, costs the library clock's
// time: on a test's clock each wait passes at once, and a reply that comes
// after all is still read.
TEST(TcpSocket, WaitsForThePeerPassOnTheLibraryClock) {
  TcpPair p;  // connected on the system clock
  gktest::FakeClock clock(1798761600, false);
  SetGkClock(&clock);
  struct Restore {
    // Declared after the clock and so destroyed before it: even when an ASSERT returns early, the
    // library is not left pointing at a dead clock.
    ~Restore() { SetGkClock(nullptr); }
  } restore;
  char buf[800];
  int len = sizeof buf;
  EXPECT_EQ(p.client.Read(buf, len, 9000), ST_TIMEOUT);
  EXPECT_EQ(clock.MonotonicMs(), 1000000 + 9000);
  // The rest of a message begun waits for what is left of the time.
  p.Send("027|1|public|0|5");
  len = sizeof buf;
  EXPECT_EQ(p.client.Read(buf, len, 5000), ST_NOT_OPEN);
  EXPECT_EQ(clock.MonotonicMs(), 1000000 + 9000 + 5000);
  p.Send("|0|0|4~|6~|");
  len = sizeof buf;
  ASSERT_EQ(p.client.Read(buf, len, 9000), ST_OK);
  EXPECT_EQ(std::string(buf), "027|1|public|0|5|0|0|4~|6~|");
  // The missing 11 bytes were already there, so finishing the message cost no time.
  EXPECT_EQ(clock.MonotonicMs(), 1000000 + 9000 + 5000);
  // A peer that reads nothing: the writes fill the line, then one waits out
  // its time on the clock.
  std::string message = "999" + std::string(996, 'w');
  int st = ST_OK;
  int64_t before = 0;
  for (int i = 0; i < 100000 && st == ST_OK; ++i) {
    // Taken before each write, so the difference below measures only the last one, which timed
    // out. How many succeed first depends on the kernel's buffers.
    before = clock.MonotonicMs();
    st = p.client.Write(message.c_str());
  }
  EXPECT_EQ(st, ST_TIMEOUT);
  EXPECT_EQ(clock.MonotonicMs() - before, TcpSocket::kWriteWaitMs);
}

TEST(Sockets, PortKindsComeFromTheConfiguration) {
  gktest::TempInstall inst("[NetWork]\n NETSOCKETADDRESSDATA = 6100\n");
  // Never passed on: constructing it is enough for the static PortForKind() to see its settings.
  // Only the data port is set, so the other two kinds show their defaults.
  IniConfigManager config(inst.IniPath().c_str());
  EXPECT_EQ(BaseSocket::PortForKind(BaseSocket::kDataPort), 6100);
  EXPECT_EQ(BaseSocket::PortForKind(BaseSocket::kAlertPort), 5455);
  EXPECT_EQ(BaseSocket::PortForKind(BaseSocket::kDiscoveryPort), 5456);
  testing::internal::CaptureStderr();
  EXPECT_EQ(BaseSocket::PortForKind(2), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid Socket address: "), std::string::npos);
}

TEST(UdpSocket, DatagramsBroadcastSwitchAndTimeOuts) {
  UdpSocket a(NetAddr("127.0.0.1"), 1, BaseSocket::kDiscoveryPort), b(NetAddr("127.0.0.1"), 1, 3);
  ASSERT_EQ(a.Open(), ST_OK);
  ASSERT_EQ(a.Bind(), ST_OK);
  ASSERT_EQ(b.Open(), ST_OK);
  ASSERT_EQ(b.Bind(), ST_OK);
  std::string sender = "untouched";
  int port = 0;
  char buf[300];
  int len = sizeof buf;
  EXPECT_EQ(a.RecvFrom(&sender, &port, buf, len, 10), ST_TIMEOUT);
  EXPECT_EQ(sender, "untouched");
  EXPECT_EQ(b.SendTo(NetAddr("127.0.0.1"), a.BoundPort(), "hello", 5), ST_OK);
  len = sizeof buf;
  EXPECT_EQ(a.RecvFrom(&sender, &port, buf, len, 2000), ST_OK);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(sender, "127.0.0.1");
  // The port reported is the sender's own, not the one the datagram was sent to.
  EXPECT_EQ(port, b.BoundPort());

  gktest::TempInstall inst("[Network]\n SimNetworkAttached = nonetwork\n");
  // Both sockets are already open, so the switch has to take effect at the time of the Broadcast()
  // call.
  IniConfigManager config(inst.IniPath().c_str());
  EXPECT_EQ(b.Broadcast(5456, "x", 1), ST_NETWORK_OFF);
  a.Close();
  b.Close();
}

TEST(UdpSocket, EnablingBroadcastAnswersWhetherItWorked) {
  UdpSocket s(NetAddr("127.0.0.1"), 1, BaseSocket::kDiscoveryPort);
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.EnableBroadcast(), ST_SYSCALL_FAILED);  // no socket yet
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SO_BROADCAST error"), std::string::npos);
  ASSERT_EQ(s.Open(), ST_OK);
  EXPECT_EQ(s.EnableBroadcast(), ST_OK);
  int on = 0;
  socklen_t len = sizeof on;
  // Asks the kernel itself, so that the ST_OK above is not the only evidence.
  ASSERT_EQ(getsockopt(s.GetFd(), SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(s.EnableBroadcast(), ST_OK);
  s.Close();
}

TEST(Fifo, MessagesTravelWithTheirNulAndTimeOutsAreNoEndOfFile) {
  gktest::TempInstall inst;
  std::string path = inst.TmpDir() + "/d_client.1";
  Fifo f(path.c_str(), Fifo::kClientMode);
  ASSERT_GE(f.Open(), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char buf[80];
  int len = sizeof buf;
  // The pipe is open but empty, which must read as a time-out and not as a closed peer.
  EXPECT_EQ(f.Read(buf, len, 10), ST_TIMEOUT);
  EXPECT_EQ(f.Write("021|1|public|0|0|0|0|"), ST_OK);
  len = sizeof buf;
  EXPECT_EQ(f.Read(buf, len, 1000), ST_OK);
  // 21 characters plus the NUL, which len counts and which sits at index 21.
  EXPECT_EQ(len, 22);
  EXPECT_EQ(buf[21], '\0');
  f.Close();

  std::string target = inst.InWork("target"), link = inst.TmpDir() + "/a_client.1";
  gktest::WriteFile(target, "keep", 0600);
  // The pipe's name is taken by a symbolic link to an ordinary file: Open() must fail and the
  // target must keep its contents.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Fifo g;
  testing::internal::CaptureStderr();
  g.Create(link.c_str(), Fifo::kClientMode);
  EXPECT_EQ(g.Open(), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(gktest::ReadFile(target), "keep");
}
