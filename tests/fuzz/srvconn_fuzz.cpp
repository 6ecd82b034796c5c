// The server's side of one client connection: bytes from a client through
// the stream's framing, the login or the plain hello, the request parser,
// the client-serving controller's dispatch and the reply, with alerts pushed
// meanwhile and the clock moving on. The streams are real: a TCP socket on
// one end of a socket pair, or a pair of named pipes.
//
// Input: a first byte, then actions until the input ends.
//   first byte, bit 0: TCP with the login (else named pipes and the plain
//       hello); bit 1: a real client first logs in (or says hello)
//       properly, so that what follows reaches the requests.
//   actions: 0-2 raw bytes (a length byte, then the bytes); 3 one message
//       framed as the stream frames it (two length bytes, then the text);
//       4 time passes (up to 12 s) and the controller sweeps; 5 an event the
//       controller forwards as an alert (a code byte, a length byte, the
//       value); 6 a raw burst (two length bytes, up to 4 KiB).
//
// Properties, besides the sanitizers:
// - everything the server writes, on either stream, is whole messages of
//   at most 999 characters (a TCP message begins with its own length);
// - every reply and alert once the client is served reads back whole as a
//   message of the link;
// - with the login on, nothing reaches the application before a client has
//   logged in, and no input logs a client in without the password;
// - no value holding '|', '~', TAB, CR or LF reaches the application in a
//   Set or a record.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <crypt.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/fifo.h"
#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/srvctrl.h"
#include "comm/srvdev.h"
#include "comm/tcpsocket.h"
#include "comm/wire.h"
#include "common/event.h"
#include "common/netaddr.h"
#include "common/transact.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/fakeclock.h"

namespace {

using gkfuzz::Shown;

constexpr int kMaxActions = 64;
constexpr const char kPassword[] = "secret";
constexpr const char kSalt[] = "ab";

bool Forbidden(const char* value) { return value && std::strpbrk(value, "|~\t\r\n") != nullptr; }

// The application behind the controller: answers Gets from a table (values
// that may not travel as they stand, and one too long for any reply among
// them) and checks what reaches it.
class App : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    Reached("Get " + std::to_string(code));
    switch (code % 8) {
      case 0: value = "120.5"; return ST_OK;
      case 1: value = "a|b~c\td\r\ne"; return ST_OK;
      case 2: value = std::string(1500, 'x'); return ST_OK;
      case 3: return ST_NO_NODE;
      default: value = std::to_string(code); return ST_OK;
    }
  }
  int Set(int code, const char* value) override {
    // The login's own note of a Lanman client carries no value.
    if (code == IC_LANMAN_CLIENT && !value) return ST_OK;
    Reached("Set " + std::to_string(code));
    FUZZ_CHECK(!Forbidden(value), "Set " + std::to_string(code) + " reached the application with " +
                                      Shown(value ? value : ""));
    return code % 5 == 0 ? ST_INVALID : ST_OK;
  }
  int Record(TransactionItem* item, bool set) {
    Reached(std::string(set ? "record Set " : "record Get ") + std::to_string(item->GetCode()));
    if (set) {
      FUZZ_CHECK(!Forbidden(item->GetValue()), "a record reached the application with " +
                                                   Shown(item->GetValue() ? item->GetValue() : ""));
      for (Node* n = item->GetAttributeList()->Head(); n; n = n->next) {
        auto* a = static_cast<Attribute*>(n->element);
        FUZZ_CHECK(!Forbidden(a->GetValue()), "a record attribute reached the application with " +
                                                  Shown(a->GetValue() ? a->GetValue() : ""));
      }
    }
    return ST_OK;
  }
  // Nothing may reach the application while this is false.
  bool open = false;
  bool login = false;

 private:
  void Reached(const std::string& what) {
    FUZZ_CHECK(open, what + " reached the application before the client logged in");
  }
};

