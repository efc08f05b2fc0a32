#include "scope/SampleClock.h"

namespace tessar::scope {

int32_t SampleClock::take(uint16_t counter) {
  if (first_) {
    first_ = false;
    time_ = 0;
  } else {
    const uint16_t step = static_cast<uint16_t>(counter - last_);
    time_ += 4 * step;
    // A step of 0 is the same sample read twice (the drive never does it) and loses nothing.
    if (step > 1) lost_ += step - 1;
  }
  last_ = counter;
  return time_;
}

}  // namespace tessar::scope
