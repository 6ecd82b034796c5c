#include "server/spool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/accountdb.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/utils.h"

namespace {

void Log(const std::string& message, bool with_errno = false) {
  LogError(message.c_str(), "spool", __LINE__, with_errno);
}

std::function<std::string()>& NameSource() {
  static std::function<std::string()> source;
  return source;
}

std::string RandomName() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[10];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the exclusive create still keeps the
    // file ours; the name is only harder to guess with it.
    uint64_t t = static_cast<uint64_t>(GkClock().MonotonicMs()) ^ (static_cast<uint64_t>(getpid()) << 32);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(t);
      t = t * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string name = kSpoolPrefix;
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

// The directory opened without following a link, checked to be ours and
// writable by nobody else; -1 otherwise.
int OpenPrivateDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Whether the account may pass through every directory from the root down
// to `dir` (the search bit for its user, one of its groups, or others).
bool Reachable(const std::string& dir, const AccountIdentity& who) {
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    path = dir.substr(0, next);
    if (path.empty()) path = "/";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    bool ok;
    if (st.st_uid == who.uid) {
      ok = st.st_mode & S_IXUSR;
    } else {
      bool member = false;
      for (gid_t g : who.groups) member = member || g == st.st_gid;
      ok = member ? (st.st_mode & S_IXGRP) : (st.st_mode & S_IXOTH);
    }
    if (!ok) return false;
    pos = next;
  }
  return true;
}

}  // namespace

std::string SpoolDirectory() { return GetGrdkeeprTmpDirectory() + "/" + kSpoolDirName; }

int PrepareSpool(std::string* dir) {
  std::string tmp = GetGrdkeeprTmpDirectory();
  std::string spool = tmp + "/" + kSpoolDirName;
  if (dir) *dir = spool;
  struct stat st;
  if (lstat(tmp.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(tmp.c_str(), 0711) != 0) {
      Log("Can't create the temporary directory " + tmp + ": ", true);
      return ST_OPEN_FAILED;
    }
  }
  AccountIdentity who;
  bool account = GkAccountDb().FindAccount(kProductAccount, &who);
  if (lstat(spool.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(spool.c_str(), 0700) != 0) {
      Log("Can't create the private directory " + spool + ": ", true);
      return ST_OPEN_FAILED;
    }
    // Only a directory made here is given its group and mode.
    int fd = OpenPrivateDirectory(spool);
    if (fd < 0) return ST_OPEN_FAILED;
    if (account && fchown(fd, static_cast<uid_t>(-1), who.gid) == 0) fchmod(fd, 0710);
    close(fd);
    if (account && !Reachable(spool, who))
      Log("The grdkeepr account cannot reach " + spool + ": the scripts it runs will not find their files");
  }
  int fd = OpenPrivateDirectory(spool);
  if (fd < 0) {
    Log("The private directory " + spool + " is not a directory of the daemon's that only it can write");
    return ST_INVALID;
  }
  close(fd);
  return ST_OK;
}

void SetSpoolNameSource(std::function<std::string()> source) { NameSource() = std::move(source); }

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) close(fd_);
}

int SpoolFile::Create() {
  std::string dir;
  if (PrepareSpool(&dir) != ST_OK) return ST_OPEN_FAILED;
  int dfd = OpenPrivateDirectory(dir);
  if (dfd < 0) return ST_OPEN_FAILED;
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = NameSource() ? NameSource()() : RandomName();
    if (name.empty() || name.find('/') != std::string::npos) continue;
    fd = openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  int err = errno;
  close(dfd);
  if (fd < 0) {
    errno = err;
    return ST_OPEN_FAILED;
  }
  // The creation mode is masked by the umask; the file gets exactly 0600.
  fchmod(fd, 0600);
  fd_ = fd;
  path_ = dir + "/" + name;
  return ST_OK;
}

int SpoolFile::Write(const std::string& text) {
  if (fd_ < 0) return ST_WRITE_FAILED;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ST_WRITE_FAILED;
    done += static_cast<size_t>(n);
  }
  return ST_OK;
}

int SpoolFile::GiveTo(uid_t uid, gid_t gid, mode_t mode) {
  if (fd_ < 0 || fchown(fd_, uid, gid) != 0 || fchmod(fd_, mode) != 0) return ST_SYSCALL_FAILED;
  return ST_OK;
}

int SpoolFile::Close() {
  if (fd_ < 0) return ST_OK;
  int r = close(fd_);
  fd_ = -1;
  return r == 0 ? ST_OK : ST_WRITE_FAILED;
}

