// The UPS command table: for each item code of the smart-signalling UPS its
// command, reply time-out, kind, whether it is polled, and the parameter
// class that checks the reply.
#ifndef GK_UPS_CMDTABLE_H
#define GK_UPS_CMDTABLE_H

#include "ups/smartparams.h"

class Protocol;

// The factor for every reply time-out but one, [Ups] TimeoutFactor; 5.0 when
// the key is missing or is not a positive number.
constexpr double kDefaultTimeoutFactor = 5.0;
// `text` is the configured value, NULL when the key could not be read.
double TimeoutFactorFrom(const char* text);
// The configured factor, read through the configuration manager.
double ConfiguredTimeoutFactor();
// trunc(factor x n) milliseconds.
int ScaledTimeout(double factor, int n);

// Creates the table's rows in `protocol` (replacing entries of the same
// codes); the register classes share `claims`.
void BuildCommandTable(Protocol* protocol, double factor, const ClaimsPtr& claims);

// The codes of the table, in its order.
const int* CommandTableCodes(int* count);

#endif
