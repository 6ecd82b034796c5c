// The server side of the link (the client-serving controller on a table of
// item values) in a child process of its own, on loopback ports the system
// picks or on named pipes: a peer for the client that the client's blocking
// waits cannot stall. The test tells it to push alerts, and kills it.
#ifndef GK_TESTS_CLIENT_CORE_STUBSERVER_H
#define GK_TESTS_CLIENT_CORE_STUBSERVER_H

#include <sys/types.h>

#include <map>
#include <string>

namespace gktest {

class StubServer {
 public:
  // `use_tcp` the server's [Network] UseTCP; `pipe_dir` the pipe directory
  // (named pipes only). The product account's hash comes from the account
  // database installed when the server is made.
  StubServer(const std::string& use_tcp, const std::map<int, std::string>& values,
             const std::string& pipe_dir = "");
  // Kills the server.
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  bool Ok() const { return pid_ > 0 && ready_; }
  int DataPort() const { return data_port_; }
  int AlertPort() const { return alert_port_; }
  // Pushes `code` = `value` to every connected client as an alert.
  void Alert(int code, const std::string& value);
  // How many clients the server serves; -1 when it did not answer.
  int Clients();
  // Ends the server at once, as a crash does.
  void Kill();

 private:
  std::string Ask(const std::string& command);

  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  bool ready_ = false;
  int data_port_ = -1, alert_port_ = -1;
};

// A loopback port nothing listens on (the system's choice, released again).
int UnusedPort();

}  // namespace gktest

#endif
