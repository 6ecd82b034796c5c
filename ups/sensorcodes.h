// Item codes, event values, state bits and statuses of the UPS objects
// (models, sensors, managers and the device controller).
#ifndef GK_UPS_SENSORCODES_H
#define GK_UPS_SENSORCODES_H

#include "ups/upscodes.h"

// Statuses the UPS objects answer besides those of the protocol layer.
constexpr int UPS_NOT_SETTABLE = 2;       // the sensor may not be written
// Also the answer of the command sensors when they have no communication controller to send their
// command through.
constexpr int UPS_NOT_SUPPORTED = 8;      // item not supported by this UPS / code not settable
// The line filter answers this between the self-test's started and ended events, whatever value
// the line event carries.
constexpr int UPS_SELFTEST_RUNNING = 39;  // line events refused while a self-test runs
constexpr int UPS_SCHEDULE_CONFLICT = 40;
constexpr int UPS_LIGHTS_ON_BATTERY = 72; // lights test refused on battery

// UPS item codes (0-999 the UPS, 1000-1999 the accessory).
namespace uic {
// The count itself. Its changes to and from zero are announced under kPacks (221), so an observer
// of 1 does not hear those notices.
constexpr int kPackCount = 1;
constexpr int kBadPacks = 2;
constexpr int kTransferCause = 3;
constexpr int kFirmware = 4;
constexpr int kRatedBatteryVoltage = 5;
constexpr int kCapacity = 6;
// The items set from an IC_ constant take their number from the included header, so the sensors
// and the protocol layer cannot drift apart.
constexpr int kTripRegister = IC_TRIP_REGISTER;
constexpr int kDipSwitch = 8;
constexpr int kRunTime = 9;
constexpr int kCopyright = 10;
constexpr int kBatteryVoltage = 11;
constexpr int kUpsTemperature = 12;
constexpr int kFrequency = 13;
constexpr int kLineVoltage = 14;
constexpr int kMaxLineVoltage = 15;
constexpr int kMinLineVoltage = 16;
constexpr int kOutputVoltage = 17;
constexpr int kLoad = 18;
constexpr int kUpsId = 21;
constexpr int kSerialNumber = 22;
constexpr int kManufactureDate = 23;
constexpr int kReplacementDate = 24;
constexpr int kHighTransfer = 25;
constexpr int kLowTransfer = 26;
constexpr int kMinReturnCapacity = 27;
constexpr int kRatedOutputVoltage = 28;
constexpr int kSensitivity = 29;
constexpr int kLowBatteryDuration = 30;
constexpr int kAlarmDelay = 31;
constexpr int kShutdownDelay = 32;
constexpr int kTurnOnDelay = 33;
constexpr int kSelfTestSchedule = 35;
constexpr int kSelfTestResult = 41;
constexpr int kUpsModelName = 78;
constexpr int kAllowedValues = 81;  // pseudo-item of an EEPROM choice sensor
constexpr int kStateRegister = IC_STATE_REGISTER;
constexpr int kTrip1Register = IC_TRIP1_REGISTER;
constexpr int kEepromWritable = 119;
constexpr int kDip4Capable = 120;
constexpr int kEepromAllowedValues = IC_ALLOWED_VALUES;
constexpr int kRunTimeAfterLowBattery = 128;
constexpr int kFrontPanelPassword = 129;
constexpr int kUpsModel = 131;
constexpr int kDecimalFirmware = 136;
// Asked of the firmware sensor. The answer "yes" makes the model sensor read kUpsModel from the
// UPS; without it the name comes from kModelNameConfig.
constexpr int kModelNameFromUps = 142;
constexpr int kBatteryCondition = 201;
constexpr int kLineCondition = 202;
constexpr int kVoltlift = 203;
constexpr int kOverload = 205;
constexpr int kReplaceBattery = 206;
constexpr int kCommState = IC_COMM_STATE;
// The code of the self-test's started and ended events. The sensor that runs the test has
// kSelfTestCommand (409) as its item, so commands and notices do not mix.
constexpr int kSelfTest = 208;
// Progress of a calibration travels under 209, while starting and stopping one is written to
// kCalibrationCommand (408).
constexpr int kCalibration = 209;
// The text is a decimal number to be tested against the ufl bits: "128" is 0x80, the lights test.
constexpr int kUpsState = IC_UPS_STATUS;
// The line filter watches this item during a calibration, when the line signals do not count, and
// otherwise reads it on demand to confirm a line event.
constexpr int kLineQuality = 211;
constexpr int kFanFailure = 214;
constexpr int kBypassSupply = 217;
constexpr int kBypass = 220;
constexpr int kPacks = 221;
constexpr int kEepromChanged = 223;
constexpr int kTurnOffEvent = 328;
constexpr int kSmartMode = IC_SMART_MODE;
// Item, event code and command text in one: the lights test sensor takes a text that reads as 402,
// and its events then carry 333 or 334 as their value.
constexpr int kLightsTest = 402;
constexpr int kTurnOffWithDelay = 403;
constexpr int kTurnOffOnBattery = 404;
// The number is also that of the value uvc::kSimFail. Codes and values are compared separately, so
// a start event holds 405 in both places.
constexpr int kSimulatePowerFail = 405;
constexpr int kSleep = 407;
constexpr int kCalibrationCommand = 408;
constexpr int kSelfTestCommand = 409;
constexpr int kReschedule = 413;
constexpr int kModelNameConfig = 503;
constexpr int kAmbientTemperature = 1001;
constexpr int kHumidity = 1002;
constexpr int kContactPositions = 1007;
constexpr int kAccessoryFirmware = 1028;
constexpr int kContactEvent = 1102;
constexpr int kAccessoryActive = 1101;
constexpr int kShutdownSequence = 8401;
constexpr int kAdminShutdown = 8402;
constexpr int kAdminShutdownCancelled = 8403;
constexpr int kReconnect = IC_RECONNECT;
// Threshold pseudo-items of a threshold sensor.
constexpr int kLowThreshold = 7023;
constexpr int kHighThreshold = 7024;
constexpr int kLowEnabled = 7039;
constexpr int kHighEnabled = 7040;
// Event attributes.
constexpr int kAttrStatus = 79;
// The bypass sensor may rewrite this attribute before it passes the event on, so its observers can
// see another cause than the controller sent.
constexpr int kAttrBypassCause = IC_BYPASS_CAUSE;
constexpr int kAttrHigh = 330;
constexpr int kAttrLow = 331;
constexpr int kAttrNormal = 332;
constexpr int kAttrInitiator = 346;
constexpr int kAttrContact = 1008;
constexpr int kAttrContactDefault = 1027;
constexpr int kAttrContactDescription = 1009;
}  // namespace uic

