// Free functions shared by every program: the installation and temporary
// directories, pid files, text and number helpers, the host name, the
// account lookups and starting a program without a shell.
#ifndef GK_COMMON_UTILS_H
#define GK_COMMON_UTILS_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/accountdb.h"
#include "common/cdefine.h"
#include "common/launcher.h"

// The installation directory when GRDKEEPR is unset or empty.
constexpr const char* kDefaultGrdkeeprDirectory = "/usr/lib/gridkeeper";

// Directories and files ---------------------------------------------------

// The installation directory: GRDKEEPR, or the default when it is unset or
// empty. The pointer is valid until the environment changes.
const char* getGrdkeeprDirectory();
// The temporary directory: TMPDIR when set and not empty, else the
// installation directory followed by "/.tmp". Nothing is created here.
std::string GetGrdkeeprTmpDirectory();
// mkdir; on failure prints "mkdir failure" with the system error. Returns
// mkdir's result.
int MakeDirectory(const char* path, mode_t mode);
// 1 when the directory can be opened, else 0.
int DirectoryExists(const char* path);
// Removes the file; the system library's result.
int Remove(const char* path);
// chown; on failure prints "chown failed" with the system error.
int ChangeFileOwner(const char* path, uid_t uid, gid_t gid);

// Opens (creating with mode 0644) the pid file read-write, close-on-exec,
// never through a symbolic link. Negative on failure, after printing
// "Error opening pid file " with the system error.
int OpenPidFile(const char* path);
// The single-instance guard of a daemon over its open pid file `fd`
// (OpenPidFile of `path`): takes the fcntl write lock of the whole file
// without waiting, a lock only a process that may write the file can hold.
// A pid file that other users may write, or that a process which may only
// read it has locked, is no guard: a new one, locked before it has its
// name, takes its place (with an error-log line). The locked descriptor
// (`fd`, or the new file's, `fd` being closed), to be kept open for the life
// of the process; -1 with `*holder` the pid of the instance that holds the
// lock (-1 when not known); -1 with `*holder` 0 when the lock cannot be had
// for another reason (errno tells). `fd` is closed on every failure.
int LockPidFile(int fd, const char* path, pid_t* holder);
// Empties the file and writes the pid as "%d\n" from its start. 0, or -1
// after printing "error writing pid file ".
int WritePidFile(int fd, pid_t pid);
// Truncates the file to length 0; ftruncate's result.
int systFtruncate(int fd);

// Texts and numbers --------------------------------------------------------

// Case-insensitive comparisons; 0 when equal. NULL sorts before any text.
int strcmpi(const char* a, const char* b);
int strnicmp(const char* a, const char* b, size_t n);
// Upper-cases at most the first 255 characters in place; returns `text`.
char* strupr(char* text);
// Decimal text of `value` into `buffer` (room for 12 / 21 characters).
// Any base other than 10 ends the process with status -1.
char* itoa(int value, char* buffer, int base);
char* ltoa(long value, char* buffer, int base);
// The text read as an unsigned hexadecimal number.
unsigned long UtilHexStringToInt(const char* text);
// 0-15 for a hexadecimal digit of either case, 0 for anything else.
int UtilHexCharToInt(char c);
// Keeps a malloc'ed copy of `text` in `*slot`, reusing the old buffer when it
// is long enough; NULL frees the old text and clears the slot.
char** UtilStoreString(char** slot, const char* text);
// strcpy.
char* CopyString(char* destination, const char* source);
// Splits the first `n` bytes off a buffer of `length` bytes: returns them as
// a new malloc'ed block (no NUL added; the caller frees it) and moves the
// remaining length - n bytes to the front, zero-filling the freed end.
// NULL when n is not between 1 and length.
char* clip_string(size_t n, char* buffer, size_t length);

// Host and accounts --------------------------------------------------------

// Whether the text holds a control character (a line break, a tab, an
// escape ...).
bool HasControlCharacter(const std::string& text);
// `text` without the blanks and tabs at either end.
std::string TrimBlanks(const std::string& text);
// Writes all of `text` to `fd`, going on after interruptions and short
// writes; false when a write fails.
bool WriteFully(int fd, const std::string& text);

// The host name up to its first '.'. 0, or 33 with an empty buffer after
// logging "gethostname failure: " with the system error.
int GetHostName(char* buffer, size_t size);
// The product account's user identifier; -1 when there is none.
int GetGrdkeeprUid();
// The password field of `user` from the password database, or the stored
// hash from the shadow database (which is closed again). 1 with the text in
// `out`, -1 when the account is absent. `out` wipes itself when it goes.
int getPassword(const char* user, SecretText* out);
int getShadowPassword(const char* user, SecretText* out);

// Processes ------------------------------------------------------------------

// Starts `path` with the arguments that follow, up to the NULL that ends
// them (at most 50), without a shell and without waiting, through the
// process-launching seam. The child's pid, or a negative value.
pid_t System(tRunPermission permission, const char* path, ...) __attribute__((sentinel));

#endif
