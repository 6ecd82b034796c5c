/*
 * Turns the static rows of the UPS command table into parameter objects inside the protocol.
 * BuildCommandTable walks the rows, works out a reply time-out for each with ScaledTimeout and
 * calls the row's factory, which creates the parameter class named in that row. The factor comes
 * from configuration text through TimeoutFactorFrom, which falls back to the default for text it
 * cannot use. CommandTableCodes gives the same rows as a plain list of codes, so a row added to
 * the table shows up in both places without further work.
 */
#include "ups/cmdtable.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/protocol.h"
#include "ups/simpleproto.h"

namespace {

using Factory = std::unique_ptr<PollParam> (*)(int, const char*, int, int, int, const ClaimsPtr&);

// Takes the claims and drops them, so that classes without a claims argument still fit the one
// Factory signature.
template <class T>
std::unique_ptr<PollParam> Plain(int c, const char* cmd, int t, int p, int k, const ClaimsPtr&) {
  return std::make_unique<T>(c, cmd, t, p, k);
}

// For the classes that read a shared register: several rows send the same command, and their
// objects are given the same claims object.
template <class T>
std::unique_ptr<PollParam> Reg(int c, const char* cmd, int t, int p, int k, const ClaimsPtr& claims) {
  return std::make_unique<T>(c, cmd, t, p, k, claims);
}

constexpr int kFixed50 = -1;  // N of the one row whose time-out is not scaled

// The fields stand in the order of the table's columns, kind before pollable. The factories take
// pollable before kind, so the two change places in BuildCommandTable.
struct Row {
  int code;
  Factory make;
  const char* command;
  int n;
  int kind;
  int pollable;
};

// "w" (item 128) is stepped through its allowed values like the other
// EEPROM choices, so that a Set reaches the wanted value.
const Row kRows[] = {
    {1, Plain<NumberBatteryPacksPollParam>, ">", 60, 0, 1},
    {2, Plain<NumberBadBatteryPacksPollParam>, "<", 60, 0, 1},
    {3, Plain<TransferCausePollParam>, "G", 40, 0, 0},
    {4, Plain<FirmwareVersionPollParam>, "V", 60, 0, 0},
    {5, Plain<BatteryTypePollParam>, "g", 60, 0, 0},
    {6, Plain<BatteryCapacityPollParam>, "f", 80, 0, 1},
    {7, Reg<TripRegisterPollParam>, "8", 50, 0, 1},
    {8, Plain<DipSwitchPollParam>, "7", 50, 0, 1},
    {9, Plain<RuntimeRemainingPollParam>, "j", 80, 0, 1},
    {10, Plain<CopyrightPollParam>, "y", 100, 0, 0},
    {11, Plain<BatteryVoltagePollParam>, "B", 80, 0, 1},
    {12, Plain<InternalTempPollParam>, "C", 80, 0, 1},
    {13, Plain<OperatingFreqPollParam>, "F", 80, 0, 1},
    {14, Plain<LineVoltagePollParam>, "L", 80, 0, 1},
    {15, Plain<MaxVoltagePollParam>, "M", 80, 0, 1},
    {16, Plain<MinVoltagePollParam>, "N", 80, 0, 1},
    {17, Plain<OutputVoltagePollParam>, "O", 80, 0, 1},
    {18, Plain<LoadPowerPollParam>, "P", 80, 0, 1},
    {20, Plain<DecrementPollParam>, "-", 50, 5, 0},
    {21, Plain<UpsIdPollParam>, "c", 250, 4, 0},
    {22, Plain<SerialNumberPollParam>, "n", 250, 4, 0},
    {23, Plain<ManufactureDatePollParam>, "m", 250, 4, 0},
    {24, Plain<BatteryReplaceDatePollParam>, "x", 250, 4, 0},
    {25, Plain<HighTransferPollParam>, "u", 60, 5, 0},
    {26, Plain<LowTransferPollParam>, "l", 60, 5, 0},
    {27, Plain<MinCapacityPollParam>, "e", 50, 5, 0},
    {28, Plain<RatedOutputVoltagePollParam>, "o", 60, 5, 0},
    {29, Plain<SensitivityPollParam>, "s", 40, 5, 0},
    {30, Plain<LowBattDurationPollParam>, "q", 50, 5, 0},
    {31, Plain<AlarmDelayPollParam>, "k", 40, 5, 0},
    {32, Plain<ShutdownDelayPollParam>, "p", 60, 5, 0},
    {33, Plain<TurnBackOnDelayPollParam>, "r", 60, 5, 0},
    {35, Plain<AutoSelfTestPollParam>, "E", 60, 5, 0},
    {41, Plain<BatteryTestResultsPollParam>, "X", 50, 0, 1},
    {101, Reg<StateRegisterPollParam>, "~", 50, 0, 1},
    {106, Plain<DataDecrementPollParam>, "-", kFixed50, 0, 0},
    {116, Reg<Trip1RegisterPollParam>, "'", 50, 0, 1},
    {124, Plain<EepromAllowedValuesPollParam>, "\x1A", 2000, 0, 0},
    {128, Plain<RunTimeAfterLowBatteryPollParam>, "w", 50, 5, 1},
    {129, Plain<FrontPanelPasswordPollParam>, "\x12", 125, 0, 1},
    {131, Plain<UpsModelPollParam>, "\x01", 1000, 0, 0},
    {136, Plain<DecimalFirmwareVersionPollParam>, "b", 100, 0, 0},
    {201, Reg<BatteryCondPollParam>, "Q", 50, 0, 1},
    {202, Reg<UtilLineCondPollParam>, "Q", 50, 0, 1},
    {203, Reg<VoltliftCondPollParam>, "Q", 50, 0, 1},
    {205, Reg<OverLoadCondPollParam>, "Q", 50, 0, 1},
    {206, Reg<ReplaceBattCondPollParam>, "Q", 50, 0, 1},
    {209, Reg<BattCalibrationCondPollParam>, "Q", 50, 0, 1},
    {210, Reg<UPSStatePollParam>, "Q", 50, 0, 1},
    {211, Plain<LineConditionPollParam>, "9", 60, 0, 1},
    {213, Reg<ShutDownCondPollParam>, "Q", 50, 0, 1},
    {214, Reg<FanFailurePollParam>, "'", 50, 0, 1},
    {217, Reg<BypassPowerSupplyPollParam>, "'", 50, 0, 1},
    {220, Reg<BypassModePollParam>, "^", 50, 7, 1},
    {401, Plain<SmartModePollParam>, "Y", 50, 0, 0},
    {402, Plain<LightsTestPollParam>, "A", 50, 7, 0},
    {403, Plain<TurnOffAfterDelayPollParam>, "K", 50, 6, 0},
    {404, Plain<ShutdownPollParam>, "UUS", 50, 0, 0},
    {405, Plain<SimulatePowerFailurePollParam>, "U", 50, 7, 0},
    {406, Plain<TurnOffUpsPollParam>, "Z", 50, 6, 0},
    {407, Plain<ShutdownWakeupPollParam>, "@", 50, 0, 0},
    {408, Plain<BatteryCalibrationPollParam>, "D", 50, 7, 0},
    {409, Plain<BatteryTestPollParam>, "W", 50, 0, 0},
    {1001, Plain<SUpsTempPollParam>, "t", 80, 0, 1},
    {1002, Plain<SUpsHumidityPollParam>, "h", 80, 0, 1},
    {1007, Plain<SUpsContactPosPollParam>, "i", 50, 0, 1},
    {1028, Plain<SUpsFirmwareRevPollParam>, "v", 60, 0, 0},
    {7001, Plain<SimplePollParam>, "", 250, 0, 0},
    {7003, Plain<SimplePollParam>, "", 250, 0, 0},
};

// Taken from the array itself, so it follows the table when rows are added or removed.
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

}  // namespace

