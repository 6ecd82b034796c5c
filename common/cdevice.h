// The base of every communication device: it owns a protocol and a port,
// carries out reads and writes of item values as transaction groups, and
// polls the codes its observers registered for, publishing every value as an
// event. PollLoop is the cooperative task that drives the polling.
#ifndef GK_COMMON_CDEVICE_H
#define GK_COMMON_CDEVICE_H

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/procmgr.h"
#include "common/qlist.h"
#include "common/stream.h"
#include "common/updateobj.h"

class Event;
class Message;
class Protocol;
class TransactionGroup;

// UPS item codes the device itself knows.
constexpr int IC_SMART_MODE = 401;            // carried out even on a closed device
constexpr int IC_TURN_OFF_AFTER_DELAY = 403;  // the turn-off items: written into
constexpr int IC_TURN_OFF_ON_BATTERY = 404;   //   the turn-off command file on a
constexpr int IC_SHUTDOWN_WAKEUP = 407;       //   smart-signalling UPS
constexpr int IC_COMM_STATE = 207;            // communication state
constexpr int COMM_STATE_COMMUNICATING = 302;

// 403, 404 or 407: a turn-off, which goes into the turn-off command file.
bool IsTurnOffItem(int code);

class PollLoop;

class CommDevice : public UpdateObj {
 public:
  static constexpr int kDefaultPollInterval = 4;  // seconds between the starts of two cycles
  // commState values.
  static constexpr int kCommNormal = 0;
  static constexpr int kCommSuspended = 3;  // every exchange is refused with 3
  static constexpr int kPollSuspended = 4;  // polling waits until the peer reports 207 = 302

  explicit CommDevice(UpdateObj* owner);
  ~CommDevice() override;

  int ClassId() const override { return CID_COMMDEVICE; }
  // Same owner, same protocol and same port.
  int Equal(const Obj* other) const override;
  // 7041 (the owner going away) stops polling; other events are ignored.
  int Update(Event* event) override;
  // Registers the observer and, the first time a code is registered, adds a
  // poll group for it when the protocol accepts the code. 52 without
  // protocol (the observer is registered all the same), else 0.
  int Register(int code, UpdateObj* observer) override;
  // Unregisters; once nobody observes the code its poll group goes and
  // polling starts again from the first group. 0.
  int Unregister(int code, UpdateObj* observer) override;
  // A one-item write: 34 closed (except the smart-mode item), 52 without
  // protocol, the status of the exchange, of the group or of the item.
  int Set(int code, const char* value) override;
  // A one-item read into `value`: 34 closed, 52 without protocol, else the
  // status of the exchange or of the group.
  int Get(int code, std::string& value) override;

  virtual int CreatePort() = 0;
  virtual int CreateProtocol() = 0;
  // The signalling type and the port name of the line the device talks
  // over, for the turn-off command file; the base reads the configuration.
  virtual std::string LinkSignallingType();
  virtual std::string LinkPortName();
  // Carries out one message on the port: writes its text and stores the
  // reply and a status in it. Must cope with a closed device or no port.
  virtual int SendMessage(Message* message) = 0;
  // Initializes the port (0 without one), keeps the result as the device's
  // status, registers with the owner for 7041, and answers the result.
  virtual int Open();
  // Carry out a caller's group (which the caller keeps).
  virtual int SetGroup(TransactionGroup* group);
  virtual int GetGroup(TransactionGroup* group);
  // Creates the poll task when there is none and wakes it.
  virtual int StartPolling();
  // One poll pass: polls the current group, publishes every value it got
  // (changed or not), flushes the alert queue. With communication or polling
  // suspended (3, 4) nothing is polled and the cycle ends at once; with 4
  // the peer is first asked for 207, and polling resumes when it answers 302.
  // Observers may register and unregister while they are told, but must not
  // delete the device. Answers the result of the flush.
  virtual int Poll();

  // Sends each message (a turn-off item to the turn-off command file
  // instead) and hands it to the protocol, then any follow-ups, until one
  // fails. `code` is the item code of a one-item write, else -1.
  int Transact(List* messages, int code);
  // Delivers every queued alert to the observers, in order, and deletes it.
  int FlushAlerts();
  // Writes the turn-off command file for `message`'s command. 0 and the
  // reply "OK" when the file was written; otherwise the message's status
  // and the result say why (7 cannot create, 10 cannot write, 35 a value
  // that cannot be put into the script) and the UPS will not turn off.
  int WriteUnitOffScript(Message* message);
  void CreatePollLoop();
  int Lock();
  int Unlock();

