// A real-time (or at least a raised) scheduling priority for the calling thread, where the
// user is allowed one: the sampling worker must not wait behind a busy core while the drive's
// buffer fills. Where the system refuses, the thread keeps its priority; nothing is said.
#pragma once

namespace tessar::scope {

enum class WorkerPriority { Normal, Raised, RealTime };

WorkerPriority RaiseWorkerPriority();

const char* WorkerPriorityName(WorkerPriority priority);

}  // namespace tessar::scope
