/*
 * Answers Get and Set from per-code maps and logs the calls, while the observer lists stay with
 * the UpdateObj base, which Register, Unregister and Publish go through.
 */
#include "tests/support/fakecomm.h"

#include "common/event.h"

namespace gktest {

int FakeComm::Get(int code, std::string& value) {
  ++gets_[code];
  auto once = once_.find(code);
  // One-time answers go first. Once the queue has run dry its empty entry stays in the map, hence
  // the test for empty.
  if (once != once_.end() && !once->second.empty()) {
    Answer a = once->second.front();
    once->second.pop_front();
    value = a.text;
    return a.status;
  }
  auto it = replies_.find(code);
  if (it == replies_.end()) {
    value.clear();
    return default_status_;
  }
  value = it->second.text;
  return it->second.status;
}

int FakeComm::Set(int code, const char* value) {
  // A null value is logged as empty text with value_null set, so SetsOf can't tell the two apart
  // but Sets() can.
  sets_.push_back(SetCall{code, value ? value : "", value == nullptr});
  auto it = set_status_.find(code);
  return it == set_status_.end() ? 0 : it->second;
}

int FakeComm::Register(int code, UpdateObj* observer) {
  // Logged before the base runs, so the record holds the attempt whatever the base answers.
  registrations_.push_back(Registration{code, observer, true});
  return UpdateObj::Register(code, observer);
}

int FakeComm::Unregister(int code, UpdateObj* observer) {
  registrations_.push_back(Registration{code, observer, false});
  return UpdateObj::Unregister(code, observer);
}

void FakeComm::Publish(int code, const std::string& value, const std::vector<std::pair<int, std::string>>& attrs) {
  Event e(code, value.c_str());
  for (const auto& a : attrs) e.AddAttribute(a.first, a.second.c_str());
  UpdateObj::Update(&e);
}

std::vector<std::string> FakeComm::SetsOf(int code) const {
  std::vector<std::string> out;
  for (const SetCall& s : sets_)
    if (s.code == code) out.push_back(s.value);
  return out;
}

int FakeComm::GetCount(int code) const {
  auto it = gets_.find(code);
  return it == gets_.end() ? 0 : it->second;
}

int FakeComm::ObserverCount(int code) const {
  Dispatcher* d = GetDispatcher();
  return d ? d->ObserverCount(code) : 0;
}

}  // namespace gktest
