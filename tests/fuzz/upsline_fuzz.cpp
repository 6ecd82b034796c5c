// The UPS line: the device controller with its real communication device,
// smart protocol and serial port on a pseudo-terminal, against the
// simulator's UPS state machine playing the other end, whose replies and
// alert characters the fuzzer garbles, drops, cuts and adds to. The clock
// is a fake one: the line's pacing and time-outs pass at once.
//
// Input: a first byte (the simulator's profile, whether the accessory
// answers), two bytes giving the length of the steps, the steps, and then
// the shaping of the UPS's output. Each step is a byte choosing
//   0-3  seconds pass (polls, reconnects, timers)
//   4-5  a Get of a UPS item
//   6-8  a Set of a UPS item (EEPROM choices and texts, doubled commands,
//        actions) to a value the UPS allows or to any text
//   9    the UPS's own state changes (line fails, low battery, ...)
// The shaping is a byte for each stretch of output of the UPS, in order,
// deciding what becomes of it: passed on, dropped, replaced, cut, delayed,
// or given extra bytes and alert characters. Once it is used up the UPS
// behaves.
//
// Properties, besides the sanitizers (an exit of the process counts as a
// crash):
// - text written to the UPS is within its limits: each write is a command of
//   the command table, a command doubled, an EEPROM text write of "-" and
//   eight printable characters, or a command with a printable value of at
//   most the longest message;
// - a Set of a choice steps through a bounded number of exchanges;
// - the communication state the device reports is one of its values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/event.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/fuzz/upsend.h"
#include "tests/support/recorder.h"
#include "tests/support/runtime.h"
#include "ups/devctrl.h"
#include "ups/firmware.h"
#include "ups/sensorenv.h"
#include "ups/simpleproto.h"
#include "ups/sensorcodes.h"
#include "ups/tellwire.h"
#include "ups/upscodes.h"

namespace {

using gkfuzz::Shown;

constexpr int kMaxSteps = 48;
// Messages one Set may take: a choice steps at most once round its list of
// allowed values (three messages a step).
constexpr int kMaxSetMessages = 64;

// What the device may write: the commands of the table and their forms.
class Commands {
 public:
  Commands() {
    TellwireProtocol protocol(5.0);
    for (int code = 0; code < 10000; ++code) {
      PollParam* p = protocol.GetParam(code);
      if (!p || !p->CommandText() || !*p->CommandText()) continue;
      std::string c = p->CommandText();
      plain_.insert(c);
      if (p->GetKind() == 6) plain_.insert(c + c);
      if (p->GetKind() == 0) with_value_.insert(c);
    }
  }
  // Empty when `text` is a write the UPS may get; else why not.
  std::string Judge(const std::string& text) const {
    if (plain_.count(text)) return "";
    if (text.size() == 9 && text[0] == '-') {
      for (unsigned char c : text.substr(1))
        if (c < 0x20 || c > 0x7e) return "an EEPROM text with a character that is not printable";
      return "";
    }
    if (text.size() > 1 + SimpleUpsProtocol::kMaxMessageText) return "longer than any message";
    for (size_t n = text.size() - 1; n > 0; --n) {
      if (!with_value_.count(text.substr(0, n))) continue;
      for (unsigned char c : text.substr(n))
        if (c < 0x20 || c > 0x7e) return "a value with a character that is not printable";
      return "";
    }
    return "no command of the table";
  }

 private:
  std::set<std::string> plain_, with_value_;
};

// Items the steps read and write.
constexpr int kGetCodes[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
                             18,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  35,  41,  101,
                             116, 124, 128, 129, 131, 136, 145, 201, 202, 203, 205, 206, 209, 210, 211, 213, 214,
                             217, 220, 81,  1001, 1002, 1007, 1028, 7023, 7024, 7039, 7040, 157, 156, 105};
constexpr int kSetCodes[] = {21,  22,  23,  24,  25,  26,  27,  28,  29,  30,   31,   32,   33,   35,  220,
                             401, 402, 403, 404, 405, 406, 407, 408, 409, 1007, 7023, 7024, 7039, 7040, 81, 156};
constexpr const char* kValues[] = {"129", "132", "135", "138", "097", "100", "103", "106", "H",   "M",
                                   "L",   "0",   "T",   "N",   "020", "180", "300", "600", "ON ", "OFF",
                                   "02",  "05",  "07",  "10",  "00",  "25",  "90",  "115", "Yes", "No",
                                   "12/31/27", "UPS_IDEN", "",  "1",  "-5",  "99999999999"};
constexpr const char* kControls[] = {"line fail",     "line fail T",      "line back",      "lowbatt on",
                                     "lowbatt off",   "overload on",      "overload off",   "replace on",
                                     "boost on",      "boost off",        "calibration on", "calibration off",
                                     "selftest NG",   "quality poor",     "bypass on",      "bypass off",
                                     "mute",          "unmute",           "alert !",        "alert %",
                                     "alert |",       "eeprom-alert on",  "fault all garbage once",
                                     "fault Q na once", "fault all silence once", "reg Q 50", "reg 8 A0",
                                     "reg quote 1F",  "choice u 138",     "power off",      "power on",
                                     "battery charge 5"};
constexpr const char* kProfiles[] = {"basic", "older", "bypass", "newer"};

// The turn-off command file lies in the scratch installation too.
std::string Ini(const std::string& port) {
  return "[Network]\n UseTCP = NO\n\n[Ups]\n SignallingType = Smart\n PortName = " + port +
         "\n AllowedPortNames = " + port +
         "\n PortType = Serial\n Protocol = Tellwire\n CableType = Normal\n UpsPollInterval = 2\n"
         "\n[Shutdown]\n UnitOffFile = " + gkfuzz::Scratch::Get().InstallDir() + "/unitoff.cmd\n";
}

class Run {
 public:
  Run(gkfuzz::Reader& steps, gkfuzz::Reader& shape, uint8_t first)
      : in_(steps), ups_(clock_, shape, kProfiles[first % 4]) {
    if (!ups_.Ok()) return;
    gkfuzz::Scratch::Get().WriteIni(Ini(ups_.Slave()));
    config_ = std::make_unique<IniConfigManager>(gkfuzz::Scratch::Get().IniPath().c_str());
    runtime_ = std::make_unique<gktest::TestRuntime>(clock_);
    if (first & 4) ups_.Control("accessory on");
    ctrl_ = std::make_unique<DeviceController>(&app_);
    ctrl_->SetFatalHandler([this] { refused_ = true; });
    ctrl_->Register(207, &events_);
    ctrl_->Open();
    for (int s = 0; s < 12 && !ctrl_->GetUps() && !refused_; ++s) runtime_->Tick();
    CheckWrites("at the start");
  }
  ~Run() {
    ctrl_.reset();
    runtime_.reset();
    FirmwareRevSensor::ResetSignallingCache();
  }
  bool Usable() const { return ctrl_ && !refused_; }

