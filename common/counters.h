// Process-wide numbering (event serials, transaction and timer identifiers).
#ifndef GK_COMMON_COUNTERS_H
#define GK_COMMON_COUNTERS_H

#include <cstdint>

// A process-wide counter. Next() hands out `first`, first + 1, ... Every
// counter registers itself so that tests can put all of them back to their
// starting values with ProcessCounter::ResetAll().
class ProcessCounter {
 public:
  explicit ProcessCounter(int32_t first);
  ~ProcessCounter();
  ProcessCounter(const ProcessCounter&) = delete;
  ProcessCounter& operator=(const ProcessCounter&) = delete;

  int32_t Next();
  int32_t Peek() const { return next_; }
  void Reset() { next_ = first_; }

  static void ResetAll();

 private:
  int32_t first_;
  int32_t next_;
};

#endif
