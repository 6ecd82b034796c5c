#include "comm/fifolistener.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "comm/netio.h"
#include "comm/textutil.h"
#include "common/cdefine.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/utils.h"

namespace {
constexpr const char kSource[] = "fifolistener";
constexpr const char kServerWord[] = "SERVER_CONNECTED";
constexpr const char kClientWord[] = "CLIENT_CONNECTED";
constexpr size_t kMaxAnnouncements = 32;
constexpr int64_t kAnnouncementWaitMs = 5000;

void Log(const std::string& line, bool with_errno = false) { LogError(line.c_str(), kSource, 0, with_errno); }

bool WriteWord(int fd) { return netio::WriteSome(fd, kServerWord, sizeof kServerWord) == sizeof kServerWord; }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
}  // namespace

long PipeChannel::Receive(char* buffer, size_t length) {
  long n = netio::ReceiveSome(in_, buffer, length);
  // The server holds its input pipes open for writing too: no end of file.
  return n < 0 && in_ >= 0 ? 0 : n;
}

long PipeChannel::Send(const char* data, size_t length) { return netio::WriteSome(out_, data, length); }

bool PipeChannel::PeerPresent() {
  if (out_ < 0) return false;
  pollfd p{out_, POLLOUT, 0};
  return !(poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)));
}

void PipeChannel::Close() {
  CloseFd(in_);
  CloseFd(out_);
  if (alive_) *alive_ = false;
}

std::string FifoListener::DefaultDirectory() { return GetGrdkeeprTmpDirectory(); }

FifoListener::FifoListener(UpdateObj* owner, const std::string& dir)
    : Listener(owner), dir_(dir.empty() ? DefaultDirectory() : dir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

FifoListener::~FifoListener() {
  EndHandshake(nullptr);
  CloseFd(pub_data_);
  CloseFd(pub_alert_);
}

int FifoListener::PrepareDirectory() {
  if (dir_.size() + std::strlen("/d_client.") + 7 > kMaxPath) {
    Log("Pipe directory name too long for the pipe paths: " + text::Printable(dir_));
    return ST_INVALID;
  }
  if (group* g = getgrnam("grdkeepr")) {
    group_ = g->gr_gid;
    mode_ = 0770;
  }
  struct stat st;
  if (lstat(dir_.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir_.c_str(), mode_) != 0) {
      Log("Can't create the pipe directory " + text::Printable(dir_) + ": ", true);
      return ST_OPEN_FAILED;
    }
    // Only a directory made here is given its owner and mode: an existing
    // one (a shared temporary directory) is left as it is.
    if (chown(dir_.c_str(), static_cast<uid_t>(-1), group_) != 0 && group_ != static_cast<gid_t>(-1))
      Log("Can't give the pipe directory its group: ", true);
    chmod(dir_.c_str(), mode_);
    if (lstat(dir_.c_str(), &st) != 0) return ST_OPEN_FAILED;
  }
  if (!S_ISDIR(st.st_mode)) {
    Log("The pipe directory " + text::Printable(dir_) + " is not a directory");
    return ST_INVALID;
  }
  if (st.st_uid != geteuid() && !(st.st_mode & S_ISVTX)) {
    // Someone else's directory without the sticky bit: they could replace
    // the pipes under us.
    Log("The pipe directory " + text::Printable(dir_) + " belongs to another user");
    return ST_INVALID;
  }
  return ST_OK;
}

int FifoListener::OpenServerPipe(const std::string& name) const {
  std::string path = dir_ + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // Ours only: a pipe someone else slipped in would let them listen in.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    Log("fifo open failure " + text::Printable(path) + " ", fd < 0);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int FifoListener::MakeServerPipe(const std::string& name, int* out) {
  std::string path = dir_ + "/" + name;
  mode_t pipe_mode = mode_ & 0660;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid())) unlink(path.c_str());
  if (mkfifo(path.c_str(), pipe_mode) != 0 && errno != EEXIST) {
    Log("mkfifo failure " + text::Printable(path) + " ", true);
    return ST_OPEN_FAILED;
  }
  int fd = OpenServerPipe(name);
  if (fd < 0) return ST_OPEN_FAILED;
  if (fchown(fd, static_cast<uid_t>(-1), group_) != 0 && group_ != static_cast<gid_t>(-1))
    Log("Can't give " + text::Printable(path) + " its group: ", true);
  fchmod(fd, pipe_mode);
  if (out) *out = fd;
  else close(fd);
  return ST_OK;
}

