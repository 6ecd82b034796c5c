/*
 * Rewrites files by building a temporary neighbour and renaming it over the target, and appends
 * records under a writers' lock. A replacement is opened, written, then committed; dropped before
 * that, it removes its temporary file. Copying a tail, and moving a file when a plain rename
 * fails, both go through such a replacement. Loaded records sit in a view with a single cursor, so
 * a load must come before any page can be read.
 */
#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/cdefine.h"
#include "common/clock.h"
#include "common/rlock.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode string for fopen with close-on-exec added.
std::string CloexecMode(const char* mode) { return std::string(mode) + "e"; }

// The umask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
// 0644.
mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes a finished rename last through a crash, since the name lives in the directory. Failure is
// ignored because the new file is already in place.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// ReplacementFile ------------------------------------------------------------

ReplacementFile::ReplacementFile(const std::string& target, const std::string& like)
    : target_(target), like_(like.empty() ? target : like) {}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  if (out_) {
    fclose(out_);
    out_ = nullptr;
  }
  // A non-empty temp_ means a temporary file exists that is still ours to remove.
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

bool ReplacementFile::Open() {
  Discard();
  // Kept in the target's directory because rename cannot cross file systems. For "/etc/a.ini" the
  // pattern is "/etc/.a.ini.qsxXXXXXX".
  std::string name = DirectoryOf(target_) + "/." + BaseOf(target_) + ".qsxXXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  temp_ = name;
  out_ = fdopen(fd, "w");
  if (!out_) {
    // Saved because close and unlink may overwrite the reason fdopen failed.
    int err = errno;
    close(fd);
    Discard();
    errno = err;
    return false;
  }
  return true;
}

int ReplacementFile::Commit() {
  if (!out_) return ST_NOT_OPEN;
  int fd = fileno(out_);
  // The order matters: buffered data goes to the kernel, ferror catches earlier failed writes, and
  // fsync puts the data on disk before the rename can expose it.
  bool ok = fflush(out_) == 0 && !ferror(out_) && fsync(fd) == 0;
  if (ok && has_fixed_mode_) {
    ok = fchmod(fd, fixed_mode_) == 0;
  } else if (ok) {
    struct stat like;
    if (stat(like_.c_str(), &like) == 0) {
      ok = fchmod(fd, like.st_mode & 07777) == 0;
      struct stat mine;
      if (ok && fstat(fd, &mine) == 0 && (mine.st_uid != like.st_uid || mine.st_gid != like.st_gid)) {
        // Only root can give a file away. Others keep the group when they
        // may; otherwise the new version is its writer's, as a file it had
        // created anew would be.
        if (fchown(fd, like.st_uid, like.st_gid) != 0) {
          int group_kept = fchown(fd, static_cast<uid_t>(-1), like.st_gid);
          (void)group_kept;
        }
      }
    } else {
      ok = fchmod(fd, CreationMode()) == 0;
    }
  }
  int err = errno;
  // Closing can still report a write error. An earlier failure keeps its own errno, as the first
  // cause is the useful one.
  if (fclose(out_) != 0) {
    if (ok) err = errno;
    ok = false;
  }
  out_ = nullptr;
  if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    Discard();
    errno = err;
    return ST_WRITE_FAILED;
  }
  // The temporary name is gone after the rename; clearing it keeps Discard from trying to unlink
  // it.
  temp_.clear();
  SyncDirectory(DirectoryOf(target_));
  return ST_OK;
}

bool CopyStream(FILE* in, FILE* out) {
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0) {
    if (fwrite(block, 1, n, out) != n) return false;
  }
  // fread returns 0 both at the end and on an error, so the two are told apart here.
  return !ferror(in);
}

// File -----------------------------------------------------------------------

File::File(const char* path, const char* mode) : path_(path ? path : ""), mode_(mode ? mode : "") {}

File::~File() { Close(); }

int File::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return path_ == static_cast<const File*>(other)->path_ ? 1 : 0;
}

int64_t File::GetSize() const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int File::SetPath(const char* path) {
  if (!path) return ST_INVALID;
  path_ = path;
  return ST_OK;
}

FILE* File::Open(const char* mode) {
  if (stream_ || GetStatus() == ST_CONFIG_MISSING || !mode) return nullptr;
  // Three characters hold the longest standard form used here, such as "a+b"; the close-on-exec
  // letter is added only for fopen and not remembered.
  mode_ = std::string(mode).substr(0, 3);
  stream_ = fopen(path_.c_str(), CloexecMode(mode_.c_str()).c_str());
  return stream_;
}

