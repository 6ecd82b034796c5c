// Values clients set, through the daemon's real routing: the server
// application with all its parts (the device controller on a simulated UPS
// behind a pseudo-terminal, the host, the dispatcher with every responder,
// the users and paging services, the shutdown scheduler, the loggers), built
// as the daemon builds them but without running its loop, and the
// client-serving controller carrying out request items against it. Nothing
// runs for real: programs are recorded, the system log is kept, the process
// does not end.
//
// Input: items of requests until the input ends, each: a byte choosing the
// item's type (Get, Set, record Get, record Set) or, now and then, that time
// passes; a byte picking a code from a list of the daemon's items (or any
// code); the value (a byte picking a typical value, or a length byte and the
// bytes); for records, up to three attributes (code byte, value).
//
// Properties, besides the sanitizers (an end of the process counts as a
// crash, unless a shutdown was asked for and carried out):
// - a log name a client set names a file inside the installation;
// - the configuration file never gets a value that may not travel ('|',
//   '~', TAB) or a line break, and a fresh load reads every item of it;
// - a value that is no number, set to an item that holds a number, is not
//   answered with success and then stored as some number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/srvctrl.h"
#include "common/config.h"
#include "common/numtext.h"
#include "common/transact.h"
#include "server/sapp.h"
#include "server/shutdown.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/fuzz/upsend.h"
#include "tests/server/actionrig.h"
#include "tests/server/fakesyslog.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"
#include "ups/devctrl.h"
#include "ups/firmware.h"
#include "ups/host.h"
#include "ups/sensorenv.h"

namespace {

using gkfuzz::Shown;

constexpr int kMaxItems = 40;

// The daemon's items by the part that owns them. The signalling type and
// the port (2020, 2022, 2024) are left alone: simple signalling would start
// the companion daemon's shared-memory block on this host.
constexpr int kCodes[] = {
    // the UPS
    4, 6, 9, 11, 14, 18, 21, 24, 25, 26, 27, 29, 30, 31, 32, 33, 35, 41, 80, 81, 145, 156, 157, 201, 202, 210, 401,
    402, 403, 404, 405, 406, 407, 408, 409, 1001, 1002, 1007, 1101,
    // the host
    2000, 2001, 2021, 2023, 2025, 2026, 2027, 2311, 2318,
    // notices, data log, event log
    3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 4001, 4002, 4003, 4004, 4005, 4006, 4301, 5002, 5003, 5004,
    5005, 5006, 5007, 5313,
    // users
    6001, 6002, 6003, 6004, 6005, 6006, 6007, 6008, 6009, 6010, 6011, 6101, 6103,
    // shutdown and its schedule
    8001, 8004, 8008, 8009, 8010, 8011, 8012, 8013, 8014, 8016, 8019, 8020, 8401, 8408, 8409,
    // pager and modem
    9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010, 9011, 9012, 9013, 9014, 9015, 9016, 9017, 9018,
    9019,
    // the settings of each event type
    10000, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10011, 10012, 10013, 10014, 10015, 10016, 10017,
    10018, 10019, 10020, 10021, 10022, 10023, 10024, 10025, 10026, 10027, 10029, 10030, 10031, 10032, 10033, 10034,
    10035, 10041,
    // event class records
    20001, 20002, 20003, 20004, 20010, 20030};
constexpr const char* kValues[] = {"0",          "1",        "5",          "30",      "600",      "99999999",
                                   "-1",         "abc",      "12 ",        " 7",      "1e3",      "0x10",
                                   "Yes",        "No",       "YES",        "All",     "Some",     "ULA",
                                   "LUM",        "S",        "Monday",     "Mondy",   "5:00 PM",  "25:99 PM",
                                   "8402",       "8403",     "8405",       "root",    "operator", "a b",
                                   "svc",        "555-1212", "/dev/modem", "2400",    "x@y.z",    "gridkeeper.log",
                                   "other.log",  "gridkeeper.ini", "../x.log", "H",   "138",      ""};
constexpr int kAttributes[] = {6001, 6002, 6003, 6004, 6011, 10005, 10006, 10017, 10030, 10031, 10033, 10034};

// The installation the daemon starts from: the UPS on the simulator's line,
// the turn-off command file inside the installation, pipes for clients.
std::string Ini(const std::string& port) {
  const std::string& dir = gkfuzz::Scratch::Get().InstallDir();
  return "[Network]\n UseTCP = NO\n\n[Ups]\n SignallingType = Smart\n PortName = " + port +
         "\n AllowedPortNames = " + port +
         "\n PortType = Serial\n Protocol = Tellwire\n CableType = Normal\n UpsPollInterval = 2\n"
         "\n[Shutdown]\n UnitOffFile = " + dir + "/unitoff.cmd\n"
         "\n[Users]\n 0 = Ups\n\n[EventUsers]\n Users = root\n";
}

bool IsNumber(const std::string& v) {
  double d;
  return ParseDecimalNumber(v, -1e18, 1e18, &d);
}

// A process end that a test can see.
class Ending : public Terminator {
 public:
  void Exit(int status) override {
    ended = true;
    code = status;
  }
  bool ended = false;
  int code = 0;
};

class App : public ServerApplication {
 public:
  using ServerApplication::SetHost;
};

class Run {
 public:
  explicit Run(gkfuzz::Reader& in) : in_(in), ups_(clock_, no_shape_, "basic"), seam_(clock_) {
    if (!ups_.Ok()) return;
    gkfuzz::Scratch::Get().WriteIni(Ini(ups_.Slave()));
    runtime_ = std::make_unique<gktest::TestRuntime>(clock_);
    watch_.end_at_once = true;
    SetGkTerminator(&ending_);
    app_ = std::make_unique<App>();
    app_->SetHost(new UnixHost(app_.get()));
    ServerParts parts = DaemonServerParts();
    auto make_device = parts.device_controller;
    // A UPS that fails the identity check stops the daemon; here it stops
    // the run.
    parts.device_controller = [this, make_device](ServerApplication* a) {
      DeviceController* d = make_device(a);
      if (d) d->SetFatalHandler([this] { refused_ = true; });
      return d;
    };
    app_->SetParts(parts);
    app_->BuildParts();
    for (int s = 0; s < 12 && !Ready() && !refused_; ++s) runtime_->Tick();
    comm_ = dynamic_cast<ServerCommController*>(app_->GetCommController());
  }
  ~Run() {
    app_.reset();
    runtime_.reset();
    SetGkTerminator(nullptr);
    FirmwareRevSensor::ResetSignallingCache();
  }
  bool Usable() const { return comm_ && !refused_ && !ending_.ended; }

