/*
 * Creates the simulator's serial line as a POSIX pseudo-terminal. open allocates the master,
 * unlocks it, opens and keeps the slave, sets it raw, makes the master non-blocking and optionally
 * places a symbolic link to the slave path. Any failing step closes everything and reports through
 * the optional error string. close can be called repeatedly; open calls it first and the
 * destructor calls it last, and it removes the link only while the link still points at this
 * slave.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/LineSpeed.h"

namespace sim {

namespace {

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A null pointer lets a caller ignore the message.
void fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// No echo, no line editing, no signals, no translation of input or output: the bytes on
// the line are Modbus frames, not text.
void makeRaw(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // With VMIN 1 and VTIME 0 a read on the slave waits for at least one byte and uses no timer.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  close();
}

bool PseudoTerminal::open(const std::string& link, std::string* error) {
  close();
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_CLOEXEC keeps
  // it out of child processes.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    fail(error, systemError("cannot create a pseudo-terminal"));
    return false;
  }
  // ptsname_r fails instead of truncating when the slave path does not fit in 128 bytes.
  std::array<char, 128> name{};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name.data(), name.size()) != 0) {
    fail(error, systemError("cannot unlock the pseudo-terminal"));
    close();
    return false;
  }
  slavePath_ = name.data();
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
    fail(error, systemError("cannot open " + slavePath_));
    close();
    return false;
  }
  makeRaw(tio);
  // TCSANOW applies the settings at once; they belong to the terminal, so a client that opens the
  // slave later finds raw mode until it sets its own.
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
    fail(error, systemError("cannot set raw mode on " + slavePath_));
    close();
    return false;
  }
  // Only the master becomes non-blocking; the slave descriptor kept here is used only to read the
  // line speed.
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    fail(error, systemError("cannot make the pseudo-terminal non-blocking"));
    close();
    return false;
  }
  if (!link.empty() && !makeLink(link, error)) {
    close();
    return false;
  }
  return true;
}

bool PseudoTerminal::makeLink(const std::string& link, std::string* error) {
  struct stat info {};
  // lstat does not follow the link, so a dangling link left behind is still found and replaced; a
  // path that does not exist goes straight to symlink.
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      fail(error, link + " exists and is not a symbolic link");
      return false;
    }
    // A link left over from an earlier run (its device is gone or reused): ours now.
    if (unlink(link.c_str()) != 0) {
      fail(error, systemError("cannot replace " + link));
      return false;
    }
  }
  if (symlink(slavePath_.c_str(), link.c_str()) != 0) {
    fail(error, systemError("cannot link " + link));
    return false;
  }
  // Recorded only on success, so close removes only a link this object made.
  link_ = link;
  return true;
}

uint32_t PseudoTerminal::lineSpeed() const {
  return terminalLineSpeed(slave_);
}

void PseudoTerminal::close() {
  if (!link_.empty()) {
    std::array<char, 256> target{};
    // One byte is kept back because readlink writes no terminator; the returned length builds the
    // string.
    const ssize_t length = readlink(link_.c_str(), target.data(), target.size() - 1);
    // A link that something else has since pointed elsewhere is left in place.
    if (length > 0 && slavePath_ == std::string(target.data(), static_cast<size_t>(length))) {
      unlink(link_.c_str());
    }
    link_.clear();
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // Reset so that a second close, or open after close, touches no stale descriptor.
  slave_ = -1;
  master_ = -1;
}

}  // namespace sim
