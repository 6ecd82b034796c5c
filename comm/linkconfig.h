// The configuration of the client/server link, read in one place by both
// programs: the network switch, the transport switch and the ports.
#ifndef GK_COMM_LINKCONFIG_H
#define GK_COMM_LINKCONFIG_H

#include <string>

namespace linkcfg {

// [Network] SimNetworkAttached: "NONETWORK" (any case) switches the network
// off; default "Network".
constexpr int kNetworkSwitchItem = 401;
// [Network] UseTCP: "YES" (default), "NO", or anything else.
constexpr int kUseTcpItem = 402;
// [NetWork] NETSOCKETADDRESSDATA, NETSOCKETADDRESSALERT and
// NETSOCKETADDRESSBINDERY.
constexpr int kDataPortItem = 177;
constexpr int kAlertPortItem = 178;
constexpr int kDiscoveryPortItem = 179;

// Whether the network is switched off.
bool NetworkSwitchedOff();
// [Network] UseTCP as configured; "Yes" without a configuration.
std::string UseTcp();
// Whether a UseTCP value means the named pipes alone: "NO", any case.
bool PipesOnly(const std::string& use_tcp);

}  // namespace linkcfg

#endif
