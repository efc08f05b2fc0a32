#include "comm/TickCount.h"

#include <chrono>

namespace tessar {

namespace {
const auto kProgramStart = std::chrono::steady_clock::now();
}

int32_t TickCountMs() {
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - kProgramStart)
                                  .count());
}

}  // namespace tessar
