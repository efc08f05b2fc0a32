#include "scope/ReadSchedule.h"

#include <algorithm>

namespace tessar::scope {

ReadSchedule::Clock::time_point ReadSchedule::next(Clock::time_point start, int records,
                                                   bool first) const {
  const int n = std::clamp(records, 0, buffer_);
  const int target = perRead_;
  if (first) return start + (target - 1) * period_;
  if (n >= target) return start + target * period_ - kCreep;
  // A block one short: the drive's next record came right after this read took the block.
  if (n == target - 1) return start + (target - 1) * period_ + kBehind;
  // Further from the drive's rhythm (the first reads, a read after a hiccup): one record
  // short of the aim, and the rule above takes it from there.
  return start + (target - 1) * period_;
}

int ReadSchedule::RecordsPerRead(std::chrono::microseconds readTime,
                                 std::chrono::microseconds period, int bufferRecords) {
  if (period.count() <= 0) return std::max(1, bufferRecords - 1);
  const auto periods = (readTime.count() + period.count() - 1) / period.count();
  return static_cast<int>(std::clamp<int64_t>(periods, 1, std::max(1, bufferRecords - 1)));
}

}  // namespace tessar::scope
