/*
 * Scans IPv4 addresses for devices that answer Modbus TCP register reads, keeping up to
 * limits.inFlight non-blocking connections in one poll loop. Each Probe walks Connecting,
 * ReadType, ReadStatus and then ReadProduct, each step with its own deadline; ReadProduct is
 * skipped when the status word has the boot-state bit. A probe that ends is closed and reported to
 * done with its index into addresses. keepGoing is asked once a pass, and a pass lasts at most
 * kPollSliceMs.
 */
#include "service/AddressProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

namespace tessar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTypeRegister = 0x40BC;
constexpr int kStatusRegister = 0x4000;
constexpr int kProductCodeRegister = 0x40BA;
constexpr uint16_t kBootStateBit = 0x0400;
// Between two looks at keepGoing: short enough that "Abort" stops the scan at once.
constexpr int kPollSliceMs = 10;

enum class Step { Connecting, ReadType, ReadStatus, ReadProduct };

// reply collects the bytes of the current answer. transaction goes up with each request, so an
// answer whose transaction differs from the latest request is refused.
struct Probe {
  size_t index = 0;
  int fd = -1;
  Step step = Step::Connecting;
  Clock::time_point deadline;
  uint16_t transaction = 0;
  std::vector<uint8_t> reply;
  AddressProbeResult result;
};

// ReadProduct, and Connecting, for which sendRead is never called, map to the product code
// register.
int registerOf(Step step) {
  switch (step) {
    case Step::ReadType:
      return kTypeRegister;
    case Step::ReadStatus:
      return kStatusRegister;
    default:
      return kProductCodeRegister;
  }
}

bool sendRead(Probe& probe, int unit, int readTimeoutMs) {
  const int reg = registerOf(probe.step);
  ++probe.transaction;
  // A Modbus TCP frame: transaction, protocol 0, and length 6 for the six bytes that follow; then
  // the unit, function 3 (read holding registers), the big-endian register address and a count of
  // one register.
  const std::array<uint8_t, 12> frame = {static_cast<uint8_t>(probe.transaction >> 8),
                                         static_cast<uint8_t>(probe.transaction),
                                         0,
                                         0,
                                         0,
                                         6,
                                         static_cast<uint8_t>(unit),
                                         0x03,
                                         static_cast<uint8_t>(reg >> 8),
                                         static_cast<uint8_t>(reg),
                                         0,
                                         1};
  probe.reply.clear();
  // Each request restarts the deadline, so one probe may last the connect timeout plus three read
  // timeouts.
  probe.deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
  // Twelve bytes always fit into a fresh socket's send buffer.
  return ::send(probe.fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}

// 1: a good one-register reply in `value`; 0: not complete yet; -1: a bad or refused reply.
int takeReply(Probe& probe, int unit, uint16_t* value) {
  const auto& r = probe.reply;
  // A good reply is 11 bytes: the 7-byte header, function 3, byte count 2 and the register's two
  // bytes. An exception reply stops at 9 bytes, enough to refuse it here.
  if (r.size() < 9) return 0;
  const uint16_t transaction = static_cast<uint16_t>(r[0] << 8 | r[1]);
  if (transaction != probe.transaction || r[2] != 0 || r[3] != 0 || r[6] != unit) return -1;
  if (r[7] != 0x03) return -1;  // an exception, or not our function
  if (r.size() < 11) return 0;
  // One register is two bytes; any other count is refused.
  if (r[8] != 2) return -1;
  *value = static_cast<uint16_t>(r[9] << 8 | r[10]);
  return 1;
}

}  // namespace

