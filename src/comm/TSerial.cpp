#include "comm/TSerial.h"

#include "comm/PortDiagnosis.h"
#include "comm/TickCount.h"

// termios2 (arbitrary baud rates with BOTHER) comes from the kernel headers; glibc's
// <termios.h> must not be included next to them.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tessar {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Ends on its time, never before it, without holding a processor for the whole wait: the
// thread sleeps until shortly before the end (a sleep wakes up late) and spins the rest.
void busyWait(std::chrono::nanoseconds duration) {
  constexpr auto kSpinMargin = std::chrono::microseconds(300);
  const auto end = SteadyClock::now() + duration;
  if (duration > kSpinMargin) std::this_thread::sleep_until(end - kSpinMargin);
  while (SteadyClock::now() < end) {
  }
}

// Milliseconds left until a deadline, for poll(): at least 0, at most INT_MAX.
int msUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

}  // namespace

void FrameFormatLayout(int frameFormat, Parity& parity, StopBits& stopBits) {
  static constexpr Parity kParity[] = {Parity::None, Parity::Even, Parity::Odd,
                                       Parity::None, Parity::Even, Parity::Odd};
  if (frameFormat < 0 || frameFormat > 5) frameFormat = 0;
  parity = kParity[frameFormat];
  stopBits = frameFormat >= 3 ? StopBits::Two : StopBits::One;
}

PortState TSerial::Probe(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) return PortState::InUse;
    if (errno == EACCES || errno == EPERM) return PortState::NoAccess;
    return PortState::Missing;
  }
  PortState state = PortState::Available;
  struct termios2 tio {};
  int exclusive = 0;
  if (::ioctl(fd, TCGETS2, &tio) != 0) {
    state = PortState::Missing;  // not a terminal
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
             (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)) {
    state = PortState::InUse;
  }
  ::close(fd);
  return state;
}

TSerial::TSerial() = default;

TSerial::~TSerial() {
  if (fd_ >= 0) Close();
}

void TSerial::GetError(const std::string& prefix) {
  const int code = errno;
  lastError_ = static_cast<uint32_t>(code);
  errorText_ = prefix + "\n\r" + std::strerror(code);
  if (OnError) OnError(*this);
}

void TSerial::releaseExclusive() {
  // The exclusive mode belongs to the terminal, not to our descriptor: it would outlive us
  // wherever somebody else keeps the device open (a pseudo-terminal's other users).
  if (fd_ >= 0 && exclusive_) ::ioctl(fd_, TIOCNXCL);
  exclusive_ = false;
}

void TSerial::closeHandle() {
  releaseExclusive();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  line_ = nullptr;
  opened_ = false;
}

bool TSerial::fail(const std::string& prefix) {
  GetError(prefix);
  closeHandle();
  return false;
}

bool TSerial::openDevice(const std::string& portName) {
  if (fd_ >= 0 || line_ != nullptr) closeHandle();
  fd_ = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    GetError(portName + ":");
    fd_ = -1;
    return false;
  }
  // The port is ours alone, as long as we hold it: a lock that every copy of this tool
  // respects (root included) and the terminal's exclusive mode for everybody else.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return fail(portName + ":");
  }
  // A terminal program or a logger that takes no lock would share the line with us and
  // each would lose the other's replies: a port that another process has open is busy too.
  // Only a terminal is looked for (what is not one fails with its own message below).
  struct termios2 tio {};
  if (::ioctl(fd_, TCGETS2, &tio) == 0 && !FindPortHolders(portName).empty()) {
    errno = EBUSY;
    return fail(portName + ":");
  }
  exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
  // Reads never block in the driver (VMIN = VTIME = 0, see applyLayout): the time-outs are
  // ours. Writes block until the driver has taken every byte.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(portName + ":");
  return true;
}

