#include "tests/sim/simline.h"

namespace upssim {

void SimLine::Take(const Outputs& outs) {
  for (const auto& o : outs) pending_.emplace(o.due_ms, o.bytes);
}

void SimLine::Write(const std::string& text, int gap_ms, int last_gap_ms) {
  for (size_t i = 0; i < text.size(); ++i) {
    Outputs outs;
    model_->Receive(static_cast<unsigned char>(text[i]), now_, &outs);
    Take(outs);
    sent_ += text[i];
    now_ += i + 1 < text.size() ? gap_ms : last_gap_ms;
  }
}

int SimLine::Read(std::string* line, int timeout_ms, size_t max) {
  line->clear();
  int64_t deadline = now_ + timeout_ms;
  Outputs outs;
  model_->Advance(deadline, &outs);
  Take(outs);
  std::string got;
  int64_t done = -1;
  for (auto it = pending_.begin(); it != pending_.end() && it->first <= deadline && done < 0; ++it) {
    int64_t at = std::max(it->first, now_);
    for (char c : it->second) {
      if (c == '\r') continue;  // carriage returns are ignored on input
      got += c;
      if (c == '\n' || got.size() == max) {
        done = at;
        break;
      }
    }
  }
  now_ = done >= 0 ? done : deadline;
  for (auto it = pending_.begin(); it != pending_.end() && it->first <= now_;) it = pending_.erase(it);
  if (done < 0) return 11;
  *line = got;
  return 0;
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
