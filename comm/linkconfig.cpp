/*
 * Answers the link's switches by asking the configuration at each call, caching nothing here; the
 * fallback texts count only while there is no configuration object.
 */
#include "comm/linkconfig.h"

#include <strings.h>

#include "common/config.h"

namespace linkcfg {

namespace {
std::string Item(int code, const char* fallback) {
  std::string v;
  if (ConfigManager* config = GkConfig()) {
    config->Get(Cfg(code), v);
    return v;
  }
  return fallback;
}
}  // namespace

bool NetworkSwitchedOff() { return strcasecmp(Item(kNetworkSwitchItem, "Network").c_str(), "NONETWORK") == 0; }

std::string UseTcp() { return Item(kUseTcpItem, "Yes"); }

bool PipesOnly(const std::string& use_tcp) { return strcasecmp(use_tcp.c_str(), "NO") == 0; }

}  // namespace linkcfg
