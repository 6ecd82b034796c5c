// Status and item codes of the UPS device layer.
#ifndef GK_UPS_UPSCODES_H
#define GK_UPS_UPSCODES_H

// The smart-mode (401) and communication-state (207) codes come with the
// communication device.
#include "common/cdevice.h"

// Statuses of reply checks, message building and exchanges.
constexpr int UPS_EVENTS_POSTED = 6;      // accepted; the parameter posted its own events
constexpr int UPS_NO_ENTRY = 9;           // no table entry for the code, or not pollable
constexpr int UPS_NO_REPLY = 11;          // empty reply / nothing within the time-out
constexpr int UPS_NOT_SMART = 14;         // the smart-mode probe got no "SM"
constexpr int UPS_LIGHTS_REFUSED = 15;
constexpr int UPS_TURNOFF_DELAY_REFUSED = 16;
constexpr int UPS_SHUTDOWN_REFUSED = 17;
constexpr int UPS_SIMFAIL_REFUSED = 18;
constexpr int UPS_SELFTEST_REFUSED = 19;
constexpr int UPS_CALIBRATION_REFUSED = 20;
constexpr int UPS_CALIBRATION_NA = 21;
constexpr int UPS_IDENTITY_MISMATCH = 26;
constexpr int UPS_NOT_ALLOWED = 30;       // the wanted value is not among the allowed ones
constexpr int UPS_NOT_CONFIRMED = 31;     // a written text did not come back as written
constexpr int UPS_REFUSED = 32;           // registration refused, or no message built
constexpr int UPS_BAD_REPLY = 33;         // a reply of the wrong form
constexpr int UPS_INVALID = 35;           // a value that may not be sent; unexpected bypass reply
constexpr int UPS_ACCESSORY_SILENT = 68;  // the environment-monitoring accessory did not answer

// Claim codes of the register families.
constexpr int UPS_CLAIM_STATUS_BYTE = 53;
constexpr int UPS_CLAIM_TRIP = 80;
constexpr int UPS_CLAIM_TRIP1 = 81;
constexpr int UPS_CLAIM_STATE = 82;

// Item codes the protocols and the device use themselves.
constexpr int IC_STEP = 20;             // step an EEPROM setting to its next allowed value
constexpr int IC_UPS_STATUS = 210;      // the status byte
constexpr int IC_TRIP_REGISTER = 7;
constexpr int IC_TRIP1_REGISTER = 116;
constexpr int IC_STATE_REGISTER = 101;
constexpr int IC_ALLOWED_VALUES = 124;
constexpr int IC_TURN_OFF = 406;
constexpr int IC_TEXT_WRITE = 7001;
constexpr int IC_RECONNECT = 7006;
constexpr int IC_BYPASS_CAUSE = 108;    // attribute: cause of a bypass event
constexpr int IC_LOST_ATTRIBUTE = 79;   // attribute of the 207/301 that follows a working connection

// Values of the communication state (item 207).
constexpr int UPS_COMM_LOST = 301;
constexpr int UPS_COMM_OK = 302;
constexpr int UPS_RECONNECT_VALUE = 7034;

#endif
