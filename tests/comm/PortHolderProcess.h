// Other programs at a serial port, for the tests that must tell them apart from our own
// process: a terminal program that opens the device without any lock, and a user who may
// not open the port at all.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tessar::testing {

// A process of the given name that has `device` open (and, given `masterFd`, the master side
// of its pseudo-terminal as well, as a simulator has) until it is killed.
class PortHolderProcess {
 public:
  PortHolderProcess(const std::string& device, const char* name, int masterFd = -1) {
    int ready[2];
    if (::pipe(ready) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here on: the parent has threads.
      ::prctl(PR_SET_NAME, name);
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) ::_exit(1);
      // Nothing inherited stays open but what this holder is meant to hold (the test's own
      // descriptors of the line would make it look like the line's other end).
      ::fcntl(fd, F_DUPFD, 1000);
      if (masterFd >= 0) ::fcntl(masterFd, F_DUPFD, 1001);
      ::fcntl(ready[1], F_DUPFD, 1002);
      ::close_range(0, 999, 0);
      ::close_range(1003, ~0U, 0);
      const char ok = 1;
      if (::write(1002, &ok, 1) != 1) ::_exit(2);
      ::close(1002);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
    EXPECT_TRUE(ready_) << "the holder process could not open " << device;
  }
  ~PortHolderProcess() { stop(); }
  PortHolderProcess(const PortHolderProcess&) = delete;
  PortHolderProcess& operator=(const PortHolderProcess&) = delete;

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Makes `device` one that the test's user may not open: no permission bits for anybody, and
// while it lives the process acts as "nobody" when it runs as root (who passes every
// permission check). Everything comes back on destruction.
class NoAccessUser {
 public:
  explicit NoAccessUser(const std::string& device) : device_(device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || ::chmod(device.c_str(), 0) != 0) return;
    mode_ = info.st_mode & 07777;
    if (::geteuid() == 0) {
      // The supplementary groups to come back to; without them root's identity could not
      // be restored, so nothing is dropped.
      const int count = ::getgroups(0, nullptr);
      if (count < 0) return;
      groups_.resize(static_cast<size_t>(count));
      const int listed = ::getgroups(count, groups_.data());
      if (listed < 0) return;
      groups_.resize(static_cast<size_t>(listed));
      const gid_t nobodyGroup = 65534;
      if (::setgroups(1, &nobodyGroup) != 0 || ::setegid(65534) != 0 || ::seteuid(65534) != 0) {
        restoreIdentity();
        return;
      }
      dropped_ = true;
    }
    active_ = true;
  }
  ~NoAccessUser() {
    if (dropped_) restoreIdentity();
    if (mode_ != static_cast<mode_t>(-1)) ::chmod(device_.c_str(), mode_);
  }
  NoAccessUser(const NoAccessUser&) = delete;
  NoAccessUser& operator=(const NoAccessUser&) = delete;

  // False when the identity could not be changed: the test should be skipped.
  bool active() const { return active_; }

 private:
  void restoreIdentity() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
        ::setgroups(groups_.size(), groups_.data()) != 0) {
      ADD_FAILURE() << "cannot return to root";
    }
  }

  std::string device_;
  mode_t mode_ = static_cast<mode_t>(-1);
  std::vector<gid_t> groups_;
  bool dropped_ = false;
  bool active_ = false;
};

}  // namespace tessar::testing
