// The communication device: reads and writes, registration, and the poll
// cycle as the task runtime drives it on an injected clock.
#include "common/cdevice.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/event.h"
#include "common/procmgr.h"
#include "common/message.h"
#include "common/transact.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakedevice.h"
#include "tests/support/fakeprotocol.h"
#include "tests/support/fakestream.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"

using gktest::Recorder;

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest()
      : port_(new gktest::FakeStream("/dev/ttyS0", &clock_)),
        proto_(new gktest::FakeProtocol),
        dev_(std::make_unique<gktest::FakeCommDevice>(&owner_, port_, proto_)) {
    gktest::ResetProcessCounters();
  }

  void SetUp() override { ASSERT_EQ(dev_->Open(), 0); }

  // Codes 1.. with commands "A".., each answered with its code as text
  // after `latency_ms`, and `observer` registered for each.
  void PollCodes(int count, UpdateObj* observer, int latency_ms = 100) {
    for (int i = 1; i <= count; ++i) {
      std::string command(1, static_cast<char>('A' + i - 1));
      proto_->AddCode(i, command.c_str(), true, 5000);
      port_->Answer(command, std::to_string(i), latency_ms);
      ASSERT_EQ(dev_->Register(i, observer), 0);
    }
  }

  int64_t Elapsed() const { return const_cast<gktest::FakeClock&>(clock_).MonotonicMs() - start_ms_; }

  // One pass of the runtime over the timed tasks: each runs while it is due
  // at the second the pass began.
  void Pass() { pm_.RunDueTimed(); }
  PollLoop* Loop() const {
    Thread* t = dev_->GetPollThread();
    return t ? static_cast<PollLoop*>(t->GetTask()) : nullptr;
  }

  // Passes once a second (or at once, after a pass that took us past a
  // second boundary) until `seconds` have gone by.
  void RunFor(int seconds) {
    while (Elapsed() < seconds * 1000) {
      int64_t before = clock_.MonotonicMs();
      Pass();
      int64_t into = clock_.MonotonicMs() % 1000;
      if (into != 0) {
        clock_.AdvanceMs(1000 - into);
      } else if (clock_.MonotonicMs() == before) {
        clock_.AdvanceMs(1000);
      }
    }
  }

  // Write times in ms from the start.
  std::vector<int64_t> WriteTimes() const {
    std::vector<int64_t> t;
    for (int64_t w : port_->WriteTimes()) t.push_back(w - start_ms_);
    return t;
  }

  gktest::FakeClock clock_;
  int64_t start_ms_ = clock_.MonotonicMs();
  ProcessManager pm_{ProcessManager::kOnePass};
  UpdateObj owner_;
  gktest::FakeStream* port_;
  gktest::FakeProtocol* proto_;
  std::unique_ptr<gktest::FakeCommDevice> dev_;
};

// Calls `act` on every event it receives, then records it.
class Actor : public Recorder {
 public:
  std::function<void(Event*)> act;
  int Update(Event* e) override {
    if (act) act(e);
    return Recorder::Update(e);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The poll cycle

TEST_F(DeviceTest, CyclesOfSixCodesGoInBurstsOfFourEveryPollInterval) {
  Recorder rec;
  PollCodes(6, &rec);
  dev_->StartPolling();
  RunFor(10);
  // Every cycle: four at once, the other two a second later; a new cycle
  // four seconds after the previous one started.
  EXPECT_EQ(WriteTimes(), (std::vector<int64_t>{0, 100, 200, 300, 1000, 1100, 4000, 4100, 4200, 4300, 5000, 5100,
                                                8000, 8100, 8200, 8300, 9000, 9100}));
  EXPECT_EQ(port_->Writes().size(), 18u);
  EXPECT_EQ(std::vector<std::string>(port_->Writes().begin(), port_->Writes().begin() + 7),
            (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "A"}));
  // Every poll publishes, changed or not.
  for (int code = 1; code <= 6; ++code) EXPECT_EQ(rec.OfCode(code).size(), 3u) << code;
  EXPECT_EQ(rec.Lines()[0], "1=1");
}

TEST_F(DeviceTest, TheIntervalCountsFromTheStartOfACycle) {
  struct Row {
    int codes, interval, latency;
    std::vector<int64_t> writes;
  };
  const std::vector<Row> rows = {
      // One code, the default interval.
      {1, 4, 100, {0, 4000, 8000}},
      // A slow cycle that takes longer than the interval: the next starts at once.
      {2, 4, 2500, {0, 2500, 5000, 7500}},
      // A cycle of exactly four codes needs no second burst.
      {4, 2, 0, {0, 0, 0, 0, 2000, 2000, 2000, 2000, 4000, 4000, 4000, 4000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codes);
    dev_.reset();
    port_ = new gktest::FakeStream("/dev/ttyS0", &clock_);
    proto_ = new gktest::FakeProtocol;
    dev_ = std::make_unique<gktest::FakeCommDevice>(&owner_, port_, proto_);
    ASSERT_EQ(dev_->Open(), 0);
    dev_->SetPollInterval(row.interval);
    start_ms_ = clock_.MonotonicMs();
    Recorder rec;
    PollCodes(row.codes, &rec, row.latency);
    dev_->StartPolling();
    RunFor(row.writes.back() / 1000 + 1);
    EXPECT_EQ(WriteTimes(), row.writes);
    dev_.reset();
  }
}

TEST_F(DeviceTest, SuspendedPollingAsksForTheStateOnceACycle) {
  Recorder rec;
  PollCodes(2, &rec);
  proto_->AddCode(IC_COMM_STATE, "S", false);
  port_->Reply("301").Reply("302");  // the first two writes; then the standing answers
  dev_->SetCommState(CommDevice::kPollSuspended);
  dev_->StartPolling();
  RunFor(6);
  // The peer does not communicate: one look per cycle and nothing else. It
  // does: polling goes on in the same pass.
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"S", "S", "A", "B"}));
  EXPECT_EQ(WriteTimes(), (std::vector<int64_t>{0, 4000, 4000, 4100}));
  EXPECT_EQ(dev_->GetCommState(), CommDevice::kCommNormal);
  EXPECT_EQ(rec.Lines(), (std::vector<std::string>{"1=1", "2=2"}));
}

