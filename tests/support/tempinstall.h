// A throw-away installation for one test: an installation directory
// (GRDKEEPR), a temporary directory (TMPDIR) and a working directory, with a
// minimal gridkeeper.ini. The environment and the working directory are put
// back and the tree removed when the object goes.
#ifndef GK_TESTS_SUPPORT_TEMPINSTALL_H
#define GK_TESTS_SUPPORT_TEMPINSTALL_H

#include <string>
#include <vector>

namespace gktest {

class TempInstall {
 public:
  // `ini_text` is the content of gridkeeper.ini; nullptr writes no ini file.
  explicit TempInstall(const char* ini_text = kMinimalIni);
  ~TempInstall();
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  const std::string& Root() const { return root_; }
  const std::string& InstallDir() const { return install_; }
  const std::string& TmpDir() const { return tmp_; }
  const std::string& WorkDir() const { return work_; }
  std::string IniPath() const { return install_ + "/gridkeeper.ini"; }
  // A path under the installation directory.
  std::string InInstall(const std::string& name) const { return install_ + "/" + name; }
  // A path under the working directory.
  std::string InWork(const std::string& name) const { return work_ + "/" + name; }

  void WriteIni(const std::string& text) const;
  // A copy of the program at `path` in the installation's root, where any
  // user can run it (the build tree may lie where another user cannot
  // enter). "" when no other user could reach the root either.
  std::string ProgramCopyForAnyone(const std::string& path) const;
  std::string ReadIni() const;

  static const char* const kMinimalIni;

 private:
  std::string root_, install_, tmp_, work_;
  std::string old_cwd_;
  bool had_grdkeepr_ = false, had_tmpdir_ = false;
  std::string old_grdkeepr_, old_tmpdir_;
};

// Whole-file helpers.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, int mode = 0644);
bool FileExists(const std::string& path);

// Text helpers for what tests read back.
// The lines of `text`, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);
bool Contains(const std::string& text, const std::string& part);
// The lines holding `part`, in order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part);

}  // namespace gktest

#endif