// Event values (value codes) of the UPS events.
namespace uvc {
constexpr int kCommLost = UPS_COMM_LOST;
constexpr int kCommEstablished = UPS_COMM_OK;
constexpr int kOverload = 303;
constexpr int kOverloadEnded = 304;
constexpr int kBoost = 305;
constexpr int kNoBoost = 306;
constexpr int kLowBatterySignal = 307;
constexpr int kLowBatteryCleared = 308;
constexpr int kLowBattery = 309;
constexpr int kBatteryDischarged = 310;
constexpr int kLineFail = 311;
constexpr int kLineGood = 312;
constexpr int kTestPassed = 313;
constexpr int kTestFailed = 314;
constexpr int kTestInvalid = 315;
constexpr int kLinePoor = 316;
constexpr int kLineQualityGood = 317;
constexpr int kReplaceBattery = 318;
constexpr int kBatteryGood = 319;
constexpr int kCalibrating = 322;
// Posted for a successful stop and also for a start that failed. In the second case kAttrStatus
// holds the failing status.
constexpr int kCalibrationStopped = 323;
constexpr int kCalibrationAborted = 325;
constexpr int kNoState = 329;
constexpr int kLightsTest = 333;
constexpr int kLightsTestEnded = 334;
constexpr int kSelfTestStarted = 335;
constexpr int kSelfTestEnded = 336;
constexpr int kCommLostOnBattery = 337;
constexpr int kCauseVoltageWithin = 341;
constexpr int kCauseVoltageLow = 342;
constexpr int kCauseRangeLowLow = 343;
constexpr int kCauseRangeHighLow = 344;
constexpr int kCauseRangeLow = 345;
constexpr int kInitClient = 347;
constexpr int kInitSchedule = 348;
constexpr int kInitUps = 349;
constexpr int kCalibrationFinished = 351;
constexpr int kCauseRangeHigh = 352;
constexpr int kCauseNormal = 353;
// This cause makes the line filter ask for the line quality before it believes a line failure.
constexpr int kCauseSpike = 354;
constexpr int kCauseLowTransfer = 355;
constexpr int kCauseLowVoltage = 356;
constexpr int kCauseHighVoltage = 357;
constexpr int kCauseHighTransfer = 358;
constexpr int kCauseOther = 359;
constexpr int kFanFailed = 361;
constexpr int kFanGood = 362;
constexpr int kBypassSupplyGood = 366;
constexpr int kBypassSupplyFault = 367;
constexpr int kOffBypass = 368;
constexpr int kOnBypass = 369;
constexpr int kNoResult = 380;
// Posted when the count becomes zero, also when zero is the first count known.
constexpr int kPacksRemoved = 384;
constexpr int kPacksRemovedOther = 385;
constexpr int kPacksAdded = 386;
constexpr int kPacksSettled = 387;
// This and kGoToBypass are commands; the resulting states are kOffBypass (368) and kOnBypass
// (369).
constexpr int kLeaveBypass = 388;
constexpr int kGoToBypass = 389;
constexpr int kSimFail = 405;
// This and kCalibrationStop are commands. The calibration sensor turns them into the states it
// works with: 410 into 322, 411 into 351.
constexpr int kCalibrationStart = 410;
constexpr int kCalibrationStop = 411;
constexpr int kSimFailEnded = 412;
constexpr int kContactFault = 1201;
constexpr int kContactNormal = 1202;
}  // namespace uvc

// Bits of the UPS state flags word (item 210).
namespace ufl {
// Each flag is a single bit, so it can be set with |= and cleared with &= ~ without touching the
// others. A new flag needs a bit that is still free.
constexpr unsigned kOnBattery = 0x1;
constexpr unsigned kLowBattery = 0x2;
constexpr unsigned kBoosting = 0x4;
constexpr unsigned kCalibrating = 0x8;
constexpr unsigned kReplaceBattery = 0x10;
constexpr unsigned kSelfTest = 0x20;
constexpr unsigned kLineFailHeld = 0x40;
// While the owner reports this bit, the line filter refuses a line failure.
constexpr unsigned kLightsTest = 0x80;
constexpr unsigned kOverload = 0x100;
constexpr unsigned kAdminShutdown = 0x400;
constexpr unsigned kBypassMaintenance = 0x800;
constexpr unsigned kBypassFault = 0x1000;
constexpr unsigned kBypassSupplyFault = 0x2000;
// The line filter keeps this bit in its own flags word from kSimFail to kSimFailEnded. It switches
// off the spike check, which could otherwise discard the simulated failure.
constexpr unsigned kSimulatedFailure = 0x4000;
}  // namespace ufl

#endif
