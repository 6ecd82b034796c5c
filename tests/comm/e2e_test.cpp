// The link end to end: the test peer against the served controller on the
// runtime's loop. Built twice: on loopback with ports the system picks, and
// (GK_NETNS) inside a network namespace of the test's own on the real ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/tcpsocket.h"
#include "comm/udpsocket.h"
#include "comm/unixsrvbindery.h"
#include "common/event.h"
#include "common/transact.h"
#include "tests/comm/e2e.h"
#include "tests/peer/gcippeer.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/tempinstall.h"

#ifdef GK_NETNS
// Drives a served controller from the test's thread through clients on TCP, datagrams and named
// pipes, and compares the framed texts that come back. Serve builds the server with a small table
// of values and statuses and starts its loop in a second thread; the UseTCP value decides between
// TCP and pipes. Alerts are raised inside that loop with InLoop, and what the application recorded
// is read under its lock. Log lines come from the loop's thread too, so tests wait for them in a
// file that stands in for standard error. The discovery tests need no loop: they call the
// responder's Run themselves once a request has arrived.
bool InOwnNetworkNamespace();
// GTEST_SKIP returns from the function it stands in, so this belongs directly in SetUp; a skip
// there also keeps the test body from running.
#define NEED_NAMESPACE() \
  if (!InOwnNetworkNamespace()) GTEST_SKIP() << "needs a network namespace of its own (root)"
constexpr const char* kBind = "";
constexpr int kData = 5454, kAlert = 5455;
#else
#define NEED_NAMESPACE()
constexpr const char* kBind = "127.0.0.1";
// Port 0 lets the system pick, so tests ask the server for the real numbers. A kData above 0 also
// tells the discovery test that it runs in the namespace build.
constexpr int kData = 0, kAlert = 0;
#endif

namespace {

constexpr const char kHash[] = "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1";
// The leading part of kHash, up to its last dollar sign. Clients hash the password with it, so the
// two constants have to change together.
constexpr const char kSalt[] = "$1$abcdefgh$";

// The prefix is made from the body's length, so a reply has to match in length as well as in text.
std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

// Waits (bounded) until `text` shows in what was captured from stderr.
// Sends standard error (where the error log writes in these tests) to a
// file for the lifetime of the object, so that lines written from the loop's
// thread can be waited for.
class StderrTap {
 public:
  StderrTap() {
    char name[] = "/tmp/gk-e2e-stderr-XXXXXX";
    fd_ = mkstemp(name);
    // The file has no name from here on and vanishes with its last descriptor, even if the test
    // dies.
    unlink(name);
    // Flushed first, so that text buffered earlier still goes to the old standard error.
    fflush(stderr);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrTap() {
    // Flushed before the switch back, or the last buffered text would land on the real standard
    // error.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
  }
  std::string Text() const {
    // fd_ and descriptor 2 share one file offset. pread with its own offset leaves that alone; a
    // plain read or a seek would move the place where the next log line is written. Each call
    // reads the file from its start.
    fflush(stderr);
    std::string out;
    char buf[4096];
    off_t off = 0;
    ssize_t n;
    while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return out;
  }
  // Waits (bounded) until `text` shows.
  bool Shows(const std::string& text, int timeout_ms = 8000) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // The text is looked for before the clock, so there is at least one look. The file is never
      // emptied, so a line written before the call counts as well.
      if (Text().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::yield();
    }
  }

 private:
  int fd_, saved_;
};

// The tests keep the server in a local variable, so its loop has ended before the fixture's
// members go and standard error is put back.
class Link : public testing::Test {
 protected:
  void SetUp() override {
    NEED_NAMESPACE();
    accounts_.AddProductAccount(4242, kHash);
  }
  std::unique_ptr<gke2e::Served> Serve(const char* use_tcp, const std::string& pipe_dir = "") {
    auto s = std::make_unique<gke2e::Served>(use_tcp, kBind, kData, kAlert, pipe_dir);
    // EXPECT, not ASSERT: a fatal check returns without a value, which a function with a result
    // cannot do.
    EXPECT_EQ(s->open_status, ST_OK);
    // Filled before Start, while the loop does not yet run and no lock is needed. Reading a code
    // outside the table gives ST_NO_NODE, and setting 13 fails with 35.
    s->app.values = {{4, "230.4"}, {6, "99"}, {12, "5"}};
    s->app.statuses = {{13, 35}};
    s->Start();
    return s;
  }
  std::string Address() const { return "127.0.0.1"; }
  StderrTap tap;
  gktest::FakeAccountDb accounts_;
};

}  // namespace

