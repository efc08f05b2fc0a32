// A second process that keeps one core busy for as long as it lives: the recordings are
// measured on a machine that has other work to do, as a technician's laptop has. And the
// simulated drive's thread, which stands in for a device of its own.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tessar::bench {

class LoadedCore {
 public:
  LoadedCore() {
    pid_ = fork();
    if (pid_ == 0) {
      volatile unsigned long spin = 0;
      for (;;)
        spin = spin + 1;
    }
    if (pid_ < 0) std::perror("fork");
  }
  ~LoadedCore() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LoadedCore(const LoadedCore&) = delete;
  LoadedCore& operator=(const LoadedCore&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Threads started by this one while it runs real-time are real-time too.
inline bool StartAsRealTime() {
  sched_param param{};
  param.sched_priority = 20;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
inline void BackToNormal(bool wasRaised) {
  if (!wasRaised) return;
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

// A read of `registers` registers on an RTU line at `baud`: the 8-byte request and the reply
// (node, function, byte count, the data, CRC), each followed by the 3.5-character gap, ten
// bits a character. In milliseconds.
inline double ReadWireMs(int registers, double baud) {
  const double characters = 8 + (3 + 2 * registers + 2) + 2 * 3.5;
  return 1000 * characters * 10 / baud;
}

}  // namespace tessar::bench
