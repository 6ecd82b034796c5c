/*
 * Admits local clients over named pipes. A client writes the paths of two pipes of its own, one
 * into each public pipe, and the two are paired by the process number in their names. A handshake
 * follows: the server word goes out on the client's data pipe and the client word must come back
 * through d_fifo, then the same happens with the alert pipe and a_fifo. Success puts two joined
 * pairs into a queue that Accept empties. Init must come first; after that Accept and Sweep move
 * the single current handshake on.
 */
#include "comm/fifolistener.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "comm/textutil.h"
#include "common/cdefine.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/tmpdir.h"
#include "common/utils.h"

namespace {
constexpr const char kSource[] = "fifolistener";
constexpr const char kServerWord[] = "SERVER_CONNECTED";
constexpr const char kClientWord[] = "CLIENT_CONNECTED";
constexpr const char kDataFailed[] = "Server: Unable to verify dataConnection";
constexpr const char kAlertFailed[] = "Server: unable to verify alertConnection";
// The handshake answers are read up to their NUL, or this many bytes.
constexpr size_t kAnswerMax = 80;

void Log(const std::string& line, bool with_errno = false) { LogError(line.c_str(), kSource, 0, with_errno); }

// Removes the client's pipe only when the path still names the pipe we opened.
void UnlinkIfSame(const std::string& path, int fd) {
  struct stat a, b;
  // Device and inode together identify a file; lstat keeps a symbolic link at the path from
  // passing for the pipe it points to.
  if (lstat(path.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    unlink(path.c_str());
}

bool IsClientWord(const std::string& seen) {
  // Compares up to the first NUL, ignoring case; without a NUL the whole text is compared.
  return strcasecmp(seen.substr(0, seen.find('\0')).c_str(), kClientWord) == 0;
}
}  // namespace

std::string FifoListener::DefaultDirectory() { return GetGrdkeeprTmpDirectory(); }

// Trailing slashes are dropped because client paths are compared as text with the directory plus
// one slash.
FifoListener::FifoListener(UpdateObj* owner, const std::string& dir)
    : Listener(owner), dir_(dir.empty() ? DefaultDirectory() : dir), log_(kSource) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  pub_data_.SetLogSource(kSource);
  pub_alert_.SetLogSource(kSource);
}

FifoListener::~FifoListener() {
  EndHandshake(nullptr);
  pub_data_.Close();
  pub_alert_.Close();
}

int FifoListener::PrepareDirectory() {
  // Reserves room for the longest client path: 10 characters of "/d_client." and 7 digits,
  // matching the limit of 9999999 in CheckClientPath.
  if (dir_.size() + std::strlen("/d_client.") + 7 > kMaxPath) {
    Log("Pipe directory name too long for the pipe paths: " + text::Printable(dir_));
    return ST_INVALID;
  }
  TmpAccess access = TmpDirectoryAccess();
  group_ = access.group;
  pipe_mode_ = access.pipe_mode;
  int st = PrepareTmpDirectory(dir_, kSource);
  if (st != ST_OK) return st;
  struct stat sb;
  if (lstat(dir_.c_str(), &sb) != 0) return ST_OPEN_FAILED;
  if (sb.st_uid != geteuid() && !(sb.st_mode & S_ISVTX)) {
    // Someone else's directory without the sticky bit: they could replace
    // the pipes under us.
    Log("The pipe directory " + text::Printable(dir_) + " belongs to another user");
    return ST_INVALID;
  }
  return ST_OK;
}

bool FifoListener::OpenServerPipe(const std::string& name, Fifo* pipe) {
  std::string path = dir_ + "/" + name;
  pipe->SetLogSource(kSource);
  if (pipe->Create(path.c_str(), pipe_mode_) != ST_OK || pipe->Open() < 0) return false;
  // Ours only: a pipe someone else slipped in would let them listen in.
  if (pipe->Owner() != geteuid()) {
    Log("fifo open failure " + text::Printable(path) + " (not the daemon's)");
    pipe->Close();
    return false;
  }
  return true;
}

int FifoListener::MakeServerPipe(const std::string& name, Fifo* out) {
  std::string path = dir_ + "/" + name;
  struct stat st;
  // Clears away whatever is not our own pipe, as Create would accept the existing name. A pipe of
  // ours from an earlier run stays and is used again.
  if (lstat(path.c_str(), &st) == 0 && (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid())) unlink(path.c_str());
  Fifo pipe;
  if (!OpenServerPipe(name, &pipe)) return ST_OPEN_FAILED;
  if (pipe.GiveGroup(group_) != ST_OK) Log("Can't give " + text::Printable(path) + " its group: ", true);
  // The caller's object takes the descriptor over; the local one ends without closing it.
  if (out) out->CopyFrom(pipe);
  else pipe.Close();
  return ST_OK;
}

int FifoListener::Init() {
  if (pub_data_.Fd() >= 0) return ST_OK;
  int st = PrepareDirectory();
  if (st == ST_OK) st = MakeServerPipe("pub_dlisten", &pub_data_);
  if (st == ST_OK) st = MakeServerPipe("pub_alisten", &pub_alert_);
  // The two answer pipes are only made here, so that their names exist; each handshake opens them
  // anew.
  if (st == ST_OK) st = MakeServerPipe("d_fifo", nullptr);
  if (st == ST_OK) st = MakeServerPipe("a_fifo", nullptr);
  if (st != ST_OK) {
    // Closing also resets the descriptor that Init tests at its start, so a later call tries
    // again.
    pub_data_.Close();
    pub_alert_.Close();
  }
  return st;
}

std::vector<int> FifoListener::Fds() const {
  std::vector<int> fds = {pub_data_.Fd(), pub_alert_.Fd()};
  // During a handshake the answer pipes are watched too, so that an answer can wake the loop.
  if (hs_) {
    fds.push_back(hs_->data_in.Fd());
    fds.push_back(hs_->alert_in.Fd());
  }
  return fds;
}

void FifoListener::ReadAnnouncements(Fifo& pipe, std::deque<Announcement>* paths) {
  char buf[1024];
  std::string text;
  // Takes at most 8 * 1024 bytes a call, so a busy writer cannot hold the loop; the rest stays in
  // the pipe for the next call.
  for (int i = 0; i < 8; ++i) {
    long n = pipe.ReadSome(buf, sizeof buf);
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
      // When the list is full the oldest announcement gives way to the newest.
      if (paths->size() > kMaxAnnouncements) paths->pop_front();
    }
    if (nul == std::string::npos) break;
    pos = nul + 1;
  }
}