TEST_F(Link, LoginGetSetAndAlertsToTwoClients) {
  auto s = Serve("YES");
  gkpeer::Peer a, b;
  ASSERT_TRUE(a.Connect(Address(), s->DataPort(), s->AlertPort()));
  ASSERT_EQ(a.Login("secret", kSalt, "hostA"), ST_OK);
  ASSERT_TRUE(b.Connect(Address(), s->DataPort(), s->AlertPort()));
  ASSERT_EQ(b.Login("secret", kSalt, "hostB"), ST_OK);

  std::string reply;
  ASSERT_EQ(a.Exchange(Framed("|1|public|0|5|0|0|4~|6~|"), &reply), 0);
  // The reply repeats the request and fills in the values: 4~ comes back as 4~230.4 and 6~ as
  // 6~99.
  EXPECT_EQ(reply, Framed("|1|public|0|5|0|0|4~230.4|6~99|"));
  ASSERT_EQ(b.Exchange(Framed("|1|public|1|8|0|0|12~5|13~bad|14~7|"), &reply), 0);
  // Setting stops at the first failure. 12 is taken, 13 gives 35, and 14 never reaches the
  // application; the reply carries 35 and then 2, 13 being the second item.
  EXPECT_EQ(reply, Framed("|1|public|1|8|35|2|12~5|13~bad|14~7|"));
  {
    std::lock_guard<std::mutex> g(s->app.mu);
    EXPECT_EQ(s->app.sets, (std::vector<std::string>{"12=5", "13=bad"}));
  }
  // InLoop returns only after the function has run, so capturing locals by reference is fine here.
  s->InLoop([&] {
    Event e(207, 381);
    e.AddAttribute(2311, "srv1");
    s->Controller().Update(&e);
  });
  for (gkpeer::Peer* p : {&a, &b}) {
    std::string alert;
    ASSERT_EQ(p->ReadAlert(&alert, 5000), 0);
    EXPECT_NE(alert.find("|1|public|3|ServerName|"), std::string::npos);
    // The alert ends in a bar, so the search starts one character before it and finds the bar that
    // opens the last section. Only that section is compared in full.
    EXPECT_EQ(alert.substr(alert.rfind('|', alert.size() - 2) + 1), "207\t2311~srv1~381|");
  }
}

TEST_F(Link, TheLinksOwnSocketsServeTheClientsEnd) {
  auto s = Serve("YES");
  TcpSocket data(NetAddr(Address().c_str()), 1, BaseSocket::kDataPort);
  TcpSocket alert(NetAddr(Address().c_str()), 1, BaseSocket::kAlertPort);
  // The ports given by role are replaced by the server's real ones, which differ when the system
  // picks them.
  data.SetPort(s->DataPort());
  alert.SetPort(s->AlertPort());
  ASSERT_EQ(data.Open(), ST_OK);
  ASSERT_EQ(data.Connect(2000), ST_OK);
  ASSERT_EQ(alert.Open(), ST_OK);
  ASSERT_EQ(alert.Connect(2000), ST_OK);
  auto read = [](TcpSocket& from, std::string* text, int capacity, int ms) {
    std::string buf(static_cast<size_t>(capacity), '\0');
    // Read takes the room in the buffer through len and gives back the number of bytes read, to
    // which the text is then cut.
    int len = capacity;
    int st = from.Read(&buf[0], len, ms);
    text->assign(buf, 0, static_cast<size_t>(len));
    return st;
  };
  ClientLogin login("hostC", false);
  ASSERT_EQ(login.Login([&](const std::string& t) { return data.Write(t.c_str()); },
                        [&](std::string* t, int cap, int ms) { return read(data, t, cap, ms); }, "secret", kSalt),
            ST_OK);
  std::string reply;
  ASSERT_EQ(data.Write(Framed("|1|public|0|5|0|0|4~|6~|").c_str()), ST_OK);
  ASSERT_EQ(read(data, &reply, 8192, 5000), ST_OK);
  EXPECT_EQ(reply, Framed("|1|public|0|5|0|0|4~230.4|6~99|"));
  // Two alerts that arrive together are read one at a time, and the second
  // still shows on the descriptor after the first is read.
  s->InLoop([&] {
    for (int v : {1, 2}) {
      Event e(202, v);
      s->Controller().Update(&e);
    }
  });
  std::string first, second;
  ASSERT_EQ(read(alert, &first, 1024, 5000), ST_OK);
  EXPECT_NE(first.find("202~1|"), std::string::npos) << first;
  EXPECT_TRUE(alert.Poll() || LinkStream::WaitReadable(alert.GetFd(), 5000) == 1);
  // No waiting time is given, since the check before has shown the second alert to be ready.
  ASSERT_EQ(read(alert, &second, 1024, 0), ST_OK);
  EXPECT_NE(second.find("202~2|"), std::string::npos) << second;
  data.Close();
  alert.Close();
}