void SpoolFile::Remove() {
  Close();
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

// SystemChildWatch -------------------------------------------------------------

SystemChildWatch::SystemChildWatch() : task_(this) {}

SystemChildWatch::~SystemChildWatch() {
  task_.Detach();
  for (Entry& e : entries_) {
    if (e.pidfd >= 0) close(e.pidfd);
  }
}

int SystemChildWatch::Task::Run() {
  owner_->Check();
  return ST_OK;
}

void SystemChildWatch::Attach() {
  if (!gProcessManager) return;
  if (!gProcessManager->FindTimed(&task_)) {
    gProcessManager->AddThreadable(&task_);
    task_.SetInterval(1);
    task_.ScheduleIn(1);
  }
  for (Entry& e : entries_) {
    if (e.pidfd >= 0 && !gProcessManager->FindFile(&task_, e.pidfd)) gProcessManager->AddFile(&task_, e.pidfd);
  }
}

int SystemChildWatch::Watch(pid_t pid, std::function<void(bool)> done) {
  if (pid <= 0) {
    if (done) done(true);
    return 0;
  }
  Entry e;
  e.id = next_id_++;
  e.pid = pid;
  e.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  e.since = SteadyNow();
  e.done = std::move(done);
  entries_.push_back(std::move(e));
  Attach();
  return entries_.back().id;
}

void SystemChildWatch::Forget(int id) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id != id) continue;
    if (entries_[i].pidfd >= 0) {
      if (gProcessManager) gProcessManager->RemoveFile(&task_, entries_[i].pidfd);
      close(entries_[i].pidfd);
    }
    entries_.erase(entries_.begin() + static_cast<long>(i));
    break;
  }
  if (entries_.empty()) task_.Detach();
}

bool SystemChildWatch::Ended(Entry& e) {
  int status = 0;
  if (e.pidfd >= 0) {
    pollfd p{e.pidfd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    // Reaped here unless child signals are ignored (then it is gone already).
    waitpid(e.pid, &status, WNOHANG);
    return true;
  }
  // No process descriptor: a zombie is reaped; a child that the system
  // reaped itself no longer exists (should a new process have taken its
  // number meanwhile, the wait ends at the give-up time instead).
  pid_t r = waitpid(e.pid, &status, WNOHANG);
  if (r == e.pid) return true;
  if (r == 0) return false;
  return kill(e.pid, 0) != 0 && errno == ESRCH;
}

void SystemChildWatch::WaitForAll(int max_ms) {
  int64_t deadline = GkClock().MonotonicMs() + max_ms;
  Check();
  while (!entries_.empty() && GkClock().MonotonicMs() < deadline) {
    GkClock().WaitReadable(0, nullptr, 50);
    Check();
  }
}

void SystemChildWatch::Check() {
  time_t now = SteadyNow();
  std::vector<std::pair<std::function<void(bool)>, bool>> finished;
  for (size_t i = 0; i < entries_.size();) {
    Entry& e = entries_[i];
    bool ended = Ended(e);
    bool given_up = !ended && now - e.since >= kGiveUpSeconds;
    if (!ended && !given_up) {
      ++i;
      continue;
    }
    if (given_up) Log("A started program (pid " + std::to_string(e.pid) + ") is still running; no longer waited for");
    if (e.pidfd >= 0) {
      if (gProcessManager) gProcessManager->RemoveFile(&task_, e.pidfd);
      close(e.pidfd);
    }
    finished.emplace_back(std::move(e.done), ended);
    entries_.erase(entries_.begin() + static_cast<long>(i));
  }
  if (entries_.empty()) task_.Detach();
  else Attach();
  // Last, so that what they start is watched as well.
  for (auto& f : finished) {
    if (f.first) f.first(f.second);
  }
}

namespace {
SystemChildWatch& SystemWatch() {
  static SystemChildWatch watch;
  return watch;
}
ChildWatch* g_watch = nullptr;
}  // namespace

ChildWatch& GkChildWatch() { return g_watch ? *g_watch : SystemWatch(); }

void SetGkChildWatch(ChildWatch* watch) { g_watch = watch; }

void RemoveWhenEnded(pid_t pid, std::vector<std::string> paths) {
  auto remove = [paths](bool) {
    for (const std::string& p : paths) {
      if (!p.empty()) unlink(p.c_str());
    }
  };
  if (pid <= 0) {
    remove(true);
    return;
  }
  GkChildWatch().Watch(pid, remove);
}
