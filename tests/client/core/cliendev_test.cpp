// The client's device: alerts as they arrive on a pipe (several in one read,
// one cut between two), alert texts into events, the named-pipe attach and
// handshake against the server's pipe listener, and its failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/clicodes.h"
#include "client/cliendev.h"
#include "comm/fifo.h"
#include "comm/gcip.h"
#include "common/message.h"
#include "common/rlock.h"
#include "common/transact.h"
#include "tests/client/core/clientrig.h"
#include "tests/client/core/stubserver.h"

namespace {

using gktest::ClientRig;
using gktest::Recorder;

// An alert as the server writes it: type 3, the code, the value and the
// server's name.
std::string AlertText(int code, const std::string& value) {
  TransactionGroup group(TT_ALERT);
  group.SetCommunity("public");
  auto* item = new TransactionItem(TT_ALERT, code, value.c_str());
  item->AddAttribute(IC_SERVER_NAME, "daemonhost");
  group.AddItem(item);
  return GcipProtocol::Text(&group);
}

class ClientDeviceTest : public testing::Test {
 protected:
  ClientDeviceTest() : controller_(nullptr), device_(&controller_, "daemonhost", 0) {}
  ClientRig rig_;
  ClientCommController controller_;
  ClientCommDevice device_;
};

TEST_F(ClientDeviceTest, AnAlertBecomesOneEventPerItemWithItsAttributes) {
  Recorder seen;
  device_.Register(202, &seen);
  device_.Register(5007, &seen);
  TransactionGroup group(TT_ALERT);
  auto* line = new TransactionItem(TT_ALERT, 202, "311");
  line->AddAttribute(IC_SERVER_NAME, "daemonhost");
  line->AddAttribute(79, "301");
  group.AddItem(line);
  group.AddItem(new TransactionItem(TT_ALERT, 5007, "Power failed"));
  EXPECT_EQ(device_.ParseIncoming(GcipProtocol::Text(&group).c_str()), ST_OK);
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].code, 202);
  EXPECT_EQ(seen.events[0].value, "311");
  using A = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(seen.events[0].attributes, (A{{IC_SERVER_NAME, "daemonhost"}, {79, "301"}}));
  EXPECT_EQ(seen.events[1].code, 5007);
  EXPECT_EQ(seen.events[1].value, "Power failed");
  for (const char* bad : {"", "garbage", "027|2|public|3|ServerName|1|202~311|"})
    EXPECT_EQ(device_.ParseIncoming(bad), ST_INVALID) << bad;
  EXPECT_EQ(seen.events.size(), 2u);
}

// The server writes '~' and TAB in a value as blanks; an alert that holds
// them anyway reaches nobody with them, and the error log says so. Line
// ends stay: the last events travel as lines.
TEST_F(ClientDeviceTest, AnAlertValueHoldingWhatMayNotTravelIsHandedOnWithBlanks) {
  Recorder seen;
  device_.Register(5007, &seen);
  const std::string body = "|1|public|3|ServerName|2|5007\t2311~srv~a~b\tc\r\nd|";
  EXPECT_EQ(device_.ParseIncoming((GcipProtocol::Prefix(body.size()) + body).c_str()), ST_OK);
  ASSERT_EQ(seen.events.size(), 1u);
  EXPECT_EQ(seen.events[0].value, "a b c\r\nd");
  using A = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(seen.events[0].attributes, (A{{IC_SERVER_NAME, "srv"}}));
  EXPECT_TRUE(gktest::Contains(rig_.ErrorLog(), "Alert of item 5007 from server daemonhost holds '~' or a TAB"))
      << rig_.ErrorLog();
}

TEST_F(ClientDeviceTest, OnePipeReadHoldingTwoAlertsDispatchesBothInOrder) {
  Recorder seen;
  device_.Register(202, &seen);
  device_.Register(5007, &seen);
  const std::string path = rig_.Inst().TmpDir() + "/a_client.test";
  Fifo in(path.c_str(), Fifo::kClientMode), out(path.c_str(), Fifo::kClientMode);
  ASSERT_GE(in.Open(), 0);
  ASSERT_GE(out.Open(), 0);
  Fifo writer(path.c_str(), Fifo::kClientMode);
  ASSERT_GE(writer.Open(), 0);
  AlertLoop loop(&device_, new FifoPair(in, out));

  ASSERT_EQ(writer.Write(AlertText(202, "311").c_str()), ST_OK);
  ASSERT_EQ(writer.Write(AlertText(5007, "two").c_str()), ST_OK);
  loop.Run();
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].code, 202);
  EXPECT_EQ(seen.events[1].code, 5007);

  // Something that is no alert between two is dropped; the next one comes.
  ASSERT_EQ(writer.Write("hello"), ST_OK);
  ASSERT_EQ(writer.Write(AlertText(5007, "after").c_str()), ST_OK);
  loop.Run();
  ASSERT_EQ(seen.events.size(), 3u);
  EXPECT_EQ(seen.events[2].value, "after");
  seen.events.pop_back();

  // One cut between two reads comes whole with the second.
  const std::string third = AlertText(202, "312");
  ASSERT_EQ(write(writer.GetFd(), third.data(), 12), 12);
  loop.Run();
  EXPECT_EQ(seen.events.size(), 2u);
  ASSERT_EQ(writer.Write(third.c_str() + 12), ST_OK);
  loop.Run();
  ASSERT_EQ(seen.events.size(), 3u);
  EXPECT_EQ(seen.events[2].value, "312");
  writer.Close();
}