TEST_F(Link, TheLinksOwnDatagramSocketFindsTheServer) {
  gke2e::App app;
  app.values = {{78, "Unit 1400"}, {210, "0"}, {207, "302"}};
  // In a namespace of its own, on the real port and by broadcast.
  UdpListener responder(&app, kBind, kData > 0 ? 5456 : 0);
  ASSERT_EQ(responder.Init(), ST_OK);
  UdpSocket udp(NetAddr(), 1, BaseSocket::kDiscoveryPort);
  ASSERT_EQ(udp.Open(), ST_OK);
  EXPECT_EQ(udp.EnableBroadcast(), ST_OK);
  ASSERT_EQ(udp.Bind(), ST_OK);
  TransactionGroup g(TT_RECORD_SET);
  g.AddItem(new TransactionItem(TT_SET, 2010, nullptr));
  std::string request = GcipProtocol::Text(&g);
  // The request goes out as a fixed 256 bytes, filled up with zeros.
  request.resize(256, '\0');
  if (kData > 0) {
    ASSERT_EQ(udp.Broadcast(responder.Responder()->Port(), request.data(), 256), ST_OK);
  } else {
    ASSERT_EQ(udp.SendTo(NetAddr(Address().c_str()), responder.Responder()->Port(), request.data(), 256), ST_OK);
  }
  // No loop serves this responder, so the test waits for the datagram and then calls Run itself.
  ASSERT_EQ(LinkStream::WaitReadable(responder.Responder()->GetFd(), 2000), 1);
  EXPECT_EQ(responder.Responder()->Run(), 1);
  char buf[300];
  int len = sizeof buf;
  std::string sender;
  int port = 0;
  ASSERT_EQ(udp.RecvFrom(&sender, &port, buf, len, 2000), ST_OK);
  EXPECT_EQ(port, responder.Responder()->Port());
  EXPECT_NE(std::string(buf, static_cast<size_t>(len)).find("\t78~Unit 1400\t210~0\t40005~"), std::string::npos);
  udp.Close();
}

TEST_F(Link, AWrongPasswordIsRefusedAndTheConnectionClosed) {
  auto s = Serve("YES");
  gkpeer::Peer p;
  ASSERT_TRUE(p.Connect(Address(), s->DataPort(), s->AlertPort()));
    EXPECT_EQ(p.Login("wrong", kSalt), ST_DIGEST_MISMATCH);
  // The line is written by the loop's thread and may come after the client has its answer, hence
  // the wait.
  EXPECT_TRUE(tap.Shows("Login refused for client 127.0.0.1"));
    std::string reply;
  EXPECT_NE(p.Exchange(Framed("|1|public|0|5|0|0|4~|"), &reply, 3000), 0);
}

