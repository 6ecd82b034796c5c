/*
 * Gathers helpers around the operating system, from directories and the pid file to text
 * conversion, account lookups and program starts. The pid file calls form a sequence: OpenPidFile
 * gives a descriptor, LockPidFile takes it over and answers with the one to use from then on, and
 * WritePidFile fills the file through that. The record lock belongs to the process and ends when
 * it closes any descriptor of that file, so the answer must stay open for as long as the lock is
 * needed.
 */
#include "common/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/errlog.h"

// Directories and files ---------------------------------------------------

const char* getGrdkeeprDirectory() {
  const char* dir = getenv("GRDKEEPR");
  return dir && *dir ? dir : kDefaultGrdkeeprDirectory;
}

std::string GetGrdkeeprTmpDirectory() {
  const char* tmp = getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  return std::string(getGrdkeeprDirectory()) + "/.tmp";
}

int MakeDirectory(const char* path, mode_t mode) {
  int r = mkdir(path, mode);
  if (r != 0) perror("mkdir failure");
  return r;
}

int DirectoryExists(const char* path) {
  if (!path) return 0;
  DIR* d = opendir(path);
  if (!d) return 0;
  closedir(d);
  return 1;
}

int Remove(const char* path) { return remove(path); }

int ChangeFileOwner(const char* path, uid_t uid, gid_t gid) {
  int r = chown(path, uid, gid);
  if (r != 0) perror("chown failed");
  return r;
}

int OpenPidFile(const char* path) {
  // O_TRUNC is left out because the file may belong to a running instance, whose pid has to
  // survive until the lock is decided.
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) perror("Error opening pid file ");
  return fd;
}

namespace {

// The write lock of the whole pid file, without waiting: 0, or -1 with errno.
int LockWhole(int fd, short type, int cmd) {
  struct flock fl;
  // The zeroed start and length, counted from SEEK_SET, cover the file to its end however far it
  // grows.
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, cmd, &fl);
}

// Whether the open pid file may be written (and so write-locked) by anyone
// but this process's own user.
bool OthersMayWrite(int fd) {
  struct stat st;
  // A failed fstat counts as yes, so a file that cannot be judged gets replaced.
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0;
}

