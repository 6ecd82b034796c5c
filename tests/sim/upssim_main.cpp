// upssim: plays a smart-signalling UPS on a pseudo-terminal.
//
//   upssim [--profile basic|older|bypass|newer] [--accessory] [--link PATH]
//          [--control SOCKET] [--script FILE] [--log FILE] [--pace]
//          [--latency MS] [--mute] [--echo]
//
// Prints the slave's path on the first line of standard output, then serves
// the line until SIGTERM, SIGINT or the control command "quit". With --link
// the slave is also reachable as PATH (a symlink that "plug" re-points).
// Control commands arrive one a line on the Unix socket; each gets one line
// back, "ok ..." or "error: ...". The script holds "<ms> <command>" lines,
// run that many milliseconds after the start.
//
//   upssim --send SOCKET COMMAND...
// sends one control command to a running simulator and prints its reply.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/upsmodel.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr double kCharMs = 1000.0 / 240.0;  // 10 bits at 2400 baud

int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Options {
  std::string profile = "basic";
  bool accessory = false;
  std::string link, control, script, log;
  bool pace = false, mute = false, echo = false;
  int latency = 0;
};

// One queued piece of output.
struct Pending {
  double due;
  std::string bytes;
};

void Usage() {
  std::fprintf(stderr,
               "usage: upssim [--profile basic|older|bypass|newer] [--accessory] [--link PATH]\n"
               "              [--control SOCKET] [--script FILE] [--log FILE] [--pace]\n"
               "              [--latency MS] [--mute] [--echo]\n"
               "       upssim --send SOCKET COMMAND...\n");
}

class Simulator {
 public:
  explicit Simulator(const Options& o) : opt_(o), model_(o.profile), start_us_(NowUs()) {}

  int Run();

 private:
  int64_t NowMs() const { return (NowUs() - start_us_) / 1000; }
  double NowMsExact() const { return (NowUs() - start_us_) / 1000.0; }
  bool OpenPty(std::string* error);
  void ClosePty();
  void OpenKeeper();
  void Queue(const upssim::Outputs& outs);
  void WriteDue();
  void ReadLine();
  std::string Handle(const std::string& line);
  void LogBytes(const char* dir, const std::string& bytes);
  void ServeClient(size_t index);
  int Timeout() const;
  void RunScript() {
    while (script_next_ < script_.size() && script_[script_next_].first <= NowMs()) Handle(script_[script_next_++].second);
  }

  Options opt_;
  upssim::UpsModel model_;
  int64_t start_us_;
  int master_ = -1, keeper_ = -1;
  std::string slave_;
  int listen_ = -1;
  std::vector<int> clients_;
  std::map<int, std::string> client_buf_;
  // What waits to go out, in order: replies and alert characters. On a
  // paced line an alert takes the next character time, ahead of a reply
  // that is still being sent, as a UPS's own transmitter does.
  std::vector<Pending> replies_, alerts_;
  double line_free_ms_ = 0;  // when the paced line is free again
  std::vector<std::pair<int64_t, std::string>> script_;
  size_t script_next_ = 0;
  FILE* log_ = nullptr;
  bool quit_ = false;
};