TEST_F(DeviceTest, SuspendedCommunicationSendsNothingButKeepsItsCycle) {
  Recorder rec;
  PollCodes(2, &rec);
  dev_->SetCommState(CommDevice::kCommSuspended);
  std::string value;
  EXPECT_EQ(dev_->Get(1, value), ST_ALREADY);
  EXPECT_EQ(dev_->Set(1, "x"), ST_ALREADY);
  dev_->StartPolling();
  RunFor(5);
  EXPECT_TRUE(port_->Writes().empty());
  dev_->SetCommState(CommDevice::kCommNormal);
  RunFor(10);
  // The cycle went on all along: the next one, at 8 s, polls again.
  EXPECT_EQ(WriteTimes(), (std::vector<int64_t>{8000, 8100}));
}

TEST_F(DeviceTest, AlertsAreDeliveredAfterThePolledValue) {
  Recorder rec;
  PollCodes(1, &rec);
  proto_->AddCode(2, "Z");
  port_->Answer("A", "1!", 0);
  port_->Answer("Z", "ok%", 0);
  proto_->AlertOn('!', 202, "311");
  proto_->AlertOn('%', 203, "1");
  ASSERT_EQ(dev_->Register(202, &rec), 0);  // not pollable here: alerts only
  ASSERT_EQ(dev_->Register(203, &rec), 0);
  // An alert found by a request waits in the queue for the next poll.
  std::string value;
  ASSERT_EQ(dev_->Get(2, value), 0);
  EXPECT_EQ(value, "ok");
  EXPECT_TRUE(rec.Lines().empty());
  EXPECT_EQ(dev_->GetAlertQueue()->Count(), 1);
  dev_->StartPolling();
  Pass();
  EXPECT_EQ(rec.Lines(), (std::vector<std::string>{"1=1", "203=1", "202=311"}));
  EXPECT_EQ(dev_->GetAlertQueue()->Count(), 0);
}

TEST_F(DeviceTest, WaitingEndsOnceTheIntervalHasPassed) {
  Recorder rec;
  PollCodes(1, &rec);
  EXPECT_EQ(dev_->Poll(), 0);  // the whole cycle: one group
  EXPECT_TRUE(dev_->IsWaiting());
  EXPECT_EQ(dev_->Poll(), 0);
  EXPECT_EQ(port_->Writes().size(), 1u);
  clock_.Advance(5);
  dev_->Poll();  // still nothing sent, but the wait is over
  EXPECT_FALSE(dev_->IsWaiting());
  dev_->ResetCycle();
  dev_->Poll();
  EXPECT_EQ(port_->Writes().size(), 2u);
}

TEST_F(DeviceTest, AClosedLineStopsPollingUntilARegistration) {
  Recorder rec;
  PollCodes(2, &rec);
  dev_->StartPolling();
  dev_->SetPort(nullptr);  // SendMessage answers 34 from now on
  Pass();
  EXPECT_EQ(dev_->GetCurrentGroup(), nullptr);
  proto_->AddCode(3, "C");
  dev_->Register(3, &rec);
  EXPECT_EQ(dev_->GetCurrentGroup(), dev_->GetPollGroups()->Last());
}

