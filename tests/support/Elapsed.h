#pragma once

#include <chrono>

namespace tessar::testing {

using Clock = std::chrono::steady_clock;

// The code under test and the test read the clock at different moments and round to whole
// milliseconds each: a wait of N ms can look a little shorter from here.
inline constexpr int kClockSlackMs = 5;

inline long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace tessar::testing
