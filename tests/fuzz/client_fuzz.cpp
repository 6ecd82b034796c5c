// The client's side of the link, against a server that may say anything:
// discovery replies into the client's directory of servers, the login with
// the salt a reply announced, replies to the client's requests, and alerts,
// through the client's real communication controller and device on TCP
// sockets (a socket pair whose far end the fuzz target plays).
//
// Input: a first byte (bit 0: the server's end of the login is the real
// one, else it answers with what the input says), then steps until the
// input ends, each a byte choosing
//   0-1  a discovery reply (a length byte, the datagram's text)
//   2    connect to the first server of the directory, or to "fuzzhost"
//   3-4  a Get of an item (a code byte); the server's answer follows
//   5    alert bytes on the alert connection (two length bytes, the bytes)
//   6    an alert message as the alert task hands it on (a length byte)
//   7    time passes
// Before each of the client's requests the server answers: a byte picks a
// proper reply (values from the input), a message of the input's bytes with
// its length, or bytes as they come (then the server falls silent).
//
// Properties, besides the sanitizers:
// - no value holding '|', '~' or TAB reaches the client's application (line
//   ends do: pages of a log travel as lines);
// - every row of the directory is at most 255 characters without line
//   breaks or what may not travel, the directory keeps at most 256 servers,
//   and a server keeps the salt it was first heard with;
// - a salt the client accepts is hashed within a second of processor time.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/clibindery.h"
#include "client/clicodes.h"
#include "client/cliendev.h"
#include "client/clictrl.h"
#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/tcpsocket.h"
#include "comm/wire.h"
#include "common/event.h"
#include "common/netaddr.h"
#include "common/qlist.h"
#include "common/transact.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/fakeclock.h"
#include "tests/support/recorder.h"
#include "tests/support/runtime.h"

namespace {

using gkfuzz::Shown;

constexpr int kMaxSteps = 40;
constexpr const char kPassword[] = "secret";
constexpr int kCodes[] = {4, 6, 9, 11, 14, 78, 201, 202, 207, 210, 1001, 1002, 2001, 2026, 5005, 5007, 6010, 8401};

bool Unsafe(const char* value) { return value && std::strpbrk(value, "|~\t") != nullptr; }

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The application as the client's controller sees it: it hears every event
// the link produces, and checks each value.
class App : public gktest::Recorder {
 public:
  int Update(Event* event) override {
    FUZZ_CHECK(!Unsafe(event->GetValue()),
               "event " + std::to_string(event->GetCode()) + " reached the client with " + Shown(event->GetValue()));
    for (Node* n = event->GetAttributeList()->Head(); n; n = n->next) {
      auto* a = static_cast<Attribute*>(n->element);
      FUZZ_CHECK(!Unsafe(a->GetValue()),
                 "attribute " + std::to_string(a->GetCode()) + " reached the client with " + Shown(a->GetValue()));
    }
    return gktest::Recorder::Update(event);
  }
};

// The server's end of the two connections. The client's reads wait on the
// system's poll rather than on the library clock, so the server says what
// it has to say before the client asks: the login's answers when the
// connection is made, a reply before each request. Whatever the input makes
// of an answer, the server then closes its side, so that the client is not
// left waiting for the rest of a message.
class ServerEnd {
 public:
  ServerEnd(gkfuzz::Reader& in, bool real_login) : in_(in), real_login_(real_login) {}
  ~ServerEnd() { Detach(); }
  void Attach(int data, int alert) {
    Detach();
    data_ = data;
    alert_ = alert;
  }

  // The challenge and the grant, or what the input says instead.
  void LoginAnswers() {
    if (!real_login_) {
      Garbled(static_cast<size_t>(in_.Range(0, 600)));
      return;
    }
    ServerLogin login(nullptr);
    std::string challenge;
    login.SendChallenge(&challenge);
    Put(data_, challenge + login.SendResult(true));
  }

