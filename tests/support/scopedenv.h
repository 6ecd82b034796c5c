// Sets or unsets one environment variable until the object goes, then puts
// the old value back.
#ifndef GK_TESTS_SUPPORT_SCOPEDENV_H
#define GK_TESTS_SUPPORT_SCOPEDENV_H

#include <string>

namespace gktest {

class ScopedEnv {
 public:
  // `value` nullptr unsets the variable.
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace gktest

#endif
