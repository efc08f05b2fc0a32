#pragma once

#include <chrono>
#include <thread>

namespace tessar::testing {

// The bound for waiting on something that a correct program does within a fraction of a
// second: generous, because a loaded machine may take many times longer, and a wait that runs
// out fails the test anyway.
inline constexpr std::chrono::milliseconds kEventualBound{10000};

// Calls `step` (which lets time pass: a sleep, or a turn of the event loop) until `done()`
// holds, for at most `bound`; says whether it came to hold. A test waits for the event it
// checks this way rather than sleeping a fixed time and hoping.
template <typename Done, typename Step>
bool Eventually(Done&& done, Step&& step, std::chrono::milliseconds bound = kEventualBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    step();
  }
}

template <typename Done>
bool Eventually(Done&& done, std::chrono::milliseconds bound = kEventualBound) {
  return Eventually(
      done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, bound);
}

}  // namespace tessar::testing
