// The named-pipe transport with both ends on the link's own classes: the
// client's end built from Fifo and FifoPair as the graphical client's is,
// stepped by hand against the daemon's listener and controller on the fake
// clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "comm/fifo.h"
#include "comm/fifolistener.h"
#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/srvctrl.h"
#include "comm/srvdev.h"
#include "common/tmpdir.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace {

// The client's half of the attach and the handshake.
class ClassClient {
 public:
  ClassClient(const std::string& dir, long pid)
      : dir_(dir),
        data_(Fifo((dir + "/d_client." + std::to_string(pid)).c_str(), Fifo::kClientMode), Server(dir, "d_fifo")),
        alert_(Fifo((dir + "/a_client." + std::to_string(pid)).c_str(), Fifo::kClientMode), Server(dir, "a_fifo")) {}

  // Opens both pairs and announces the client's pipes.
  bool Announce() {
    data_.Open();
    alert_.Open();
    Fifo pub_data, pub_alert;
    pub_data.Name((dir_ + "/pub_dlisten").c_str(), TmpDirectoryAccess().pipe_mode);
    pub_alert.Name((dir_ + "/pub_alisten").c_str(), TmpDirectoryAccess().pipe_mode);
    bool ok = pub_data.Open() >= 0 && pub_data.Write(data_.GetInput().Path().c_str()) == ST_OK &&
              pub_alert.Open() >= 0 && pub_alert.Write(alert_.GetInput().Path().c_str()) == ST_OK;
    pub_data.Close();
    pub_alert.Close();
    return ok;
  }
  // The server's word on one pair, if it has come: answered.
  bool Answer(FifoPair& pair) {
    char buf[80];
    int len = sizeof buf;
    if (pair.Read(buf, len, 0) != ST_OK || std::string(buf) != "SERVER_CONNECTED") return false;
    return pair.Write("CLIENT_CONNECTED") == ST_OK;
  }
  FifoPair& Data() { return data_; }
  FifoPair& Alert() { return alert_; }

 private:
  static Fifo Server(const std::string& dir, const char* name) {
    Fifo f;
    f.Name((dir + "/" + name).c_str(), TmpDirectoryAccess().pipe_mode);
    return f;
  }
  std::string dir_;
  FifoPair data_, alert_;
};

std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

class Pipes : public testing::Test {
 protected:
  void SetUp() override { dir_ = inst_.TmpDir() + "/pipes"; }
  gktest::TempInstall inst_;
  gktest::FakeClock clock_;
  std::string dir_;
};

}  // namespace

TEST_F(Pipes, AnAnnouncerThatNeverAnswersHoldsTheHandshakeOnlyForItsStep) {
  FifoListener l(nullptr, dir_);
  ASSERT_EQ(l.Init(), ST_OK);
  ClassClient mute(dir_, 1111), client(dir_, 2222);
  ASSERT_TRUE(mute.Announce());
  EXPECT_EQ(l.Accept(), nullptr);
  ASSERT_TRUE(l.Handshaking());
  // The loop wakes on the answers as well as on the public pipes.
  EXPECT_EQ(l.Fds().size(), 4u);
  ASSERT_TRUE(client.Announce());
  EXPECT_EQ(l.Accept(), nullptr);
  EXPECT_FALSE(client.Answer(client.Data())) << "one handshake at a time";

  clock_.AdvanceMs(FifoListener::kStepMs - 1);
  l.Sweep(clock_.MonotonicMs());
  EXPECT_FALSE(client.Answer(client.Data()));
  clock_.AdvanceMs(1);
  testing::internal::CaptureStderr();
  l.Sweep(clock_.MonotonicMs());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Server: Unable to verify dataConnection"), std::string::npos);

  // The next one's turn: its two answers, and it is a client.
  ASSERT_TRUE(client.Answer(client.Data()));
  EXPECT_EQ(l.Accept(), nullptr);
  ASSERT_TRUE(client.Answer(client.Alert()));
  std::unique_ptr<AcceptedClient> c = l.Accept();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->peer, "local process 2222");
  EXPECT_FALSE(l.Handshaking());
  EXPECT_EQ(l.Fds().size(), 2u);
  EXPECT_FALSE(gktest::FileExists(client.Data().GetInput().Path())) << "the server removes the client pipes";

  // Messages both ways, each with its NUL, through the same classes.
  std::string request = Framed("|1|public|0|5|0|0|4~|");
  ASSERT_EQ(client.Data().Write(request.c_str()), ST_OK);
  ASSERT_TRUE(c->data->Gather(4096));
  std::string got;
  ASSERT_EQ(c->data->NextMessage(&got), LinkStream::kMessage);
  EXPECT_EQ(got, request);
  EXPECT_EQ(c->alert->Post(Framed("|1|public|3|ServerName|1|202~1|")), LinkStream::kPosted);
  char buf[1024];
  int len = sizeof buf;
  ASSERT_EQ(client.Alert().Read(buf, len, 0), ST_OK);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), Framed("|1|public|3|ServerName|1|202~1|") + '\0');
}

TEST_F(Pipes, AClientThatAnnouncesRightAfterThePreviousOneLeftIsServed) {
  ServerCommController controller(nullptr);
  controller.SetUseTcp("NO");
  controller.SetPipeDirectory(dir_);
  ASSERT_EQ(controller.Open(), ST_OK);
  auto connect = [&](ClassClient& c) {
    if (!c.Announce()) return false;
    controller.AcceptClients();
    if (!c.Answer(c.Data())) return false;
    controller.AcceptClients();
    if (!c.Answer(c.Alert())) return false;
    controller.AcceptClients();
    ClientLogin hello("pipehost", false);
    if (c.Data().Write(hello.HelloText(false).c_str()) != ST_OK) return false;
    controller.Clients().back()->OnReadable();
    char buf[1024];
    int len = sizeof buf;
    return c.Data().Read(buf, len, 0) == ST_OK && std::string(buf).find("2312~pipehost|") != std::string::npos;
  };
  testing::internal::CaptureStderr();
  {
    ClassClient first(dir_, 3333);
    ASSERT_TRUE(connect(first));
    EXPECT_EQ(controller.ServingCount(), 1);
  }
  // No sweep has run since the first one went.
  ClassClient next(dir_, 4444);
  ASSERT_TRUE(connect(next));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(controller.ServingCount(), 1);
}
