// The temporary directory (GetGrdkeeprTmpDirectory: TMPDIR, else ".tmp"
// under the installation directory) holds the named pipes of the local link
// and the daemon's private spool directory. Whoever needs it first makes it,
// by one rule: the daemon's user owns it; with the product account, the
// account's group may enter it and use the pipes in it (the local clients
// make their own pipes there); nobody else may even look inside.
#ifndef GK_COMMON_TMPDIR_H
#define GK_COMMON_TMPDIR_H

#include <sys/types.h>

#include <string>

struct TmpAccess {
  // The group given to the directory and the pipes; (gid_t)-1 for none.
  gid_t group = static_cast<gid_t>(-1);
  // 0770 and 0660 with the group, else 0700 and 0600.
  mode_t dir_mode = 0700;
  mode_t pipe_mode = 0600;
};

// The rule as it stands: the product account's group, through the account
// database.
TmpAccess TmpDirectoryAccess();

// Makes `dir` (the temporary directory when empty) by the rule when it does
// not exist; a directory that exists is used as it is. ST_OK; ST_OPEN_FAILED
// when it cannot be made, ST_INVALID when the path is no directory or a
// symbolic link; each with a line in the error log under `source`.
int PrepareTmpDirectory(const std::string& dir, const char* source);

#endif
