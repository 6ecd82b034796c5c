// A communication controller that tests script: it stands below the sensors
// and models, answers Get and Set by item code from a script, records every
// Register, Unregister and Set, and publishes events to the observers of a
// code as a poll or an alert character would.
#ifndef GK_TESTS_SUPPORT_FAKECOMM_H
#define GK_TESTS_SUPPORT_FAKECOMM_H

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/updateobj.h"

namespace gktest {

class FakeComm : public UpdateObj {
 public:
  struct Answer {
    int status = 0;
    std::string text;
  };
  struct SetCall {
    int code;
    std::string value;
    bool value_null;
  };
  struct Registration {
    int code;
    UpdateObj* observer;
    bool registered;  // false: an Unregister
  };

  // Every Get of `code` answers this from now on.
  void Reply(int code, const std::string& text, int status = 0) { replies_[code] = Answer{status, text}; }
  // The next Gets of `code` answer these in turn, then the standing reply.
  void ReplyOnce(int code, const std::string& text, int status = 0) {
    once_[code].push_back(Answer{status, text});
  }
  // A Get of `code` fails with `status` (12: the UPS did not answer).
  void Fail(int code, int status = 12) { replies_[code] = Answer{status, ""}; }
  void Forget(int code) { replies_.erase(code); }
  // Sets of `code` answer `status` from now on (default 0).
  void SetStatusFor(int code, int status) { set_status_[code] = status; }
  // Codes without a reply answer this status (default 12, a time-out).
  void SetDefaultStatus(int status) { default_status_ = status; }

  int Get(int code, std::string& value) override;
  int Set(int code, const char* value) override;
  int Register(int code, UpdateObj* observer) override;
  int Unregister(int code, UpdateObj* observer) override;

  // Delivers Event(code, value) with `attrs` to the observers of `code`.
  void Publish(int code, const std::string& value, const std::vector<std::pair<int, std::string>>& attrs = {});

  const std::vector<SetCall>& Sets() const { return sets_; }
  // The values set for `code`, in order.
  std::vector<std::string> SetsOf(int code) const;
  void ClearSets() { sets_.clear(); }
  const std::vector<Registration>& Registrations() const { return registrations_; }
  // Number of Gets of `code` so far.
  int GetCount(int code) const;
  // Observers currently registered for `code`.
  int ObserverCount(int code) const;
  bool IsWatched(int code) const { return ObserverCount(code) > 0; }

 private:
  std::map<int, Answer> replies_;
  std::map<int, std::deque<Answer>> once_;
  std::map<int, int> set_status_;
  std::map<int, int> gets_;
  int default_status_ = 12;
  std::vector<SetCall> sets_;
  std::vector<Registration> registrations_;
};

}  // namespace gktest

#endif
