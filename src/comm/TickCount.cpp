/*
 * Gives a monotonic millisecond clock on the steady clock, counted from a start point taken during
 * static initialisation.
 */
#include "comm/TickCount.h"

#include <chrono>

namespace tessar {

namespace {
const auto kProgramStart = std::chrono::steady_clock::now();
}

int64_t TickCountMs() {
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - kProgramStart)
                                  .count());
}

}  // namespace tessar
