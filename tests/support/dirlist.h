// The names in a directory, for tests that check no stray file is left.
#ifndef GK_TESTS_SUPPORT_DIRLIST_H
#define GK_TESTS_SUPPORT_DIRLIST_H

#include <string>
#include <vector>

namespace gktest {

// Sorted, without "." and "..", hidden names included; empty when the
// directory cannot be read.
std::vector<std::string> DirEntries(const std::string& dir);

}  // namespace gktest

#endif