int FifoListener::Init() {
  if (pub_data_ >= 0) return ST_OK;
  int st = PrepareDirectory();
  if (st == ST_OK) st = MakeServerPipe("pub_dlisten", &pub_data_);
  if (st == ST_OK) st = MakeServerPipe("pub_alisten", &pub_alert_);
  if (st == ST_OK) st = MakeServerPipe("d_fifo", nullptr);
  if (st == ST_OK) st = MakeServerPipe("a_fifo", nullptr);
  if (st != ST_OK) {
    CloseFd(pub_data_);
    CloseFd(pub_alert_);
  }
  return st;
}

bool FifoListener::Busy() const { return hs_ || (client_alive_ && *client_alive_); }

void FifoListener::ReadAnnouncements(int fd, std::deque<Announcement>* paths) {
  char buf[1024];
  std::string text;
  for (int i = 0; i < 8; ++i) {
    long n = netio::ReceiveSome(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  int64_t now = GkClock().MonotonicMs();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nul = text.find('\0', pos);
    std::string piece = text.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos);
    if (!piece.empty()) {
      paths->push_back({piece, now});
      if (paths->size() > kMaxAnnouncements) paths->pop_front();
    }
    if (nul == std::string::npos) break;
    pos = nul + 1;
  }
}

bool FifoListener::CheckClientPath(const std::string& path, const char* name, long* pid) const {
  std::string prefix = dir_ + "/" + name + ".";
  if (path.size() > kMaxPath || path.compare(0, prefix.size(), prefix) != 0) return false;
  return text::ParseDecimal(path.substr(prefix.size()), 9999999, pid) && *pid > 0;
}