bool TSerial::applyLayout(const FrameLayout& layout) {
  if (layout.baudRate == 0) {
    errno = EINVAL;
    return false;
  }
  struct termios2 tio {};
  if (::ioctl(fd_, TCGETS2, &tio) != 0) return false;
  tio.c_iflag = layout.xonXoff ? (IXON | IXOFF) : 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tcflag_t size = CS8;
  switch (layout.byteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    default:
      break;
  }
  tio.c_cflag = CREAD | CLOCAL | BOTHER | size;
  if (layout.parity != Parity::None) tio.c_cflag |= PARENB;
  if (layout.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (layout.stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
  if (layout.ctsFlow || layout.rtsControl) tio.c_cflag |= CRTSCTS;
  tio.c_cflag |= BOTHER << IBSHIFT;
  tio.c_ispeed = layout.baudRate;
  tio.c_ospeed = layout.baudRate;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return ::ioctl(fd_, TCSETS2, &tio) == 0;
}

bool TSerial::applyQueues(size_t /*in*/, size_t /*out*/) {
  // The tty layer's queues have a fixed size (larger than the 1024 bytes a frame could ever
  // need); there is nothing to set.
  return true;
}

bool TSerial::Open(const std::string& portName, uint32_t baudRate, int frameFormat) {
  if (!openDevice(portName)) return false;

  struct termios2 current {};
  if (::ioctl(fd_, TCGETS2, &current) != 0) return fail("GetCommState:");

  FrameLayout layout = layout_;  // the template: flow control and the rest as last set
  layout.baudRate = baudRate;
  layout.byteSize = 8;
  FrameFormatLayout(frameFormat, layout.parity, layout.stopBits);
  if (!applyLayout(layout)) return fail("SetCommState:");
  layout_ = layout;

  if (!applyQueues(1024, 1024)) return fail("SetupComm;");

  timeouts_ = CommTimeouts{CommTimeouts::kMaxTimeout, CommTimeouts::kMaxTimeout, 50, 0, 0};

  // The modem lines stay down unless somebody raises them (RS-485 direction, Write485).
  SetRts(false);
  SetDtr(false);

  bitTime_ = 1000000 / baudRate;
  opened_ = true;
  return true;
}

bool TSerial::Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize, uint8_t parity,
                   uint8_t stopBits) {
  if (!openDevice(portName)) return false;

  struct termios2 current {};
  if (::ioctl(fd_, TCGETS2, &current) != 0) return fail("GetCommState:");

  // Starts from the port's own layout, not from the template.
  FrameLayout layout;
  layout.ctsFlow = (current.c_cflag & CRTSCTS) != 0;
  layout.xonXoff = (current.c_iflag & IXON) != 0;
  layout.baudRate = baudRate;
  layout.byteSize = byteSize;
  layout.parity = parity == 2 ? Parity::Even : parity == 1 ? Parity::Odd : Parity::None;
  layout.stopBits = stopBits == 2 ? StopBits::Two : StopBits::One;
  if (!applyLayout(layout)) return fail("SetCommState:");
  layout_ = layout;

  if (!applyQueues(256, 256)) return fail("SetupComm;");
  timeouts_ = CommTimeouts{1, 1, 0, 0, 0};

  bitTime_ = 1000000 / baudRate;
  opened_ = true;
  return true;
}

bool TSerial::Open(SerialLine& line, uint32_t baudRate) {
  if (fd_ >= 0 || line_ != nullptr) Close();
  if (baudRate == 0) {
    errno = EINVAL;
    GetError("SetCommState:");
    return false;
  }
  line_ = &line;
  layout_.baudRate = baudRate;
  layout_.byteSize = 8;
  FrameFormatLayout(0, layout_.parity, layout_.stopBits);
  timeouts_ = CommTimeouts{CommTimeouts::kMaxTimeout, CommTimeouts::kMaxTimeout, 50, 0, 0};
  bitTime_ = 1000000 / baudRate;
  opened_ = true;
  return true;
}

bool TSerial::Close() {
  if (line_ != nullptr) {
    line_ = nullptr;
    opened_ = false;
    return true;
  }
  if (opened_ || fd_ >= 0) {
    releaseExclusive();
    if (::close(fd_) != 0) {
      GetError("CloseFHandle:");
      fd_ = -1;
      opened_ = false;
      return false;
    }
  }
  fd_ = -1;
  opened_ = false;
  return true;
}

bool TSerial::SetDCB(const FrameLayout& layout) {
  if (!opened_) return false;
  if (line_ == nullptr && !applyLayout(layout)) return fail("SetFDcb");
  layout_ = layout;
  bitTime_ = 1000000 / layout.baudRate;
  return true;
}

bool TSerial::GetDCB(FrameLayout& layout) const {
  if (!opened_) return false;
  layout = layout_;
  return true;
}

bool TSerial::SetTimeouts(const CommTimeouts& timeouts) {
  if (!opened_) return false;
  timeouts_ = timeouts;
  return true;
}

bool TSerial::GetTimeouts(CommTimeouts& timeouts) const {
  if (!opened_) return false;
  timeouts = timeouts_;
  return true;
}

bool TSerial::writeAll(const uint8_t* data, size_t count, size_t* written) {
  *written = 0;
  while (*written < count) {
    const ssize_t n = ::write(fd_, data + *written, count - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd_, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        continue;
      }
      return false;
    }
    *written += static_cast<size_t>(n);
  }
  return true;
}

