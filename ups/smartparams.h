// The poll parameters of the smart-signalling UPS: one class per command of
// the command table, each checking (and for many rewriting) the UPS's reply,
// and the register classes that decode status bytes into events.
#ifndef GK_UPS_SMARTPARAMS_H
#define GK_UPS_SMARTPARAMS_H

#include <memory>
#include <string>

#include "common/protocol.h"

class List;
class Message;

// The claims of the four register families of one protocol: the first
// registration of a family is polled through its register, later ones are
// refused. Shared by the parameters of one table, never across tables.
struct RegisterClaims {
  bool status_byte = false;
  bool state_register = false;
  bool trip_register = false;
  bool trip1_register = false;
};
using ClaimsPtr = std::shared_ptr<RegisterClaims>;

// Reads a one- or two-digit hexadecimal byte; false for anything else.
bool ParseHexByte(const char* text, int* value);

// A parameter whose reply must be `length` characters long (any length for
// 0), as SmartPollParam checks it, with the class's own fixed length.
#define GK_DEFAULT_CHECK_PARAM(Name, length)                                          \
  class Name : public SmartPollParam {                                                \
   public:                                                                            \
    Name(int code, const char* command, int timeout_ms, int pollable, int kind)       \
        : SmartPollParam(code, command, timeout_ms, pollable, kind, length) {}        \
  };

GK_DEFAULT_CHECK_PARAM(NumberBatteryPacksPollParam, 3)
GK_DEFAULT_CHECK_PARAM(NumberBadBatteryPacksPollParam, 3)
GK_DEFAULT_CHECK_PARAM(FirmwareVersionPollParam, 3)
GK_DEFAULT_CHECK_PARAM(BatteryTypePollParam, 3)
GK_DEFAULT_CHECK_PARAM(SerialNumberPollParam, 0)
GK_DEFAULT_CHECK_PARAM(ManufactureDatePollParam, 8)
GK_DEFAULT_CHECK_PARAM(HighTransferPollParam, 3)
GK_DEFAULT_CHECK_PARAM(LowTransferPollParam, 3)
GK_DEFAULT_CHECK_PARAM(MinCapacityPollParam, 2)
GK_DEFAULT_CHECK_PARAM(RatedOutputVoltagePollParam, 3)
GK_DEFAULT_CHECK_PARAM(SensitivityPollParam, 1)
GK_DEFAULT_CHECK_PARAM(LowBattDurationPollParam, 2)
GK_DEFAULT_CHECK_PARAM(AlarmDelayPollParam, 1)
GK_DEFAULT_CHECK_PARAM(ShutdownDelayPollParam, 3)
GK_DEFAULT_CHECK_PARAM(TurnBackOnDelayPollParam, 3)
GK_DEFAULT_CHECK_PARAM(AutoSelfTestPollParam, 3)
GK_DEFAULT_CHECK_PARAM(EarlyTurnOffPollParam, 2)
GK_DEFAULT_CHECK_PARAM(RunTimeAfterLowBatteryPollParam, 2)
GK_DEFAULT_CHECK_PARAM(FrontPanelPasswordPollParam, 4)
GK_DEFAULT_CHECK_PARAM(UpsModelPollParam, 0)
GK_DEFAULT_CHECK_PARAM(DecimalFirmwareVersionPollParam, 0)
GK_DEFAULT_CHECK_PARAM(DataDecrementPollParam, 2)

#undef GK_DEFAULT_CHECK_PARAM

// The class's parse runs `check` over the reply text (never NULL; a missing
// reply is the empty text).
#define GK_CHECK_PARAM(Name, length)                                                  \
  class Name : public SmartPollParam {                                                \
   public:                                                                            \
    Name(int code, const char* command, int timeout_ms, int pollable, int kind)       \
        : SmartPollParam(code, command, timeout_ms, pollable, kind, length) {}        \
    int Parse(Message* message, List* alerts) override;                              \
  };

// Texts taken as they come.
GK_CHECK_PARAM(UpsIdPollParam, 8)
GK_CHECK_PARAM(BatteryReplaceDatePollParam, 8)
// Five characters with a decimal point where the class expects it.
GK_CHECK_PARAM(BatteryCapacityPollParam, 5)
GK_CHECK_PARAM(BatteryVoltagePollParam, 5)
GK_CHECK_PARAM(OperatingFreqPollParam, 5)
GK_CHECK_PARAM(InternalTempPollParam, 5)
GK_CHECK_PARAM(LineVoltagePollParam, 5)
GK_CHECK_PARAM(MaxVoltagePollParam, 5)
GK_CHECK_PARAM(MinVoltagePollParam, 5)
GK_CHECK_PARAM(OutputVoltagePollParam, 5)
GK_CHECK_PARAM(LoadPowerPollParam, 5)
// Rewriting parameters.
GK_CHECK_PARAM(RuntimeRemainingPollParam, 5)
GK_CHECK_PARAM(TransferCausePollParam, 1)
GK_CHECK_PARAM(DipSwitchPollParam, 2)
GK_CHECK_PARAM(BatteryTestResultsPollParam, 2)
// Commands and their refusals.
GK_CHECK_PARAM(CopyrightPollParam, 8)
GK_CHECK_PARAM(SmartModePollParam, 2)
GK_CHECK_PARAM(LightsTestPollParam, 2)
GK_CHECK_PARAM(TurnOffAfterDelayPollParam, 2)
GK_CHECK_PARAM(ShutdownPollParam, 2)
GK_CHECK_PARAM(SimulatePowerFailurePollParam, 2)
GK_CHECK_PARAM(TurnOffUpsPollParam, 2)
GK_CHECK_PARAM(ShutdownWakeupPollParam, 2)
GK_CHECK_PARAM(BatteryCalibrationPollParam, 2)
GK_CHECK_PARAM(BatteryTestPollParam, 2)
GK_CHECK_PARAM(DecrementPollParam, 0)
GK_CHECK_PARAM(LineConditionPollParam, 0)
// The environment-monitoring accessory: no reply is 68, not a lost line.
GK_CHECK_PARAM(SUpsTempPollParam, 5)
GK_CHECK_PARAM(SUpsHumidityPollParam, 5)
GK_CHECK_PARAM(SUpsContactPosPollParam, 2)
GK_CHECK_PARAM(SUpsFirmwareRevPollParam, 3)
// The allowed values of every EEPROM setting, decoded.
GK_CHECK_PARAM(EepromAllowedValuesPollParam, 0)

