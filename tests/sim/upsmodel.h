// The state machine of the UPS simulator: a smart-signalling UPS that takes
// the bytes the daemon writes, one at a time, and answers with reply lines
// and alert characters. It knows nothing of terminals or sockets: the pty
// front end (upssim) and the in-process test line (simline.h) drive it, each
// with its own clock.
#ifndef GK_TESTS_SIM_UPSMODEL_H
#define GK_TESTS_SIM_UPSMODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace upssim {

// Bytes to put on the line no earlier than `due_ms` (the model's clock). An
// alert character goes out at the next character time, ahead of the rest of
// a reply that is being sent.
struct Output {
  std::string bytes;
  int64_t due_ms = 0;
  bool alert = false;
};
using Outputs = std::vector<Output>;

// What can go wrong with the answer to one command (or to every command).
enum class FaultKind {
  kNone,
  kSilence,    // no answer at all
  kNA,         // "NA"
  kGarbage,    // a reply of the wrong form
  kShort,      // the right reply less its last character
  kLong,       // the right reply and one character more
  kDelay,      // the right reply, `arg` ms late
  kStrayLF,    // a lone line feed, then the right reply
  kWithAlert,  // the reply and an alert character in one write
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int arg = 0;        // delay in ms, or the alert character
  bool once = false;  // cleared after it has been applied
};

// One EEPROM setting with a fixed list of allowed values.
struct ChoiceSetting {
  std::vector<std::string> values;  // all of one width
  size_t index = 0;
  char selector = '4';  // '4': every voltage, else the voltage letter
};

class UpsModel {
 public:
  // Profiles: "basic" (a plain smart UPS), "older" (early firmware),
  // "bypass" (the bypass-capable model with battery packs), "newer" (late
  // firmware that reports its allowed values). Unknown names give "basic".
  explicit UpsModel(const std::string& profile = "basic");

  static bool KnownProfile(const std::string& name);

  // One byte from the daemon, received at `now_ms`.
  void Receive(unsigned char byte, int64_t now_ms, Outputs* out);
  // Lets time pass up to `now_ms`: finishes deferred answers, self-tests,
  // simulated power failures; moves the measurements.
  void Advance(int64_t now_ms, Outputs* out);
  // The earliest time at which Advance has something to do, -1 for none.
  int64_t NextDeadline() const;

  // A control command (see the README of this folder); answers a line that
  // starts with "ok" or "error:".
  std::string Control(const std::string& line, int64_t now_ms, Outputs* out);

  // How long one character takes on the line (0: a reply goes out at once);
  // the front end tells the model, which needs it to place events inside or
  // behind a reply.
  void SetCharMs(double ms) { char_ms_ = ms; }

  // The battery: seconds of run time left at the present load, whether its
  // charge is gone (the UPS then drops its output and falls silent).
  double RunTimeLeft() const { return charge_ * full_runtime_s_; }
  bool BatteryEmpty() const { return battery_empty_; }

  // For tests.
  int StatusByte() const { return status_; }
  bool Muted() const { return muted_; }
  std::string ChoiceValue(char command) const;
  std::string Text(char command) const;
  bool PoweredOff() const { return off_; }
  // Every command the model recognised, in order ("ZZ", "UUS", "-" ...).
  const std::vector<std::string>& Commands() const { return commands_; }
  // The reply the model gives to a one-character command now, without
  // faults, latency or side effects other than those of the command.
  std::string Answer(unsigned char command, int64_t now_ms);

  // The Ctrl-Z report of the allowed values.
  std::string AllowedValuesReport() const;

 private:
  enum class Pending { kNone, kDoubled, kU, kUU, kText, kValue };

