// An observer that records every event it receives, in order.
#ifndef GK_TESTS_SUPPORT_RECORDER_H
#define GK_TESTS_SUPPORT_RECORDER_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/updateobj.h"

namespace gktest {

struct Recorded {
  int code = 0;
  std::string value;
  bool value_null = false;
  int serial = 0;
  std::vector<std::pair<int, std::string>> attributes;

  // The value of the first attribute with `code`, "" when none.
  std::string Attr(int code) const;
  bool HasAttr(int code) const;
};

class Recorder : public UpdateObj {
 public:
  int Update(Event* event) override;

  const std::vector<Recorded>& Events() const { return events_; }
  size_t Count() const { return events_.size(); }
  // Events of one code, in order.
  std::vector<Recorded> OfCode(int code) const;
  // "code=value" for each event, in order: handy in expectations.
  std::vector<std::string> Lines() const;
  const Recorded& Last() const { return events_.back(); }
  void Clear() { events_.clear(); }

  // Runs after each recorded event (for tests that act during delivery).
  std::function<void(Event*)> on_update;

 private:
  std::vector<Recorded> events_;
};

}  // namespace gktest

#endif
