#include "cli/Interrupt.h"

#include <signal.h>

#include <atomic>

namespace tessar {

namespace {

// Lock-free, so that the handler may use them.
std::atomic<int> stoppableJobs{0};
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int number) {
  if (stoppableJobs.load() > 0) {
    stopRequested.store(true);
    return;
  }
  // Nothing would look at the flag: end as the signal's default does.
  signal(number, SIG_DFL);
  raise(number);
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

StopOnInterrupt::StopOnInterrupt() {
  if (stoppableJobs.fetch_add(1) == 0) stopRequested.store(false);
}

StopOnInterrupt::~StopOnInterrupt() {
  stoppableJobs.fetch_sub(1);
}

bool StopOnInterrupt::requested() const {
  return stopRequested.load();
}

std::function<bool()> StopOnInterrupt::predicate() const {
  return [] { return stopRequested.load(); };
}

void RequestStop() {
  stopRequested.store(true);
}

int InterruptedExit(std::ostream& err, const std::string& what) {
  err << "tessar-cli: interrupted: " << what << "\n" << std::flush;
  return kExitInterrupted;
}

}  // namespace tessar