  void Command(unsigned char c, int64_t now_ms, Outputs* out);
  void Reply(unsigned char command, const std::string& text, int64_t now_ms, Outputs* out);
  void Alert(char c, int64_t now_ms, Outputs* out);
  std::string Measure(unsigned char command, int64_t now_ms);
  std::string Hex(int value) const;
  void LineFail(char cause, int64_t now_ms, Outputs* out);
  void LineBack(int64_t now_ms, Outputs* out);
  // Runs the battery from its last update to `now_ms`: discharge on battery,
  // recharge on line, the low-battery warning and the end of the charge at
  // the moments they happen.
  void RunBattery(int64_t now_ms, Outputs* out);
  // The moment the battery model next changes the UPS's state, -1 for none.
  int64_t NextBatteryEvent() const;
  // The low-battery warning time the UPS uses: its EEPROM setting, minutes.
  double WarningSeconds() const;
  void SetLowBattery(bool on, int64_t now_ms, Outputs* out);
  // Control commands to run when the UPS next answers a command.
  void RunTriggers(unsigned char command, int where, int64_t at_ms, Outputs* out);
  void SetBit(int bit, bool on);
  std::string SetProfile(const std::string& name);
  static int CommandByName(const std::string& name);

  // Identity and model.
  std::string profile_;
  std::string firmware_;
  std::string decimal_firmware_;
  std::string model_name_;
  std::string identity_;
  std::string battery_type_ = "024";
  std::string packs_ = "000";
  std::string bad_packs_ = "000";
  std::string front_panel_ = "0000";
  bool bypass_capable_ = false;
  bool accessory_ = false;

  // State.
  int status_ = 0x08;
  int state_register_ = 0;
  int trip_register_ = 0;
  int trip1_register_ = 0;
  int dip_switch_ = 0;
  bool bypass_ = false;
  bool line_good_quality_ = true;
  char transfer_cause_ = 'O';
  std::string last_test_result_ = "NO";
  std::string next_test_result_ = "OK";
  int64_t test_end_ms_ = -1;
  int test_ms_ = 2000;
  int64_t simfail_start_ms_ = -1;
  int64_t simfail_end_ms_ = -1;
  int simfail_ms_ = 3000;
  bool off_ = false;
  bool muted_ = false;  // nothing at all goes out, alerts included
  bool echo_ = false;
  bool eeprom_alert_ = false;
  bool drift_ = true;
  int latency_ms_ = 0;

  // Measurements.
  double line_v_ = 120.0, nominal_v_ = 120.0, freq_ = 60.0;
  double max_v_ = 120.0, min_v_ = 120.0;
  double load_ = 35.0, temp_ = 35.0, batt_v_ = 27.5;
  // The battery model.
  double full_runtime_s_ = 2700;  // run time on a full charge at the present load
  double recharge_s_ = 3600;      // from empty to full on line
  double charge_ = 1.0;           // 0 .. 1
  int64_t battery_ms_ = -1;       // when the battery was last run
  bool battery_empty_ = false;
  int64_t empty_at_ms_ = -1;      // when the charge ran out
  bool low_by_battery_ = false;   // the low battery was the charge's, not a command's
  double char_ms_ = 0;
  double acc_temp_ = 25.5, acc_humidity_ = 45.0;
  int contacts_ = 0;
  int64_t last_drift_ms_ = 0;
  uint32_t seed_ = 12345;
  std::map<unsigned char, std::string> overrides_;  // fixed replies

  std::map<unsigned char, ChoiceSetting> choices_;
  std::map<unsigned char, std::string> texts_;

  // Parser.
  Pending pending_ = Pending::kNone;
  unsigned char pending_cmd_ = 0;
  int64_t pending_since_ms_ = 0;
  std::string text_buffer_;
  int value_left_ = 0;
  unsigned char last_query_ = 0;
  int u_run_ = 0;  // 'U's of a "UUS" seen so far
  int64_t u_last_ms_ = 0;
  bool u_before_battery_ = false;
  bool u_started_simfail_ = false;  // choice or text query that '-' acts on

  std::map<int, Fault> faults_;  // by command byte; -1 for every command
  // "when CMD before|inside|after COMMAND": by command byte, in order.
  struct Trigger {
    int where;  // 0 before the reply, 1 inside it, 2 right after it
    std::string command;
  };
  std::map<unsigned char, std::vector<Trigger>> triggers_;
  std::vector<std::string> commands_;
};

}  // namespace upssim

#endif
