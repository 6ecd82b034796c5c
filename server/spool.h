// The files the daemon hands to the scripts it starts (message, user,
// address and modem-script files): made in a private directory of the
// daemon's under fresh names that nobody can take first, given only the
// owner and mode the reading script needs, and removed once the script that
// reads them has ended (server/childwatch.h tells when), so that they do
// not pile up during a long outage.
#ifndef GK_SERVER_SPOOL_H
#define GK_SERVER_SPOOL_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "server/childwatch.h"

// The private directory's name inside the temporary directory.
constexpr const char* kSpoolDirName = "gkspool";
// Every file made there begins with this.
constexpr const char* kSpoolPrefix = "qsx";

// <temporary directory>/gkspool.
std::string SpoolDirectory();
// Makes sure the private directory exists and is private; its path in
// `dir`. A missing temporary directory is made by its one rule
// (common/tmpdir.h), the directory itself with mode 0710, its group the
// product account's (0700 without the account), so that the account can
// reach the files given to it and nobody else can even list them. An existing directory must be a
// real directory (not a link) of the daemon's that nobody else can write.
// ST_OK, or ST_OPEN_FAILED / ST_INVALID with a line in the error log.
int PrepareSpool(std::string* dir);

// One file of the private directory.
class SpoolFile {
 public:
  SpoolFile() = default;
  // Closes the descriptor; the file stays (see RemoveWhenEnded).
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // A new empty file with mode 0600 under a fresh name in the private
  // directory, made exclusively and never through a link; names already
  // taken are passed over. ST_OK, or ST_OPEN_FAILED (errno kept).
  int Create();
  // All of `text`, or ST_WRITE_FAILED.
  int Write(const std::string& text);
  // Owner and mode set on the descriptor (never through the path).
  int GiveTo(uid_t uid, gid_t gid, mode_t mode);
  // ST_OK, or ST_WRITE_FAILED when closing reported an error.
  int Close();
  // Unlinks the file (when it was made) and forgets it.
  void Remove();

  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Tests only: where the fresh names come from (nullptr: random names).
void SetSpoolNameSource(std::function<std::string()> source);

// Removes the files once the child `pid` has ended (at once when nothing
// was started).
void RemoveWhenEnded(pid_t pid, std::vector<std::string> paths);

#endif