TEST_F(ClientDeviceTest, WithoutADataStreamARequestFailsAndTellsNobody) {
  Recorder seen;
  device_.Register(IC_COMM_STATE, &seen);
  Message message(999, TT_GET);
  message.SetText("027|1|public|0|5|0|0|4~|6~|");
  EXPECT_EQ(device_.SendMessage(&message), ST_WRITE_FAILED);
  EXPECT_EQ(message.GetStatus(), ST_DEVICE_CLOSED);
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(ClientDeviceTest, TheServersCommunicationStateSteersPolling) {
  const struct {
    const char* value;
    int state;
    int closed;
  } cases[] = {{"301", CommDevice::kPollSuspended, 0},  {"302", CommDevice::kCommNormal, 0},
               {"337", CommDevice::kPollSuspended, 0},  {"383", CommDevice::kPollSuspended, 0},
               {"302", CommDevice::kCommNormal, 0},     {"381", CommDevice::kCommSuspended, 1},
               {"302", CommDevice::kCommNormal, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Event event(IC_COMM_STATE, c.value);
    device_.Update(&event);
    EXPECT_EQ(device_.GetCommState(), c.state);
    EXPECT_EQ(device_.IsClosed(), c.closed);
  }
}

TEST_F(ClientDeviceTest, PollableCodesShareOneGroupAndOthersAreNotPolled) {
  Recorder seen;
  device_.Register(6, &seen);
  device_.Register(IC_COMM_STATE, &seen);
  device_.Register(202, &seen);
  device_.Register(202, &controller_);
  device_.Register(5007, &seen);
  ASSERT_EQ(device_.GetPollGroups()->Count(), 1);
  TransactionGroup* group = device_.GetPollGroup();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetItemList()->Count(), 2);
  EXPECT_NE(group->FindItem(6), nullptr);
  EXPECT_NE(group->FindItem(202), nullptr);
  auto* message = static_cast<Message*>(group->GetChildList()->First());
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(gktest::Contains(message->GetText(), "|6~0|202~0|")) << message->GetText();
  // A code stays polled while someone observes it.
  device_.Unregister(202, &seen);
  EXPECT_NE(group->FindItem(202), nullptr);
  device_.Unregister(6, &seen);
  EXPECT_EQ(group->FindItem(6), nullptr);
  EXPECT_FALSE(gktest::Contains(message->GetText(), "6~0|"));
  device_.Unregister(202, &controller_);
  EXPECT_EQ(device_.GetPollGroups()->Count(), 0);
  EXPECT_EQ(device_.GetPollGroup(), nullptr);
}

// Pipe clients: the client's own pipes, announced, verified, and then the
// hello; no password.
TEST(ClientOnPipes, AttachesHandshakesAndIsServedWithoutALogin) {
  ClientRig rig("[Network]\n UseTCP = NO\n");
  gktest::StubServer server("NO", {{4, "CR"}, {202, "312"}, {207, "302"}}, rig.Inst().TmpDir());
  // The server answers from another process, in real time: the client's
  // waits for it are real ones.
  rig.clock.SetRealWaits(true);
  ASSERT_TRUE(server.Ok());
  ClientApplication& app = rig.Start();
  Recorder seen;
  seen.Watch(app, {202, 5007, IC_CONNECTED, IC_COMM_STATE});
  ASSERT_EQ(app.Set(IC_HOST_NAME, "daemonhost"), ST_OK) << rig.ErrorLog();
  EXPECT_EQ(seen.Count(IC_CONNECTED, "daemonhost"), 1);
  const std::string pid = std::to_string(getpid());
  // The server removes the client's pipes once it has verified them.
  EXPECT_FALSE(gktest::FileExists(rig.Inst().TmpDir() + "/d_client." + pid));
  EXPECT_FALSE(gktest::FileExists(rig.Inst().TmpDir() + "/a_client." + pid));
  rig.Tick(5);
  EXPECT_GE(seen.Count(202, "312"), 1);
  server.Alert(5007, "pipe alert");
  for (int i = 0; i < 20 && seen.Count(5007) == 0; ++i) rig.Tick();
  EXPECT_EQ(seen.Count(5007, "pipe alert"), 1);
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 0);
}

TEST(ClientOnPipes, WithoutAServerOrWhileItsPipesAreLockedTheAttachFails) {
  ClientRig rig("[Network]\n UseTCP = NO\n");
  ClientApplication& app = rig.Start();
  Recorder seen;
  seen.Watch(app, {IC_COMM_STATE});
  EXPECT_EQ(app.Set(IC_HOST_NAME, "daemonhost"), ST_NO_PROTOCOL);
  EXPECT_TRUE(gktest::Contains(rig.ErrorLog(),
                               "Unable to attach to Server: nobody listens on"));
  EXPECT_EQ(seen.Count(IC_COMM_STATE, "381"), 1);
  // Nothing of the client is left in the pipe directory.
  EXPECT_FALSE(gktest::FileExists(rig.Inst().TmpDir() + "/d_client." + std::to_string(getpid())));

  // Another program holds the attach lock: five pauses of a second, then
  // the client gives up.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    RecordLock lock("./.init_fifo", 0);
    char c = lock.Write_Lock(0, SEEK_SET, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  time_t before = rig.clock.WallNow();
  EXPECT_EQ(app.Set(IC_HOST_NAME, "daemonhost"), ST_NO_PROTOCOL);
  EXPECT_EQ(rig.clock.WallNow() - before, ClientCommDevice::kLockWaits);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