bool TSerial::Write(const uint8_t* data, size_t count) {
  if (!opened_) return false;
  if (count == 0 || data == nullptr) return true;
  if (line_ != nullptr) {
    line_->write(data, count);
    return true;
  }
  size_t written = 0;
  if (!writeAll(data, count, &written)) {
    GetError("WriteFile:");
    return false;
  }
  if (written < count && OnTimeOutTx) OnTimeOutTx(*this);
  return true;
}

bool TSerial::Write485(const uint8_t* data, size_t count) {
  if (!opened_) return false;
  SetRts(true);
  DelayuSec(50);
  if (count == 0 || data == nullptr) return true;
  if (!Write(data, count)) {
    SetRts(false);  // a driver left enabled would block the bus
    return false;
  }
  // Keep the line driver enabled until the last stop bit has left the shift register.
  ::ioctl(fd_, TCSBRK, 1);
  DelayuSec(static_cast<int>(bitTime_));
  SetRts(false);
  return true;
}

bool TSerial::Read(uint8_t* buffer, size_t count, size_t* received) {
  size_t got = 0;
  if (received) *received = 0;
  if (!opened_) return false;
  if (count == 0) return true;

  const CommTimeouts t = timeouts_;
  constexpr uint32_t kMax = CommTimeouts::kMaxTimeout;
  const ReadRule rule = readRule(t, count);
  if (line_ != nullptr) return finishRead(readLine(buffer, count, rule), count, received);
  const bool firstByteMode = rule.firstByte;
  const bool immediateMode = rule.immediate;
  const uint64_t totalMs = rule.totalMs;
  const bool hasTotal = rule.hasTotal;
  const auto totalDeadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
  bool hungUp = false;

  for (;;) {
    const ssize_t n = ::read(fd_, buffer + got, count - got);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      if (received) *received = got;
      GetError("ReadFile:");
      return false;
    }
    if (n > 0) got += static_cast<size_t>(n);
    if (n == 0 && hungUp) {
      // The other end went away (an unplugged adapter, a closed pseudo-terminal): nothing
      // will come, so wait out the time-out instead of spinning.
      if (hasTotal) std::this_thread::sleep_for(std::chrono::milliseconds(msUntil(totalDeadline)));
      break;
    }
    if (got == count || immediateMode || (firstByteMode && got > 0)) break;

    int waitMs = hasTotal ? msUntil(totalDeadline) : -1;
    if (hasTotal && waitMs == 0 && SteadyClock::now() >= totalDeadline) break;
    if (got > 0 && t.readInterval > 0 && t.readInterval != kMax) {
      waitMs = waitMs < 0 ? static_cast<int>(t.readInterval)
                          : std::min<int>(waitMs, static_cast<int>(t.readInterval));
    }
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    if (ready == 0) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The next read tells what a hang-up left: the last bytes, nothing, or an error.
    hungUp = (pfd.revents & (POLLHUP | POLLERR)) != 0;
  }
  return finishRead(got, count, received);
}

