/*
 * Forks a process that gives up root, then loops: it takes locks on files that are new under the
 * given names and listens for an order to quit. The two sides talk in single bytes: 'R' or 'X'
 * after the start, 'A' once when everything is held, 'Q' to stop, then 'C' and three counts.
 */
#include "tests/support/foreignlocks.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace gktest {

namespace {

struct Held {
  std::string path;
  int fd = -1, ofd = -1;
  ino_t ino = 0;
  bool all = false;  // every kind held on the file now under the name
};

struct flock ReadLock() {
  // The zeroed length makes the lock reach from the start to the end of the file, however far it
  // grows.
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  return fl;
}

// Takes every lock on `h`'s file again when a new one stands under its name.
void Refresh(Held& h, int counts[3]) {
  struct stat st;
  // The same inode means the locks still stand on the right file. A name that is gone for now
  // keeps the old descriptors open.
  if (stat(h.path.c_str(), &st) != 0 || (h.fd >= 0 && st.st_ino == h.ino)) return;
  if (h.fd >= 0) close(h.fd);
  if (h.ofd >= 0) close(h.ofd);
  h.ofd = -1;
  h.all = false;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
  h.fd = open(h.path.c_str(), flags);
  if (h.fd < 0) return;
  h.ino = st.st_ino;
  bool f = flock(h.fd, LOCK_EX | LOCK_NB) == 0;
  struct flock fl = ReadLock();
  // Directories get only the flock, so their other two counts stay at zero.
  bool p = !S_ISDIR(st.st_mode) && fcntl(h.fd, F_SETLK, &fl) == 0;
  // A second open gives the open-file lock its own file description. Both descriptors must stay
  // open, since closing either one would drop the process's POSIX lock on the file.
  h.ofd = S_ISDIR(st.st_mode) ? -1 : open(h.path.c_str(), flags);
  fl = ReadLock();
  bool o = h.ofd >= 0 && fcntl(h.ofd, F_OFD_SETLK, &fl) == 0;
  counts[0] += f;
  counts[1] += p;
  counts[2] += o;
  h.all = f && (S_ISDIR(st.st_mode) || (p && o));
}

}  // namespace

ForeignLocker::ForeignLocker(std::vector<std::string> paths, uid_t uid, gid_t gid) {
  child_ = std::make_unique<ForkedChild>([paths, uid, gid](ForkedChild& me) {
    // The user id goes last, because without root the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
      me.Say('X');
      return 1;
    }
    me.Say('R');
    std::vector<Held> held;
    for (const std::string& p : paths) held.push_back(Held{p});
    int counts[3] = {0, 0, 0};
    bool told = false;
    for (;;) {
      for (Held& h : held) Refresh(h, counts);
      bool all = std::all_of(held.begin(), held.end(), [](const Held& h) { return h.all; });
      if (all && !told) told = me.Say('A');
      char c = me.Listen(1);
      if (c == 'Q') break;
    }
    me.Say('C');
    for (int n : counts) me.Say(static_cast<char>(std::min(n, 255)));
    return 0;
  });
  char c = 0;
  running_ = child_->Hear(&c) && c == 'R';
}

ForeignLocker::~ForeignLocker() { Stop(); }

bool ForeignLocker::HoldsAll(int timeout_ms) {
  char c = 0;
  return running_ && child_->Hear(&c, timeout_ms) && c == 'A';
}

ForeignLocker::Counts ForeignLocker::Stop() {
  Counts counts;
  if (!running_ || stopped_) return counts;
  stopped_ = true;
  child_->Tell('Q');
  char mark = 0;
  // Skips an 'A' that HoldsAll never read, so that the counts are not taken from the wrong bytes.
  while (child_->Hear(&mark) && mark != 'C') {
  }
  char c[3] = {0, 0, 0};
  for (char& b : c) child_->Hear(&b);
  // A count above 127 comes back negative where char is signed; the cast turns it into 200 again,
  // for example.
  counts.flocks = static_cast<unsigned char>(c[0]);
  counts.posix = static_cast<unsigned char>(c[1]);
  counts.ofd = static_cast<unsigned char>(c[2]);
  child_->Wait();
  return counts;
}

}  // namespace gktest