bool Simulator::OpenPty(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    *error = "ptsname failed";
    return false;
  }
  slave_ = name;
  OpenKeeper();
  if (keeper_ >= 0) {
    // Raw and without echo until a program sets the line up: an echoing line
    // would send the simulator's own alerts back to it as commands.
    termios t;
    if (tcgetattr(keeper_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(keeper_, TCSANOW, &t);
    }
  }
  if (!opt_.link.empty()) {
    std::string tmp = opt_.link + ".new";
    unlink(tmp.c_str());
    if (symlink(slave_.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), opt_.link.c_str()) != 0) {
      *error = "cannot make the link " + opt_.link + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The simulator keeps the slave open itself, so that the master does not see
// a hang-up whenever the daemon closes and reopens its end. It never reads it.
void Simulator::OpenKeeper() {
  if (keeper_ >= 0) close(keeper_);
  keeper_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (keeper_ >= 0) {
    termios t;
    if (tcgetattr(keeper_, &t) == 0 && (t.c_lflag & ECHO)) {
      t.c_lflag &= ~ECHO;
      tcsetattr(keeper_, TCSANOW, &t);
    }
  }
}

void Simulator::ClosePty() {
  if (keeper_ >= 0) close(keeper_);
  if (master_ >= 0) close(master_);
  keeper_ = master_ = -1;
  replies_.clear();
  alerts_.clear();
  if (!opt_.link.empty()) unlink(opt_.link.c_str());
}

void Simulator::LogBytes(const char* dir, const std::string& bytes) {
  if (!log_ || bytes.empty()) return;
  std::fprintf(log_, "%.3f %s", NowMsExact(), dir);
  for (unsigned char c : bytes) std::fprintf(log_, " %02X", c);
  std::fprintf(log_, " |");
  for (unsigned char c : bytes) std::fputc(c >= 0x20 && c < 0x7F ? c : '.', log_);
  std::fprintf(log_, "|\n");
  std::fflush(log_);
}

void Simulator::Queue(const upssim::Outputs& outs) {
  for (const auto& o : outs) {
    if (o.bytes.empty()) continue;
    std::vector<Pending>& q = o.alert ? alerts_ : replies_;
    Pending p{static_cast<double>(o.due_ms), o.bytes};
    // In order of time; pieces due together keep the order they came in.
    auto at = std::upper_bound(q.begin(), q.end(), p.due, [](double d, const Pending& x) { return d < x.due; });
    q.insert(at, p);
  }
}

void Simulator::WriteDue() {
  if (master_ < 0) {
    replies_.clear();
    alerts_.clear();
    return;
  }
  double now = NowMsExact();
  for (;;) {
    bool alert = !alerts_.empty() && alerts_.front().due <= now;
    bool reply = !replies_.empty() && replies_.front().due <= now;
    if (!alert && !reply) return;
    std::vector<Pending>& q = alert ? alerts_ : replies_;
    if (opt_.pace) {
      // One character at a time, each taking a character time on the line.
      if (line_free_ms_ > now) return;
      std::string one = q.front().bytes.substr(0, 1);
      q.front().bytes.erase(0, 1);
      if (q.front().bytes.empty()) q.erase(q.begin());
      if (write(master_, one.data(), 1) == 1) LogBytes("TX", one);
      line_free_ms_ = now + kCharMs;
      continue;
    }
    std::string bytes = q.front().bytes;
    q.erase(q.begin());
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) LogBytes("TX", bytes.substr(0, static_cast<size_t>(n)));
  }
}

void Simulator::ReadLine() {
  char buf[256];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return;
  std::string bytes(buf, static_cast<size_t>(n));
  LogBytes("RX", bytes);
  // On a paced line the byte is complete one character time after it left.
  int64_t at = NowMs() + (opt_.pace ? static_cast<int64_t>(kCharMs + 0.5) : 0);
  upssim::Outputs outs;
  for (unsigned char c : bytes) model_.Receive(c, at, &outs);
  Queue(outs);
}

std::string Simulator::Handle(const std::string& line) {
  if (log_) {
    std::fprintf(log_, "%.3f CTL %s\n", NowMsExact(), line.c_str());
    std::fflush(log_);
  }
  if (line == "quit") {
    quit_ = true;
    return "ok";
  }
  if (line == "hangup") {
    // What a modem hang-up does to the programs that have the line open.
    int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::string("error: open ") + std::strerror(errno);
    int rc = ioctl(fd, TIOCVHANGUP);
    int err = errno;
    close(fd);
    OpenKeeper();
    return rc == 0 ? "ok" : std::string("error: TIOCVHANGUP ") + std::strerror(err);
  }
  if (line == "unplug") {
    ClosePty();
    return "ok";
  }
  if (line == "plug") {
    if (master_ >= 0) return "ok " + slave_;
    std::string error;
    if (!OpenPty(&error)) return "error: " + error;
    return "ok " + slave_;
  }
  if (line == "slave") return "ok " + slave_;
  if (line == "pace on" || line == "pace off") {
    opt_.pace = line == "pace on";
    model_.SetCharMs(opt_.pace ? kCharMs : 0);
    return "ok";
  }
  if (line.rfind("mark", 0) == 0) return "ok";
  upssim::Outputs outs;
  std::string answer = model_.Control(line, NowMs(), &outs);
  Queue(outs);
  return answer;
}

void Simulator::ServeClient(size_t index) {
  int fd = clients_[index];
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    close(fd);
    client_buf_.erase(fd);
    clients_.erase(clients_.begin() + static_cast<long>(index));
    return;
  }
  std::string& pending = client_buf_[fd];
  pending.append(buf, static_cast<size_t>(n));
  size_t nl;
  while ((nl = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer = Handle(line) + "\n";
    if (write(fd, answer.data(), answer.size()) < 0) break;
  }
  if (pending.size() > 4096) pending.clear();
}

int Simulator::Timeout() const {
  double now = NowMsExact();
  double next = now + 200;
  for (const auto* q : {&replies_, &alerts_}) {
    if (q->empty()) continue;
    double due = q->front().due;
    if (opt_.pace) due = std::max(due, line_free_ms_);
    next = std::min(next, due);
  }
  int64_t model_next = model_.NextDeadline();
  if (model_next >= 0) next = std::min(next, static_cast<double>(model_next));
  if (script_next_ < script_.size()) next = std::min(next, static_cast<double>(script_[script_next_].first));
  double wait = next - now;
  if (wait <= 0) return 0;
  return static_cast<int>(wait + 0.999);
}

int Simulator::Run() {
  if (!opt_.log.empty()) {
    log_ = std::fopen(opt_.log.c_str(), "w");
    if (!log_) {
      std::fprintf(stderr, "upssim: cannot write %s: %s\n", opt_.log.c_str(), std::strerror(errno));
      return 2;
    }
  }
  if (!opt_.script.empty()) {
    std::ifstream in(opt_.script);
    if (!in) {
      std::fprintf(stderr, "upssim: cannot read %s\n", opt_.script.c_str());
      return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      char* end = nullptr;
      long ms = std::strtol(line.c_str(), &end, 10);
      if (end == line.c_str()) continue;
      std::string cmd = end;
      cmd.erase(0, cmd.find_first_not_of(' '));
      script_.emplace_back(ms, cmd);
    }
  }
  std::string error;
  if (!OpenPty(&error)) {
    std::fprintf(stderr, "upssim: %s\n", error.c_str());
    return 2;
  }
  if (!opt_.control.empty()) {
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (opt_.control.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "upssim: control path too long\n");
      return 2;
    }
    std::strcpy(addr.sun_path, opt_.control.c_str());
    unlink(opt_.control.c_str());
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 8) != 0) {
      std::fprintf(stderr, "upssim: cannot listen on %s: %s\n", opt_.control.c_str(), std::strerror(errno));
      return 2;
    }
  }
  model_.SetCharMs(opt_.pace ? kCharMs : 0);
  upssim::Outputs outs;
  if (opt_.mute) model_.Control("mute", 0, &outs);
  if (opt_.echo) model_.Control("echo on", 0, &outs);
  if (opt_.latency > 0) model_.Control("latency " + std::to_string(opt_.latency), 0, &outs);
  if (opt_.accessory) model_.Control("accessory on", 0, &outs);
  Queue(outs);
  RunScript();

  std::printf("%s\n", slave_.c_str());
  std::fflush(stdout);

  while (!g_stop && !quit_) {
    std::vector<pollfd> fds;
    if (master_ >= 0) fds.push_back({master_, POLLIN, 0});
    if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
    for (int c : clients_) fds.push_back({c, POLLIN, 0});
    int rc = poll(fds.data(), fds.size(), Timeout());
    RunScript();
    if (rc < 0 && errno != EINTR) break;
    size_t i = 0;
    if (master_ >= 0) {
      short re = fds[i++].revents;
      if (re & POLLIN) {
        ReadLine();
      } else if (re & (POLLHUP | POLLERR)) {
        // Nobody holds the slave (after a hang-up): take it again.
        OpenKeeper();
        if (keeper_ < 0) usleep(20000);
      }
    }
    if (listen_ >= 0 && (fds[i++].revents & POLLIN)) {
      int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) clients_.push_back(c);
    }
    for (size_t k = clients_.size(); k-- > 0;) {
      if (i + k < fds.size() && (fds[i + k].revents & (POLLIN | POLLHUP))) ServeClient(k);
    }
    int64_t now = NowMs();
    upssim::Outputs timed;
    model_.Advance(now, &timed);
    Queue(timed);
    WriteDue();
  }
  for (int c : clients_) close(c);
  if (listen_ >= 0) {
    close(listen_);
    unlink(opt_.control.c_str());
  }
  ClosePty();
  if (log_) std::fclose(log_);
  return 0;
}

}  // namespace

