// Item codes, values and statuses that the client answers or posts itself,
// never sending them to a server.
#ifndef GK_CLIENT_CLICODES_H
#define GK_CLIENT_CLICODES_H

#include "common/cdevice.h"

// Server items the client reads.
constexpr int IC_MODEL_ID = 4;               // the UPS model identifier
constexpr int IC_STATE_BITS = 210;           // the UPS state bits
constexpr int IC_MODEL_NAME = 78;            // the UPS model's name
// Set: connect to the server of that host name. Get: the local host name.
constexpr int IC_HOST_NAME = 2001;
constexpr int IC_SERVER_HOST = 2317;         // Set: the server to connect to next
constexpr int IC_CHOSEN_SERVER = 7037;       // Set: the same, before the password prompt
constexpr int IC_CONNECTED = 7008;           // event: connected; value the host, attribute 4 the model
constexpr int IC_NETWORK_AVAILABLE = 7019;   // Get: "YES" or "NO"
constexpr int IC_PASSWORD = 7028;            // the typed password
constexpr int IC_SERVER_FOUND = 7025;        // event: a server answered discovery for the first time
constexpr int IC_SERVER_GONE = 7026;         // event: a server stopped answering
constexpr int IC_SERVER_CHANGED = 7027;      // event: a known server's row changed
constexpr int IC_SERVER_NAME = 2311;         // attribute of an alert: the server's name

// Values of the communication state (207) as the client sees them.
constexpr int COMM_STATE_NO_UPS = 301;
constexpr int COMM_STATE_UPS_LOST = 337;
constexpr int COMM_STATE_PORT_RESET = 383;
constexpr int COMM_STATE_SERVER_LOST = 381;  // the client's own: the server is gone

// Every request made while there is no connection (no controller or no
// device) is answered with this status.
constexpr int ST_NO_CONNECTION = 46;

#endif
