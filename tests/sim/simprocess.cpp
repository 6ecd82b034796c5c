/*
 * Runs the simulator as a child process and reaches it over three channels. The constructor forks
 * it and takes the first line of its standard output, the slave device's name, as the sign that it
 * is up. Control then sends commands over a Unix socket, and Log and the methods built on it parse
 * the byte log afresh at each call. Stop ends the child, and the destructor also clears the
 * temporary directory.
 */
#include "tests/sim/simprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef GK_UPSSIM_PATH
#define GK_UPSSIM_PATH "upssim"
#endif

namespace upssim {

namespace {

// Reads up to a line feed, waiting at most `ms` in all.
bool ReadLineFrom(int fd, std::string* line, int ms) {
  line->clear();
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    // End of file and read errors both end the wait; `line` then holds the unfinished part.
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

}  // namespace

std::string SimProcess::ProgramPath() {
  // The environment variable wins over the path set at build time.
  if (const char* p = std::getenv("GK_UPSSIM")) return p;
  return GK_UPSSIM_PATH;
}

SimProcess::SimProcess(const SimOptions& o) {
  char tmpl[] = "/tmp/gksim.XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  std::string link = dir_ + "/tty";
  control_ = dir_ + "/ctl";
  log_ = dir_ + "/bytes.log";
  std::vector<std::string> args = {ProgramPath(), "--profile", o.profile, "--link", link,
                                   "--control", control_, "--log", log_};
  if (o.accessory) args.push_back("--accessory");
  if (o.pace) args.push_back("--pace");
  if (o.mute) args.push_back("--mute");
  if (o.echo) args.push_back("--echo");
  if (o.latency_ms > 0) {
    args.push_back("--latency");
    args.push_back(std::to_string(o.latency_ms));
  }
  if (!o.script.empty()) {
    std::string path = dir_ + "/script";
    std::ofstream(path) << o.script;
    args.push_back("--script");
    args.push_back(path);
  }
  int out[2];
  // With close-on-exec the program keeps only the copy that dup2 makes at descriptor 1, so its
  // exit gives the parent an end of file.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Taken before the fork: a parent that dies before prctl takes effect sends no signal, and the
  // child notices only by its changed parent pid.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // It shares the test's output: a test that dies must not leave it
    // running (the test runner waits until nothing holds that output).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv uses the path as it stands, without a PATH search. The pointers in argv refer to the
    // child's own copy of args.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With this end left open in the parent, a child that dies early would cause no end of file, and
  // the read below would wait out its ten seconds.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    error_ = "fork failed";
    return;
  }
  std::string first;
  bool got = ReadLineFrom(out[0], &first, 10000);
  close(out[0]);
  if (!got || first.empty()) {
    error_ = "the simulator did not start (" + ProgramPath() + ")";
    Stop();
    return;
  }
  slave_ = first;
  // Set last, because Ok() takes a non-empty link_ as proof of a completed start.
  link_ = link;
}

SimProcess::~SimProcess() {
  Stop();
  if (!dir_.empty()) {
    // Files that were not created just make unlink fail, which is ignored; rmdir needs the
    // directory empty.
    for (const char* f : {"/tty", "/tty.new", "/ctl", "/bytes.log", "/script"}) unlink((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
}

void SimProcess::Stop() {
  if (conn_ >= 0) {
    close(conn_);
    conn_ = -1;
  }
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  // Up to 200 waits of 10 ms, about two seconds, before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Marks the child as reaped, so that a second Stop, such as the destructor's, does not
      // signal a pid that may belong to another process by then.
      pid_ = -1;
      return;
    }
    poll(nullptr, 0, 10);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string SimProcess::Control(const std::string& command) {
  if (pid_ <= 0) return "error: simulator not running";
  // The first command opens the connection and later ones reuse it. A failed connect resets conn_,
  // so the next command tries again.
  if (conn_ < 0) {
    conn_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", control_.c_str());
    if (connect(conn_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(conn_);
      conn_ = -1;
      return std::string("error: connect ") + std::strerror(errno);
    }
  }
  std::string line = command + "\n";
  if (write(conn_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "error: write";
  std::string answer;
  if (!ReadLineFrom(conn_, &answer, 10000)) return "error: no answer";
  return answer;
}

std::vector<LogEntry> SimProcess::Log() const {
  std::vector<LogEntry> entries;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    LogEntry e;
    words >> e.ms >> e.dir;
    if (e.dir == "CTL") {
      std::getline(words, e.bytes);
      // Only the blank behind "CTL" goes; blanks inside the command stay.
      if (!e.bytes.empty() && e.bytes[0] == ' ') e.bytes.erase(0, 1);
    } else {
      // Words are hex bytes up to one that starts with '|': "51 0A" becomes 'Q' and a line feed.
      std::string hex;
      while (words >> hex && hex[0] != '|') e.bytes += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
    }
    entries.push_back(e);
  }
  return entries;
}

std::string SimProcess::Received() const {
  std::string all;
  for (const auto& e : Log())
    if (e.dir == "RX") all += e.bytes;
  return all;
}

std::vector<std::pair<double, char>> SimProcess::ReceivedBytes() const {
  std::vector<std::pair<double, char>> all;
  for (const auto& e : Log())
    if (e.dir == "RX")
      for (char c : e.bytes) all.emplace_back(e.ms, c);
  return all;
}

}  // namespace upssim