// One end of the link as the client sees it: bytes written, bytes read and
// cut into messages as the link frames them.
class ClientEnd {
 public:
  ClientEnd(int write_fd, int read_fd, bool framed) : write_(write_fd), read_(read_fd), framed_(framed) {}
  ~ClientEnd() {
    if (write_ >= 0) close(write_);
    if (read_ >= 0 && read_ != write_) close(read_);
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(write_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;  // full or gone: the rest is lost, as on a real line
      done += static_cast<size_t>(n);
    }
  }
  // Takes what arrived; the whole messages it completes.
  std::vector<std::string> Messages(const char* stream) {
    char buf[8192];
    for (;;) {
      ssize_t n = read(read_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> out;
    for (;;) {
      std::string m;
      if (framed_) {
        if (pending_.size() < 3) break;
        for (int i = 0; i < 3; ++i)
          FUZZ_CHECK(pending_[i] >= '0' && pending_[i] <= '9',
                     std::string("the server wrote on the ") + stream + " stream a message without its length: " +
                         Shown(pending_.substr(0, 40)));
        size_t n = std::stoul(pending_.substr(0, 3));
        FUZZ_CHECK(n >= 4, std::string("a message of length ") + std::to_string(n) + " on the " + stream + " stream");
        if (pending_.size() < n) break;
        m = pending_.substr(0, n);
        pending_.erase(0, n);
      } else {
        size_t nul = pending_.find('\0');
        if (nul == std::string::npos) break;
        m = pending_.substr(0, nul);
        pending_.erase(0, nul + 1);
      }
      FUZZ_CHECK(m.size() <= static_cast<size_t>(wire::kMaxFramed),
                 std::string("a message of ") + std::to_string(m.size()) + " characters on the " + stream + " stream");
      out.push_back(m);
    }
    return out;
  }
  bool Partial() const { return !pending_.empty(); }
  const std::string& Pending() const { return pending_; }
  int ReadFd() const { return read_; }

 private:
  int write_, read_;
  bool framed_;
  std::string pending_;
};

class FixedChallenge : public ChallengeSource {
 public:
  long Next() override { return 1234567; }
};

// The named pipes of the pipe mode, made once per process.
struct Pipes {
  std::string in, out, alert;
  Pipes() {
    const std::string& dir = gkfuzz::Scratch::Get().TmpDir();
    in = dir + "/fz_dlisten";
    out = dir + "/fz_dclient";
    alert = dir + "/fz_aclient";
    for (const std::string* p : {&in, &out, &alert}) mkfifo(p->c_str(), 0600);
  }
};

class Run {
 public:
  Run(bool tcp, bool proper) : tcp_(tcp), proper_(proper) {
    app_.login = tcp;
    controller_ = std::make_unique<ServerCommController>(&app_);
    controller_->SetHostName("fuzzhost");
    controller_->SetUseTcp(tcp ? "YES" : "NO");
    controller_->SetRecordHandlers([this](TransactionItem* i) { return app_.Record(i, false); },
                                   [this](TransactionItem* i) { return app_.Record(i, true); });
    std::unique_ptr<LinkStream> data, alert;
    if (tcp) {
      int d[2], a[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, d) != 0 ||
          socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, a) != 0)
        return;
      TcpSocket listening(NetAddr(), 0, BaseSocket::kDataPort);
      data = std::make_unique<TcpSocket>(listening, d[0]);
      alert = std::make_unique<TcpSocket>(listening, a[0]);
      data_end_ = std::make_unique<ClientEnd>(d[1], d[1], true);
      alert_end_ = std::make_unique<ClientEnd>(a[1], a[1], true);
    } else {
      static Pipes pipes;
      Fifo in, out, al;
      in.Name(pipes.in.c_str(), 0600);
      out.Name(pipes.out.c_str(), 0600);
      al.Name(pipes.alert.c_str(), 0600);
      if (in.Open() < 0 || out.Open() < 0 || al.Open() < 0) return;
      int w = open(pipes.in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      int r = open(pipes.out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      int ra = open(pipes.alert.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      data = std::make_unique<FifoPair>(in, out);
      alert = std::make_unique<Fifo>(al);
      data_end_ = std::make_unique<ClientEnd>(w, r, false);
      alert_end_ = std::make_unique<ClientEnd>(-1, ra, false);
    }
    if (!controller_->AddClient(std::move(data), std::move(alert), tcp ? "10.0.0.7" : "local")) return;
    device_ = controller_->Clients().back().get();
    if (!tcp) app_.open = true;
    if (proper_) SetUp();
  }

  bool Usable() const { return device_ != nullptr; }

  // A real client's login or hello, as the client's own code makes it.
  void SetUp() {
    ClientLogin client("fuzzclient", false);
    auto write = [this](const std::string& t) -> int {
      data_end_->Send(tcp_ ? t : t + std::string(1, '\0'));
      Readable();
      return ST_OK;
    };
    auto read = [this](std::string* t, int, int) -> int {
      std::vector<std::string> m = Take();
      if (m.empty()) return ST_TIMEOUT;
      *t = m.front();
      return ST_OK;
    };
    int st = tcp_ ? client.Login(write, read, kPassword, kSalt) : client.RegisterClient(write, read);
    FUZZ_CHECK(st == ST_OK, "a proper client could not " + std::string(tcp_ ? "log in" : "say hello") + ": " +
                                std::to_string(st));
    FUZZ_CHECK(device_ && device_->Serving(), "the device does not serve after a proper set-up");
    app_.open = true;
  }

  void Action(gkfuzz::Reader& in) {
    switch (in.Byte() % 7) {
      case 0: case 1: case 2:
        data_end_->Send(in.Take(in.Byte()));
        Readable();
        break;
      case 3: {
        std::string body = in.Take(static_cast<size_t>(in.Range(0, 1100)));
        data_end_->Send(tcp_ ? GcipProtocol::Prefix(body.size()) + body : body + std::string(1, '\0'));
        Readable();
        break;
      }
      case 4:
        clock_.AdvanceMs(in.Range(0, 12000));
        Sweep();
        break;
      case 5: {
        int code = ServerCommController::kCodes[in.Byte() % 8];
        std::string value = in.Take(in.Byte());
        value.resize(std::strlen(value.c_str()));
        Event e(code, value.c_str());
        if (in.Bool()) e.AddAttribute(2311, in.Take(in.Byte() % 64).c_str());
        app_.UpdateObj::Update(&e);
        break;
      }
      case 6:
        data_end_->Send(in.Take(static_cast<size_t>(in.Range(0, 4096))));
        Readable();
        break;
    }
    Check();
  }

  void Finish() {
    clock_.AdvanceMs(20000);
    Sweep();
    Check();
    FUZZ_CHECK(!data_end_->Partial(), "the server left half a message on the data stream: " +
                                          Shown(data_end_->Pending().substr(0, 60)));
    FUZZ_CHECK(!alert_end_->Partial(), "the server left half a message on the alert stream");
  }

 private:
  void Readable() {
    if (device_ && !device_->Dead()) device_->OnReadable();
  }

  std::vector<std::string> Take() { return data_end_->Messages("data"); }

  // The controller deletes a device that has ended.
  void Sweep() {
    controller_->Sweep(clock_.MonotonicMs());
    bool there = false;
    for (const auto& d : controller_->Clients()) there = there || d.get() == device_;
    if (!there) device_ = nullptr;
  }

  void Check() {
    bool serving = device_ && device_->Serving();
    if (tcp_ && !proper_) FUZZ_CHECK(!serving, "a client was logged in without the password");
    for (const std::string& m : Take())
      if (serving || served_) Readable(m, "reply");
    for (const std::string& m : alert_end_->Messages("alert")) Readable(m, "alert");
    served_ = served_ || serving;
  }

  void Readable(const std::string& message, const char* what) {
    static GcipProtocol* codec = new GcipProtocol();
    std::unique_ptr<TransactionGroup> g(codec->ParseRequest(message.c_str()));
    FUZZ_CHECK(g && codec->LastParseComplete(),
               std::string("the server's ") + what + " " + Shown(message) + " does not read back whole");
  }

  bool tcp_, proper_;
  bool served_ = false;
  gktest::FakeClock clock_;
  App app_;
  std::unique_ptr<ServerCommController> controller_;
  ServerCommDevice* device_ = nullptr;
  std::unique_ptr<ClientEnd> data_end_, alert_end_;
};

// The product account whose stored hash is the login's secret.
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  static const std::string hash = crypt(kPassword, kSalt);
  gkfuzz::UseProductAccount(hash);
  // The client end writes on after the server has closed its end.
  signal(SIGPIPE, SIG_IGN);
  static FixedChallenge challenge;
  SetChallengeSource(&challenge);
  gkfuzz::Reader in(data, size);
  uint8_t flags = in.Byte();
  {
    Run run((flags & 1) != 0, (flags & 2) != 0);
    if (!run.Usable()) return 0;
    for (int i = 0; i < kMaxActions && !in.Empty(); ++i) run.Action(in);
    run.Finish();
  }
  return 0;
}
