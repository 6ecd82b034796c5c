// The client application without a display, on a fake clock, in a
// throw-away installation: a recorder of the events its observers are told,
// and ticks of the front end's one-second timer.
#ifndef GK_TESTS_CLIENT_CORE_CLIENTRIG_H
#define GK_TESTS_CLIENT_CORE_CLIENTRIG_H

#include <memory>
#include <string>
#include <vector>

#include "client/clibindery.h"
#include "client/clientapp.h"
#include "client/clictrl.h"
#include "comm/gcip.h"
#include "common/config.h"
#include "common/event.h"
#include "common/mainapp.h"
#include "common/transact.h"
#include "common/procmgr.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace gktest {

// The product account's stored hash in the tests, its password and salt;
// and the server's address on loopback.
constexpr const char kSecretHash[] = "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1";  // "secret"
constexpr const char kSecretSalt[] = "$1$abcdefgh$";
constexpr const char kLoopback[] = "127.0.0.1";

// Records every event it is told.
class Recorder : public UpdateObj {
 public:
  // Registers with `app` for each of `codes`.
  Recorder& Watch(BaseClientApplication& app, std::initializer_list<int> codes) {
    for (int code : codes) app.Register(code, this);
    return *this;
  }
  struct Seen {
    int code;
    std::string value;
    std::vector<std::pair<int, std::string>> attributes;
  };
  int Update(Event* event) override {
    Seen seen{event->GetCode(), event->GetValue() ? event->GetValue() : "", {}};
    for (Node* n = event->GetAttributeList()->Head(); n; n = n->next) {
      auto* a = static_cast<Attribute*>(n->element);
      seen.attributes.emplace_back(a->GetCode(), a->GetValue() ? a->GetValue() : "");
    }
    events.push_back(seen);
    return ST_OK;
  }
  int Count(int code) const {
    int n = 0;
    for (const Seen& s : events) n += s.code == code;
    return n;
  }
  int Count(int code, const std::string& value) const {
    int n = 0;
    for (const Seen& s : events) n += s.code == code && s.value == value;
    return n;
  }
  // The value of the last event of `code`, "" when none.
  std::string Last(int code) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->code == code) return it->value;
    return "";
  }
  std::vector<Seen> events;
};

// The [Network] section of a client that reaches its server on loopback
// ports with discovery switched off.
inline std::string LoopbackIni(const std::string& use_tcp, int data_port = 5454, int alert_port = 5455) {
  return "[Network]\n SimNetworkAttached = NONETWORK\n UseTCP = " + use_tcp +
         "\n NETSOCKETADDRESSDATA = " + std::to_string(data_port) +
         "\n NETSOCKETADDRESSALERT = " + std::to_string(alert_port) + "\n";
}

// A discovery reply as a server sends it; an empty `salt` is left out.
inline std::string ReplyText(const std::string& host, const std::string& model, const std::string& bits,
                             const std::string& salt, const std::string& state) {
  TransactionGroup group(TT_RECORD_SET);
  group.SetId(1);
  group.SetCommunity("public");
  auto* item = new TransactionItem(TT_RECORD_SET, 2011, host.c_str());
  item->AddAttribute(78, model.c_str());
  item->AddAttribute(210, bits.c_str());
  if (!salt.empty()) item->AddAttribute(40005, salt.c_str());
  item->AddAttribute(207, state.c_str());
  group.AddItem(item);
  return GcipProtocol::Text(&group);
}

// Makes the controller's directory know `host` with `salt`, as a discovery
// reply would.
inline void Discovered(ClientCommController* controller, const std::string& host, const std::string& salt) {
  auto* directory = static_cast<UnixClientBindery*>(controller->GetDirectory());
  UnixClientBinderyLoop loop(directory);
  loop.HandleReply(ReplyText(host, "Corvo 1250", "0", salt, "302").c_str());
}

class ClientRig {
 public:
  // The fake clock first, the installation (ini `ini`, nullptr for the
  // minimal one) next.
  // The installation's configuration and error log serve the parts that a
  // test makes without an application.
  explicit ClientRig(const char* ini = nullptr)
      : inst_(ini ? ini : TempInstall::kMinimalIni),
        config_(std::make_unique<IniConfigManager>(inst_.IniPath().c_str())),
        logger_(std::make_unique<ErrorLogger>(nullptr)) {}

  // Makes and starts the application: the process manager, the timer
  // service and the controller.
  ClientApplication& Start() {
    app_ = std::make_unique<ClientApplication>();
    app_->Start();
    return *app_;
  }
  // `n` ticks of the front end's timer: a second passes, then one pass of
  // the task runtime.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(1);
      if (gProcessManager) gProcessManager->Run();
    }
  }
  ClientApplication& App() { return *app_; }
  ClientCommController* Controller() { return app_ ? app_->GetController() : nullptr; }
  TempInstall& Inst() { return inst_; }
  // The application goes (before the clock and the installation).
  void Stop() { app_.reset(); }
  ~ClientRig() { Stop(); }
  // The error log's text.
  std::string ErrorLog() const { return ReadFile(inst_.InInstall("gridkeeper.err")); }

  FakeClock clock;

 private:
  TempInstall inst_;
  std::unique_ptr<IniConfigManager> config_;
  std::unique_ptr<ErrorLogger> logger_;
  std::unique_ptr<ClientApplication> app_;
};

}  // namespace gktest

#endif