  void Item() {
    int kind = in_.Byte() % 9;
    if (kind == 8) {
      runtime_->Tick(1 + in_.Byte() % 30);
      CheckIni("after time passed");
      return;
    }
    int type = kind < 3 ? TT_GET : kind < 6 ? TT_SET : kind == 6 ? TT_RECORD_GET : TT_RECORD_SET;
    uint8_t pick = in_.Byte();
    int code = pick < 250 ? kCodes[pick % (sizeof kCodes / sizeof kCodes[0])] : in_.Range(0, 30000);
    std::string value = Value();
    TransactionGroup group(type);
    auto* item = new TransactionItem(type, code, value.c_str());
    if (type == TT_RECORD_GET || type == TT_RECORD_SET) {
      int n = in_.Byte() % 4;
      for (int i = 0; i < n; ++i) item->AddAttribute(kAttributes[in_.Byte() % 12], Value().c_str());
    }
    group.AddItem(item);
    std::string what = std::string(type == TT_GET ? "Get " : type == TT_SET ? "Set " : "record ") +
                       std::to_string(code) + " " + Shown(value);
    if (gkfuzz::Verbose()) std::fprintf(stderr, "item: %s\n", what.c_str());

    // What the item held before, for the numbers.
    std::string before;
    bool numeric = type == TT_SET && !IsNumber(value) && Get(code, &before) == ST_OK && IsNumber(before);
    comm_->ProcessTransactionGroup(&group);
    int status = item->GetStatus();
    if (type == TT_SET && status == ST_OK) {
      if (code == 5002 || code == 4001) CheckLogName(code, what);
      std::string after;
      FUZZ_CHECK(!numeric || Get(code, &after) != ST_OK || !IsNumber(after) || after == before,
                 what + " answered 0 and the item, " + Shown(before) + " before, now holds " + Shown(after));
    }
    CheckIni(what);
  }

 private:
  std::string Value() {
    std::string v;
    if (in_.Bool()) v = kValues[in_.Byte() % (sizeof kValues / sizeof kValues[0])];
    else v = in_.Take(in_.Byte() % 24);
    v.resize(std::strlen(v.c_str()));
    return v;
  }

  bool Ready() {
    DeviceController* d = app_->GetDeviceController();
    return d && d->GetUps();
  }

  int Get(int code, std::string* value) {
    TransactionGroup g(TT_GET);
    auto* item = new TransactionItem(TT_GET, code, "");
    g.AddItem(item);
    comm_->ProcessTransactionGroup(&g);
    *value = item->GetValue() ? item->GetValue() : "";
    return item->GetStatus();
  }

  void CheckLogName(int code, const std::string& what) {
    std::string path;
    Get(code, &path);
    const std::string& dir = gkfuzz::Scratch::Get().InstallDir();
    FUZZ_CHECK(path.compare(0, dir.size() + 1, dir + "/") == 0 && path.find("/..") == std::string::npos,
               what + " made the log " + Shown(path) + ", outside the installation " + Shown(dir));
  }

  void CheckIni(const std::string& what) {
    std::string text = gkfuzz::Scratch::Get().ReadIni();
    for (const std::string& line : gktest::SplitLines(text)) {
      FUZZ_CHECK(line.find_first_of("|~\t\r") == std::string::npos,
                 what + " left the configuration line " + Shown(line));
    }
    ConfigManager* global = GkConfig();
    {
      IniConfigManager fresh(gkfuzz::Scratch::Get().IniPath().c_str());
      FUZZ_CHECK(fresh.GetStatus() == ST_OK, what + " left a configuration that cannot be read");
    }
    SetGkConfig(global);
  }

  gkfuzz::Reader& in_;
  gkfuzz::Reader no_shape_{nullptr, 0};  // the UPS behaves
  gkfuzz::LineClock clock_;
  gkfuzz::UpsEnd ups_;
  gktest::ScriptSeam seam_;
  gktest::FakeChildWatch watch_;
  gktest::FakeSyslog syslog_;
  Ending ending_;
  std::unique_ptr<gktest::TestRuntime> runtime_;
  std::unique_ptr<App> app_;
  ServerCommController* comm_ = nullptr;
  bool refused_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  gkfuzz::UseProductAccount("$1$salt$hash");
  upsenv::SetPauseHook([](int) {});
  gkfuzz::Reader in(data, size);
  {
    Run run(in);
    for (int i = 0; i < kMaxItems && run.Usable() && !in.Empty(); ++i) run.Item();
  }
  return 0;
}