// Returns false only when keepGoing stops the scan; the probes still open are then closed without
// a call to done. Otherwise it returns true, even when poll fails.
bool ProbeAddresses(const std::vector<uint32_t>& addresses, uint16_t port, int unit,
                    const AddressProbeLimits& limits,
                    const std::function<void(size_t, const AddressProbeResult&)>& done,
                    const std::function<bool()>& keepGoing) {
  std::vector<Probe> active;
  size_t next = 0;
  // Used for each probe that ends, including one that never got a socket, so done is called once
  // for each address the scan reaches.
  const auto finish = [&](Probe& probe) {
    if (probe.fd >= 0) ::close(probe.fd);
    probe.fd = -1;
    done(probe.index, probe.result);
  };
  const auto start = [&](size_t index) {
    Probe probe;
    probe.index = index;
    probe.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe.fd < 0) {
      finish(probe);
      return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(addresses[index]);
    probe.deadline = Clock::now() + std::chrono::milliseconds(limits.connectTimeoutMs);
    // A non-blocking connect normally gives EINPROGRESS; the poll loop sees completion later as
    // POLLOUT.
    const int rc = ::connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc == 0) {
      probe.step = Step::ReadType;
      if (!sendRead(probe, unit, limits.readTimeoutMs)) {
        finish(probe);
        return;
      }
    } else if (errno != EINPROGRESS) {
      finish(probe);  // refused at once: nobody there
      return;
    }
    active.push_back(std::move(probe));
  };
  // One read is over: go on to the next register, or end the probe.
  const auto advance = [&](Probe& probe, bool ok, uint16_t value) -> bool {
    switch (probe.step) {
      case Step::ReadType:
        if (!ok) return false;
        probe.result.typeWord = value;
        probe.step = Step::ReadStatus;
        return sendRead(probe, unit, limits.readTimeoutMs);
      case Step::ReadStatus:
        if (!ok) return false;
        probe.result.statusWord = value;
        probe.result.answered = true;
        // With the boot-state bit set the device counts as answered, but its product code is not
        // read.
        if ((value & kBootStateBit) != 0) return false;
        probe.step = Step::ReadProduct;
        return sendRead(probe, unit, limits.readTimeoutMs);
      case Step::ReadProduct:
        // A failed product read still leaves answered set, with the type and status already in
        // result.
        if (ok) probe.result.productCode = value;
        return false;
      default:
        return false;
    }
  };

  std::vector<pollfd> fds;
  while (next < addresses.size() || !active.empty()) {
    if (!keepGoing()) {
      for (Probe& probe : active)
        ::close(probe.fd);
      return false;
    }
    while (next < addresses.size() && static_cast<int>(active.size()) < limits.inFlight)
      start(next++);
    if (active.empty()) continue;

    fds.clear();
    // poll waits until the nearest deadline plus 1 ms, clamped to 0..kPollSliceMs. A deadline 3 ms
    // away gives 4 ms; one 50 ms away gives 10 ms. The extra millisecond makes up for
    // duration_cast truncating, so poll wakes after the deadline, not just before it.
    auto nearest = active.front().deadline;
    for (const Probe& probe : active) {
      fds.push_back(
          {probe.fd, static_cast<short>(probe.step == Step::Connecting ? POLLOUT : POLLIN), 0});
      nearest = std::min(nearest, probe.deadline);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    const int timeout = static_cast<int>(std::clamp<int64_t>(left + 1, 0, kPollSliceMs));
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      for (Probe& probe : active)
        ::close(probe.fd);
      return true;
    }
    const auto now = Clock::now();
    std::vector<Probe> still;
    still.reserve(active.size());
    // fds[i] belongs to active[i]: both are built in the same order, and active does not change
    // until the swap.
    for (size_t i = 0; i < active.size(); ++i) {
      Probe& probe = active[i];
      bool keep = true;
      const short events = fds[i].revents;
      if (probe.step == Step::Connecting) {
        if (events != 0) {
          int error = 0;
          socklen_t length = sizeof error;
          ::getsockopt(probe.fd, SOL_SOCKET, SO_ERROR, &error, &length);
          if (error != 0) {
            keep = false;
          } else {
            probe.step = Step::ReadType;
            keep = sendRead(probe, unit, limits.readTimeoutMs);
          }
        } else if (now >= probe.deadline) {
          keep = false;
        }
      } else {
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
          std::array<uint8_t, 64> buffer{};
          const ssize_t got = ::recv(probe.fd, buffer.data(), buffer.size(), 0);
          if (got <= 0) {
            // A closed peer (0) or a real error fails the current read, and advance ends the probe
            // at any step. EAGAIN and EINTR only wait for more.
            keep = got < 0 && (errno == EAGAIN || errno == EINTR) ? true : advance(probe, false, 0);
          } else {
            // Never more than one reply's worth: a device that talks on is not trusted further.
            const size_t room = 16 - std::min<size_t>(16, probe.reply.size());
            probe.reply.insert(probe.reply.end(), buffer.begin(),
                               buffer.begin() + std::min(static_cast<size_t>(got), room));
            uint16_t value = 0;
            const int state = takeReply(probe, unit, &value);
            if (state != 0) keep = advance(probe, state > 0, value);
          }
        }
        // A reply that arrives at the same moment as its deadline still counts, because it is
        // taken before the deadline is checked.
        if (keep && now >= probe.deadline) keep = advance(probe, false, 0);
      }
      if (keep) {
        still.push_back(std::move(probe));
      } else {
        finish(probe);
      }
    }
    // The surviving probes keep their order; those that ended are already closed and reported.
    active.swap(still);
  }
  return true;
}

}  // namespace tessar