double TimeoutFactorFrom(const char* text) {
  // A key that could not be read arrives as null, which strtod must not be given.
  if (!text) return kDefaultTimeoutFactor;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise spoil a good value.
  errno = 0;
  char* end = nullptr;
  double f = std::strtod(text, &end);
  // end == text means that no number was found, as in an empty string; ERANGE means too large or
  // too small for a double.
  if (end == text || errno == ERANGE) return kDefaultTimeoutFactor;
  while (*end == ' ' || *end == '\t') ++end;
  // Trailing blanks are fine, other trailing text is not: "2.5 " gives 2.5, "2.5s" gives the
  // default. strtod also accepts "inf" and "nan", which the isfinite test turns away.
  if (*end != '\0' || !std::isfinite(f) || f <= 0.0) return kDefaultTimeoutFactor;
  return f;
}

int ScaledTimeout(double factor, int n) {
  // The fraction is cut off, not rounded: factor 1.5 with n 125 is 187.5 and becomes 187.
  double ms = std::trunc(factor * n);
  // Checked while still a double, because converting a value outside the range of int is
  // undefined. A huge configured factor therefore ends at INT_MAX.
  if (ms >= INT_MAX) return INT_MAX;
  return static_cast<int>(ms);
}

void BuildCommandTable(Protocol* protocol, double factor, const ClaimsPtr& claims) {
  for (const Row& r : kRows) {
    // With the default factor a row with n 60 waits 300 ms. The row marked kFixed50 keeps 50 ms
    // whatever the factor, though the other row with the command "-" is scaled to 250 ms.
    int timeout = r.n == kFixed50 ? 50 : ScaledTimeout(factor, r.n);
    protocol->SetParam(r.make(r.code, r.command, timeout, r.pollable, r.kind, claims));
  }
}

const int* CommandTableCodes(int* count) {
  // Static, so the returned pointer stays valid after the call and the caller must not free it.
  // Repeated calls write the same codes again.
  static int codes[kRowCount];
  for (int i = 0; i < kRowCount; ++i) codes[i] = kRows[i].code;
  *count = kRowCount;
  return codes;
}