TEST_F(Link, UseTcpMatrix) {
  const struct {
    const char* value;
    bool tcp;
  } cases[] = {{"no", false}, {"NO", false}, {"YES", true}, {"Yes", true}, {"maybe", true}};
  for (const auto& c : cases) {
    gktest::TempInstall inst;
    // Server and installation end with each round, the server first, so the fixed ports of the
    // namespace build are free for the next case.
    auto s = Serve(c.value, inst.TmpDir() + "/pipes");
    ASSERT_EQ(s->open_status, ST_OK) << c.value;
    EXPECT_EQ(s->DataPort() > 0, c.tcp) << c.value;
    if (!c.tcp) {
      struct stat st;
      EXPECT_EQ(lstat((inst.TmpDir() + "/pipes/pub_dlisten").c_str(), &st), 0) << c.value;
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      EXPECT_EQ(st.st_mode & 0007, 0u) << "no access for others";
      continue;
    }
    // With TCP there is always a login: the plain hello gets nowhere.
    gkpeer::Peer hello, login;
    ASSERT_TRUE(hello.Connect(Address(), s->DataPort(), s->AlertPort())) << c.value;
        EXPECT_NE(hello.Hello(), ST_OK) << c.value;
        ASSERT_TRUE(login.Connect(Address(), s->DataPort(), s->AlertPort())) << c.value;
    EXPECT_EQ(login.Login("secret", kSalt), ST_OK) << c.value;
  }
}

