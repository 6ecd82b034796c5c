// Paging: the action letter P. After a delay every user listed for the
// event type is paged: the modem commands that dial the user's paging
// service and send the message as digits are appended, one line at a time,
// to a modem script file through the installation's "./addpage.sh", which
// is then handed with the modem port and speed to "./dialpager.sh". Each
// script starts once the one before it has ended, so that the lines arrive
// in order, and the daemon's loop never waits for them. BasePager holds the
// logic, Pager the scripts, HayesModem the modem's commands.
#ifndef GK_SERVER_PAGER_H
#define GK_SERVER_PAGER_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "server/responder.h"
#include "server/users.h"

namespace pgr {
constexpr int kDelayed = 10102;     // the delayed page; value: the digits
constexpr int kTypeName = 10041;    // attribute: the event type's name
constexpr int kUsers = 10021;       // per-event items
constexpr int kDelay = 10022;
constexpr int kMessage = 10023;
constexpr int kInitString = 9001;   // modem items
constexpr int kDialPause = 9002;
constexpr int kToneDial = 9003;
constexpr int kPulseDial = 9004;
constexpr int kCommandMode = 9005;
constexpr int kWait = 9006;
constexpr int kQuiet = 9007;
constexpr int kReturn = 9008;
constexpr int kPause = 9009;
constexpr int kHangUp = 9010;
constexpr int kHardwareType = 9011;
constexpr int kPortNumber = 9012;
constexpr int kBoardNumber = 9013;
constexpr int kDialType = 9014;
constexpr int kDialTypes = 9015;
constexpr int kBaudRate = 9016;
constexpr int kBaudRates = 9017;
constexpr int kPortName = 9018;
constexpr int kAllowedPorts = 9019;
}  // namespace pgr

constexpr const char* kAddPageScript = "./addpage.sh";
constexpr const char* kDialPagerScript = "./dialpager.sh";

class BaseModem : public Obj {
 public:
  virtual int Get(int code, std::string& buffer) = 0;
};

// The command vocabulary of a Hayes-compatible modem.
class HayesModem : public BaseModem {
 public:
  // 9002: "ATS8=<n>\r" for the positive number the buffer holds, else "";
  // 9003-9010 the fixed commands; other codes 5.
  int Get(int code, std::string& buffer) override;
};

// One page run: the modem script file, the port and speed it is dialled
// on, and the lines that go into it.
struct PageRun {
  std::string script;
  std::string port;
  std::string baud;
  std::vector<std::string> lines;
  size_t next = 0;
};

class BasePager : public Responder {
 public:
  explicit BasePager(UpdateObj* owner) : Responder(owner) {}

  // Arms the page of the event type; 92 when the event answers one that
  // was never announced.
  int Respond(FlexEvent* type, Event* event) override;
  // 10102: the page run is prepared and handed on.
  int Update(Event* event) override;
  // 9001-9019 and 10022: the modem and paging settings.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // 10021-10023: the per-event settings.
  int GetEventItem(const char* section, int code, std::string& value) override;
  int SetEventItem(const char* section, int code, const char* value) override;

  // The users of [section] PageUsers, in order.
  std::vector<std::unique_ptr<PagerUser>> BuildPageList(const char* section);
  // Prepares the run of the event type's page: the initialisation, then
  // the lines of every user who can be paged. Nothing when nobody can.
  void SendPages(const std::string& message, const char* section);

 protected:
  // The port, the speed and a new script file. 0, or a failure status.
  virtual int OpenDevice(PageRun* run) = 0;
  // Hands the prepared run on.
  virtual void Dial(std::unique_ptr<PageRun> run) = 0;
  // The answer and access-code delays belong to the scripts.
  virtual void Pause(int) {}

  void InitModem(PageRun* run);
  // The lines of one user; false (and a line in the error log) when the
  // user's settings would not make modem commands.
  bool PageUser(PageRun* run, const std::string& message, const PagerUser& user);
  void DialSequence(PageRun* run, int tone, const std::string& digits, int delay);

  HayesModem modem_;
};

class Pager : public BasePager {
 public:
  explicit Pager(UpdateObj* owner) : BasePager(owner) {}
  // Stops following the scripts; the files of runs not done go.
  ~Pager() override;

  // Whether a run is under way.
  bool IsBusy() const { return !runs_.empty(); }
  size_t QueuedRuns() const { return runs_.size(); }

 protected:
  int OpenDevice(PageRun* run) override;
  // Queues the run; runs go one after the other, each line once the
  // previous script has ended.
  void Dial(std::unique_ptr<PageRun> run) override;

 private:
  void Step();
  void Abandon(const std::string& why);
  void Watch(pid_t pid);

  std::deque<std::unique_ptr<PageRun>> runs_;
  int watch_ = 0;
  bool dialling_ = false;  // the dial script of the first run was started
};

#endif