TEST_F(DeviceTest, AClosedDeviceIsLookedAtEverySecond) {
  Recorder rec;
  PollCodes(1, &rec);
  dev_->SetClosed(1);
  dev_->StartPolling();
  time_t t0 = SteadyNow();
  Pass();
  EXPECT_EQ(Loop()->GetNextRun(), t0 + 1);
  EXPECT_TRUE(port_->Writes().empty());
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(DeviceTest, OnePollGroupPerCodeHoweverManyObserve) {
  proto_->AddCode(202, "Q");
  proto_->AddCode(404, "S", false);
  Recorder a, b;
  EXPECT_EQ(dev_->Register(202, &a), 0);
  EXPECT_EQ(dev_->Register(202, &b), 0);
  EXPECT_EQ(dev_->Register(202, &b), 0);  // again: nothing new
  EXPECT_EQ(dev_->GetPollGroups()->Count(), 1);
  EXPECT_EQ(proto_->checks, 1);
  EXPECT_EQ(dev_->Register(404, &a), 0);  // known, not pollable: observed, not polled
  EXPECT_EQ(dev_->Register(999, &a), 0);  // unknown
  EXPECT_EQ(dev_->GetPollGroups()->Count(), 1);

  EXPECT_EQ(dev_->Unregister(202, &a), 0);
  EXPECT_EQ(dev_->GetPollGroups()->Count(), 1);
  EXPECT_EQ(dev_->Unregister(202, &b), 0);
  EXPECT_EQ(dev_->GetPollGroups()->Count(), 0);
  EXPECT_EQ(dev_->GetCurrentGroup(), nullptr);
}

TEST_F(DeviceTest, WithoutProtocolObserversAreKeptButNothingIsPolled) {
  gktest::FakeCommDevice bare(&owner_, nullptr, nullptr);
  Recorder a;
  EXPECT_EQ(bare.Register(202, &a), ST_NO_PROTOCOL);
  EXPECT_EQ(bare.GetDispatcher()->ObserverCount(202), 1);
  EXPECT_EQ(bare.GetPollGroups()->Count(), 0);
  std::string value;
  EXPECT_EQ(bare.Get(202, value), ST_NO_PROTOCOL);
  EXPECT_EQ(bare.Set(202, "1"), ST_NO_PROTOCOL);
}

TEST_F(DeviceTest, RemovingAGroupStartsAgainFromTheFirst) {
  Recorder rec;
  PollCodes(3, &rec);
  dev_->Poll();  // A
  dev_->Poll();  // B; C is next
  dev_->Unregister(3, &rec);
  EXPECT_EQ(dev_->GetCurrentGroup(), dev_->GetPollGroups()->First());
  dev_->Poll();
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"A", "B", "A"}));
}

// Observers that leave while they are being told: the group being polled,
// another group, and both; each poll afterwards goes on from the first group.
TEST_F(DeviceTest, ObserversMayLeaveDuringPublication) {
  Actor leaver;
  Recorder other;
  PollCodes(3, &other);
  dev_->Register(2, &leaver);
  dev_->Register(3, &leaver);
  leaver.act = [&](Event* e) {
    if (e->GetCode() == 2) {
      dev_->Unregister(2, &leaver);
      dev_->Unregister(2, &other);  // the group being published goes
      dev_->Unregister(3, &other);
    }
  };
  dev_->Poll();  // A
  dev_->Poll();  // B: its group goes while its value is told
  EXPECT_EQ(dev_->GetPollGroups()->Count(), 2);
  EXPECT_EQ(dev_->GetCurrentGroup(), dev_->GetPollGroups()->First());
  dev_->Poll();
  dev_->Poll();
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"A", "B", "A", "C"}));
  EXPECT_EQ(other.Lines(), (std::vector<std::string>{"1=1", "2=2", "1=1"}));
  EXPECT_EQ(leaver.Lines(), (std::vector<std::string>{"2=2", "3=3"}));
}

