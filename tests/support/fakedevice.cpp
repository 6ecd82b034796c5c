/*
 * Carries one message over the port as a write and a read, and leaves the outcome both in the
 * message's status and in the return value.
 */
#include "tests/support/fakedevice.h"

#include "common/message.h"

namespace gktest {

FakeCommDevice::FakeCommDevice(UpdateObj* owner, Stream* port, Protocol* protocol) : CommDevice(owner) {
  SetPort(port);
  SetProtocol(protocol);
}

int FakeCommDevice::SendMessage(Message* message) {
  message->SetStatus(ST_OK);
  Stream* port = GetPort();
  if (!port) {
    message->SetStatus(ST_DEVICE_CLOSED);
    return ST_DEVICE_CLOSED;
  }
  // Logged before the write, so Sent() also holds a text whose write then fails.
  sent_.emplace_back(message->GetText() ? message->GetText() : "");
  port->SetRequestCode(message->GetCode());
  port->SetCharDelay(message->GetCharDelay());
  int result = port->Write(message->GetText() ? message->GetText() : "");
  if (result != ST_OK) {
    message->SetStatus(result);
    return result;
  }
  char reply[kReplySize];
  // Read takes the capacity in length and overwrites it.
  int length = kReplySize;
  result = port->Read(reply, length, message->GetTimeout());
  if (result != ST_OK) {
    message->SetStatus(result);
    return result;
  }
  message->SetReply(reply);
  return ST_OK;
}

}  // namespace gktest
