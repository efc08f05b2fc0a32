// Ctrl-C and SIGTERM for tessar-cli's long jobs. While a job that can stop soundly runs, a
// signal no longer ends the process where it stands (a drive left at 460800 baud, in its boot
// loader without a word, a half-written file): it raises a flag that the job polls between its
// steps; the job ends soundly, says what state it leaves behind, and exits with
// kExitInterrupted. Outside such a job a signal ends the process as it always did.
//
// A job:
//   StopOnInterrupt interrupt;                    // Ctrl-C from here on asks this job to stop
//   engine.run(..., interrupt.predicate());       // polled between blocks, probes, steps
//   if (interrupt.requested()) return InterruptedExit(err, "what is left, and how to resume");
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace tessar {

inline constexpr int kExitInterrupted = 130;

// Installs the handlers for SIGINT and SIGTERM (the program's main() does it once).
void CatchInterrupts();

class StopOnInterrupt {
 public:
  StopOnInterrupt();
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

  // A signal asked the job to stop.
  bool requested() const;
  // requested() for an engine's loop.
  std::function<bool()> predicate() const;
};

// Raises the request as a signal would, for the running job (tests in one process).
void RequestStop();

// Prints "tessar-cli: interrupted: <what>" on `err` and returns kExitInterrupted.
int InterruptedExit(std::ostream& err, const std::string& what);

}  // namespace tessar
