/*
 * Plays the UPS end of the serial line as a state machine without a clock of its own: callers pass
 * the current time and collect outputs stamped with the moment they are due. Receive lets Advance
 * settle what has fallen due, joins bytes into multi-byte sequences and passes the rest to
 * Command. Replies go through Reply, which applies a configured fault and fires triggers, and a
 * trigger runs a Control command in the middle of an exchange. The bits of status_ link the parts:
 * line changes, battery and control commands write them, while answers and the battery arithmetic
 * read them.
 */
#include "tests/sim/upsmodel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ups/identity.h"

namespace upssim {

namespace {

constexpr int kUWindowMs = 40;       // a 'U' not followed by 'U' within this is a lone 'U'
constexpr int kAbandonMs = 2000;     // an unfinished sequence is dropped after this gap (doubled commands come 1.1 s apart)
constexpr unsigned char kCtrlA = 0x01, kCtrlR = 0x12, kCtrlZ = 0x1A;

std::string Fmt(const char* format, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

bool IsText(unsigned char c) { return c == 'c' || c == 'n' || c == 'm' || c == 'x'; }

std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Everything after the first `n` words of `line`, leading blanks removed.
std::string Rest(const std::string& line, size_t n) {
  // Rest("choice E ON ", 2) skips "choice" and "E" and returns "ON " with its trailing blank,
  // which the choice command needs to match the stored value. With nothing behind the n-th word
  // the result is empty.
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return "";
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return "";
  }
  return pos + 1 <= line.size() ? line.substr(pos + 1) : "";
}

}  // namespace

bool UpsModel::KnownProfile(const std::string& name) {
  return name == "basic" || name == "older" || name == "bypass" || name == "newer";
}

// An unknown name falls back to "basic" here, whereas the "profile" control command refuses it.
UpsModel::UpsModel(const std::string& profile) { SetProfile(KnownProfile(profile) ? profile : "basic"); }

// Replaces the identification, settings, texts and voltages. Status bits, battery charge,
// overrides, faults and triggers carry over from the previous profile.
std::string UpsModel::SetProfile(const std::string& name) {
  profile_ = name;
  identity_ = kUpsIdentityText;
  model_name_ = "GK SIM 1400";
  bypass_capable_ = false;
  packs_ = "000";
  char volt = 'D';
  if (name == "older") {
    firmware_ = "3BD";
    decimal_firmware_ = "050.1.D";
  } else if (name == "bypass") {
    firmware_ = "0QM";
    decimal_firmware_ = "412.7.M";
    model_name_ = "GK SIM 5000 BYPASS";
    bypass_capable_ = true;
    packs_ = "001";
    volt = 'M';
  } else if (name == "newer") {
    firmware_ = "8WD";
    decimal_firmware_ = "651.3.D";
  } else {
    firmware_ = "6QD";
    decimal_firmware_ = "113.4.D";
  }
  // Without this, 'w' would survive a change from "bypass" to a profile that does not have it.
  choices_.clear();
  if (volt == 'M') {
    nominal_v_ = 230.0;
    freq_ = 50.0;
    // Each entry holds the allowed values, the index of the current one and the selector character
    // for the report. For 'o' below, index 2 means "230".
    choices_['u'] = {{"240", "244", "248", "252"}, 0, 'M'};
    choices_['l'] = {{"156"}, 0, 'M'};
    choices_['o'] = {{"220", "225", "230", "240"}, 2, 'M'};
    choices_['s'] = {{"A", "H", "M", "L"}, 1, '4'};
  } else {
    nominal_v_ = 120.0;
    freq_ = 60.0;
    choices_['u'] = {{"129", "132", "135", "138"}, 1, 'D'};
    choices_['l'] = {{"097", "100", "103", "106"}, 2, 'D'};
    choices_['o'] = {{"115"}, 0, 'D'};
    choices_['s'] = {{"H", "M", "L"}, 0, '4'};
  }
  choices_['e'] = {{"00", "10", "25", "90"}, 0, '4'};
  choices_['q'] = {{"02", "05", "07", "10"}, 0, '4'};
  choices_['k'] = {{"0", "T", "L", "N"}, 0, '4'};
  choices_['p'] = {{"020", "180", "300", "600"}, 0, '4'};
  choices_['r'] = {{"000", "060", "180", "300"}, 0, '4'};
  // "ON " is padded to three characters because the report announces a single length for the whole
  // list.
  choices_['E'] = {{"336", "168", "ON ", "OFF"}, 0, '4'};
  if (bypass_capable_) choices_['w'] = {{"02", "05", "08", "NO"}, 0, '4'};
  texts_['c'] = "UPS_SIM1";
  texts_['n'] = "GK2601000123";
  texts_['m'] = "01/15/26";
  texts_['x'] = "01/15/26";
  line_v_ = max_v_ = min_v_ = nominal_v_;
  return "ok";
}

// Two upper-case digits of the low byte: 0x18 gives "18" and 0x108 gives "08".
std::string UpsModel::Hex(int value) const {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

std::string UpsModel::ChoiceValue(char command) const {
  auto it = choices_.find(static_cast<unsigned char>(command));
  return it == choices_.end() ? "" : it->second.values[it->second.index];
}

std::string UpsModel::Text(char command) const {
  auto it = texts_.find(static_cast<unsigned char>(command));
  return it == texts_.end() ? "" : it->second;
}

std::string UpsModel::AllowedValuesReport() const {
  // Fixes the order of the report; a letter the profile lacks, such as 'w' outside "bypass", is
  // skipped.
  static const char kOrder[] = "ulesoqkprEw";
  std::string report;
  for (const char* p = kOrder; *p; ++p) {
    auto it = choices_.find(static_cast<unsigned char>(*p));
    if (it == choices_.end()) continue;
    const ChoiceSetting& s = it->second;
    // Two number signs: a single one is line noise to the daemon.
    report += "##";
    report += *p;
    report += s.selector;
    // Count and length are one digit each, so a list may have at most nine values of at most nine
    // characters. With "H", "M", "L" and selector '4', 's' is reported as "##s431HML".
    report += static_cast<char>('0' + s.values.size());
    report += static_cast<char>('0' + s.values[0].size());
    for (const auto& v : s.values) report += v;
  }
  return report;
}

void UpsModel::SetBit(int bit, bool on) {
  if (on)
    status_ |= bit;
  else
    status_ &= ~bit;
}

void UpsModel::Alert(char c, int64_t now_ms, Outputs* out) {
  // Dropped without trace when the UPS is off or muted, or when the caller passes no output list.
  // The status change behind the alert still stands.
  if (out && !off_ && !muted_) out->push_back({std::string(1, c), now_ms, true});
}

// 'q' is in minutes: "02" gives 120 seconds.
double UpsModel::WarningSeconds() const { return std::atof(ChoiceValue('q').c_str()) * 60.0; }

void UpsModel::SetLowBattery(bool on, int64_t now_ms, Outputs* out) {
  // Returning when the bit already matches keeps '%' and '+' to one alert per change.
  if (static_cast<bool>(status_ & 0x40) == on) return;
  SetBit(0x40, on);
  Alert(on ? '%' : '+', now_ms, out);
}

// The moment at which RunBattery must stop to act, or -1 for none. On battery with 600 s left and
// a warning at 120 s, it is the warning in 480 s; once the low bit is set, it is the empty battery
// 120 s later.
int64_t UpsModel::NextBatteryEvent() const {
  if (battery_ms_ < 0 || battery_empty_) return -1;
  double left = RunTimeLeft();
  double warn = WarningSeconds();
  if ((status_ & 0x10) && !off_) {
    double to = left;  // the charge runs out
    if (!(status_ & 0x40) && left > warn) to = left - warn;  // the warning starts
    // Rounded up to a whole millisecond, so that the threshold has been reached when the step ends
    // there.
    return battery_ms_ + static_cast<int64_t>(to * 1000.0 + 0.999);
  }
  if (low_by_battery_ && left <= warn && recharge_s_ > 0) {
    // The missing run time as a share of the full one, times the recharge time: 60 s short of the
    // warning, with 1200 s full run time and 3600 s recharge, takes 180 s.
    double to = (warn - left) / full_runtime_s_ * recharge_s_;
    return battery_ms_ + static_cast<int64_t>(to * 1000.0 + 1.0);
  }
  return -1;
}

void UpsModel::RunBattery(int64_t now_ms, Outputs* out) {
  if (battery_ms_ < 0) battery_ms_ = now_ms;
  // Splits the elapsed time at each battery event, so an alert carries the moment of its crossing
  // even when one call covers minutes.
  while (battery_ms_ < now_ms && !battery_empty_) {
    int64_t step_end = now_ms;
    int64_t event = NextBatteryEvent();
    // At least 1 ms per round; an event that falls on the current moment would otherwise keep the
    // loop from ending.
    if (event >= 0 && event < step_end) step_end = std::max(event, battery_ms_ + 1);
    double seconds = static_cast<double>(step_end - battery_ms_) / 1000.0;
    battery_ms_ = step_end;
    double warn = WarningSeconds();
    if ((status_ & 0x10) && !off_) {
      charge_ = std::max(0.0, charge_ - seconds / full_runtime_s_);
      // The small tolerance absorbs floating-point error at the end of a step computed to hit the
      // threshold.
      if (RunTimeLeft() <= warn + 1e-6 && !(status_ & 0x40)) {
        SetLowBattery(true, step_end, out);
        // Remembers that the battery itself set the bit. Only then does recharging clear it; a low
        // battery set by "lowbatt on" stays until a command takes it back.
        low_by_battery_ = true;
      }
      if (charge_ <= 1e-9) {
        // The battery is empty: the UPS drops its output and goes dark.
        charge_ = 0;
        // The loop stops while this is set, and only "battery charge" clears it. The return of the
        // line does not switch the UPS on again either; that takes "power on".
        battery_empty_ = true;
        empty_at_ms_ = step_end;
        off_ = true;
      }
    } else if (!off_) {
      // A recharge time of 0 means the charge stays where it is.
      if (recharge_s_ > 0) charge_ = std::min(1.0, charge_ + seconds / recharge_s_);
      if (low_by_battery_ && RunTimeLeft() > warn) {
        low_by_battery_ = false;
        SetLowBattery(false, step_end, out);
      }
    }
  }
  // On battery the voltage falls with the charge from 27 to 24, so half a charge reads 25.5; on
  // the line it is a constant 27.5.
  batt_v_ = (status_ & 0x10) ? 24.0 + charge_ * 3.0 : 27.5;
}

void UpsModel::LineFail(char cause, int64_t now_ms, Outputs* out) {
  // The cause is updated even when the UPS is already on battery; the rest, alert included,
  // happens only on the transition.
  transfer_cause_ = cause;
  if (status_ & 0x10) return;
  // LineFail and LineBack keep 0x08 and 0x10 opposite to each other.
  SetBit(0x08, false);
  SetBit(0x10, true);
  line_v_ = 0.0;
  min_v_ = 0.0;
  Alert('!', now_ms, out);
}

void UpsModel::LineBack(int64_t now_ms, Outputs* out) {
  if (!(status_ & 0x10)) return;
  SetBit(0x10, false);
  SetBit(0x08, true);
  line_v_ = nominal_v_;
  max_v_ = std::max(max_v_, line_v_);
  // Cancels the scheduled end of a simulated failure, which would otherwise cut short a later
  // failure.
  simfail_end_ms_ = -1;
  Alert('$', now_ms, out);
}

std::string UpsModel::Measure(unsigned char c, int64_t) {
  bool on_battery = status_ & 0x10;
  switch (c) {
    // The width counts the point and is filled with zeros: 54 gives "054.0".
    case 'f': return Fmt("%05.1f", charge_ * 100.0);
    case 'j': {
      char buf[16];
      // Whole minutes, rounded down: 1250 s gives "0020:". The cap keeps the number at four
      // digits.
      std::snprintf(buf, sizeof buf, "%04d:", std::min(static_cast<int>(RunTimeLeft() / 60.0), 9999));
      return buf;
    }
    case 'B': return Fmt("%05.2f", batt_v_);
    case 'C': return Fmt("%05.1f", temp_);
    case 'F': return Fmt("%05.2f", on_battery ? 0.0 : freq_);
    case 'L': return Fmt("%05.1f", line_v_);
    case 'M': {
      // Reading the maximum starts a new period at the present line voltage, and 'N' does the same
      // for the minimum. A "get M" from the control side has this effect too.
      std::string r = Fmt("%05.1f", max_v_);
      max_v_ = line_v_;
      return r;
    }
    case 'N': {
      std::string r = Fmt("%05.1f", min_v_);
      min_v_ = line_v_;
      return r;
    }
    case 'O': return Fmt("%05.1f", nominal_v_);
    case 'P': return Fmt("%05.1f", load_);
    case 't': return Fmt("%05.2f", acc_temp_);
    case 'h': return Fmt("%05.1f", acc_humidity_);
    case 'i': return Hex(contacts_);
    case 'v': return "4Ax";
  }
  return "NA";
}

std::string UpsModel::Answer(unsigned char c, int64_t now_ms) {
  // Overrides come before everything else: after "set f 050.0" the answer to 'f' no longer follows
  // the charge until "unset f".
  auto ov = overrides_.find(c);
  if (ov != overrides_.end()) return ov->second;
  auto ch = choices_.find(c);
  if (ch != choices_.end()) return ch->second.values[ch->second.index];
  auto tx = texts_.find(c);
  if (tx != texts_.end()) return tx->second;
  switch (c) {
    case 'Y': return "SM";
    case 'y': return identity_;
    case 'V': return firmware_;
    case 'b': return decimal_firmware_;
    case 'g': return battery_type_;
    case kCtrlA: return model_name_;
    case kCtrlR: return front_panel_;
    case kCtrlZ: return AllowedValuesReport();
    case '>': return packs_;
    case '<': return bad_packs_;
    case 'G': return std::string(1, transfer_cause_);
    case 'Q': return Hex(status_);
    case '~': return Hex(state_register_);
    case '8': return Hex(trip_register_);
    case '\'': return Hex(trip1_register_);
    case '7': return Hex(dip_switch_);
    case '9': return line_good_quality_ ? "FF" : "00";
    case 'X': return last_test_result_;
    case '^': return bypass_capable_ ? (bypass_ ? "BYP" : "INV") : "NA";
    case 'f': case 'j': case 'B': case 'C': case 'F': case 'L': case 'M': case 'N': case 'O': case 'P':
      return Measure(c, now_ms);
    case 't': case 'h': case 'i': case 'v':
      // The empty string stands for no accessory; Command checks for that itself and sends
      // nothing.
      return accessory_ ? Measure(c, now_ms) : "";
  }
  return "NA";
}

// `where` is 0 before the reply, 1 inside it and 2 after it. Each trigger fires once.
void UpsModel::RunTriggers(unsigned char command, int where, int64_t at_ms, Outputs* out) {
  auto it = triggers_.find(command);
  if (it == triggers_.end()) return;
  std::vector<Trigger> due;
  auto& list = it->second;
  for (auto t = list.begin(); t != list.end();) {
    if (t->where == where) {
      // Due triggers are copied out and erased before any of them runs, because Control may add
      // triggers and so change the list being walked.
      due.push_back(*t);
      t = list.erase(t);
    } else {
      ++t;
    }
  }
  if (list.empty()) triggers_.erase(it);
  // The result is dropped, so a mistyped trigger command has no effect and raises no error.
  for (const Trigger& t : due) Control(t.command, at_ms, out);
}

void UpsModel::Reply(unsigned char command, const std::string& text, int64_t now_ms, Outputs* out) {
  // Leaving here consumes neither a one-time fault nor a trigger; both wait for the next reply
  // that is sent.
  if (!out || muted_) return;
  int64_t due = now_ms + latency_ms_;
  // On the line's time: the moment `chars` characters of the reply are out.
  auto after = [this, &due](size_t chars) { return due + static_cast<int64_t>(char_ms_ * chars + 0.5); };
  auto it = faults_.find(command);
  // A fault set for the command itself takes precedence over one set for "all", which is stored
  // under -1.
  if (it == faults_.end()) it = faults_.find(-1);
  Fault f;
  if (it != faults_.end()) {
    f = it->second;
    // `f` is already a copy, so the entry can go. A one-time "all" fault is used up by the first
    // reply without a fault of its own.
    if (f.once) faults_.erase(it);
  }
  std::string reply = text;
  switch (f.kind) {
    // Returns before the triggers, which stay armed for a later reply; "withalert" does so as
    // well.
    case FaultKind::kSilence: return;
    case FaultKind::kNA: reply = "NA"; break;
    case FaultKind::kGarbage: reply = "QZ9.XQ"; break;
    case FaultKind::kShort: if (!reply.empty()) reply.pop_back(); break;
    case FaultKind::kLong: reply += "0"; break;
    case FaultKind::kDelay: due += f.arg; break;
    case FaultKind::kStrayLF: out->push_back({"\n", due}); due += 1; break;
    case FaultKind::kWithAlert:
      // The alert character travels in the same output as the line, directly behind its line feed,
      // and does not pass through Alert.
      out->push_back({reply + "\r\n" + static_cast<char>(f.arg), due});
      return;
    case FaultKind::kNone: break;
  }
  std::string line = reply + "\r\n";
  RunTriggers(command, 0, due, out);
  // Half of the reply without its line end: "113.4.D" splits into "113" and ".4.D" plus the line
  // end. The minimum of 1 keeps the first piece from being empty.
  size_t half = std::max<size_t>(1, reply.size() / 2);
  // The "before" triggers are gone by now, so what is left is "inside" or "after"; either one
  // splits the reply.
  if (triggers_.count(command) && half < line.size()) {
    out->push_back({line.substr(0, half), due});
    RunTriggers(command, 1, after(half), out);
    out->push_back({line.substr(half), due});
  } else {
    out->push_back({line, due});
  }
  RunTriggers(command, 2, after(line.size()), out);
}

void UpsModel::Command(unsigned char c, int64_t now_ms, Outputs* out) {
  // Becomes last_query_ at the end and stays 0 for anything but a setting or a text. A '-'
  // therefore works only directly behind such a query; even a line end in between makes it answer
  // "NA".
  unsigned char query = 0;
  std::string name(1, static_cast<char>(c));
  // Control characters are logged in caret form: 0x01 plus '@' gives "^A".
  if (c < 0x20) name = std::string("^") + static_cast<char>(c + '@');
  bool logged = true;
  switch (c) {
    case '\r': case '\n':
      logged = false;  // a bare line end asks nothing
      break;
    case 'Z': case 'K':
      // Nothing is answered or logged yet; Receive does both when the same byte comes again.
      pending_ = Pending::kDoubled;
      pending_cmd_ = c;
      pending_since_ms_ = now_ms;
      logged = false;
      break;
    case 'U':
      pending_ = Pending::kU;
      pending_since_ms_ = now_ms;
      u_run_ = 1;
      u_last_ms_ = now_ms;
      // Kept because a lone 'U' may itself put the UPS on battery, while a slow "UUS" must be
      // answered by the state before it.
      u_before_battery_ = status_ & 0x10;
      u_started_simfail_ = false;
      logged = false;
      break;
    case 'W':
      if (status_ & 0x10) {
        Reply(c, "NA", now_ms, out);
      } else {
        // The result changes only when Advance reaches this time; until then 'X' reports the
        // previous test.
        test_end_ms_ = now_ms + test_ms_;
        Reply(c, "OK", now_ms, out);
      }
      // Up to three digits may follow, and Receive swallows them. Without this state the '7' of a
      // value would be answered as a query of its own. '@' below works the same way.
      pending_ = Pending::kValue;
      value_left_ = 3;
      pending_since_ms_ = now_ms;
      break;
    case '@':
      SetBit(0x02, true);
      Reply(c, "OK", now_ms, out);
      pending_ = Pending::kValue;
      value_left_ = 3;
      pending_since_ms_ = now_ms;
      break;
    case 'D':
      // One command for both directions: a running calibration is stopped, and a new one needs
      // line power ("NA" otherwise) and a full charge ("NO" otherwise).
      if (status_ & 0x01) {
        SetBit(0x01, false);
        Reply(c, "OK", now_ms, out);
      } else if (status_ & 0x10) {
        Reply(c, "NA", now_ms, out);
      } else if (charge_ < 1.0) {
        Reply(c, "NO", now_ms, out);
      } else {
        SetBit(0x01, true);
        Reply(c, "OK", now_ms, out);
      }
      break;
    case 'A':
      Reply(c, "OK", now_ms, out);
      break;
    case '-':
      if (choices_.count(last_query_)) {
        ChoiceSetting& s = choices_[last_query_];
        // Steps to the next value and wraps around: 'q' goes from "10" back to "02".
        s.index = (s.index + 1) % s.values.size();
        Reply(c, "OK", now_ms, out);
        // One millisecond after the reply's undelayed due time, so that the alert comes behind the
        // "OK".
        if (eeprom_alert_) Alert('|', now_ms + latency_ms_ + 1, out);
        query = last_query_;  // a second '-' steps again
      } else if (IsText(last_query_)) {
        // No reply yet: the "OK" follows when Receive has collected the new text.
        pending_ = Pending::kText;
        pending_cmd_ = last_query_;
        pending_since_ms_ = now_ms;
        text_buffer_.clear();
      } else {
        Reply(c, "NA", now_ms, out);
      }
      break;
    default: {
      if (choices_.count(c) || IsText(c)) query = c;
      std::string answer = Answer(c, now_ms);
      bool accessory_item = c == 't' || c == 'h' || c == 'i' || c == 'v';
      // This also holds back an override set for the letter, although "get" still shows it.
      if (accessory_item && !accessory_) break;  // nothing there to answer
      Reply(c, answer, now_ms, out);
    }
  }
  if (logged) commands_.push_back(name);
  // While a text is being entered the query is kept, so if the entry is abandoned, another '-'
  // starts it over.
  if (pending_ != Pending::kText) last_query_ = query;
}

void UpsModel::Receive(unsigned char byte, int64_t now_ms, Outputs* out) {
  // Time comes first, so that a 'U' window or an abandoned sequence that ended before this byte is
  // settled before the byte is interpreted.
  Advance(now_ms, out);
  if (muted_) return;  // the line is dead both ways
  // Echo mode returns bytes uninterpreted and unlogged, even while the UPS is off.
  if (echo_) {
    out->push_back({std::string(1, static_cast<char>(byte)), now_ms + latency_ms_});
    return;
  }
  if (off_) return;
  // "UUS" written slowly: the first 'U' has been answered as a lone one; the
  // second waits for the 'S', which undoes what the first started.
  if (pending_ == Pending::kNone && u_run_ > 0 && now_ms - u_last_ms_ < kAbandonMs) {
    if (byte == 'U' && u_run_ == 1) {
      u_run_ = 2;
      u_last_ms_ = now_ms;
      return;
    }
    if (byte == 'S' && u_run_ == 2) {
      u_run_ = 0;
      // At 70 ms per character, a 'U' at 0 is answered at 40 and would start the simulated failure
      // at 240 plus the latency; the 'S' at 140 cancels it in time.
      if (u_started_simfail_) {
        simfail_start_ms_ = -1;
        // The failure has already begun: the line is put back without the '$' that LineBack would
        // send.
        if (simfail_end_ms_ >= 0) {
          simfail_end_ms_ = -1;
          SetBit(0x10, false);
          SetBit(0x08, true);
          line_v_ = nominal_v_;
        }
      }
      commands_.push_back("UUS");
      if (u_before_battery_) SetBit(0x02, true);
      Reply('S', u_before_battery_ ? "OK" : "NA", now_ms, out);
      return;
    }
  }
  if (byte != 'U') u_run_ = 0;
  switch (pending_) {
    case Pending::kDoubled:
      // A different second byte drops the first and is handled as a command itself: "ZQ" only
      // answers the status.
      pending_ = Pending::kNone;
      if (byte == pending_cmd_) {
        commands_.push_back(std::string(2, static_cast<char>(byte)));
        Reply(byte, "OK", now_ms, out);
        last_query_ = 0;
        if (byte == 'Z') {
          off_ = true;  // the UPS turns its output off and stops listening
        } else {
          SetBit(0x02, true);
        }
        return;
      }
      break;
    case Pending::kU:
      if (byte == 'U') {
        pending_ = Pending::kUU;
        pending_since_ms_ = now_ms;
        return;
      }
      // Another byte closes the window early. Advancing to its end answers the lone 'U' first, so
      // that its reply precedes the one to this byte.
      Advance(pending_since_ms_ + kUWindowMs, out);
      break;
    case Pending::kUU:
      // Without the 'S' both 'U's are forgotten unanswered, and the byte is handled as a command.
      pending_ = Pending::kNone;
      if (byte == 'S') {
        u_run_ = 0;
        commands_.push_back("UUS");
        if (status_ & 0x10) {
          SetBit(0x02, true);
          Reply('S', "OK", now_ms, out);
        } else {
          Reply('S', "NA", now_ms, out);
        }
        return;
      }
      break;
    case Pending::kText:
      text_buffer_ += static_cast<char>(byte);
      // Each character restarts the abandon time, so the gap counts between characters and not
      // over the whole text.
      pending_since_ms_ = now_ms;
      // The text is complete by count alone; shorter ones must be padded by the sender, and a line
      // end counts as a character.
      if (text_buffer_.size() == 8) {
        pending_ = Pending::kNone;
        texts_[pending_cmd_] = text_buffer_;
        commands_.push_back("-" + text_buffer_);
        Reply('-', "OK", now_ms, out);
        if (eeprom_alert_) Alert('|', now_ms + latency_ms_ + 1, out);
        last_query_ = 0;
      }
      return;
    case Pending::kValue:
      if (std::isdigit(byte) && value_left_ > 0) {
        // The third digit ends the value, so a fourth is a command again.
        if (--value_left_ == 0) pending_ = Pending::kNone;
        return;
      }
      pending_ = Pending::kNone;
      break;
    case Pending::kNone:
      break;
  }
  Command(byte, now_ms, out);
}

int64_t UpsModel::NextDeadline() const {
  int64_t next = last_drift_ms_ + 1000;
  auto consider = [&next](int64_t t) {
    // Negative times mean "not scheduled" and are left out.
    if (t >= 0 && t < next) next = t;
  };
  consider(NextBatteryEvent());
  consider(test_end_ms_);
  consider(simfail_start_ms_);
  consider(simfail_end_ms_);
  if (pending_ == Pending::kU) consider(pending_since_ms_ + kUWindowMs);
  if (pending_ != Pending::kNone) consider(pending_since_ms_ + kAbandonMs);
  return next;
}

// Handles what has fallen due since the last call. Outputs are stamped with the time of their
// event and not with `now_ms`, so a caller may advance in large steps.
void UpsModel::Advance(int64_t now_ms, Outputs* out) {
  if (pending_ == Pending::kU && now_ms >= pending_since_ms_ + kUWindowMs) {
    pending_ = Pending::kNone;
    int64_t at = pending_since_ms_ + kUWindowMs;
    commands_.push_back("U");
    last_query_ = 0;
    if (status_ & 0x10) {
      Reply('U', "NA", at, out);
    } else {
      Reply('U', "OK", at, out);
      simfail_start_ms_ = at + latency_ms_ + 200;  // the transfer takes a moment
      u_started_simfail_ = true;
    }
  } else if (pending_ != Pending::kNone && now_ms >= pending_since_ms_ + kAbandonMs) {
    pending_ = Pending::kNone;  // an unfinished doubled command, text or value
  }
  if (test_end_ms_ >= 0 && now_ms >= test_end_ms_) {
    // The result set by "selftest" takes effect here, at the end of the test.
    test_end_ms_ = -1;
    last_test_result_ = next_test_result_;
  }
  // Start before end, as one large step may cover both: with a start at 1240 and a duration of
  // 5000, the '!' is stamped 1240 and the '$' 6240.
  if (simfail_start_ms_ >= 0 && now_ms >= simfail_start_ms_) {
    LineFail('S', simfail_start_ms_, out);
    simfail_end_ms_ = simfail_start_ms_ + simfail_ms_;
    simfail_start_ms_ = -1;
  }
  if (simfail_end_ms_ >= 0 && now_ms >= simfail_end_ms_) LineBack(simfail_end_ms_, out);
  RunBattery(now_ms, out);
  if (drift_ && now_ms >= last_drift_ms_ + 1000) {
    last_drift_ms_ = now_ms;
    // A linear congruential generator, so equal seeds give equal voltages. A remainder of 20
    // becomes 2.0 - 1.5 = +0.5 V. However long the step, it yields one new sample.
    seed_ = seed_ * 1103515245u + 12345u;
    double wobble = static_cast<double>((seed_ >> 16) % 31) / 10.0 - 1.5;  // -1.5 .. +1.5
    line_v_ = (status_ & 0x10) ? 0.0 : nominal_v_ + wobble;
    max_v_ = std::max(max_v_, line_v_);
    min_v_ = std::min(min_v_, line_v_);
  } else if (last_drift_ms_ == 0) {
    // The first call only sets the starting point for the one-second interval.
    last_drift_ms_ = now_ms;
  }
}

// Returns the command byte, -1 for "all" or -2 for an unknown name. "fault" accepts -1; the other
// commands reject both.
int UpsModel::CommandByName(const std::string& name) {
  if (name == "all") return -1;
  if (name == "^A") return kCtrlA;
  if (name == "^R") return kCtrlR;
  if (name == "^Z") return kCtrlZ;
  if (name == "quote") return '\'';
  if (name.size() == 1) return static_cast<unsigned char>(name[0]);
  return -2;
}

std::string UpsModel::Control(const std::string& line, int64_t now_ms, Outputs* out) {
  // Events due before the command take effect before it, so a command sees the state of its own
  // moment.
  Advance(now_ms, out);
  std::vector<std::string> w = Split(line);
  if (w.empty()) return "error: empty command";
  const std::string& verb = w[0];
  auto onoff = [&w](size_t i, bool* value) {
    // `value` is left alone on bad input, which lets the callers below pass a member directly.
    if (w.size() <= i || (w[i] != "on" && w[i] != "off")) return false;
    *value = w[i] == "on";
    return true;
  };
  bool on = false;
  static const std::map<std::string, int> kBits = {{"lowbatt", 0x40},    {"overload", 0x20}, {"replace", 0x80},
                                                    {"boost", 0x04},      {"shutdown", 0x02}, {"calibration", 0x01}};
  if (verb == "line" && w.size() >= 2) {
    if (w[1] == "fail") {
      // The cause is optional: "line fail T" makes 'G' answer "T", and plain "line fail" gives
      // "L".
      LineFail(w.size() >= 3 && w[2].size() == 1 ? w[2][0] : 'L', now_ms, out);
      return "ok";
    }
    if (w[1] == "back") {
      LineBack(now_ms, out);
      return "ok";
    }
    return "error: line fail|back";
  }
  if (kBits.count(verb)) {
    if (!onoff(1, &on)) return "error: " + verb + " on|off";
    int bit = kBits.at(verb);
    bool was = status_ & bit;
    SetBit(bit, on);
    // Only a real change of the low-battery bit raises an alert; the other bits change silently.
    if (bit == 0x40 && was != on) Alert(on ? '%' : '+', now_ms, out);
    return "ok";
  }
  if (verb == "selftest" && w.size() == 2) {
    if (w[1] != "OK" && w[1] != "BT" && w[1] != "NG" && w[1] != "NO") return "error: selftest OK|BT|NG|NO";
    next_test_result_ = w[1];
    return "ok";
  }
  if (verb == "quality" && w.size() == 2) {
    line_good_quality_ = w[1] == "good";
    return "ok";
  }
  if (verb == "bypass") {
    if (!onoff(1, &on)) return "error: bypass on|off";
    bypass_ = on;
    // Keeps bit 0x08 of the state register in step with the answer to '^'.
    state_register_ = on ? (state_register_ | 0x08) : (state_register_ & ~0x08);
    return "ok";
  }
  if (verb == "reg" && w.size() == 3) {
    // Read as hex and cut to one byte. The whole register is replaced without alerts: "reg Q 10"
    // puts the UPS on battery without a '!', and the battery drains from then on.
    int value = static_cast<int>(std::strtol(w[2].c_str(), nullptr, 16)) & 0xFF;
    int cmd = CommandByName(w[1]);
    if (cmd == 'Q') status_ = value;
    else if (cmd == '~') state_register_ = value;
    else if (cmd == '8') trip_register_ = value;
    else if (cmd == '\'') trip1_register_ = value;
    else if (cmd == '7') dip_switch_ = value;
    else if (cmd == 'i') contacts_ = value;
    else return "error: reg Q|~|8|quote|7|i HEX";
    return "ok";
  }
  if (verb == "set" && w.size() >= 3) {
    int cmd = CommandByName(w[1]);
    if (cmd < 0) return "error: set CMD TEXT";
    overrides_[static_cast<unsigned char>(cmd)] = Rest(line, 2);
    return "ok";
  }
  if (verb == "unset" && w.size() == 2) {
    int cmd = CommandByName(w[1]);
    if (cmd < 0) return "error: unset CMD";
    overrides_.erase(static_cast<unsigned char>(cmd));
    return "ok";
  }
  if (verb == "choice" && w.size() >= 3) {
    // An unknown name yields a negative number, which the cast turns into a byte that is no
    // setting, so the lookup reports it.
    auto it = choices_.find(static_cast<unsigned char>(CommandByName(w[1])));
    if (it == choices_.end()) return "error: no such setting";
    std::string value = Rest(line, 2);
    auto v = std::find(it->second.values.begin(), it->second.values.end(), value);
    if (v == it->second.values.end()) return "error: value not allowed";
    it->second.index = static_cast<size_t>(v - it->second.values.begin());
    return "ok";
  }
  if (verb == "text" && w.size() >= 2) {
    int cmd = CommandByName(w[1]);
    if (cmd < 0 || !IsText(static_cast<unsigned char>(cmd))) return "error: text c|n|m|x TEXT";
    // Stored as given: unlike an entry over the line, it may have any length, and "text c" alone
    // empties it.
    texts_[static_cast<unsigned char>(cmd)] = Rest(line, 2);
    return "ok";
  }
  if (verb == "alert" && w.size() == 2 && w[1].size() == 1) {
    Alert(w[1][0], now_ms, out);
    return "ok";
  }
  if (verb == "mute") {
    muted_ = true;
    return "ok";
  }
  if (verb == "unmute") {
    muted_ = false;
    return "ok";
  }
  if (verb == "battery" && w.size() == 3) {
    double v = std::atof(w[2].c_str());
    // Must be above zero, because the battery arithmetic divides by it.
    if (w[1] == "runtime" && v > 0) {
      full_runtime_s_ = v;
    } else if (w[1] == "charge" && v >= 0 && v <= 100) {
      charge_ = v / 100.0;
      battery_empty_ = false;
    } else if (w[1] == "recharge" && v >= 0) {
      recharge_s_ = v;
    } else {
      return "error: battery runtime S|charge PCT|recharge S";
    }
    return "ok";
  }
  if (verb == "when" && w.size() >= 4) {
    int cmd = CommandByName(w[1]);
    static const std::map<std::string, int> kWhere = {{"before", 0}, {"inside", 1}, {"after", 2}};
    auto where = kWhere.find(w[2]);
    if (cmd < 0 || where == kWhere.end()) return "error: when CMD before|inside|after COMMAND";
    // The command is stored unchecked and runs with the next reply: "when Q inside line fail" cuts
    // the power halfway through a status answer.
    triggers_[static_cast<unsigned char>(cmd)].push_back({where->second, Rest(line, 3)});
    return "ok";
  }
  if (verb == "faults" && w.size() == 2 && w[1] == "clear") {
    faults_.clear();
    return "ok";
  }
  if (verb == "fault" && w.size() >= 3) {
    int cmd = CommandByName(w[1]);
    if (cmd < -1) return "error: fault CMD|all KIND [ARG] [once]";
    static const std::map<std::string, FaultKind> kKinds = {
        {"off", FaultKind::kNone},     {"silence", FaultKind::kSilence}, {"na", FaultKind::kNA},
        {"garbage", FaultKind::kGarbage}, {"short", FaultKind::kShort},  {"long", FaultKind::kLong},
        {"delay", FaultKind::kDelay},  {"lf", FaultKind::kStrayLF},     {"withalert", FaultKind::kWithAlert}};
    auto k = kKinds.find(w[2]);
    if (k == kKinds.end()) return "error: unknown fault " + w[2];
    if (k->second == FaultKind::kNone) {
      // "fault all off" removes only the general fault; those of single commands remain until
      // "faults clear".
      faults_.erase(cmd);
      return "ok";
    }
    Fault f{k->second, 0, false};
    size_t next = 3;
    if (f.kind == FaultKind::kDelay || f.kind == FaultKind::kWithAlert) {
      if (w.size() < 4) return "error: " + w[2] + " needs an argument";
      // "delay" takes milliseconds and "withalert" the first character of its argument. In "fault
      // Q delay 300 once" the argument moves "once" to the fifth word, hence `next` is 4.
      f.arg = f.kind == FaultKind::kDelay ? std::atoi(w[3].c_str()) : static_cast<unsigned char>(w[3][0]);
      next = 4;
    }
    f.once = w.size() > next && w[next] == "once";
    faults_[cmd] = f;
    return "ok";
  }
  if (verb == "identity" && w.size() >= 2) {
    identity_ = Rest(line, 1);
    return "ok";
  }
  if (verb == "firmware" && w.size() == 2) {
    firmware_ = w[1];
    return "ok";
  }
  if (verb == "profile" && w.size() == 2) {
    if (!KnownProfile(w[1])) return "error: unknown profile";
    return SetProfile(w[1]);
  }
  if (verb == "accessory") {
    if (!onoff(1, &accessory_)) return "error: accessory on|off";
    return "ok";
  }
  if (verb == "echo") {
    if (!onoff(1, &echo_)) return "error: echo on|off";
    return "ok";
  }
  if (verb == "eeprom-alert") {
    if (!onoff(1, &eeprom_alert_)) return "error: eeprom-alert on|off";
    return "ok";
  }
  if (verb == "drift") {
    if (!onoff(1, &drift_)) return "error: drift on|off";
    return "ok";
  }
  if (verb == "power") {
    if (!onoff(1, &on)) return "error: power on|off";
    off_ = !on;
    // Half-received sequences do not survive a power change. The charge is untouched, so an
    // emptied battery stays empty.
    pending_ = Pending::kNone;
    return "ok";
  }
  if (verb == "latency" && w.size() == 2) {
    latency_ms_ = std::max(0, std::atoi(w[1].c_str()));
    return "ok";
  }
  if (verb == "testtime" && w.size() == 2) {
    test_ms_ = std::max(0, std::atoi(w[1].c_str()));
    return "ok";
  }
  if (verb == "get" && w.size() == 2) {
    if (w[1] == "status") return "ok " + Hex(status_);
    if (w[1] == "battery") {
      char buf[128];
      std::snprintf(buf, sizeof buf, "ok left=%.2f charge=%.2f low=%d empty=%d empty_ms=%lld", RunTimeLeft(),
                    charge_ * 100.0, (status_ & 0x40) ? 1 : 0, battery_empty_ ? 1 : 0,
                    static_cast<long long>(empty_at_ms_));
      return buf;
    }
    if (w[1] == "commands") {
      std::string all;
      for (const auto& c : commands_) all += (all.empty() ? "" : " ") + c;
      return "ok " + all;
    }
    int cmd = CommandByName(w[1]);
    if (cmd < 0) return "error: get CMD|status|commands";
    return "ok " + Answer(static_cast<unsigned char>(cmd), now_ms);
  }
  return "error: unknown command " + verb;
}

}  // namespace upssim
