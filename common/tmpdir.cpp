/*
 * Works out who may use the temporary directory and creates it on first need. PrepareTmpDirectory
 * makes a missing directory with the narrowest mode and then applies the group and mode that
 * TmpDirectoryAccess derives from the account database; an existing one only has its type checked.
 */
#include "common/tmpdir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/accountdb.h"
#include "common/cdefine.h"
#include "common/errlog.h"
#include "common/utils.h"

TmpAccess TmpDirectoryAccess() {
  TmpAccess access;
  AccountIdentity who;
  if (GkAccountDb().FindAccount(kProductAccount, &who)) {
    access.group = who.gid;
    access.dir_mode = 0770;
    access.pipe_mode = 0660;
  }
  return access;
}

int PrepareTmpDirectory(const std::string& given, const char* source) {
  std::string dir = given.empty() ? GetGrdkeeprTmpDirectory() : given;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0700) != 0) {
      LogError(("Can't create the temporary directory " + dir + ": ").c_str(), source, 0, true);
      return ST_OPEN_FAILED;
    }
    // Only a directory made here is given the rule's group and mode, and
    // through a descriptor of what was made, never through the path again.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      TmpAccess access = TmpDirectoryAccess();
      // The group comes first, so that the wider mode never opens the directory to the group it
      // was created with; if that change fails, the mode stays at 0700.
      if (access.group != static_cast<gid_t>(-1) && fchown(fd, static_cast<uid_t>(-1), access.group) != 0)
        LogError(("Can't give the temporary directory " + dir + " its group: ").c_str(), source, 0, true);
      else fchmod(fd, access.dir_mode);
      close(fd);
    }
    // Fills st for the type check below, since the first lstat failed and left nothing usable in
    // it.
    if (lstat(dir.c_str(), &st) != 0) return ST_OPEN_FAILED;
  }
  if (!S_ISDIR(st.st_mode)) {
    LogError(("The temporary directory " + dir + " is not a directory").c_str(), source, 0, false);
    return ST_INVALID;
  }
  return ST_OK;
}
