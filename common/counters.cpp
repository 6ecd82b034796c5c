/*
 * Counters join a shared list when built and leave it when destroyed, so one call can reset all
 * that are alive.
 */
#include "common/counters.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<ProcessCounter*>& Registry() {
  // Built on first use, so counters constructed during static initialization in other source files
  // find the list ready.
  static std::vector<ProcessCounter*> all;
  return all;
}
}  // namespace

ProcessCounter::ProcessCounter(int32_t first) : first_(first), next_(first) {
  Registry().push_back(this);
}

ProcessCounter::~ProcessCounter() {
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

int32_t ProcessCounter::Next() {
  int32_t v = next_;
  // Wraps like the 32-bit counters it stands for, without signed overflow.
  next_ = static_cast<int32_t>(static_cast<uint32_t>(next_) + 1u);
  return v;
}

void ProcessCounter::ResetAll() {
  for (ProcessCounter* c : Registry()) c->Reset();
}
