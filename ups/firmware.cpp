/*
 * Turns the firmware revision text of a UPS into answers about what that UPS can do. The sensor's
 * constructor reads the text and, once it has one, creates the decimal revision sensor. Get() then
 * answers questions by item code: from a fixed set under simple signalling, otherwise through
 * SmartAnswer(), which looks at the letters of the text. The signalling type is read from the
 * configuration once and shared by all sensor objects until the cache is reset. The allowed-values
 * functions stand apart: one splits a report into entries, the other searches them by code and
 * voltage letter.
 */
#include "ups/firmware.h"

#include <cstdio>
#include <cstdlib>

#include "common/errlog.h"
#include "ups/sensorenv.h"

namespace {
// Configuration item [Ups] SignallingType.
constexpr CfgCode kCfgSignallingType = Cfg(1);

int g_simple_cached = -1;  // -1 unknown, else 0/1

bool SetIfPresent(std::string& out, const char* text) {
  if (!text) return false;
  out = text;
  return true;
}
}  // namespace

// Models '3' and '4' need a letter beyond 'C' and model '6' one beyond 'G', so "3C" and "6G" say
// no while "3D" and "6H" say yes. Other models, and an empty text, say yes.
bool FirmwareText::HasBatteryCapacity() const {
  if (IsModel3or4()) return LetterAbove('C');
  return !IsModel('6') || LetterAbove('G');
}

bool FirmwareText::HasVoltlift() const {
  if (IsModel3or4()) return !LetterIn('A', 'B');
  if (IsModel('6')) return !LetterIn('A', 'G');
  return true;
}

bool FirmwareText::HighTransferList(std::string& out) const {
  switch (Voltage()) {
    case 'A':
      return SetIfPresent(out, "108,110,112,114");
    case 'M':
      return SetIfPresent(out, IsTessel() ? "240,244,248,252" : "224,229,234,239");
    case 'I':
      return SetIfPresent(out, "253,264,271,280");
    // 'D' ends here together with unlisted or missing letters, so this list has an answer for
    // every text, unlike the low one.
    default:
      return SetIfPresent(out, "129,132,135,138");
  }
}

bool FirmwareText::LowTransferList(std::string& out) const {
  switch (Voltage()) {
    case 'D':
      return SetIfPresent(out, "097,100,103,106");
    case 'A':
      // The comparison has no lower bound, so a digit in the letter's place takes this list too.
      // Letters above 'T' have no answer and leave out untouched.
      if (Letter() <= 'S') return SetIfPresent(out, "081,083,085,087");
      if (Letter() == 'T') return SetIfPresent(out, "081,085,090,092");
      return false;
    case 'M':
      return SetIfPresent(out, IsTessel() ? "156" : "168,172,177,182");
    case 'I':
      return SetIfPresent(out, "188,196,204,208");
    default:
      return false;
  }
}

int DecimalFirmwareNumber(const std::string& text) { return std::atoi(text.c_str()); }

// ---- DecimalFirmwareRevSensor

DecimalFirmwareRevSensor::DecimalFirmwareRevSensor(UpdateObj* owner, UpdateObj* comm)
    : Sensor(owner, comm, uic::kDecimalFirmware, 0) {
  Refresh();
}

// ---- FirmwareRevSensor

FirmwareRevSensor::FirmwareRevSensor(UpdateObj* owner, UpdateObj* comm) : Sensor(owner, comm, uic::kFirmware, 0) {
  int st = ST_OK;
  // A read that succeeds but brings an empty text is tried again just like a failed one.
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    st = Refresh();
    if (st == ST_OK && !ValueText().empty()) break;
  }
  if (st != ST_OK || ValueText().empty()) {
    // No model can be built on this; whoever asked says so and tries again.
    SetStatus(st != ST_OK ? st : UPS_NO_REPLY);
    return;
  }
  SetStatus(ST_OK);
  // Created only after a good read, so decimal_ stays null when the revision is unreadable and its
  // users must test for that.
  decimal_ = new DecimalFirmwareRevSensor(owner, comm);
}

FirmwareRevSensor::~FirmwareRevSensor() { delete decimal_; }

bool FirmwareRevSensor::IsSimpleSignalling() {
  // The first call fills the cache, and a later change of the item goes unseen until
  // ResetSignallingCache(). A text that is not "Simple" counts as smart.
  if (g_simple_cached < 0) {
    std::string t;
    upsenv::CfgGet(kCfgSignallingType, t);
    g_simple_cached = upsenv::SameWord(t, "Simple") ? 1 : 0;
  }
  return g_simple_cached == 1;
}

void FirmwareRevSensor::ResetSignallingCache() { g_simple_cached = -1; }

bool FirmwareRevSensor::IsDecimalFirmware200to279() {
  std::string d;
  if (!decimal_ || decimal_->GetValue(d) != ST_OK || d.empty()) return false;
  // The point and what follows it are ignored: "279.x" gives 279 and passes, "280.x" gives 280 and
  // fails.
  int n = DecimalFirmwareNumber(d);
  return n >= 200 && n < 280;
}

