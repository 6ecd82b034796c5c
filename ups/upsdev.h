// The UPS communication device: chooses the port and protocol from the
// configuration, checks that the UPS answers, carries out one command message
// at a time, notices when the UPS stops answering, publishes the
// communication state (item 207) and reconnects every 5 seconds. Its
// controller, DevComContrl, owns it for the device controller.
#ifndef GK_UPS_UPSDEV_H
#define GK_UPS_UPSDEV_H

#include <memory>
#include <string>

#include "common/cdevice.h"
#include "common/controller.h"

class Thread;

class UpsCommDevice : public CommDevice {
 public:
  static constexpr int kReconnectSeconds = 5;
  static constexpr int kProbeAttempts = 4;
  static constexpr int kDiscardReadMs = 500;
  static constexpr int kMaxDiscardReads = 8;
  // commState while a failing connection is being tested.
  static constexpr int kChecking = 2;

  // Takes the link's settings from the configuration: signalling type,
  // port type and name, protocol. They stay for the device's life, so that
  // a client's change of them takes effect at the next start and never
  // leaves a line half built on new settings.
  explicit UpsCommDevice(UpdateObj* owner);
  ~UpsCommDevice() override;

  // 7006 (the reconnect timer): reconnect. 7041: as the base. Others: 0.
  int Update(Event* event) override;
  // 7006 forces a reconnect now; every other code as the base.
  int Set(int code, const char* value) override;
  // 207: "302" while the UPS answers, "301" while it does not.
  int Get(int code, std::string& value) override;
  // As the base; when the code's poll group goes, a register family it had
  // claimed is free for the next registration (a model built again).
  int Unregister(int code, UpdateObj* observer) override;
  // 0 with a port (or none for a port type other than "Serial"); 5 for a
  // signalling type that is neither "Smart" nor "Simple".
  int CreatePort() override;
  int CreateProtocol() override;
  std::string LinkSignallingType() override { return signalling_; }
  std::string LinkPortName() override { return port_name_; }
  bool SimpleSignalling() const;
  int SendMessage(Message* message) override;
  // Reads the poll interval, connects, and starts polling once connected.
  int Open() override;
  // Creates the polling task when there is none.
  virtual int Reopen();

  // 1 when the UPS answers.
  int Probe();
  // 1 when the connection is lost (the probe after a failure got no answer).
  int HandleCommLost();
  // A new port and a probe: 0 when the port is ready, else its failure.
  int Connect();

  int GetRetryTimer() const { return retry_timer_; }

  // Takes what the UPS sent outside any reply, waiting up to `wait_ms` for
  // something when nothing is there: its alert characters become queued
  // events, the rest is logged and dropped. The number of bytes taken.
  size_t TakeStrayBytes(int wait_ms = 0);
  // What the line task does whenever the line has something or an exchange
  // has ended: the stray bytes, then every queued alert to the observers.
  void ServeLine();
  // The descriptor the line task watches, -1 when none.
  int WatchedFd() const { return watched_fd_; }

 private:
  void Publish(int value, bool with_lost_attribute);
  void ArmReconnect();
  // The line task watches the open smart port's descriptor, and stops
  // before the port goes.
  void WatchPort();
  void UnwatchPort();
  // Has the line task run at the next pass of the loop.
  void WakeLineTask();
  void LogDropped(const std::string& bytes);

  std::string signalling_, port_name_, port_type_, protocol_name_;
  int retry_timer_ = 0;
  bool report_again_ = false;
  bool started_ = false;  // the first connection attempt has been made
  std::unique_ptr<Thread> line_task_;
  int watched_fd_ = -1;
  int serving_ = 0;             // inside ServeLine
  int64_t dropped_logged_ms_ = -1;  // when dropped bytes were last logged
  long dropped_since_ = 0;          // bytes dropped without a line since then
};

class DevComContrl : public CommController {
 public:
  explicit DevComContrl(UpdateObj* owner);
  ~DevComContrl() override;

  // Passes the device's events on to its own observers.
  int Update(Event* event) override;
  int Open() override;
  const char* GetPasswordSalt() override { return nullptr; }

  UpsCommDevice* GetUpsDevice() const;

 private:
  UpdateObj* owner_;
};

// The link of the device controller to the UPS: a DevComContrl on the
// configured port.
class UpsLink;
std::unique_ptr<UpsLink> MakeDevComLink(UpdateObj* owner);

#endif