int OpenForWriter(const std::string& path, int flags, WriterLock* lock) {
  // One deadline covers all rounds: if the first lock takes 700 ms of the 1000, the next may wait
  // about 300.
  int64_t deadline = GkClock().MonotonicMs() + File::kWriterWaitMs;
  for (;;) {
    // O_NONBLOCK keeps the open itself from hanging, for example on a FIFO with no process at the
    // other end.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    int64_t left = deadline - GkClock().MonotonicMs();
    *lock = TakeWriterLock(fd, left > 0 ? static_cast<int>(left) : 0);
    if (*lock == WriterLock::kBusy || *lock == WriterLock::kUnavailable) return fd;
    struct stat open_st, path_st;
    // The descriptor stays with the file that was opened, while the path may by now name another.
    // Equal device and inode numbers show that the lock is on the current file.
    if (fstat(fd, &open_st) == 0 && stat(path.c_str(), &path_st) == 0 && open_st.st_dev == path_st.st_dev &&
        open_st.st_ino == path_st.st_ino) {
      return fd;
    }
    // Replaced while the lock was being taken (rewritten or rolled by the
    // writer we waited for): its new version is the one to work on.
    close(fd);
    if (GkClock().MonotonicMs() >= deadline) {
      fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
      *lock = WriterLock::kBusy;
      return fd;
    }
  }
}

FILE* File::OpenExclusive(const char* mode, bool* busy) {
  if (busy) *busy = false;
  if (stream_ || GetStatus() == ST_CONFIG_MISSING || !mode) return nullptr;
  std::string m = std::string(mode).substr(0, 3);
  int flags = m[0] == 'a' ? O_WRONLY | O_CREAT | O_APPEND : m[0] == 'w' ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  // A plus sign swaps the access mode for read and write but keeps the other flags: "a+" still
  // creates and appends.
  if (m.find('+') != std::string::npos) flags = (flags & ~(O_WRONLY | O_RDONLY)) | O_RDWR;
  WriterLock lock;
  int fd = OpenForWriter(path_, flags, &lock);
  if (fd < 0) return nullptr;
  // Another writer slow to finish is not waited for any longer: the caller
  // goes on without the lock.
  if (busy) *busy = lock == WriterLock::kBusy;
  // Non-blocking mode was wanted for the open alone; stdio expects reads and writes that wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  stream_ = fdopen(fd, m.c_str());
  if (!stream_) {
    close(fd);
    return nullptr;
  }
  mode_ = m;
  return stream_;
}

void File::CloseIf(FILE* stream) {
  if (stream && stream == stream_) Close();
}

void File::Close() {
  if (stream_) {
    fclose(stream_);
    stream_ = nullptr;
  }
}

int File::CopyTail(const char* destination, int64_t offset, const char* header) {
  if (!stream_) return ST_NOT_OPEN;
  if (!destination) return ST_INVALID;
  // An existing destination keeps its own mode and owner; a new one takes those of this file.
  ReplacementFile out(destination, access(destination, F_OK) == 0 ? destination : path_);
  if (!out.Open()) return ST_OPEN_FAILED;
  if (offset < 0) offset = 0;
  bool ok = true;
  // Reading starts one byte early to see whether a line ends just before the offset. In
  // "ab\ncd\n", offset 3 reads the newline at 2 and copies "cd\n"; offset 4 reads on from 'c' past
  // the next newline and copies nothing.
  if (offset > 0) {
    // Start at the offset only when a line begins there.
    ok = fseeko(stream_, static_cast<off_t>(offset - 1), SEEK_SET) == 0;
    int c = ok ? fgetc(stream_) : EOF;
    while (c != EOF && c != '\n') c = fgetc(stream_);
  } else {
    ok = fseeko(stream_, 0, SEEK_SET) == 0;
  }
  if (ok && header) ok = fputs(header, out.Stream()) >= 0;
  if (ok) ok = CopyStream(stream_, out.Stream());
  // Leaving without Commit lets the destructor remove the temporary file, so the destination is
  // unchanged.
  if (!ok) return ST_WRITE_FAILED;
  return out.Commit();
}

int File::Truncate() {
  bool was_open = stream_ != nullptr;
  Close();
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ST_OPEN_FAILED;
  close(fd);
  // Close leaves mode_ alone, so the stream comes back in the mode it had.
  if (was_open) Open(mode_.c_str());
  return ST_OK;
}

int File::Remove() {
  Close();
  return remove(path_.c_str()) == 0 ? ST_OK : ST_REMOVE_FAILED;
}