int FirmwareRevSensor::Get(int code, std::string& value) {
  if (!IsSimpleSignalling()) return SmartAnswer(code, value);
  switch (code) {
    case uic::kUpsModelName:
      value = "Halden-UPS";
      break;
    case 144:
    case 5008:
    case 10042:
      value = "Yes";
      break;
    case 509:
      value = "202, 201, 404, 406";
      break;
    default:
      value = "No";
  }
  return ST_OK;
}

int FirmwareRevSensor::SmartAnswer(int code, std::string& value) {
  const FirmwareText fw = Text();
  auto yes_no = [&value](bool yes) {
    value = yes ? "Yes" : "No";
    return ST_OK;
  };
  switch (code) {
    case uic::kFirmware:
      return GetValue(value);
    case uic::kDecimalFirmware: {
      std::string d;
      if (decimal_) decimal_->GetValue(d);
      if (d.empty()) return ST_NO_VALUE;
      value = d;
      return ST_OK;
    }
    case 138:
      return yes_no(fw.LetterAbove('P'));
    case 139:
      switch (fw.Voltage()) {
        case 'D': value = "140"; break;
        case 'A': value = "130"; break;
        case 'M': case 'J': value = "260"; break;
        case 'I': value = "280"; break;
        default: break;
      }
      return ST_OK;
    case 140:
      switch (fw.Voltage()) {
        case 'D': value = "90"; break;
        case 'A': value = "80"; break;
        case 'M': case 'J': value = "160"; break;
        case 'I': value = "180"; break;
        default: break;
      }
      return ST_OK;
    case uic::kModelNameFromUps:
      value = fw.IsLetterAboveV() ? "yes" : "No";
      return ST_OK;
    case 143:
      return yes_no(fw.IsLetterAtoP());
    case 144:
      return yes_no(false);
    case 145:
      return yes_no(IsDecimalFirmware200to279());
    case 171: {
      // The voltage letter.
      char v = fw.Voltage();
      value = v ? std::string(1, v) : std::string();
      return ST_OK;
    }
    case 172:
      // The step through unsigned char keeps a byte above 127 from coming out negative. Model '3'
      // gives "51", its character code.
      value = std::to_string(static_cast<int>(static_cast<unsigned char>(fw.Model())));
      return ST_OK;
    case 189:
      return yes_no(!fw.IsLetterQtoV());
    case 198:
      fw.HighTransferList(value);
      return ST_OK;
    case 199:
      fw.LowTransferList(value);
      return ST_OK;
    case uic::kModelNameConfig:
    {
      int st = upsenv::CfgGet(CfgUpsModel(fw.Model()), value);
      return st == ST_DEFAULT_USED ? ST_OK : st;
    }
    case 509:
      value = "202, 201, 404 , 406";
      return ST_OK;
    default:
      break;
  }
  if ((code >= 175 && code <= 178) || (code >= 180 && code <= 187) || (code >= 192 && code <= 197) ||
      (code >= 505 && code <= 507) || (code >= 511 && code <= 513) || code == 520 || code == 521 ||
      code == 4007 || code == 5008 || code == 10042)
    return yes_no(true);
  return yes_no(false);
}

// ---- the allowed-values report

std::vector<AllowedValueItem> ParseAllowedValues(const std::string& reply) {
  std::vector<AllowedValueItem> out;
  size_t pos = 0;
  while (pos < reply.size()) {
    size_t end = reply.find('#', pos);
    if (end == std::string::npos) end = reply.size();
    std::string entry = reply.substr(pos, end - pos);
    // Steps over the '#'. When the last entry has no closing '#', pos lands past the size and the
    // loop still ends.
    pos = end + 1;
    if (entry.empty()) continue;
    size_t c1 = entry.find(',');
    // The class must be one character between two commas. In "14,4,129,132" c1 is 2, the class
    // stands at 3 and its comma at 4, which leaves "129,132" as the values. The size test comes
    // before the index to keep it in range.
    if (c1 == std::string::npos || c1 == 0 || c1 + 2 >= entry.size() || entry[c1 + 2] != ',') continue;
    char cls = entry[c1 + 1];
    std::string values = entry.substr(c1 + 3);
    if (values.empty()) continue;
    char* stop = nullptr;
    long code = std::strtol(entry.c_str(), &stop, 10);
    // The number must reach right up to the first comma, so "1x,4,5" is dropped instead of being
    // read as code 1.
    if (stop != entry.c_str() + c1) continue;
    out.emplace_back(static_cast<int>(code), cls, values.c_str());
  }
  return out;
}

std::string FindAllowedValuesIn(const std::vector<AllowedValueItem>& list, int code, char voltage) {
  for (const AllowedValueItem& e : list)
    if (e.GetCode() == code && (e.GetVoltageClass() == '4' || e.GetVoltageClass() == voltage)) return e.GetValues();
  return std::string();
}
