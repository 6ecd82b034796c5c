// Runs part of a test in a child process with its own host name, mount
// table and network (only a loopback interface, up), so that a test can set
// the host name, bind fixture files over /etc/hosts or /etc/resolv.conf and
// bind well-known ports without touching the machine.
//
//   gktest::Isolation iso;
//   iso.hostname = "gkhost.example";
//   iso.binds.push_back({fixture_hosts_path, "/etc/hosts"});
//   std::string out;
//   if (!gktest::RunIsolated(iso, [] { return std::string("result text"); }, &out))
//     GTEST_SKIP() << out;      // no namespaces on this machine
//   ... check `out` ...
//
// The body runs in the child; it must report through the text it returns
// (gtest assertions there are not seen by the parent). The child's mounts are
// private, so nothing it binds is visible outside it.
#ifndef GK_TESTS_SUPPORT_ISOLATED_H
#define GK_TESTS_SUPPORT_ISOLATED_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gktest {

struct Isolation {
  std::string hostname;                                // empty: keep the inherited one
  std::vector<std::pair<std::string, std::string>> binds;  // {fixture file, target path}
};

// True when the body ran; `out` holds its text. False when the namespaces
// could not be set up; `out` then says why (use it as the skip reason).
bool RunIsolated(const Isolation& iso, const std::function<std::string()>& body, std::string* out);

// A DNS server on 127.0.0.1:53 inside an isolated run: it answers every
// query "no such name" at once and remembers the names asked. Start it
// inside the body (after RunIsolated made the network).
class FakeNameServer {
 public:
  FakeNameServer();
  ~FakeNameServer();
  FakeNameServer(const FakeNameServer&) = delete;
  FakeNameServer& operator=(const FakeNameServer&) = delete;

  bool Ok() const { return pid_ > 0; }
  // The names asked since the last call, in order.
  std::vector<std::string> TakeQueries();

 private:
  int pid_ = -1;
  int pipe_ = -1;
};

}  // namespace gktest

#endif