TEST_F(DeviceTest, TheOwnerGoingAwayStopsPolling) {
  Recorder rec;
  PollCodes(1, &rec);
  dev_->StartPolling();
  ASSERT_NE(dev_->GetPollThread(), nullptr);
  EXPECT_EQ(pm_.TaskCount(), 1);
  EXPECT_STREQ(Loop()->GetName(), "QSX UPS Polling");
  EXPECT_EQ(owner_.GetDispatcher()->ObserverCount(IC_OWNER_GONE), 1);
  Event gone(IC_OWNER_GONE, "");
  owner_.Update(&gone);
  EXPECT_EQ(dev_->GetPollThread(), nullptr);
  EXPECT_EQ(pm_.TaskCount(), 0);
  dev_.reset();
  EXPECT_EQ(owner_.GetDispatcher()->ObserverCount(IC_OWNER_GONE), 0);
}

TEST_F(DeviceTest, TheOwnerMayGoWhileAValueIsTold) {
  Actor rec;
  PollCodes(1, &rec);
  rec.act = [&](Event*) {
    Event gone(IC_OWNER_GONE, "");
    owner_.Update(&gone);
  };
  dev_->StartPolling();
  PollLoop* loop = Loop();
  time_t before = loop->GetNextRun();
  loop->Run();
  EXPECT_EQ(dev_->GetPollThread(), nullptr);
  EXPECT_EQ(loop->GetNextRun(), before);  // not scheduled again
  EXPECT_EQ(pm_.TaskCount(), 0);
  EXPECT_EQ(pm_.TimedCount(), 0);
}

// ---------------------------------------------------------------------------
// Reads and writes

TEST_F(DeviceTest, ReadsAndWritesOfOneItem) {
  proto_->AddCode(202, "Q");
  proto_->AddCode(6, "f");
  proto_->AddCode(21, "c");
  proto_->RefuseReply(6, "NA", 33);
  proto_->FollowUp(21, 20, "-");
  port_->Answer("Q", "311").Answer("f", "NA").Answer("cUPS1", "OK").Answer("-", "OK");

  std::string value = "old";
  EXPECT_EQ(dev_->Get(202, value), 0);
  EXPECT_EQ(value, "311");
  EXPECT_EQ(dev_->Get(6, value), 33);  // a reply the protocol refuses
  EXPECT_EQ(dev_->Get(77, value), gktest::FakeProtocol::kUnknownCode);
  port_->Silence();
  value = "old";
  EXPECT_EQ(dev_->Get(202, value), 11);  // no reply
  EXPECT_EQ(value, "old");
  EXPECT_EQ(dev_->Set(21, "UPS1"), 0);  // with its follow-up
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"Q", "f", "Q", "cUPS1", "-"}));
  EXPECT_EQ(port_->LastTimeout(), 250);
}

TEST_F(DeviceTest, AClosedDeviceRefusesAllButTheSmartModeCommand) {
  proto_->AddCode(202, "Q");
  proto_->AddCode(IC_SMART_MODE, "Y", false);
  port_->Answer("Y", "SM").Answer("Q", "311");
  dev_->SetClosed(1);
  std::string value;
  EXPECT_EQ(dev_->Get(202, value), ST_DEVICE_CLOSED);
  EXPECT_EQ(dev_->Set(202, "1"), ST_DEVICE_CLOSED);
  TransactionGroup g(TT_GET);
  g.AddItem(new TransactionItem(TT_GET, 202, ""));
  EXPECT_EQ(dev_->GetGroup(&g), ST_DEVICE_CLOSED);
  EXPECT_EQ(dev_->SetGroup(&g), ST_DEVICE_CLOSED);
  EXPECT_TRUE(port_->Writes().empty());
  EXPECT_EQ(dev_->Set(IC_SMART_MODE, nullptr), 0);
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"Y"}));
}

TEST_F(DeviceTest, AGroupStopsAtItsFirstFailure) {
  proto_->AddCode(1, "A");
  proto_->AddCode(2, "B");
  proto_->AddCode(3, "C");
  port_->Reply("1").WriteFails().Reply("3");
  TransactionGroup g(TT_GET);
  for (int code : {1, 2, 3}) g.AddItem(new TransactionItem(TT_GET, code, ""));
  EXPECT_EQ(dev_->GetGroup(&g), ST_WRITE_FAILED);
  EXPECT_EQ(port_->Writes(), (std::vector<std::string>{"A"}));
  EXPECT_STREQ(g.FindItem(1)->GetValue(), "1");
}

TEST(DeviceEquality, SameOwnerProtocolAndPort) {
  UpdateObj owner;
  gktest::FakeCommDevice a(&owner, nullptr, nullptr), b(&owner, nullptr, nullptr), c(nullptr, nullptr, nullptr);
  EXPECT_TRUE(a.Equal(&b));
  EXPECT_FALSE(a.Equal(&c));
  EXPECT_FALSE(a.Equal(&owner));
  EXPECT_EQ(a.ClassId(), CID_COMMDEVICE);
}
