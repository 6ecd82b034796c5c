/*
 * Drives the model on a clock that moves only when a call moves it. Write, Read, Control and Idle
 * hand the model the current time, and Take files the outputs it returns in pending_ under their
 * due times. Arrive moves what has fallen due into unread_, from which Read cuts lines.
 */
#include "tests/sim/simline.h"

namespace upssim {

void SimLine::Take(const Outputs& outs) {
  // A multimap keeps entries with equal due times in insertion order, so the two pieces of a split
  // reply stay in sequence.
  for (const auto& o : outs) pending_.emplace(o.due_ms, o.bytes);
}

void SimLine::Write(const std::string& text, int gap_ms, int last_gap_ms) {
  for (size_t i = 0; i < text.size(); ++i) {
    Outputs outs;
    model_->Receive(static_cast<unsigned char>(text[i]), now_, &outs);
    Take(outs);
    sent_ += text[i];
    // The gap follows the byte: "ab" from 1000 with gaps of 70 reaches the model at 1000 and 1070
    // and leaves the clock at 1140.
    now_ += i + 1 < text.size() ? gap_ms : last_gap_ms;
  }
}

void SimLine::Arrive(int64_t until) {
  for (auto it = pending_.begin(); it != pending_.end() && it->first <= until;) {
    for (char c : it->second) {
      if (c != '\r') unread_ += c;  // carriage returns are ignored on input
    }
    it = pending_.erase(it);
  }
}

int SimLine::Read(std::string* line, int timeout_ms, size_t max) {
  line->clear();
  int64_t deadline = now_ + timeout_ms;
  Outputs outs;
  // The model runs to the deadline even if the line completes sooner; later outputs then stay in
  // pending_ for the next read.
  model_->Advance(deadline, &outs);
  Take(outs);
  // The line is complete when its line feed arrives: time passes up to that
  // output's moment only.
  auto complete = [this, max] { return unread_.find('\n') != std::string::npos || unread_.size() >= max; };
  int64_t done = complete() ? now_ : -1;
  while (done < 0 && !pending_.empty() && pending_.begin()->first <= deadline) {
    // Output that fell due during a Write counts as arriving now, so the clock does not step back.
    int64_t at = std::max(pending_.begin()->first, now_);
    Arrive(pending_.begin()->first);
    if (complete()) done = at;
  }
  now_ = done >= 0 ? std::max(done, now_) : deadline;
  if (done < 0) {
    Arrive(now_);
    return 11;
  }
  size_t end = unread_.find('\n');
  size_t take = end != std::string::npos ? std::min(end + 1, max) : max;
  *line = unread_.substr(0, take);
  unread_.erase(0, take);
  return 0;
}

std::string SimLine::TakeUnread() {
  Arrive(now_);
  std::string out;
  out.swap(unread_);
  return out;
}

std::string SimLine::Control(const std::string& command) {
  Outputs outs;
  std::string answer = model_->Control(command, now_, &outs);
  Take(outs);
  return answer;
}

void SimLine::Idle(int ms) {
  now_ += ms;
  Outputs outs;
  model_->Advance(now_, &outs);
  Take(outs);
}

}  // namespace upssim