  void Step() {
    ups_.StartStep();
    int kind = in_.Byte() % 10;
    std::string what;
    if (kind <= 3) {
      int seconds = 1 + in_.Byte() % 12;
      what = std::to_string(seconds) + " s";
      runtime_->Tick(seconds);
    } else if (kind <= 5) {
      int code = kGetCodes[in_.Byte() % (sizeof kGetCodes / sizeof kGetCodes[0])];
      what = "Get " + std::to_string(code);
      std::string v;
      ctrl_->Get(code, v);
    } else if (kind <= 8) {
      int code = kSetCodes[in_.Byte() % (sizeof kSetCodes / sizeof kSetCodes[0])];
      std::string value;
      if (in_.Bool()) value = kValues[in_.Byte() % (sizeof kValues / sizeof kValues[0])];
      else value = in_.Take(in_.Byte() % 12);
      value.resize(std::strlen(value.c_str()));
      what = "Set " + std::to_string(code) + " " + Shown(value);
      int st = ctrl_->Set(code, value.c_str());
      if (gkfuzz::Verbose()) std::fprintf(stderr, "%s answered %d\n", what.c_str(), st);
      bool choice = code >= 25 && code <= 35;
      if (choice)
        FUZZ_CHECK(ups_.Messages() <= kMaxSetMessages, what + " took " + std::to_string(ups_.Messages()) + " exchanges");
    } else {
      const char* c = kControls[in_.Byte() % (sizeof kControls / sizeof kControls[0])];
      what = std::string("the UPS: ") + c;
      ups_.Control(c);
    }
    CheckWrites(what);
    CheckEvents(what);
  }

 private:
  void CheckWrites(const std::string& step) {
    for (const std::string& w : ups_.TakeWrites()) {
      std::string why = commands_.Judge(w);
      if (gkfuzz::Verbose()) std::fprintf(stderr, "wrote %s (%s)\n", Shown(w).c_str(), step.c_str());
      FUZZ_CHECK(why.empty(), "the device wrote " + Shown(w) + " to the UPS (" + why + ") during " + step);
    }
  }
  void CheckEvents(const std::string& step) {
    for (const auto& e : events_.Events()) {
      int v = std::atoi(e.value.c_str());
      FUZZ_CHECK(v == UPS_COMM_LOST || v == UPS_COMM_OK || v == uvc::kCommLostOnBattery,
                 "communication state " + Shown(e.value) + " after " + step);
    }
    events_.Clear();
  }

  static Commands& Table() {
    static Commands* c = new Commands();
    return *c;
  }

  gkfuzz::Reader& in_;
  gkfuzz::LineClock clock_;
  gkfuzz::UpsEnd ups_;
  std::unique_ptr<IniConfigManager> config_;
  std::unique_ptr<gktest::TestRuntime> runtime_;
  UpdateObj app_;
  gktest::Recorder events_;
  std::unique_ptr<DeviceController> ctrl_;
  bool refused_ = false;
  const Commands& commands_ = Table();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  upsenv::SetPauseHook([](int) {});
  gkfuzz::Reader head(data, size);
  uint8_t first = head.Byte();
  size_t length = static_cast<size_t>(head.Byte()) << 8;
  length |= head.Byte();
  std::string step_bytes = head.Take(length), shape_bytes = head.Rest();
  gkfuzz::Reader steps(step_bytes), shape(shape_bytes);
  {
    Run run(steps, shape, first);
    for (int i = 0; i < kMaxSteps && run.Usable() && !steps.Empty(); ++i) run.Step();
  }
  return 0;
}
