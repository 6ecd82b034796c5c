// Item and configuration codes the main window's panes read, besides the
// UPS's own (ups/sensorcodes.h).
#ifndef GK_CLIENT_PANECODES_H
#define GK_CLIENT_PANECODES_H

#include "common/config.h"

namespace pane {
constexpr int kConnected = 7008;          // event: connected to a server (value: its host name)
constexpr int kFamily = 107;              // client-local: UpsFamily
constexpr int kSignalling = 2022;         // the server's signalling type: "SMART" or "Simple"
constexpr int kServerTime = 2026;         // the server's date and time text
constexpr int kLastEvents = 5007;         // the last two event-log lines
constexpr int kAccessoryPresent = 1101;   // "YES" while the accessory answers
constexpr int kAmbientLow = 1003;
constexpr int kAmbientHigh = 1004;
constexpr int kHumidityLow = 1005;
constexpr int kHumidityHigh = 1006;
constexpr int kAmbientLowEnable = 1010;
constexpr int kAmbientHighEnable = 1011;
constexpr int kHumidityLowEnable = 1012;
constexpr int kHumidityHighEnable = 1013;
constexpr int kBatteryVoltLow = 42;
constexpr int kBatteryVoltHigh = 43;
constexpr int kTestDate = 39;
constexpr int kUnitsChanged = 7020;       // local notice: "Celsius" or "Fahrenheit"
constexpr int kFirstBarChanged = 7021;    // local notice: the first bar's type text
constexpr int kNoCode = 7030;             // a bar's threshold code for none (like 7010)

// UPS families (UpsFamily of the model identifier).
constexpr int kFamilySimple = 7015;
constexpr int kFamilyOlderSmart = 7016;
constexpr int kFamilyNewerSmart = 7017;
constexpr int kFamilyPacks = 7018;

// Communication states beyond 302 (communicating).
constexpr int kCommLost = 301;
constexpr int kCommLostOnBattery = 337;
constexpr int kServerLost = 381;
constexpr int kResettingPort = 383;

constexpr CfgCode kCfgTemperatureUnits = Cfg(51);
constexpr CfgCode kCfgFirstBar = Cfg(152);
}  // namespace pane

#endif
