/*
 * Saves the variable's old state before changing it; had_ separates a variable that was unset from
 * one set to "".
 */
#include "tests/support/scopedenv.h"

#include <cstdlib>

namespace gktest {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* v = std::getenv(name)) {
    had_ = true;
    old_ = v;
  }
  if (value) ::setenv(name, value, 1); else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1); else ::unsetenv(name_.c_str());
}

}  // namespace gktest