  // The reply to a Get of `code`.
  void Reply(int code) {
    int how = in_.Byte() % 8;
    if (how <= 4) {
      TransactionGroup g(TT_GET);
      g.SetId(in_.Byte());
      std::string v = in_.Take(in_.Byte() % 40);
      v.resize(std::strlen(v.c_str()));
      auto* item = new TransactionItem(TT_GET, how == 4 ? in_.Range(0, 3000) : code, v.c_str());
      item->SetStatus(in_.Byte() % 4 == 0 ? ST_INVALID : ST_OK);
      g.AddItem(item);
      g.SetStatus(item->GetStatus());
      Put(data_, GcipProtocol::Text(&g));
    } else if (how <= 6) {
      std::string body = in_.Take(static_cast<size_t>(in_.Range(0, 1000)));
      Put(data_, GcipProtocol::Prefix(body.size()) + body);
      if (how == 6) Close();
    } else {
      Garbled(in_.Byte());
    }
  }

  void Alert(const std::string& bytes) { Put(alert_, bytes); }

 private:
  void Garbled(size_t n) {
    Put(data_, in_.Take(n));
    Close();
  }
  // The server's side of the data connection goes quiet for good.
  void Close() {
    if (data_ >= 0) shutdown(data_, SHUT_WR);
  }
  void Detach() {
    for (int* fd : {&data_, &alert_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  static void Put(int fd, const std::string& bytes) {
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  gkfuzz::Reader& in_;
  bool real_login_;
  int data_ = -1, alert_ = -1;
};

// The client's device on a socket pair instead of a TCP connection; the
// login and everything after it are the real device's.
class PairDevice : public BaseClientCommDevice {
 public:
  PairDevice(ClientCommController* controller, const char* host, ServerEnd* server)
      : BaseClientCommDevice(controller, host, 0), server_(server) {}
  int CreatePort() override { return ST_OK; }
  int Open() override {
    int d[2], a[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, d) != 0) return ST_OPEN_FAILED;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, a) != 0) {
      close(d[0]);
      close(d[1]);
      return ST_OPEN_FAILED;
    }
    server_->Attach(d[1], a[1]);
    server_->LoginAnswers();
    TcpSocket listening(NetAddr(), 0, BaseSocket::kDataPort);
    SetDataStream(new TcpSocket(listening, d[0]));
    alerts_ = std::make_unique<AlertLoop>(this, new TcpSocket(listening, a[0]));
    CommDevice::Open();
    return Login();
  }
  AlertLoop* Alerts() const { return alerts_.get(); }

 private:
  ServerEnd* server_;
  std::unique_ptr<AlertLoop> alerts_;
};

class Controller : public ClientCommController {
 public:
  Controller(UpdateObj* owner, ServerEnd* server) : ClientCommController(owner), server_(server) {
    SetDirectory(&directory_);
  }
  ~Controller() override {
    Disconnect();
    SetDirectory(nullptr);
  }
  UnixClientBindery& Directory() { return directory_; }

 protected:
  BaseClientCommDevice* MakeDevice(const char* host, int) override { return new PairDevice(this, host, server_); }

 private:
  ServerEnd* server_;
  UnixClientBindery directory_;
};

class Run {
 public:
  Run(gkfuzz::Reader& in, bool real_login)
      : in_(in), server_(in, real_login), runtime_(clock_), controller_(&app_, &server_),
        loop_(&controller_.Directory()) {
    controller_.Set(IC_PASSWORD, kPassword);
    for (int code : kCodes) controller_.Register(code, &app_);
    for (int code : {IC_SERVER_FOUND, IC_SERVER_GONE, IC_SERVER_CHANGED}) controller_.Register(code, &app_);
  }

