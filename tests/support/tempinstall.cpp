/*
 * Creates a fresh directory tree for a test and points GRDKEEPR, TMPDIR and the working directory
 * into it. The constructor saves the previous values before replacing them, and the destructor
 * restores them before deleting the tree. Because these settings belong to the whole process,
 * overlapping objects must end in reverse order of creation. The free functions below read, write
 * and search files and text for the tests.
 */
#include "tests/support/tempinstall.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gktest {

const char* const TempInstall::kMinimalIni =
    "[Network]\n"
    " UseTCP = NO\n"
    "\n"
    "[Ups]\n"
    " PortName = /dev/null\n";

namespace {
// remove() handles files and empty directories alike; a nonzero result makes nftw stop its walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void MakeDir(const std::string& p) {
  if (::mkdir(p.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + p);
}
}  // namespace

TempInstall::TempInstall(const char* ini_text) {
  const char* base = std::getenv("GK_TEST_TMP");
  // An empty GK_TEST_TMP counts as unset and falls back to /tmp.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/gktest.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so tmpl holds the real path afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  root_ = tmpl;
  install_ = root_ + "/install";
  tmp_ = root_ + "/tmp";
  work_ = root_ + "/work";
  MakeDir(install_);
  MakeDir(tmp_);
  MakeDir(work_);
  if (ini_text) WriteIni(ini_text);

  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
  if (const char* g = std::getenv("GRDKEEPR")) {
    had_grdkeepr_ = true;
    old_grdkeepr_ = g;
  }
  if (const char* t = std::getenv("TMPDIR")) {
    had_tmpdir_ = true;
    old_tmpdir_ = t;
  }
  ::setenv("GRDKEEPR", install_.c_str(), 1);
  ::setenv("TMPDIR", tmp_.c_str(), 1);
  if (::chdir(work_.c_str()) != 0) throw std::runtime_error("chdir " + work_);
}

std::string TempInstall::ProgramCopyForAnyone(const std::string& path) const {
  // Every directory above the root must let others through.
  for (std::string dir = root_;;) {
    // For a root of /tmp/gktest.abc, this checks /tmp and then stops, as the next slash is at
    // position 0.
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.resize(slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "";
  }
  struct stat st;
  // Adds read and search rights for group and others: the 0700 that mkdtemp gives becomes 0755.
  if (::stat(root_.c_str(), &st) != 0 || ::chmod(root_.c_str(), (st.st_mode & 07777) | 0055) != 0) return "";
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string copy = root_ + "/" + path.substr(path.rfind('/') + 1);
  WriteFile(copy, ReadFile(path), 0755);
  return copy;
}

TempInstall::~TempInstall() {
  if (!old_cwd_.empty() && ::chdir(old_cwd_.c_str()) != 0) {
    // nothing more to do: the tree is removed all the same
  }
  if (had_grdkeepr_) ::setenv("GRDKEEPR", old_grdkeepr_.c_str(), 1); else ::unsetenv("GRDKEEPR");
  if (had_tmpdir_) ::setenv("TMPDIR", old_tmpdir_.c_str(), 1); else ::unsetenv("TMPDIR");
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // does not follow symbolic links, so their targets stay.
  if (!std::getenv("GK_KEEP_TEST_TREE")) ::nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempInstall::WriteIni(const std::string& text) const { WriteFile(IniPath(), text); }

std::string TempInstall::ReadIni() const { return ReadFile(IniPath()); }

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("open " + path);
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (Contains(l, part)) out.push_back(l);
  }
  return out;
}

}  // namespace gktest
