// Runs a piece of a test without the super-user's rights, so that file permissions hold for
// it: in a child process that has given them up (as "nobody"), when the test runs as root.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tessar::testing {

// `job` returns the child's verdict; true when it holds.
inline bool AsOtherUser(const std::function<bool()>& job) {
  if (::geteuid() != 0) return job();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(job() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tessar::testing
