#include "scope/WorkerPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tessar::scope {

namespace {

// Low in the real-time range: above every ordinary thread, below the system's own.
constexpr int kRealTimePriority = 10;

}  // namespace

WorkerPriority RaiseWorkerPriority() {
  // Allowed to a process with CAP_SYS_NICE, or up to the RLIMIT_RTPRIO that the user's limits
  // give (/etc/security/limits.d: "rtprio").
  rlimit limit{};
  int priority = kRealTimePriority;
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0)
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  sched_param param{};
  param.sched_priority =
      std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
    return WorkerPriority::RealTime;
  // A lower nice value for this thread alone, as far as RLIMIT_NICE lets it go.
  const auto tid = static_cast<id_t>(gettid());
  for (const int nice : {-10, -5, -1}) {
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return WorkerPriority::Raised;
  }
  return WorkerPriority::Normal;
}

const char* WorkerPriorityName(WorkerPriority priority) {
  switch (priority) {
    case WorkerPriority::RealTime:
      return "real-time";
    case WorkerPriority::Raised:
      return "raised";
    case WorkerPriority::Normal:
      break;
  }
  return "normal";
}

}  // namespace tessar::scope