#undef GK_CHECK_PARAM

// The allowed-values report (Ctrl-Z) as "#code,selector,v1,v2,...#...#".
// Entries of an unknown command character, and an entry cut short, are
// left out.
std::string DecodeAllowedValues(const std::string& report);

// Base of the register families: claims its register at the first
// registration.
class RegisterPollParam : public SmartPollParam {
 public:
  RegisterPollParam(int code, const char* command, int timeout_ms, int pollable, int kind, int start,
                    ClaimsPtr claims, bool RegisterClaims::*flag, int claim_code);
  int RegisterCode() override;
  // The family's register is polled no more: the next registration claims it.
  void ReleaseClaim() { (*claims_).*flag_ = false; }

 protected:
  // Posts `code`:`set_value` while `bit` is set in `b`, `code`:`clear_value`
  // once when it went from set to clear; with a bypass cause when `cause` is
  // not 0.
  void PostBit(List* alerts, int b, int bit, int code, int set_value, int clear_value, int cause = 0) const;

 private:
  ClaimsPtr claims_;
  bool RegisterClaims::*flag_;
  int claim_code_;
};

// The status byte (item 210): its bits as events.
class UPSStatePollParam : public RegisterPollParam {
 public:
  UPSStatePollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                    ClaimsPtr claims = nullptr, int start = 0x08);
  int Parse(Message* message, List* alerts) override;
};

// One bit of the status byte asked directly: the reply becomes an event code.
class StatusBitPollParam : public UPSStatePollParam {
 public:
  StatusBitPollParam(int code, const char* command, int timeout_ms, int pollable, int kind, ClaimsPtr claims,
                     int start, int bit, int set_code, int clear_code, int set_keep, int clear_keep);
  int Parse(Message* message, List* alerts) override;

 private:
  int bit_, set_code_, clear_code_, set_keep_, clear_keep_;
};

#define GK_STATUS_BIT_PARAM(Name)                                                                   \
  class Name : public StatusBitPollParam {                                                          \
   public:                                                                                          \
    Name(int code, const char* command, int timeout_ms, int pollable, int kind, ClaimsPtr claims = nullptr); \
  };
GK_STATUS_BIT_PARAM(BatteryCondPollParam)
GK_STATUS_BIT_PARAM(ReplaceBattCondPollParam)
GK_STATUS_BIT_PARAM(OverLoadCondPollParam)
GK_STATUS_BIT_PARAM(ShutDownCondPollParam)
GK_STATUS_BIT_PARAM(BattCalibrationCondPollParam)
#undef GK_STATUS_BIT_PARAM

// On battery / on line bits: the later answer wins.
class UtilLineCondPollParam : public UPSStatePollParam {
 public:
  UtilLineCondPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                        ClaimsPtr claims = nullptr);
  int Parse(Message* message, List* alerts) override;
};

// The voltage-boost bit: always answers 305 or 306.
class VoltliftCondPollParam : public UPSStatePollParam {
 public:
  VoltliftCondPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                        ClaimsPtr claims = nullptr);
  int Parse(Message* message, List* alerts) override;
};

// The state register (item 101).
class StateRegisterPollParam : public RegisterPollParam {
 public:
  StateRegisterPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                         ClaimsPtr claims = nullptr);
  int Parse(Message* message, List* alerts) override;
};

// The trip register (item 7).
class TripRegisterPollParam : public RegisterPollParam {
 public:
  TripRegisterPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                        ClaimsPtr claims = nullptr);
  int Parse(Message* message, List* alerts) override;
};

// Bypass mode (item 220): of the trip-register family, with a check of its own.
class BypassModePollParam : public TripRegisterPollParam {
 public:
  using TripRegisterPollParam::TripRegisterPollParam;
  int Parse(Message* message, List* alerts) override;
};

// Trip register 1 (item 116).
class Trip1RegisterPollParam : public RegisterPollParam {
 public:
  Trip1RegisterPollParam(int code, const char* command, int timeout_ms, int pollable, int kind,
                         ClaimsPtr claims = nullptr);
  int Parse(Message* message, List* alerts) override;
};

// Bits of trip register 1 asked directly.
class FanFailurePollParam : public Trip1RegisterPollParam {
 public:
  using Trip1RegisterPollParam::Trip1RegisterPollParam;
  int Parse(Message* message, List* alerts) override;
};

class BypassPowerSupplyPollParam : public Trip1RegisterPollParam {
 public:
  using Trip1RegisterPollParam::Trip1RegisterPollParam;
  int Parse(Message* message, List* alerts) override;
};

#endif
