// Ctrl-C and SIGTERM for tessar-cli's long jobs. Once caught, a signal no longer ends the
// process where it stands (a drive left at 460800 baud, in its boot loader without a word, a
// half-written file): it raises a flag that every long job polls between its steps, ends
// soundly, says what state it leaves behind, and exits with kExitInterrupted.
//
// A job's engine takes the flag as a plain predicate, so that it knows nothing of signals:
//   engine.run(..., StopPredicate());     // or: while (... && !StopRequested())
// and the command returns InterruptedExit(err, "what was left, and how to resume").
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace tessar {

inline constexpr int kExitInterrupted = 130;

// Installs the handlers for SIGINT and SIGTERM (the program's main() does it once).
void CatchInterrupts();
// A caught signal asked the running job to stop.
bool StopRequested();
// Forgets a request (a process that runs several jobs, such as a test).
void ClearStopRequest();
// Raises the request as a signal would (a test, or a job that stops another).
void RequestStop();
// StopRequested() as a predicate for an engine's loop.
std::function<bool()> StopPredicate();

// Prints "tessar-cli: interrupted: <what>" on `err` and returns kExitInterrupted.
int InterruptedExit(std::ostream& err, const std::string& what);

}  // namespace tessar