TSerial::ReadRule TSerial::readRule(const CommTimeouts& t, size_t count) {
  constexpr uint32_t kMax = CommTimeouts::kMaxTimeout;
  ReadRule rule;
  rule.firstByte = t.readInterval == kMax && t.readTotalMultiplier == kMax &&
                   t.readTotalConstant > 0 && t.readTotalConstant < kMax;
  rule.immediate = t.readInterval == kMax && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
  rule.totalMs = rule.firstByte
                     ? t.readTotalConstant
                     : static_cast<uint64_t>(t.readTotalMultiplier) * count + t.readTotalConstant;
  rule.hasTotal = rule.firstByte || rule.totalMs > 0;
  return rule;
}

bool TSerial::finishRead(size_t got, size_t count, size_t* received) {
  if (received) *received = got;
  if (got < count) {
    if (OnTimeOutRx) OnTimeOutRx(*this);
    return false;
  }
  return true;
}

size_t TSerial::readLine(uint8_t* buffer, size_t count, const ReadRule& rule) {
  // The device's rules, on the line's clock.
  constexpr uint32_t kMax = CommTimeouts::kMaxTimeout;
  const int64_t deadline =
      line_->nowMs() + static_cast<int64_t>(std::min<uint64_t>(rule.totalMs, kMax));
  size_t got = 0;
  while (got < count) {
    int64_t waitMs = rule.immediate  ? 0
                     : rule.hasTotal ? std::max<int64_t>(deadline - line_->nowMs(), 0)
                                     : int64_t{kMax};
    if (got > 0 && timeouts_.readInterval > 0 && timeouts_.readInterval != kMax) {
      waitMs = std::min<int64_t>(waitMs, timeouts_.readInterval);
    }
    const size_t n = line_->read(buffer + got, count - got, static_cast<uint32_t>(waitMs));
    got += n;
    if (n == 0 || rule.immediate || rule.firstByte) break;
  }
  return got;
}

bool TSerial::RXPending() {
  if (!opened_) return false;
  if (line_ != nullptr) return line_->pending();
  int waiting = 0;
  return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool TSerial::PurgeRx() {
  if (!opened_) return false;
  if (line_ != nullptr) {
    line_->purge();
    return true;
  }
  return ::ioctl(fd_, TCFLSH, TCIFLUSH) == 0;
}

bool TSerial::PurgeRxTx() {
  if (!opened_) return false;
  if (line_ != nullptr) {
    line_->purge();
    return true;
  }
  return ::ioctl(fd_, TCFLSH, TCIOFLUSH) == 0;
}

bool TSerial::SetRts(bool on) {
  if (fd_ < 0) return false;
  int bits = TIOCM_RTS;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool TSerial::SetDtr(bool on) {
  if (fd_ < 0) return false;
  int bits = TIOCM_DTR;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

void TSerial::DelayuSec(int microseconds) const {
  if (microseconds <= 0) return;
  if (line_ != nullptr) {
    line_->wait(std::chrono::microseconds(microseconds));
  } else {
    busyWait(std::chrono::microseconds(microseconds));
  }
}

void TSerial::DelaymSec(int milliseconds) const {
  if (milliseconds <= 0) return;
  if (line_ != nullptr) {
    line_->wait(std::chrono::milliseconds(milliseconds));
  } else {
    busyWait(std::chrono::milliseconds(milliseconds));
  }
}

void TSerial::SleepMs(int milliseconds) const {
  if (milliseconds <= 0) return;
  if (line_ != nullptr) {
    line_->wait(std::chrono::milliseconds(milliseconds));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

int64_t TSerial::TickMs() const {
  return line_ != nullptr ? line_->nowMs() : TickCountMs();
}

}  // namespace tessar