TEST_F(Link, NamedPipesServeOneClientAndRefuseASecond) {
  gktest::TempInstall inst;
  std::string dir = inst.TmpDir() + "/pipes";
  auto s = Serve("NO", dir);
  // The second number differs from the first, so that the two clients announce different paths.
  gkpeer::PipeClient first(dir, getpid()), second(dir, getpid() + 100000);
  ASSERT_TRUE(first.Announce());
  ASSERT_EQ(first.Handshake(), 0);
  ASSERT_EQ(first.Hello(), 0);
  struct stat st;
  // Only the names are gone: the exchange below still works over the pipes both sides hold open.
  EXPECT_NE(lstat(first.DataPath().c_str(), &st), 0) << "the server removes the client pipes";
  std::string reply;
  ASSERT_EQ(first.Exchange(Framed("|1|public|0|5|0|0|4~|6~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|5|0|0|4~230.4|6~99|"));

    ASSERT_TRUE(second.Announce());
  EXPECT_TRUE(tap.Shows("refused: one pipe client at a time")) << tap.Text();
    EXPECT_EQ(second.Handshake(300), 85);

  s->InLoop([&] {
    Event e(202, 2);
    e.AddAttribute(2311, "srv1");
    s->Controller().Update(&e);
  });
  std::string alert;
  ASSERT_EQ(first.ReadAlert(&alert, 5000), 0);
  EXPECT_NE(alert.find("202\t2311~srv1~2|"), std::string::npos);
}

TEST_F(Link, APipeClientThatLeavesMakesRoomForTheNext) {
  gktest::TempInstall inst;
  std::string dir = inst.TmpDir() + "/pipes";
  auto s = Serve("NO", dir);
  {
    gkpeer::PipeClient first(dir, getpid());
    ASSERT_TRUE(first.Announce());
    ASSERT_EQ(first.Handshake(), 0);
    ASSERT_EQ(first.Hello(), 0);
  }
  // The next client must not announce itself before this line, or it could be refused as a second
  // one while the first is still held.
  EXPECT_TRUE(tap.Shows("gone"));
  gkpeer::PipeClient next(dir, getpid() + 1);
  ASSERT_TRUE(next.Announce());
  ASSERT_EQ(next.Handshake(), 0);
  ASSERT_EQ(next.Hello(), 0);
  std::string reply;
  ASSERT_EQ(next.Exchange(Framed("|1|public|0|5|0|0|6~|"), &reply), 0);
  EXPECT_EQ(reply, Framed("|1|public|0|5|0|0|6~99|"));
}

TEST_F(Link, HostilePipePathsLeaveOtherFilesAlone) {
  gktest::TempInstall inst;
  std::string dir = inst.TmpDir() + "/pipes";
  auto s = Serve("NO", dir);
  std::string sentinel = inst.InWork("sentinel");
  gktest::WriteFile(sentinel, "untouched\n", 0600);
  ASSERT_EQ(symlink(sentinel.c_str(), (dir + "/d_client.4242").c_str()), 0);
  ASSERT_EQ(symlink(sentinel.c_str(), (dir + "/a_client.4242").c_str()), 0);
  gktest::WriteFile(dir + "/d_client.4343", "plain file", 0600);
  gktest::WriteFile(dir + "/a_client.4343", "plain file", 0600);
  // In turn: a link to the sentinel, a plain file, a path that climbs out of the directory, the
  // sentinel itself, an ending that is no number, and a well-formed name with nothing behind it.
  const std::string paths[] = {dir + "/d_client.4242", dir + "/d_client.4343", dir + "/../sentinel",
                               sentinel,               dir + "/d_client.x",    dir + "/d_client.4444"};
    for (const std::string& p : paths) {
    std::string data = p, alert = p;
    size_t at = alert.rfind("d_client");
    // Turns d_client.4242 into a_client.4242. A path without d_client is sent unchanged on both
    // pipes.
    if (at != std::string::npos) alert.replace(at, 1, "a");
    // With O_NONBLOCK, opening a pipe that has no reader fails at once instead of blocking the
    // test.
    int d = open((dir + "/pub_dlisten").c_str(), O_WRONLY | O_NONBLOCK);
    int a = open((dir + "/pub_alisten").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(d, 0);
    ASSERT_GE(a, 0);
    // The extra byte is the closing zero, which marks the end of a path when several writes run
    // together in the pipe.
    ASSERT_GT(write(d, data.c_str(), data.size() + 1), 0);
    ASSERT_GT(write(a, alert.c_str(), alert.size() + 1), 0);
    close(d);
    close(a);
  }
  EXPECT_TRUE(tap.Shows("Pipe client path refused: " + dir + "/../sentinel"));
  EXPECT_TRUE(tap.Shows("its paths are no open pipes"));
    // The loop is ended before the files are checked, so nothing can change them afterwards.
    s->Stop();
  struct stat st;
  ASSERT_EQ(lstat(sentinel.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(gktest::ReadFile(sentinel), "untouched\n");
  EXPECT_EQ(gktest::ReadFile(dir + "/d_client.4343"), "plain file");
  EXPECT_FALSE(gktest::FileExists(dir + "/d_client.4444"));
  EXPECT_EQ(lstat((dir + "/d_client.4242").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

#ifdef GK_NETNS
TEST_F(Link, DiscoveryAnswersABroadcast) {
  gke2e::App app;
  app.values = {{78, "Unit 1400"}, {210, "0"}, {207, "302"}};
  UdpListener responder(&app, "", 5456);
  ASSERT_EQ(responder.Init(), ST_OK);
  // A plain system socket, so the responder is tested here without the link's own UdpSocket.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Without this option the system refuses to send to the broadcast address.
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one), 0);
  TransactionGroup g(TT_RECORD_SET);
  g.AddItem(new TransactionItem(TT_SET, 2010, nullptr));
  std::string request = GcipProtocol::Text(&g);
  request.resize(256, '\0');
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5456);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  ASSERT_EQ(sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 256);
  pollfd p{responder.Responder()->GetFd(), POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 2000), 0);
  EXPECT_EQ(responder.Responder()->Run(), 1);
  p.fd = fd;
  ASSERT_GT(poll(&p, 1, 2000), 0);
  char buf[300];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  std::string reply(buf, static_cast<size_t>(n));
  std::string host;
  responder.GetHostName(&host);
  // The whole reply is compared, in its field order. The host name depends on the machine and is
  // therefore asked from the responder.
  EXPECT_EQ(reply, Framed("|1|public|9|1|0|0|2011\t78~Unit 1400\t210~0\t40005~$1$abcdefgh$\t207~302~" + host + "|"));
  close(fd);
}
#endif

TEST_F(Link, AHalfAnnouncedPipeClientDoesNotHoldUpTheNext) {
  gktest::TempInstall inst;
  std::string dir = inst.TmpDir() + "/pipes";
  auto s = Serve("NO", dir);
  std::string lone = dir + "/d_client.999";
  int d = open((dir + "/pub_dlisten").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(d, 0);
  // Only the data path is announced, with no alert path to go with it. The server must not pair it
  // with the alert path of the client that follows.
  ASSERT_GT(write(d, lone.c_str(), lone.size() + 1), 0);
  close(d);
  gkpeer::PipeClient client(dir, getpid());
  ASSERT_TRUE(client.Announce());
  ASSERT_EQ(client.Handshake(), 0);
  ASSERT_EQ(client.Hello(), 0);
}