bool FifoListener::CheckClientPath(const std::string& path, const char* name, long* pid) const {
  // In a directory /tmp/gk the data path of process 1234 must read /tmp/gk/d_client.1234; the
  // number after the prefix is what pairs it with the alert path.
  std::string prefix = dir_ + "/" + name + ".";
  if (path.size() > kMaxPath || path.compare(0, prefix.size(), prefix) != 0) return false;
  return text::ParseDecimal(path.substr(prefix.size()), 9999999, pid) && *pid > 0;
}

void FifoListener::StartHandshakes(int64_t now) {
  // Announcements that are no client pipe of ours, or that waited too long
  // for their partner or their turn, go; the others wait.
  auto sort_out = [&](std::deque<Announcement>& list, const char* name) {
    for (auto it = list.begin(); it != list.end();) {
      long pid = 0;
      if (!CheckClientPath(it->path, name, &pid)) {
        log_.Log("path refused", "Pipe client path refused: " + text::Printable(it->path));
        it = list.erase(it);
      } else if (now - it->since_ms > kAnnouncementWaitMs) {
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  };
  // Both lists are sorted out first, so the pairing below works on checked paths and need not test
  // the data path again.
  sort_out(data_paths_, "d_client");
  sort_out(alert_paths_, "a_client");
  // One handshake at a time, because d_fifo and a_fifo are shared by all clients; a finished
  // client not yet fetched also holds up the next.
  for (auto data = data_paths_.begin(); data != data_paths_.end() && !hs_ && ready_.empty();) {
    long pid = 0, alert_pid = 0;
    CheckClientPath(data->path, "d_client", &pid);
    auto alert = alert_paths_.begin();
    while (alert != alert_paths_.end() && !(CheckClientPath(alert->path, "a_client", &alert_pid) && alert_pid == pid))
      ++alert;
    if (alert == alert_paths_.end()) {
      // The partner has not been announced yet: the entry stays until it comes or the entry grows
      // too old.
      ++data;
      continue;
    }
    // Copied before the erasures destroy them. From here the pair is used up, so a client refused
    // below has to announce itself again.
    std::string data_path = data->path, alert_path = alert->path;
    alert_paths_.erase(alert);
    data = data_paths_.erase(data);
    if (served_ && served_()) {
      log_.Log("one pipe client at a time",
               "Second pipe client (process " + std::to_string(pid) + ") refused: one pipe client at a time");
      continue;
    }
    auto hs = std::make_unique<Handshake>();
    hs->pid = pid;
    // The client's own pipes: opened as they are, never made here.
    hs->data_out.Name(data_path.c_str(), Fifo::kClientMode);
    hs->alert_out.Name(alert_path.c_str(), Fifo::kClientMode);
    // Opening for writing succeeds only while someone has the pipe open for reading, so the client
    // must open its pipes before announcing them.
    if (hs->data_out.OpenForWriting() < 0 || hs->alert_out.OpenForWriting() < 0) {
      log_.Log("no open pipes", "Pipe client (process " + std::to_string(pid) + ") refused: its paths are no open pipes");
      hs->data_out.Close();
      hs->alert_out.Close();
      continue;
    }
    hs->deadline_ms = now + kStepMs;
    // Stored before the answer pipes are opened, so that EndHandshake can close whatever is open.
    // It also clears hs_, which lets the loop try the next pair.
    hs_ = std::move(hs);
    if (!OpenServerPipe("d_fifo", &hs_->data_in) || !OpenServerPipe("a_fifo", &hs_->alert_in)) {
      EndHandshake(kDataFailed);
      continue;
    }
    // What an earlier client left in the shared pipes is nobody's answer.
    hs_->data_in.Discard(64 * 1024);
    hs_->alert_in.Discard(64 * 1024);
    // Sent only after the answer pipes are emptied; otherwise a quick answer could be discarded
    // with the leftovers.
    if (hs_->data_out.Write(kServerWord) != ST_OK) EndHandshake(kDataFailed);
  }
}

bool FifoListener::ReadAnswer(Fifo& pipe, std::string* seen) {
  char buf[128];
  long n = pipe.ReadSome(buf, sizeof buf);
  if (n > 0) seen->append(buf, static_cast<size_t>(n));
  // More than 80 bytes without a NUL also end the reading; the text then fails the comparison with
  // the 16-character client word. A read that brings nothing leaves the decision to the deadline.
  return seen->find('\0') != std::string::npos || seen->size() > kAnswerMax;
}

void FifoListener::EndHandshake(const char* why) {
  if (!hs_) return;
  // The text serves as both key and message; null ends the handshake without a log line.
  if (why) log_.Log(why, why);
  hs_->data_out.Close();
  hs_->alert_out.Close();
  hs_->data_in.Close();
  hs_->alert_in.Close();
  hs_.reset();
}

void FifoListener::Progress(int64_t now_ms) {
  if (!hs_) return;
  if (hs_->step == 0 && ReadAnswer(hs_->data_in, &hs_->data_seen)) {
    if (!IsClientWord(hs_->data_seen) || hs_->alert_out.Write(kServerWord) != ST_OK) {
      EndHandshake(kDataFailed);
      return;
    }
    hs_->step = 1;
    // The alert step gets a full time allowance of its own. The next test is no else branch, so an
    // alert answer already waiting completes the handshake in this same call.
    hs_->deadline_ms = now_ms + kStepMs;
  }
  if (hs_->step == 1 && ReadAnswer(hs_->alert_in, &hs_->alert_seen)) {
    if (!IsClientWord(hs_->alert_seen)) {
      EndHandshake(kAlertFailed);
      return;
    }
    // Both ends are open by now, so the names can go; the descriptors keep working.
    UnlinkIfSame(hs_->data_out.Path(), hs_->data_out.GetFd());
    UnlinkIfSame(hs_->alert_out.Path(), hs_->alert_out.GetFd());
    // The pairs take the descriptors over.
    auto c = std::make_unique<AcceptedClient>();
    c->data = std::make_unique<FifoPair>(hs_->data_in, hs_->data_out);
    c->alert = std::make_unique<FifoPair>(hs_->alert_in, hs_->alert_out);
    c->peer = "local process " + std::to_string(hs_->pid);
    // Not EndHandshake, which would close the descriptors the pairs now share.
    hs_.reset();
    ready_.push_back(std::move(c));
    return;
  }
  // Tested after the reads, so an answer already in the pipe still counts when the call comes
  // late.
  if (now_ms >= hs_->deadline_ms) EndHandshake(hs_->step == 0 ? kDataFailed : kAlertFailed);
}

std::unique_ptr<AcceptedClient> FifoListener::Accept() {
  ReadAnnouncements(pub_data_, &data_paths_);
  ReadAnnouncements(pub_alert_, &alert_paths_);
  int64_t now = GkClock().MonotonicMs();
  // Runs before StartHandshakes so that a handshake failing now makes room for the next client in
  // the same call.
  Progress(now);
  StartHandshakes(now);
  if (ready_.empty()) return nullptr;
  auto c = std::move(ready_.front());
  ready_.pop_front();
  return c;
}

void FifoListener::Sweep(int64_t now_ms) {
  // Reads no new announcements; it applies the time limits, and a client completed here waits in
  // the queue for Accept.
  Progress(now_ms);
  StartHandshakes(now_ms);
  log_.Flush();
}
