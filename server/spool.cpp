/*
 * Keeps short-lived files in one private directory: they are made, filled, handed to another owner
 * and unlinked here. SpoolFile::Create runs PrepareSpool and then opens the directory again, so
 * the new file is made relative to a checked descriptor and not through a path. Create has to come
 * first, since Write and GiveTo fail without a descriptor. The destructor leaves the file on disk,
 * so its owner must call Remove or pass the path to RemoveWhenEnded.
 */
#include "server/spool.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/accountdb.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/tmpdir.h"
#include "common/utils.h"

namespace {

void Log(const std::string& message, bool with_errno = false) {
  LogError(message.c_str(), "spool", __LINE__, with_errno);
}

// An empty function here makes Create fall back to RandomName.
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
  // The divisor is 62, the terminating null left out: byte 200 gives index 14, 'O'. Ten bytes make
  // a name of 13 characters with the prefix.
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

// The directory opened without following a link, checked to be ours and
// writable by nobody else; -1 otherwise.
int OpenPrivateDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The check is made on the open descriptor, so the directory cannot be swapped between check and
  // use. Mode 0710 passes; 0770 fails, because 0770 & 022 is 020.
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    close(fd);
    // Set after close, which may change errno itself.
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
    // One class of bits decides, as in the kernel: an owner without the search bit is refused even
    // when others have it.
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
  if (PrepareTmpDirectory(tmp, "spool") != ST_OK) return ST_OPEN_FAILED;
  struct stat st;
  AccountIdentity who;
  bool account = GkAccountDb().FindAccount(kProductAccount, &who);
  // lstat does not follow a link, so a link in this place counts as existing and is refused by the
  // check further down.
  if (lstat(spool.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(spool.c_str(), 0700) != 0) {
      Log("Can't create the private directory " + spool + ": ", true);
      return ST_OPEN_FAILED;
    }
    // Only a directory made here is given its group and mode.
    int fd = OpenPrivateDirectory(spool);
    if (fd < 0) return ST_OPEN_FAILED;
    // The search bit for the group is added only after the group was changed; if that fails, 0700
    // stays and no other group gets in.
    if (account && fchown(fd, static_cast<uid_t>(-1), who.gid) == 0) fchmod(fd, 0710);
    close(fd);
    if (account && !Reachable(spool, who))
      Log("The grdkeepr account cannot reach " + spool + ": the scripts it runs will not find their files");
  }
  // A new directory and an old one both pass through this check.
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
  // Only a name already taken or an unusable one leads to another try; other errors end the loop
  // at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = NameSource() ? NameSource()() : RandomName();
    // A slash would let the name lead out of the directory held by dfd.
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
  // Set only on success, so a failed Create leaves the object as it was.
  fd_ = fd;
  path_ = dir + "/" + name;
  return ST_OK;
}

int SpoolFile::Write(const std::string& text) {
  if (fd_ < 0) return ST_WRITE_FAILED;
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from what was done. A failure can
    // leave the first part in the file.
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ST_WRITE_FAILED;
    done += static_cast<size_t>(n);
  }
  return ST_OK;
}

int SpoolFile::GiveTo(uid_t uid, gid_t gid, mode_t mode) {
  // The owner changes first, so the bits the new mode gives a group never apply to the old group.
  if (fd_ < 0 || fchown(fd_, uid, gid) != 0 || fchmod(fd_, mode) != 0) return ST_SYSCALL_FAILED;
  return ST_OK;
}

int SpoolFile::Close() {
  if (fd_ < 0) return ST_OK;
  int r = close(fd_);
  // Forgotten even when close failed: the number may already belong to another file, which a
  // second close would hit.
  fd_ = -1;
  return r == 0 ? ST_OK : ST_WRITE_FAILED;
}

void SpoolFile::Remove() {
  Close();
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

void RemoveWhenEnded(pid_t pid, std::vector<std::string> paths) {
  // Holds its own copy of the paths, because the callback runs after this function has returned.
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
