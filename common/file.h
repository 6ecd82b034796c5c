// Files: File (a path and a stream), DelimitedFile (records ended by a
// delimiter, loaded into a ViewRecord for reading in pages), and
// ReplacementFile, through which a file is rewritten without ever being
// missing or half-written.
#ifndef GK_COMMON_FILE_H
#define GK_COMMON_FILE_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/obj.h"

// The new version of a file, built in a temporary file beside it (made with
// mkstemp, so exclusively and with mode 0600) and put in place by one
// rename. Until Commit succeeds the old file stays as it was; a replacement
// that is dropped uncommitted removes its temporary file.
class ReplacementFile {
 public:
  // `like`: the file whose mode and owner the new version takes, when it
  // exists; by default the target itself. Without either, the new file gets
  // the mode a newly created file would get.
  explicit ReplacementFile(const std::string& target, const std::string& like = std::string());
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The new version gets exactly `mode` (and its writer as owner), whatever
  // the old file, or whatever a link in its place points at, had.
  void SetMode(mode_t mode) {
    fixed_mode_ = mode;
    has_fixed_mode_ = true;
  }
  // Makes the temporary file; false (and errno) when it cannot be made.
  bool Open();
  FILE* Stream() const { return out_; }
  // Checks every write, flushes the data to the disk, sets mode and owner
  // and renames the temporary file over the target. ST_OK; ST_WRITE_FAILED
  // (old file untouched) on any failure; ST_NOT_OPEN without Open.
  int Commit();

 private:
  void Discard();

  std::string target_, like_, temp_;
  FILE* out_ = nullptr;
  mode_t fixed_mode_ = 0;
  bool has_fixed_mode_ = false;
};

enum class WriterLock;
// Opens `path` (open(2) `flags`, which must write; made with mode 0666 less
// the umask when O_CREAT is given) and takes its writers' lock
// (TakeWriterLock), opening the path again whenever the file was replaced
// while the lock was being taken. Waits for other writers at most
// File::kWriterWaitMs in all, never for a reader. The descriptor (-1 with
// errno), and in `*lock` how it came: kBusy when it comes without the lock
// because another writer kept it, kReadersOnly or kUnavailable when it comes
// without because no writer's lock is to be had.
int OpenForWriter(const std::string& path, int flags, WriterLock* lock);

// Copies the rest of `in` to `out` in blocks; false when reading or writing failed.
bool CopyStream(FILE* in, FILE* out);

class File : public Obj {
 public:
  // Opens nothing; `mode` is not used (every open names its own).
  File(const char* path, const char* mode);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int ClassId() const override { return CID_FILE; }
  // Same class and same path.
  int Equal(const Obj* other) const override;

  virtual const char* GetPath() const { return path_.c_str(); }
  // The size from stat, -1 when stat fails.
  virtual int64_t GetSize() const;
  // ST_INVALID for NULL.
  virtual int SetPath(const char* path);
  // fopen with `mode` (close-on-exec); NULL when a stream is open already,
  // the object's status is ST_CONFIG_MISSING, or the open fails.
  virtual FILE* Open(const char* mode);
  // Closes when `stream` is this file's own.
  virtual void CloseIf(FILE* stream);
  virtual void Close();
  // Replaces `destination` by `header` (as given) followed by this file's
  // open stream from `offset` on, beginning at the first complete line: a
  // line cut by the offset is skipped. ST_NOT_OPEN without a stream,
  // ST_OPEN_FAILED when the destination cannot be made, ST_WRITE_FAILED when
  // anything could not be read or written (the destination is then as it was).
  virtual int CopyTail(const char* destination, int64_t offset, const char* header);
  // Empties the file, reopening the stream when it was open. ST_OPEN_FAILED
  // when the file cannot be opened.
  virtual int Truncate();
  // Closes and removes the file; ST_REMOVE_FAILED when that fails.
  virtual int Remove();
  // Closes and renames the file; the object follows it. When rename fails
  // (another file system), the contents are copied and the old file removed:
  // ST_MOVE_FAILED, the object then naming the new path. A copy that cannot
  // be made leaves both files as they were: ST_OPEN_FAILED or ST_WRITE_FAILED.
  virtual int Rename(const char* new_path);

  FILE* GetStream() const { return stream_; }

  // How long a writer waits for another writer of the same file.
  static constexpr int kWriterWaitMs = 1000;

 protected:
  // Opens with `mode` (one that writes) and takes the writers' lock of this
  // path (OpenForWriter); the lock goes with Close. When another writer
  // kept it for the whole wait the stream comes without it and `*busy` is set.
  FILE* OpenExclusive(const char* mode, bool* busy = nullptr);

 private:
  std::string path_;
  std::string mode_;
  FILE* stream_ = nullptr;
};

// The records of a DelimitedFile, each with its delimiter, for reading in
// pages. Records are kept whole.
class ViewRecord {
 public:
  void Add(const std::string& record) {
    records_.push_back(record);
    bytes_ += record.size();
  }
  // ST_NO_RECORDS when there are none, ST_BAD_INDEX when `index` is negative
  // or beyond the number of records; 0 otherwise. An index equal to the
  // number of records positions after the last one.
  int SetPosition(int index);
  // The record at the cursor, then moves on; NULL after the last.
  const char* NextRecord();
  bool AtEnd() const { return at_end_; }
  int Count() const { return static_cast<int>(records_.size()); }
  // The characters of all its records.
  size_t Bytes() const { return bytes_; }

 private:
  std::vector<std::string> records_;
  size_t bytes_ = 0;
  size_t cursor_ = 0;
  bool at_end_ = false;
};

class DelimitedFile : public File {
 public:
  // Records per page and the most characters of a record a page carries.
  static constexpr int kPageRecords = 5;
  static constexpr size_t kPageRecordChars = 124;

  DelimitedFile(const char* path, const char* mode, char delimiter);
  ~DelimitedFile() override;

  // Appends the record and the delimiter in one write (and to the loaded
  // view). ST_OK, ST_OPEN_FAILED, ST_WRITE_FAILED; ST_INVALID for NULL.
  virtual int Append(const char* record);
  virtual char GetDelimiter() const { return delimiter_; }
  virtual void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  // Loads every record into a new view (creating an empty file when there
  // is none). ST_OK or ST_OPEN_FAILED.
  virtual int ReadAll();
  // Up to five records of the view from record `first` (from 0), each cut
  // to 124 characters ending in its delimiter; "0" when the view cannot be
  // positioned there, "" when `first` is just past the last record.
  virtual int GetRecords(int first, std::string& buffer);
  virtual void Release() { view_.reset(); }

  ViewRecord* GetView() const { return view_.get(); }
  // Records appended while a view is loaded join it only while it holds
  // fewer than `bytes` characters, so that a reading never ended cannot
  // make it grow without end; the rest is seen by the next load.
  void SetViewLimit(size_t bytes) { view_limit_ = bytes; }

 protected:
  // Appends `record` and the delimiter, first `header` and the delimiter
  // when the file is empty, all under the writers' lock.
  int AppendRecord(const char* record, const char* header);

 private:
  char delimiter_;
  std::unique_ptr<ViewRecord> view_;
  size_t view_limit_ = SIZE_MAX;
};

#endif
