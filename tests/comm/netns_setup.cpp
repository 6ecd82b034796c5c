// Puts the whole test process into a network namespace of its own before
// any test runs, with loopback up and a route for broadcasts over it, so
// that the link's real ports and broadcasts touch nothing outside. Without
// the rights to do so the tests that need it skip.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace {
bool g_own_namespace = false;

struct EnterNamespace {
  EnterNamespace() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return;
    g_own_namespace = std::system("ip link set lo up && ip route add 255.255.255.255/32 dev lo src 127.0.0.1") == 0;
  }
} g_enter;
}  // namespace

bool InOwnNetworkNamespace() { return g_own_namespace; }
