/*
 * Forks a child process that serves clients, and drives it over two pipes: commands go down one
 * and answers come back on the other, one line each. The constructor blocks until the child
 * reports its open status and its two ports; after that, Ask writes a command and waits for its
 * answer. In the child, the process manager runs the command reader alongside the controller. The
 * child leaves through _exit, so the test program's own exit handlers do not run a second time.
 */
#include "tests/client/core/stubserver.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/clock.h"
#include "common/event.h"
#include "tests/comm/e2e.h"

namespace gktest {

namespace {

// Reads one line from `fd` within `timeout_ms`; "" when none came.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
    // call. The timeout holds for each byte, not for the line as a whole, and a partial line is
    // dropped.
    if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1) return "";
    line += c;
  }
  line.pop_back();
  return line;
}

void WriteLine(int fd, const std::string& line) {
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
}

// The server's end of the command pipe: one command a line.
class Commands : public Threadable {
 public:
  Commands(gke2e::Served* served, int in, int out) : served_(served), in_(in), out_(out) { SetName("Commands"); }
  int Run() override {
    // The loop also runs a handler whose descriptor is idle.
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return ST_OK;
    std::string line = ReadLine(in_, 1000);
    if (line.empty()) _exit(0);  // the test has gone
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "alert") {
      int code = 0;
      std::string value;
      words >> code;
      std::getline(words >> std::ws, value);
      Event event(code, value.c_str());
      served_->Controller().Update(&event);
      WriteLine(out_, "ok");
    } else if (verb == "clients") {
      WriteLine(out_, std::to_string(served_->Controller().ClientCount()));
    }
    return ST_OK;
  }

 private:
  gke2e::Served* served_;
  int in_, out_;
};

[[noreturn]] void Serve(const std::string& use_tcp, const std::map<int, std::string>& values,
                        const std::string& pipe_dir, int in, int out) {
  // The fork copies the clock setting of the parent, so it is cleared before the server is built.
  SetGkClock(nullptr);
  gke2e::Served served(use_tcp, use_tcp == "NO" ? "" : "127.0.0.1", 0, 0, pipe_dir);
  served.app.values = values;
  auto* commands = new Commands(&served, in, out);
  Thread thread(commands);
  thread.Start();
  served.Manager().AddFile(commands, in);
  WriteLine(out, "ready " + std::to_string(served.open_status) + " " + std::to_string(served.DataPort()) + " " +
                     std::to_string(served.AlertPort()));
  served.Manager().Run();
  _exit(0);
}

}  // namespace

StubServer::StubServer(const std::string& use_tcp, const std::map<int, std::string>& values,
                       const std::string& pipe_dir) {
  int down[2], up[2];
  if (pipe(down) != 0) return;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return;
  }
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // If the child kept this writing end, it would never see the end of its command pipe when the
    // parent goes away.
    close(down[1]);
    close(up[0]);
    Serve(use_tcp, values, pipe_dir, down[0], up[1]);
  }
  // With the parent's copy of up[1] closed, a child that dies ends the pending read at once
  // instead of after the timeout.
  close(down[0]);
  close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
  if (pid_ < 0) return;
  std::istringstream words(ReadLine(from_child_, 10000));
  std::string word;
  int status = -1;
  // The line "ready 0 40001 40002" sets status 0 and the two ports. An empty line extracts
  // nothing, so status stays -1 and the server is not ready.
  words >> word >> status >> data_port_ >> alert_port_;
  ready_ = word == "ready" && status == 0;
}

StubServer::~StubServer() {
  Kill();
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
}

void StubServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Collects the child so that no zombie remains; the -1 then turns a second Kill into a no-op and
  // makes Ask return "".
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string StubServer::Ask(const std::string& command) {
  if (pid_ <= 0) return "";
  WriteLine(to_child_, command);
  return ReadLine(from_child_, 10000);
}

void StubServer::Alert(int code, const std::string& value) { Ask("alert " + std::to_string(code) + " " + value); }

int StubServer::Clients() {
  std::string answer = Ask("clients");
  return answer.empty() ? -1 : std::atoi(answer.c_str());
}

int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

}  // namespace gktest
