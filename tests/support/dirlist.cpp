/*
 * Lists a directory's names in sorted order, because readdir returns them in no fixed order and
 * comparisons need a stable one.
 */
#include "tests/support/dirlist.h"

#include <dirent.h>

#include <algorithm>

namespace gktest {

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gktest