  void Step() {
    switch (in_.Byte() % 8) {
      case 0:
      case 1:
        Discovery(in_.Take(in_.Byte()));
        break;
      case 2: {
        List* servers = controller_.GetServerList();
        auto* first = servers ? static_cast<UnixBinderyEntry*>(servers->First()) : nullptr;
        std::string host = first && first->GetAddress() ? first->GetAddress() : "fuzzhost";
        int st = controller_.Connect(host.c_str(), 0);
        if (gkfuzz::Verbose()) std::fprintf(stderr, "connect %s: %d\n", host.c_str(), st);
        break;
      }
      case 3:
      case 4: {
        std::string v;
        int code = kCodes[in_.Byte() % (sizeof kCodes / sizeof kCodes[0])];
        if (controller_.GetClientDevice()) server_.Reply(code);
        int st = controller_.Get(code, v);
        if (gkfuzz::Verbose()) std::fprintf(stderr, "Get %d: %d %s\n", code, st, Shown(v).c_str());
        FUZZ_CHECK(!Unsafe(v.c_str()), "a Get answered the client with " + Shown(v));
        break;
      }
      case 5:
        server_.Alert(in_.Take(static_cast<size_t>(in_.Range(0, 2000))));
        if (auto* d = dynamic_cast<PairDevice*>(controller_.GetClientDevice()); d && d->Alerts()) d->Alerts()->Run();
        break;
      case 6:
        if (BaseClientCommDevice* d = controller_.GetClientDevice()) {
          std::string text = in_.Take(in_.Byte());
          d->ParseIncoming(std::string(text.c_str()).c_str());
        }
        break;
      case 7:
        runtime_.Tick(1 + in_.Byte() % 40);
        break;
    }
  }

 private:
  void Discovery(const std::string& datagram) {
    std::string text(datagram.c_str());
    loop_.HandleReply(text.c_str());
    List* servers = controller_.GetServerList();
    int count = 0;
    for (Node* n = servers ? servers->Head() : nullptr; n; n = n->next, ++count) {
      auto* e = static_cast<UnixBinderyEntry*>(n->element);
      std::string row = e->GetName() ? e->GetName() : "";
      std::string host = e->GetAddress() ? e->GetAddress() : "";
      FUZZ_CHECK(row.size() <= UnixClientBinderyLoop::kRowMax, "a row of " + std::to_string(row.size()) + " characters");
      auto what = [&] { return "the directory shows " + Shown(row) + " for " + Shown(host) + " after the reply " + Shown(text); };
      FUZZ_CHECK(row.find_first_of("\r\n") == std::string::npos && host.find_first_of("\r\n") == std::string::npos, what());
      FUZZ_CHECK(!Unsafe(row.c_str()) && !Unsafe(host.c_str()), what());
      const char* salt = e->GetExtra();
      auto known = salts_.find(host);
      if (known == salts_.end()) salts_[host] = salt ? salt : "";
      else FUZZ_CHECK(known->second == (salt ? salt : ""), "the salt of " + Shown(host) + " changed to " +
                                                             Shown(salt ? salt : ""));
      if (salt && !hashed_.count(salt)) {
        hashed_[salt] = true;
        Hash(salt);
      }
    }
    FUZZ_CHECK(count <= UnixClientBindery::kMaxEntries, std::to_string(count) + " servers in the directory");
  }

  // A salt the client takes is one it can afford to hash with.
  void Hash(const std::string& salt) {
    if (!login::AcceptableSalt(salt)) return;
    double before = CpuSeconds();
    login::Crypt(kPassword, salt);
    double spent = CpuSeconds() - before;
    FUZZ_CHECK(spent < 1.0, "hashing with the accepted salt " + Shown(salt) + " took " + std::to_string(spent) + " s");
  }

  gkfuzz::Reader& in_;
  gktest::FakeClock clock_;
  ServerEnd server_;
  gktest::TestRuntime runtime_;
  App app_;
  Controller controller_;
  UnixClientBinderyLoop loop_;
  std::map<std::string, std::string> salts_;
  std::map<std::string, bool> hashed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  // The real login's server knows the password by its hash with salt "ab".
  static const std::string hash = login::Crypt(kPassword, "ab");
  gkfuzz::UseProductAccount(hash);
  gkfuzz::Scratch::Get().WriteIni("[Network]\n UseTCP = YES\n");
  gkfuzz::Reader in(data, size);
  bool real_login = (in.Byte() & 1) != 0;
  {
    Run run(in, real_login);
    for (int i = 0; i < kMaxSteps && !in.Empty(); ++i) run.Step();
  }
  return 0;
}
