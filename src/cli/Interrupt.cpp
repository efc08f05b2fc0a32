#include "cli/Interrupt.h"

#include <signal.h>

#include <atomic>

namespace tessar {

namespace {

// Lock-free, so that the handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int) {
  stopRequested.store(true);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes that a signal breaks go on; the job sees the flag at its next step.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() {
  return stopRequested.load();
}

void ClearStopRequest() {
  stopRequested.store(false);
}

void RequestStop() {
  stopRequested.store(true);
}

std::function<bool()> StopPredicate() {
  return [] { return StopRequested(); };
}

int InterruptedExit(std::ostream& err, const std::string& what) {
  err << "tessar-cli: interrupted: " << what << "\n" << std::flush;
  return kExitInterrupted;
}

}  // namespace tessar
