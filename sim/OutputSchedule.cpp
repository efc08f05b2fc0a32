#include "sim/OutputSchedule.h"

#include <algorithm>

namespace sim {

OutputSchedule::OutputSchedule(Clock::duration charTime) : charTime_(charTime) {}

void OutputSchedule::add(const std::vector<uint8_t>& bytes, Clock::time_point earliest) {
  if (bytes.empty()) return;
  if (charTime_ == Clock::duration::zero()) {
    blocks_.push_back({earliest, bytes});
    return;
  }
  // A byte counts as sent once its last bit is on the line, one character time after it
  // started: the first byte is due one character time after the line is free.
  const Clock::time_point start = std::max(earliest, lineFreeAt_);
  for (size_t i = 0; i < bytes.size(); ++i) {
    blocks_.push_back({start + charTime_ * static_cast<long>(i + 1), {bytes[i]}});
  }
  lineFreeAt_ = start + charTime_ * static_cast<long>(bytes.size());
}

std::optional<OutputSchedule::Clock::time_point> OutputSchedule::nextDue() const {
  if (blocks_.empty()) return std::nullopt;
  return blocks_.front().due;
}

std::vector<uint8_t> OutputSchedule::takeDue(Clock::time_point now) {
  std::vector<uint8_t> out;
  while (!blocks_.empty() && blocks_.front().due <= now) {
    out.insert(out.end(), blocks_.front().bytes.begin(), blocks_.front().bytes.end());
    blocks_.pop_front();
  }
  return out;
}

}  // namespace sim