int FifoListener::OpenClientPipe(const std::string& path) {
  // Only an existing pipe, never created, never through a symbolic link.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

void FifoListener::StartHandshakes() {
  int64_t now = GkClock().MonotonicMs();
  // Announcements that are no client pipe of ours, or whose partner never
  // came, go; the others wait for their partner.
  auto sort_out = [&](std::deque<Announcement>& list, const char* name) {
    for (auto it = list.begin(); it != list.end();) {
      long pid = 0;
      if (!CheckClientPath(it->path, name, &pid)) {
        Log("Pipe client path refused: " + text::Printable(it->path));
        it = list.erase(it);
      } else if (now - it->since_ms > kAnnouncementWaitMs) {
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  };
  sort_out(data_paths_, "d_client");
  sort_out(alert_paths_, "a_client");
  for (auto data = data_paths_.begin(); data != data_paths_.end();) {
    long pid = 0, alert_pid = 0;
    CheckClientPath(data->path, "d_client", &pid);
    auto alert = alert_paths_.begin();
    while (alert != alert_paths_.end() && !(CheckClientPath(alert->path, "a_client", &alert_pid) && alert_pid == pid))
      ++alert;
    if (alert == alert_paths_.end()) {
      ++data;
      continue;
    }
    std::string data_path = data->path, alert_path = alert->path;
    alert_paths_.erase(alert);
    data = data_paths_.erase(data);
    if (Busy()) {
      Log("Second pipe client (process " + std::to_string(pid) + ") refused: one pipe client at a time");
      continue;
    }
    auto hs = std::make_unique<Handshake>();
    hs->pid = pid;
    hs->data_path = data_path;
    hs->alert_path = alert_path;
    hs->data_out = OpenClientPipe(data_path);
    hs->alert_out = OpenClientPipe(alert_path);
    if (hs->data_out < 0 || hs->alert_out < 0) {
      Log("Pipe client (process " + std::to_string(pid) + ") refused: its paths are no open pipes");
      CloseFd(hs->data_out);
      CloseFd(hs->alert_out);
      continue;
    }
    hs->data_in = OpenServerPipe("d_fifo");
    hs->alert_in = OpenServerPipe("a_fifo");
    char junk[512];
    while (netio::ReceiveSome(hs->data_in, junk, sizeof junk) > 0) {
    }
    while (netio::ReceiveSome(hs->alert_in, junk, sizeof junk) > 0) {
    }
    hs->deadline_ms = now + kHandshakeMs;
    hs_ = std::move(hs);
    if (hs_->data_in < 0 || hs_->alert_in < 0 || !WriteWord(hs_->data_out))
      EndHandshake("Server: Unable to verify dataConnection");
  }
}

bool FifoListener::ReadAnswer(int fd, std::string* seen) {
  char buf[128];
  long n = netio::ReceiveSome(fd, buf, sizeof buf);
  if (n > 0) seen->append(buf, static_cast<size_t>(n));
  return seen->find('\0') != std::string::npos || seen->size() > 80;
}

void FifoListener::EndHandshake(const char* why) {
  if (!hs_) return;
  if (why) Log(why);
  CloseFd(hs_->data_out);
  CloseFd(hs_->alert_out);
  CloseFd(hs_->data_in);
  CloseFd(hs_->alert_in);
  hs_.reset();
}

namespace {
// Removes the client's pipe only when the path still names the pipe we opened.
void UnlinkIfSame(const std::string& path, int fd) {
  struct stat a, b;
  if (lstat(path.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    unlink(path.c_str());
}

bool IsClientWord(const std::string& seen) {
  return strcasecmp(seen.substr(0, seen.find('\0')).c_str(), kClientWord) == 0;
}
}  // namespace

void FifoListener::Progress(int64_t now_ms) {
  if (!hs_) return;
  if (hs_->step == 0 && ReadAnswer(hs_->data_in, &hs_->data_seen)) {
    if (!IsClientWord(hs_->data_seen) || !WriteWord(hs_->alert_out)) {
      EndHandshake("Server: Unable to verify dataConnection");
      return;
    }
    hs_->step = 1;
  }
  if (hs_->step == 1 && ReadAnswer(hs_->alert_in, &hs_->alert_seen)) {
    if (!IsClientWord(hs_->alert_seen)) {
      EndHandshake("Server: unable to verify alertConnection");
      return;
    }
    UnlinkIfSame(hs_->data_path, hs_->data_out);
    UnlinkIfSame(hs_->alert_path, hs_->alert_out);
    client_alive_ = std::make_shared<bool>(true);
    auto c = std::make_unique<AcceptedClient>();
    c->data = std::make_unique<PipeChannel>(hs_->data_in, hs_->data_out, client_alive_);
    c->alert = std::make_unique<PipeChannel>(hs_->alert_in, hs_->alert_out, nullptr);
    c->peer = "local process " + std::to_string(hs_->pid);
    hs_->data_in = hs_->data_out = hs_->alert_in = hs_->alert_out = -1;
    hs_.reset();
    ready_.push_back(std::move(c));
    return;
  }
  if (now_ms >= hs_->deadline_ms)
    EndHandshake(hs_->step == 0 ? "Server: Unable to verify dataConnection" : "Server: unable to verify alertConnection");
}

std::unique_ptr<AcceptedClient> FifoListener::Accept() {
  ReadAnnouncements(pub_data_, &data_paths_);
  ReadAnnouncements(pub_alert_, &alert_paths_);
  int64_t now = GkClock().MonotonicMs();
  Progress(now);
  StartHandshakes();
  if (ready_.empty()) return nullptr;
  auto c = std::move(ready_.front());
  ready_.pop_front();
  return c;
}

void FifoListener::Sweep(int64_t now_ms) {
  Progress(now_ms);
  StartHandshakes();
}
