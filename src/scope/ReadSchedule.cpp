#include "scope/ReadSchedule.h"

#include <algorithm>

namespace tessar::scope {

ReadSchedule::Clock::time_point ReadSchedule::next(Clock::time_point start, int records,
                                                   bool first) const {
  const int n = std::clamp(records, 0, buffer_);
  if (first) return start + (buffer_ - 1) * period_;
  if (n == buffer_) return start + buffer_ * period_ - kCreep;
  // A block one short: the drive's next record came right after this read took the block.
  if (n == buffer_ - 1) return start + (buffer_ - 1) * period_ + kBehind;
  // Further from the drive's rhythm (the first reads, a read after a hiccup): three periods
  // on, which brings three records, and the rule above takes it from there.
  return start + (buffer_ - 1) * period_;
}

}  // namespace tessar::scope
