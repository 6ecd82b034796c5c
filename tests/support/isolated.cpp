/*
 * Runs a test body in a forked child with its own host name, mounts and network, and brings its
 * text back through a pipe. FakeNameServer is a second forked child that answers each well-formed
 * DNS query on the loopback address with "no such name" and passes the names asked for to the
 * test. Started inside an isolated body, it has that network's port 53 to itself.
 */
#include "tests/support/isolated.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utils.h"

namespace gktest {

namespace {

// Tells the parent that the namespaces could not be set up. A body that ends the child with this
// code itself would be taken for a skip.
constexpr int kSkipExit = 77;


std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteFully(fd, text);
  ::close(fd);
  return ok;
}

// Sets up the namespaces; "" on success, else the reason.
std::string EnterNamespaces(const Isolation& iso) {
  int flags = CLONE_NEWUTS | CLONE_NEWNS | CLONE_NEWNET;
  // Read before unshare, because in a new user namespace the ids show as unmapped until the maps
  // are written.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (::unshare(flags) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (uid != 0) {
    // The kernel lets an ordinary user write gid_map only after setgroups has been denied.
    WriteProcFile("/proc/self/setgroups", "deny");
    // Maps one id: for user 1000 the line is "0 1000 1", which makes that user root inside the
    // namespace only.
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user into the namespace";
  }
  // Mounts may be shared with the parent namespace; without this the binds below could spread to
  // the host.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  for (const auto& b : iso.binds) {
    if (::mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "bind " + b.first + " on " + b.second + ": " + std::strerror(errno);
  }
  if (!iso.hostname.empty() && ::sethostname(iso.hostname.c_str(), iso.hostname.size()) != 0)
    return std::string("sethostname: ") + std::strerror(errno);
  // A new network namespace starts with its loopback down. The socket serves only as a handle for
  // the interface calls.
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  if (!up) return std::string("loopback up: ") + std::strerror(errno);
  return "";
}

}  // namespace

bool RunIsolated(const Isolation& iso, const std::function<std::string()>& body, std::string* out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *out = "pipe failed";
    return false;
  }
  // Text still buffered would be copied into the child and could come out twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    *out = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string why = EnterNamespaces(iso);
    if (!why.empty()) {
      // On this path the pipe carries the reason instead of the body's text; the exit code tells
      // the parent which it is.
      WriteFully(fds[1], why);
      ::_exit(kSkipExit);
    }
    WriteFully(fds[1], body());
    ::_exit(0);
  }
  ::close(fds[1]);
  *out = ReadAll(fds[0]);
  ::close(fds[0]);
  // The pipe is read to its end before this wait, since a child with more text than the pipe holds
  // could not exit until someone reads it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) {
    *out = "no namespaces here: " + *out;
    return false;
  }
  // Still answers true, as the body did get its namespaces; the added mark shows in the text that
  // it broke off.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) *out += "\n[isolated child failed]";
  return true;
}

FakeNameServer::FakeNameServer() {
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(53);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fds[2];
  // Bound before the fork, so a query sent as soon as the constructor returns already waits in the
  // socket.
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    ::close(sock);
    return;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(sock);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::close(fds[0]);
    unsigned char buf[512];
    for (;;) {
      sockaddr_in peer{};
      socklen_t plen = sizeof peer;
      ssize_t n = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &plen);
      // A DNS header is 12 bytes; anything shorter, or a failed receive, is passed over.
      if (n < 12) continue;
      std::string name;
      ssize_t at = 12;
      while (at < n && buf[at] != 0) {
        int len = buf[at++];
        if (!name.empty()) name += '.';
        for (int i = 0; i < len && at < n; ++i) name += static_cast<char>(buf[at++]);
      }
      ssize_t end = at + 1 + 4;  // the root label, type and class
      // Also drops a name cut off before its closing zero, so nothing incomplete is logged.
      if (end > n) continue;
      WriteFully(fds[1], name + "\n");
      buf[2] = static_cast<unsigned char>(0x80 | (buf[2] & 0x01));  // a reply; recursion as asked
      buf[3] = 0x80 | 3;                                             // recursion available; no such name
      // The question count in bytes 4 and 5 stays, and the reply is cut at end, so records that
      // followed the question do not go back.
      std::memset(buf + 6, 0, 6);                                    // no answer, authority or extra records
      ::sendto(sock, buf, static_cast<size_t>(end), 0, reinterpret_cast<sockaddr*>(&peer), plen);
    }
  }
  ::close(sock);
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pid_ = pid;
  pipe_ = fds[0];
}

FakeNameServer::~FakeNameServer() {
  // The server loops without end, so it has to be killed; the wait then reaps it.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (pipe_ >= 0) ::close(pipe_);
}

std::vector<std::string> FakeNameServer::TakeQueries() {
  std::vector<std::string> names;
  if (pipe_ < 0) return names;
  // The read end does not block, so the loop ends when the pipe is empty, and a later call gives
  // only newer names.
  std::string text;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(pipe_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    names.push_back(text.substr(start, nl - start));
  return names;
}

}  // namespace gktest
