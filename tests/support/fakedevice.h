// A communication device for tests, built on a FakeStream and a FakeProtocol
// (or any stream and protocol): it sends one message as one write of its
// text and one read of the reply, the way a serial device does.
//
//   auto* port = new gktest::FakeStream("/dev/ttyS0", &clock);
//   auto* proto = new gktest::FakeProtocol;
//   proto->AddCode(202, "Q");
//   port->Answer("Q", "311");
//   gktest::FakeCommDevice dev(&owner, port, proto);   // owns both
//   dev.Open();                                        // opens the port
//
// SendMessage: 34 with no port; the write's status when it fails; 11 when no
// reply comes within the message's time-out; else 0 with the reply stored.
// Sent() lists the texts in the order they went out. The protected
// poll-group operations of CommDevice are open to tests.
#ifndef GK_TESTS_SUPPORT_FAKEDEVICE_H
#define GK_TESTS_SUPPORT_FAKEDEVICE_H

#include <string>
#include <vector>

#include "common/cdevice.h"

namespace gktest {

class FakeCommDevice : public CommDevice {
 public:
  static constexpr int kReplySize = 512;

  FakeCommDevice(UpdateObj* owner, Stream* port, Protocol* protocol);

  int CreatePort() override { return ST_OK; }
  int CreateProtocol() override { return 1; }
  int SendMessage(Message* message) override;

  const std::vector<std::string>& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }

  using CommDevice::AddPollGroup;
  using CommDevice::FindPollGroup;
  using CommDevice::RemovePollGroup;
  using CommDevice::SetPort;
  using CommDevice::SetProtocol;

 private:
  std::vector<std::string> sent_;
};

}  // namespace gktest

#endif
