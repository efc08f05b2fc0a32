/*
 * Opens a pseudo-terminal pair and gives the test its master side, for writing and reading raw
 * bytes. The constructor also opens the slave side itself and sets it raw, so the line stays up
 * and bytes pass unchanged while the code under test opens the slave path. hangUp closes both
 * ends. read stops at a byte count or a deadline, and readUntilQuiet stops at a silence.
 */
#include "support/PtyPair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace tessar::testing {

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On any failure the constructor reports to the test and returns with slavePath_ still empty.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "cannot create a pseudo-terminal";
    return;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "ptsname failed";
    return;
  }
  slavePath_ = name;
  keepSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  tcgetattr(keepSlave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(keepSlave_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
  if (keepSlave_ >= 0) ::close(keepSlave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::hangUp() {
  if (keepSlave_ >= 0) ::close(keepSlave_);
  if (master_ >= 0) ::close(master_);
  keepSlave_ = -1;
  // Both are set to -1 so the destructor does not close them a second time.
  master_ = -1;
}

void PtyPair::write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A short write loops over the rest, while a failed write fails the test and drops what is
    // left.
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "write to the pseudo-terminal failed";
      return;
    }
    done += static_cast<size_t>(n);
  }
}

std::vector<uint8_t> PtyPair::read(size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buffer[512];
    // Each read asks for no more than is still missing, so bytes beyond count stay queued for the
    // next call.
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::vector<uint8_t> PtyPair::readUntilQuiet(std::chrono::milliseconds quiet) {
  std::vector<uint8_t> bytes;
  for (;;) {
    pollfd pfd{master_, POLLIN, 0};
    // The wait restarts after every chunk, so a steady trickle keeps this reading; it ends only
    // after a full quiet period or on an error.
    if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) break;
    uint8_t buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace tessar::testing
