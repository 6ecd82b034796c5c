/*
 * Plays the client side of the GCIP exchange for tests, over TCP and over named pipes. Peer holds
 * two connections, one for requests with their replies and one for alerts, and reads messages that
 * carry a length prefix. PipeClient does the same over a pair of FIFOs it creates, with messages
 * ended by a NUL; Announce must come first, then Handshake, then the exchanges. Both rest on the
 * same deadline-bound reader, and failures come back as small status numbers, with 0 for success
 * and 12 for a time-out.
 */
#include "tests/peer/gcippeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "comm/gcip.h"
#include "comm/login.h"
#include "common/transact.h"

namespace gkpeer {

namespace {
// Monotonic time, so a change of the system date can't stretch or cut a deadline.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One read that never waits: bytes read, 0 when nothing is there yet, -1
// closed or failed.
long ReadNow(int fd, char* out, size_t n) {
  for (;;) {
    ssize_t k = recv(fd, out, n, MSG_DONTWAIT);
    // MSG_DONTWAIT has no counterpart in read(), so a pipe must itself be open with O_NONBLOCK or
    // this call would block past the deadline.
    if (k < 0 && errno == ENOTSOCK) k = read(fd, out, n);  // a pipe, opened non-blocking
    if (k > 0) return k;
    // End of stream becomes -1, which leaves 0 free to mean that nothing has arrived yet.
    if (k == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// Reads exactly `n` bytes before `end_ms`, waiting only when nothing is
// there yet.
int ReadExact(int fd, char* out, size_t n, long long end_ms) {
  // Returns 62 when the other end closed or the read failed, 12 past the deadline and 11 when poll
  // fails. Asking for 0 bytes succeeds without touching the descriptor.
  size_t got = 0;
  while (got < n) {
    long k = ReadNow(fd, out + got, n - got);
    if (k < 0) return 62;
    if (k > 0) {
      got += static_cast<size_t>(k);
      continue;
    }
    int left = static_cast<int>(end_ms - NowMs());
    // A negative time-out would make poll wait for ever. With exactly 0 left it still looks once.
    if (left < 0) return 12;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r == 0) return 12;
    if (r < 0 && errno != EINTR) return 11;
  }
  return 0;
}
}  // namespace

// The prefix is three decimal digits counting the whole message, itself included: "012" is
// followed by 9 more bytes. `message` is assigned only on success.
int ReadFramed(int fd, std::string* message, size_t capacity, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  // The reply is waited for; what follows its first bytes is read at once.
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (r == 0) return 12;
  if (r < 0) return 11;
  char prefix[3];
  int st = ReadExact(fd, prefix, 3, end);
  if (st) return st;
  for (char c : prefix)
    if (c < '0' || c > '9') return 11;
  size_t total = static_cast<size_t>(std::atoi(std::string(prefix, 3).c_str()));
  // The lower bound keeps `total - 3` from wrapping round; "003" is a valid message with an empty
  // body.
  if (total < 3 || total > capacity) return 11;
  std::string body(total - 3, '\0');
  st = ReadExact(fd, body.data(), body.size(), end);
  if (st) return st;
  *message = std::string(prefix, 3) + body;
  return 0;
}

// Reads one byte at a time so that nothing behind the NUL is consumed and the next message stays
// in the pipe. On failure `message` holds what came before it.
int ReadNul(int fd, std::string* message, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  message->clear();
  for (;;) {
    char c;
    int st = ReadExact(fd, &c, 1, end);
    if (st) return st;
    if (c == '\0') return 0;
    message->push_back(c);
  }
}

// Loops because a send may take only part of the bytes. MSG_NOSIGNAL turns a closed socket into
// status 10 instead of a SIGPIPE that would end the process.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 10;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A non-empty `source` fixes the local address; its port stays 0, so the kernel picks one. The
// caller owns the returned descriptor.
int ConnectTcp(const std::string& address, int port, const std::string& source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &src.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Sends small requests at once instead of holding them back to be merged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int Discover(int port, int id, std::string* reply, int timeout_ms) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 10;
  int one = 1;
  TransactionGroup g(TT_RECORD_SET);
  g.SetId(id);
  g.AddItem(new TransactionItem(TT_SET, 2010, nullptr));
  std::string request = GcipProtocol::Text(&g);
  // The datagram is always 256 bytes, filled up with NULs.
  request.resize(256, '\0');
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  int st = 10;
  // Without SO_BROADCAST the kernel refuses to send to the broadcast address. Status stays 10
  // until the whole datagram is out, then 12 until a reply is read.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 &&
      sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          static_cast<ssize_t>(request.size())) {
    st = 12;
    pollfd p{fd, POLLIN, 0};
    char buf[512];
    ssize_t n;
    if (poll(&p, 1, timeout_ms) > 0 && (n = recv(fd, buf, sizeof buf, 0)) >= 0) {
      reply->assign(buf, static_cast<size_t>(n));
      st = 0;
    }
  }
  close(fd);
  return st;
}

Peer::~Peer() { Close(); }

void Peer::Close() {
  if (data_ >= 0) close(data_);
  if (alert_ >= 0) close(alert_);
  // Resetting both makes a second Close, such as the destructor's, do nothing.
  data_ = alert_ = -1;
}

// When only the alert connection fails, the data connection stays open until Close.
bool Peer::Connect(const std::string& address, int data_port, int alert_port, const std::string& source) {
  data_ = ConnectTcp(address, data_port, source);
  if (data_ < 0) return false;
  alert_ = ConnectTcp(address, alert_port, source);
  return alert_ >= 0;
}

// ClientLogin runs the dialogue and reaches the data connection only through these two callbacks.
// An empty salt is passed as null.
int Peer::Login(const std::string& password, const std::string& salt, const std::string& host) {
  ClientLogin client(host, false);
  auto write = [this](const std::string& t) { return WriteAll(data_, t); };
  auto read = [this](std::string* t, int cap, int ms) { return ReadFramed(data_, t, static_cast<size_t>(cap), ms); };
  return client.Login(write, read, password.c_str(), salt.empty() ? nullptr : salt.c_str());
}

int Peer::Hello(const std::string& host) {
  ClientLogin client(host, false);
  auto write = [this](const std::string& t) { return WriteAll(data_, t); };
  auto read = [this](std::string* t, int cap, int ms) { return ReadFramed(data_, t, static_cast<size_t>(cap), ms); };
  return client.RegisterClient(write, read);
}

// Takes the next framed message as the reply, so an earlier reply left unread would be returned in
// its place.
int Peer::Exchange(const std::string& request, std::string* reply, int timeout_ms) {
  int st = WriteAll(data_, request);
  if (st) return st;
  return ReadFramed(data_, reply, 8192, timeout_ms);
}

std::string Peer::MakeRequest(int type, int id, const std::vector<std::string>& items) const {
  TransactionGroup g(type);
  g.SetId(id);
  for (const std::string& it : items) {
    size_t eq = it.find('=');
    int code = std::atoi(it.substr(0, eq).c_str());
    // "2010=5" gives code 2010 with value "5", "2010=" an empty value, and "2010" a null one. Only
    // the first '=' splits.
    std::string value = eq == std::string::npos ? "" : it.substr(eq + 1);
    g.AddItem(new TransactionItem(type, code, eq == std::string::npos ? nullptr : value.c_str()));
  }
  return GcipProtocol::Text(&g);
}

int Peer::ReadAlert(std::string* alert, int timeout_ms) { return ReadFramed(alert_, alert, 1024, timeout_ms); }

}  // namespace gkpeer

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>

namespace gkpeer {

namespace {
int WriteToPipe(const std::string& path, const std::string& text) {
  // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of blocking.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 10;
  std::string bytes = text;
  bytes.push_back('\0');
  ssize_t n = write(fd, bytes.data(), bytes.size());
  close(fd);
  return n == static_cast<ssize_t>(bytes.size()) ? 0 : 10;
}
}  // namespace

PipeClient::PipeClient(const std::string& dir, long tag)
    : dir_(dir),
      data_path_(dir + "/d_client." + std::to_string(tag)),
      alert_path_(dir + "/a_client." + std::to_string(tag)) {}

PipeClient::~PipeClient() {
  if (data_in_ >= 0) close(data_in_);
  if (alert_in_ >= 0) close(alert_in_);
  unlink(data_path_.c_str());
  unlink(alert_path_.c_str());
}

// Both FIFOs must exist and be open before their paths are published, since the server may open
// them as soon as it reads the names.
bool PipeClient::Announce() {
  mkfifo(data_path_.c_str(), 0600);
  mkfifo(alert_path_.c_str(), 0600);
  // Opened for writing too, so this end counts as a writer and reads don't report end of stream
  // whenever the server closes its side.
  data_in_ = open(data_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  alert_in_ = open(alert_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (data_in_ < 0 || alert_in_ < 0) return false;
  return WriteToPipe(dir_ + "/pub_dlisten", data_path_) == 0 && WriteToPipe(dir_ + "/pub_alisten", alert_path_) == 0;
}

// The data pipe is confirmed before the alert pipe, and any failure gives 85. Each of the two
// reads gets the full time-out.
int PipeClient::Handshake(int timeout_ms) {
  std::string word;
  if (ReadNul(data_in_, &word, timeout_ms) != 0 || strcasecmp(word.c_str(), "SERVER_CONNECTED") != 0) return 85;
  if (WriteToPipe(dir_ + "/d_fifo", "CLIENT_CONNECTED") != 0) return 85;
  if (ReadNul(alert_in_, &word, timeout_ms) != 0 || strcasecmp(word.c_str(), "SERVER_CONNECTED") != 0) return 85;
  if (WriteToPipe(dir_ + "/a_fifo", "client_connected") != 0) return 85;
  return 0;
}

int PipeClient::Hello() {
  ClientLogin client("pipehost", false);
  std::string reply;
  return Exchange(client.HelloText(false), &reply);
}

// The request goes into the server's pipe, while the reply arrives on this client's own.
int PipeClient::Exchange(const std::string& request, std::string* reply, int timeout_ms) {
  int st = WriteToPipe(dir_ + "/d_fifo", request);
  if (st) return st;
  return ReadNul(data_in_, reply, timeout_ms);
}

int PipeClient::ReadAlert(std::string* alert, int timeout_ms) { return ReadNul(alert_in_, alert, timeout_ms); }

}  // namespace gkpeer