int File::Rename(const char* new_path) {
  if (!new_path) return ST_INVALID;
  Close();
  if (rename(path_.c_str(), new_path) == 0) {
    path_ = new_path;
    return ST_OK;
  }
  // Reached when rename failed, as it does between file systems.
  FILE* in = fopen(path_.c_str(), "re");
  if (!in) return ST_OPEN_FAILED;
  ReplacementFile out(new_path, path_);
  if (!out.Open()) {
    fclose(in);
    return ST_OPEN_FAILED;
  }
  bool ok = CopyStream(in, out.Stream());
  fclose(in);
  if (!ok || out.Commit() != ST_OK) return ST_WRITE_FAILED;
  // The old file goes only after the copy is committed, so a failure before this point still
  // leaves the source.
  remove(path_.c_str());
  path_ = new_path;
  return ST_MOVE_FAILED;
}

// ViewRecord -----------------------------------------------------------------

int ViewRecord::SetPosition(int index) {
  if (records_.empty()) return ST_NO_RECORDS;
  if (index < 0 || static_cast<size_t>(index) > records_.size()) return ST_BAD_INDEX;
  cursor_ = static_cast<size_t>(index);
  at_end_ = cursor_ >= records_.size();
  return ST_OK;
}

const char* ViewRecord::NextRecord() {
  if (at_end_ || cursor_ >= records_.size()) {
    at_end_ = true;
    return nullptr;
  }
  // The pointer leads into the view's own storage and is good only until a record is added or the
  // view is released.
  const char* r = records_[cursor_++].c_str();
  // Set as the last record is handed out, not on the call after it.
  if (cursor_ >= records_.size()) at_end_ = true;
  return r;
}

// DelimitedFile ----------------------------------------------------------------

DelimitedFile::DelimitedFile(const char* path, const char* mode, char delimiter)
    : File(path, mode), delimiter_(delimiter) {}

DelimitedFile::~DelimitedFile() = default;

int DelimitedFile::Append(const char* record) { return AppendRecord(record, nullptr); }

int DelimitedFile::AppendRecord(const char* record, const char* header) {
  if (!record) return ST_INVALID;
  FILE* f = OpenExclusive("a");
  if (!f) return ST_OPEN_FAILED;
  std::string text;
  struct stat st;
  // The size is read after the lock was sought, so of two writers taking turns only the first
  // finds the file empty and adds the header.
  if (header && fstat(fileno(f), &st) == 0 && st.st_size == 0) text = std::string(header) + delimiter_;
  text += record;
  text += delimiter_;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0;
  Close();
  if (!ok) return ST_WRITE_FAILED;
  // The limit is tested before adding, so one append may carry the view past it.
  if (view_ && view_->Bytes() < view_limit_) {
    // As a new load would split it: one record per delimiter.
    size_t start = 0, d;
    // With a newline delimiter, the record "a\nb" joins the view as "a\n" and "b\n". The text ends
    // in a delimiter, so nothing is left over.
    while ((d = text.find(delimiter_, start)) != std::string::npos) {
      view_->Add(text.substr(start, d + 1 - start));
      start = d + 1;
    }
  }
  return ST_OK;
}

int DelimitedFile::ReadAll() {
  // "a+" creates a missing file. Where its first read would start is not fixed by the C standard,
  // hence the seek below.
  FILE* f = Open("a+");
  if (!f) return ST_OPEN_FAILED;
  auto view = std::make_unique<ViewRecord>();
  fseeko(f, 0, SEEK_SET);
  // Lives outside the block loop so that a record split between two blocks is joined again.
  std::string record;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    const char* p = block;
    const char* end = block + n;
    while (p < end) {
      const char* d = static_cast<const char*>(memchr(p, delimiter_, static_cast<size_t>(end - p)));
      if (!d) {
        record.append(p, static_cast<size_t>(end - p));
        break;
      }
      record.append(p, static_cast<size_t>(d - p) + 1);
      view->Add(record);
      record.clear();
      p = d + 1;
    }
  }
  // Text after the last delimiter counts as a record, kept without one.
  if (!record.empty()) view->Add(record);
  Close();
  // The former view is replaced only now, so a failed open leaves it usable.
  view_ = std::move(view);
  return ST_OK;
}

int DelimitedFile::GetRecords(int first, std::string& buffer) {
  int r = view_ ? view_->SetPosition(first) : ST_NO_RECORDS;
  if (r != ST_OK) {
    buffer = "0";
    return r;
  }
  buffer.clear();
  for (int i = 0; i < kPageRecords; ++i) {
    const char* rec = view_->NextRecord();
    if (!rec) break;
    size_t len = strlen(rec);
    // Up to 124 characters pass whole. A record of 200 ending in the delimiter gives 123
    // characters plus the delimiter; one without it gives its first 124.
    if (len <= kPageRecordChars) {
      buffer.append(rec, len);
    } else if (rec[len - 1] == delimiter_) {
      // A long record is cut, but keeps its delimiter so that lines stay apart.
      buffer.append(rec, kPageRecordChars - 1);
      buffer += delimiter_;
    } else {
      buffer.append(rec, kPageRecordChars);
    }
  }
  return ST_OK;
}
