// The communication controller in front of its device.
#include "common/controller.h"

#include <gtest/gtest.h>

#include "common/cdevice.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakedevice.h"
#include "tests/support/fakeprotocol.h"
#include "tests/support/fakestream.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"

using gktest::Recorder;

namespace {

// Runs a CommController against a scripted stream and protocol, so that the traffic it causes can
// be checked without hardware. Calls on the controller pass to its device, which builds message
// text through the protocol and exchanges it over the stream; polled values travel back to
// registered recorders. The fixture scripts one code, 202, sent as Q and answered with 311. A
// second controller without a device covers the remaining paths.
class TestController : public CommController {
 public:
  explicit TestController(gktest::FakeClock* clock) {
    port = new gktest::FakeStream("/dev/ttyS0", clock);
    proto = new gktest::FakeProtocol;
    SetDevice(new gktest::FakeCommDevice(this, port, proto));
  }
  const char* GetPasswordSalt() override { return nullptr; }
  // The cast is valid because the constructor installs a FakeCommDevice and nothing here replaces
  // it.
  gktest::FakeCommDevice* Device() { return static_cast<gktest::FakeCommDevice*>(GetDevice()); }

  gktest::FakeStream* port;
  gktest::FakeProtocol* proto;
};

class BareController : public CommController {
 public:
  const char* GetPasswordSalt() override { return nullptr; }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gktest::ResetProcessCounters();
    ctl_.proto->AddCode(202, "Q");
    ctl_.port->Answer("Q", "311", 0);
  }
  // The clock is declared before the controller because the controller's stream takes its address
  // on construction. Members are destroyed in reverse order, so the clock also outlives it.
  gktest::FakeClock clock_;
  TestController ctl_{&clock_};
};

}  // namespace

TEST_F(ControllerTest, ObserversShareTheDevicesPollingThroughTheController) {
  ASSERT_EQ(ctl_.Open(), 0);
  Recorder a, b;
  EXPECT_EQ(ctl_.Register(202, &a), 0);
  EXPECT_EQ(ctl_.Register(202, &b), 0);
  gktest::FakeCommDevice* dev = ctl_.Device();
  EXPECT_EQ(dev->GetDispatcher()->ObserverCount(202), 1);  // the controller, once
  EXPECT_EQ(dev->GetPollGroups()->Count(), 1);

  EXPECT_EQ(ctl_.Unregister(202, &a), 0);
  // One poll sends Q once and has to reach b alone, since a has already left. The poll group stays
  // because b still needs it.
  dev->Poll();
  EXPECT_TRUE(a.Lines().empty());
  EXPECT_EQ(b.Lines(), (std::vector<std::string>{"202=311"}));
  EXPECT_EQ(dev->GetPollGroups()->Count(), 1);

  EXPECT_EQ(ctl_.Unregister(202, &b), 0);
  // The last observer leaving also ends the controller's own registration with the device.
  EXPECT_EQ(dev->GetPollGroups()->Count(), 0);
  EXPECT_EQ(dev->GetDispatcher()->ObserverCount(202), 0);
}

TEST_F(ControllerTest, ReadsWritesAndOpenGoToTheDevice) {
  ctl_.port->FailOpen();
  EXPECT_EQ(ctl_.Open(), ST_OPEN_FAILED);
  EXPECT_EQ(ctl_.GetStatus(), ST_OPEN_FAILED);
  EXPECT_EQ(ctl_.Device()->GetStatus(), ST_OPEN_FAILED);
  ctl_.port->FailOpen(0);
  EXPECT_EQ(ctl_.Open(), 0);
  EXPECT_EQ(ctl_.GetStatus(), 0);
  std::string value;
  EXPECT_EQ(ctl_.Get(202, value), 0);
  EXPECT_EQ(value, "311");
  ctl_.port->Answer("Q1", "OK");
  EXPECT_EQ(ctl_.Set(202, "1"), 0);
  // A set sends the code's text followed by the value, so Q and 1 become Q1. The failed open has
  // left no write behind.
  EXPECT_EQ(ctl_.port->Writes(), (std::vector<std::string>{"Q", "Q1"}));
}

TEST(BareControllerTest, WithoutDevice) {
  BareController ctl;
  Recorder a;
  // Registering succeeds even without a device, while reads, writes and opening report
  // ST_DEVICE_CLOSED.
  EXPECT_EQ(ctl.Register(202, &a), 0);
  EXPECT_EQ(ctl.Unregister(202, &a), 0);
  std::string value;
  EXPECT_EQ(ctl.Get(202, value), ST_DEVICE_CLOSED);
  EXPECT_EQ(ctl.Set(202, "1"), ST_DEVICE_CLOSED);
  EXPECT_EQ(ctl.Open(), ST_DEVICE_CLOSED);
  EXPECT_EQ(ctl.GetDevice(), nullptr);
}