  UpdateObj* GetOwner() const { return owner_; }
  Protocol* GetProtocol() const { return protocol_; }
  Stream* GetPort() const { return port_; }
  int IsClosed() const { return closed_; }
  void SetClosed(int closed) { closed_ = closed; }
  int GetCommState() const { return comm_state_; }
  void SetCommState(int state) { comm_state_ = state; }
  int GetPollInterval() const { return poll_interval_; }
  void SetPollInterval(int seconds) { poll_interval_ = seconds; }
  Thread* GetPollThread() const { return poll_thread_; }
  List* GetAlertQueue() { return &alert_queue_; }

  // The cycle as the poll task sees it.
  time_t GetCycleStart() const { return cycle_start_; }
  int IsWaiting() const { return waiting_; }
  int IsCycleComplete() const { return cycle_complete_; }
  // After a completed cycle: the next one starts afresh.
  void ResetCycle();

  // The poll groups in polling order, and the one to poll next (NULL: none).
  List* GetPollGroups() { return &poll_groups_; }
  TransactionGroup* GetCurrentGroup() const { return current_group_; }
  // Polling starts again from the first group.
  void RestartPolling();

 protected:
  // The device owns what it is given and deletes what it had before.
  void SetPort(Stream* port);
  void SetProtocol(Protocol* protocol);
  // Appends a built read group, polled for `code`; it becomes current when
  // none is. The device owns it.
  void AddPollGroup(TransactionGroup* group, int code);
  // Removes and deletes a poll group; polling starts again from the first.
  // A group removed while its values are being published is deleted once
  // the publication is over.
  void RemovePollGroup(TransactionGroup* group);
  // The poll group polled for `code`, NULL when none.
  TransactionGroup* FindPollGroup(int code) const;
  void StopPolling();

 private:
  int CarryOut(TransactionGroup* group, int code, bool take_lock);
  void PublishGroup(TransactionGroup* group);
  void AdvanceGroup();
  void DeleteRetired();

  UpdateObj* owner_;
  Protocol* protocol_ = nullptr;
  Stream* port_ = nullptr;
  std::unique_ptr<MutexLock> lock_;
  ProtectedList poll_groups_;                     // TransactionGroup*, owned
  std::map<const TransactionGroup*, int> poll_codes_;  // the code each group is polled for
  TransactionGroup* current_group_ = nullptr;
  ProtectedList alert_queue_;                     // Event*, owned
  time_t cycle_start_ = 0;
  int waiting_ = 0;
  int cycle_complete_ = 0;
  int comm_state_ = kCommNormal;
  int poll_interval_ = kDefaultPollInterval;
  int closed_ = 0;
  Thread* poll_thread_ = nullptr;
  PollLoop* poll_loop_ = nullptr;                 // the task of poll_thread_
  std::vector<Thread*> stopped_threads_;          // stopped while they ran
  int polling_ = 0;                               // inside Poll
  int publishing_ = 0;                            // inside a group's publication
  std::vector<TransactionGroup*> retired_;        // removed during publication
};

// The task that polls a device: one group per run; bursts of four runs, a
// pause of up to a second between bursts, and a new cycle one poll interval
// after the previous one started (at once when the cycle took longer).
class PollLoop : public Threadable {
 public:
  static constexpr int kBurst = 4;

  explicit PollLoop(CommDevice* device);
  int Run() override;
  CommDevice* GetDevice() const { return device_; }
  // The device no longer wants this task (it was stopped during its run).
  void Retire() { retired_ = true; }

 private:
  CommDevice* device_;
  int pass_ = 1;  // runs of the current burst, counted afresh every cycle
  bool retired_ = false;
};

// The turn-off command file's text: "#!/bin/sh", then one line that runs
// `unitoff` in `program_dir` with the port, the cable type and the command,
// every word single-quoted so that no value can change what the script
// does. 35 (and no script) when a value holds a line break.
int MakeUnitOffScript(const std::string& program_dir, const std::string& port, const std::string& cable,
                      const std::string& command, std::string& script);

#endif