// A new pid file of our own in place of `path`, locked before it gets its
// name, so that nobody else ever holds a lock on it. The descriptor, or -1.
int ReplacePidFile(const std::string& path) {
  size_t slash = path.rfind('/');
  // /run/x.pid gives /run, /x.pid gives / and a bare x.pid gives the current directory. The new
  // file has to lie beside the old one because rename does not cross file systems.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = dir + "/.pid.XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (LockWhole(fd, F_WRLCK, F_SETLK) != 0 || fchmod(fd, 0644) != 0 || rename(name.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(name.c_str());
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

// Takes over a valid fd: it comes back when its lock succeeds and is closed on the other paths,
// where the answer is a replacement's descriptor or -1. With -1, a nonzero holder means that
// another process has the write lock; holder is itself -1 when the lock carries no positive pid.
int LockPidFile(int fd, const char* path, pid_t* holder) {
  *holder = 0;
  if (fd < 0) return -1;
  const char* why = OthersMayWrite(fd) ? "may be written by other users" : nullptr;
  for (int attempt = 0; !why && attempt < 10; ++attempt) {
    if (LockWhole(fd, F_WRLCK, F_SETLK) == 0) return fd;
    if (errno != EAGAIN && errno != EACCES) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_GETLK overwrites fl with a lock that stands in the way, or sets l_type to F_UNLCK when it
    // has been released meanwhile; in that case the loop tries again, up to ten times in all.
    if (fcntl(fd, F_GETLK, &fl) != 0) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    if (fl.l_type == F_WRLCK) {
      // Only a process that may write the file holds that: an instance.
      *holder = fl.l_pid > 0 ? fl.l_pid : -1;
      close(fd);
      return -1;
    }
    // A read lock is a reader's, never an instance's.
    if (fl.l_type == F_RDLCK) why = "is locked by a process that may only read it";
  }
  close(fd);
  if (!why) why = "could not be locked";
  std::string message = std::string("The pid file ") + path + " " + why + "; a new one takes its place";
  LogError(message.c_str(), "utils", __LINE__, false);
  return ReplacePidFile(path);
}

int systFtruncate(int fd) { return ftruncate(fd, 0); }

int WritePidFile(int fd, pid_t pid) {
  char text[24];
  int n = snprintf(text, sizeof text, "%d\n", static_cast<int>(pid));
  // Written over 12345 without truncating, pid 99 would leave a stray 45 on a second line.
  if (systFtruncate(fd) != 0 || pwrite(fd, text, static_cast<size_t>(n), 0) != n) {
    perror("error writing pid file ");
    return -1;
  }
  return 0;
}

// Texts and numbers --------------------------------------------------------

int strcmpi(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return strcasecmp(a, b);
}

int strnicmp(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return strncasecmp(a, b, n);
}

char* strupr(char* text) {
  if (!text) return text;
  // Text beyond the first 255 characters keeps its case. The unsigned cast is needed because
  // toupper is undefined for negative values other than EOF.
  for (size_t i = 0; i < 255 && text[i]; ++i) text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
  return text;
}

char* itoa(int value, char* buffer, int base) {
  if (base != 10) {
    printf("WARNING: UNIX itoa assumes base 10\n");
    fflush(stdout);
    exit(-1);
  }
  sprintf(buffer, "%d", value);
  return buffer;
}

char* ltoa(long value, char* buffer, int base) {
  if (base != 10) {
    printf("QSX DEBUG: UNIX ltoa assumes base 10\n");
    fflush(stdout);
    exit(-1);
  }
  sprintf(buffer, "%ld", value);
  return buffer;
}

unsigned long UtilHexStringToInt(const char* text) { return text ? strtoul(text, nullptr, 16) : 0; }

int UtilHexCharToInt(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

char** UtilStoreString(char** slot, const char* text) {
  if (!text) {
    free(*slot);
    *slot = nullptr;
    return slot;
  }
  size_t n = strlen(text);
  // The old text's length is the only known capacity: abc fits into the block of abcdef, but after
  // that abcde gets a new block, as strlen now sees 3. Pointers taken from the slot earlier may
  // therefore dangle after a call.
  if (*slot && strlen(*slot) >= n) {
    memcpy(*slot, text, n + 1);
    return slot;
  }
  free(*slot);
  *slot = strdup(text);
  return slot;
}

char* CopyString(char* destination, const char* source) { return strcpy(destination, source); }

char* clip_string(size_t n, char* buffer, size_t length) {
  if (!buffer || n == 0 || n > length) return nullptr;
  char* front = static_cast<char*>(malloc(n));
  if (!front) return nullptr;
  // Clipping 2 from abcdef with length 6 returns ab and leaves cdef followed by two zero bytes.
  // The returned block has no terminator of its own and is the caller's to free.
  memcpy(front, buffer, n);
  memmove(buffer, buffer + n, length - n);
  memset(buffer + (length - n), 0, n);
  return front;
}

// Host and accounts --------------------------------------------------------

int GetHostName(char* buffer, size_t size) {
  if (!buffer || size == 0) return ST_SYSCALL_FAILED;
  char name[256];
  if (gethostname(name, sizeof name) != 0) {
    LogError("gethostname failure: ", "utils", __LINE__, true);
    buffer[0] = '\0';
    return ST_SYSCALL_FAILED;
  }
  // A truncated name may come back without a terminator, which strchr needs.
  name[sizeof name - 1] = '\0';
  if (char* dot = strchr(name, '.')) *dot = '\0';
  snprintf(buffer, size, "%s", name);
  return ST_OK;
}

int GetGrdkeeprUid() {
  AccountIdentity who;
  if (!GkAccountDb().FindAccount(kProductAccount, &who)) return -1;
  return static_cast<int>(who.uid);
}

int getPassword(const char* user, SecretText* out) {
  return GkAccountDb().PasswordField(user, out) ? 1 : -1;
}

int getShadowPassword(const char* user, SecretText* out) {
  return GkAccountDb().ShadowHash(user, out) ? 1 : -1;
}

// Processes ------------------------------------------------------------------

pid_t System(tRunPermission permission, const char* path, ...) {
  LaunchRequest request;
  request.permission = permission;
  if (!path) return -1;
  request.argv.emplace_back(path);
  va_list ap;
  va_start(ap, path);
  // Reading stops at a null pointer, which the caller has to put last, or after 50 arguments, the
  // rest being dropped; path is not counted.
  for (int i = 0; i < 50; ++i) {
    const char* arg = va_arg(ap, const char*);
    if (!arg) break;
    request.argv.emplace_back(arg);
  }
  va_end(ap);
  return GkLauncher().Start(request);
}

bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::string TrimBlanks(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

bool WriteFully(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop as a failure, since repeating could go on forever; part of the
    // text may have been written by then.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