// The control client: one command, one reply.
int Send(const char* socket_path, const std::string& command) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "upssim: cannot reach %s: %s\n", socket_path, std::strerror(errno));
    return 2;
  }
  std::string line = command + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
  std::string answer;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  close(fd);
  std::printf("%s\n", answer.c_str());
  return answer.rfind("ok", 0) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--send") {
    std::string command = argv[3];
    for (int i = 4; i < argc; ++i) command += std::string(" ") + argv[i];
    return Send(argv[2], command);
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--profile" && value(&o.profile)) {
      if (!upssim::UpsModel::KnownProfile(o.profile)) {
        std::fprintf(stderr, "upssim: unknown profile %s\n", o.profile.c_str());
        return 2;
      }
    } else if (a == "--accessory") {
      o.accessory = true;
    } else if (a == "--link" && value(&o.link)) {
    } else if (a == "--control" && value(&o.control)) {
    } else if (a == "--script" && value(&o.script)) {
    } else if (a == "--log" && value(&o.log)) {
    } else if (a == "--pace") {
      o.pace = true;
    } else if (a == "--mute") {
      o.mute = true;
    } else if (a == "--echo") {
      o.echo = true;
    } else if (a == "--latency" && value(&v)) {
      o.latency = std::atoi(v.c_str());
    } else {
      Usage();
      return 2;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Simulator sim(o);
  return sim.Run();
}
