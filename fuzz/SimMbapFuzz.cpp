// The simulator's Modbus TCP side fed an arbitrary stream, in arbitrary writes, on a real
// loopback connection: its MBAP framing, its request handling and the slave behind them.
//
// Every reply answers one request that was well framed (protocol id 0, a length of 2 to
// 254 that the stream holds), in order, with the request's transaction and unit id, a
// length that counts what follows, and a PDU that the request's function allows: the data a
// well-formed read asks for, the echo of a write, or an exception. Units that are not
// served, broadcasts and whatever follows a stream that is not Modbus TCP get no reply; a
// stream that stops being Modbus TCP loses its connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "FuzzInput.h"
#include "Interrupted.h"
#include "sim/Simulator.h"

namespace {

using fuzz::FuzzInput;

unsigned wordAt(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

bool served(uint8_t unit) {
  return unit == 1 || unit == 5;
}

sim::Simulator& simulator() {
  static sim::Simulator* instance = [] {
    sim::SimulatorOptions options;
    options.rtu = false;
    options.tcp = true;
    options.tcpHost = "127.0.0.1";
    options.nodes = {1, 5};
    auto* simulator = new sim::Simulator(options);
    if (!simulator->start()) fuzz::Broken("the simulator does not start");
    return simulator;
  }();
  return *instance;
}

// The requests of a stream, framed as a Modbus TCP server must frame them.
struct Framing {
  std::vector<std::span<const uint8_t>> frames;
  bool invalid = false;  // the stream stops being Modbus TCP after the frames
};

Framing frame(std::span<const uint8_t> stream) {
  Framing out;
  while (true) {
    if (stream.size() >= 4 && (stream[2] != 0 || stream[3] != 0)) {
      out.invalid = true;
      return out;
    }
    if (stream.size() < 6) return out;
    const size_t length = wordAt(stream, 4);
    if (length < 2 || length > 254) {
      out.invalid = true;
      return out;
    }
    if (stream.size() < 6 + length) return out;
    out.frames.push_back(stream.first(6 + length));
    stream = stream.subspan(6 + length);
  }
}

// A reply PDU that the request PDU allows.
void checkPdu(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
  const uint8_t function = request[0];
  FUZZ_CHECK(!reply.empty());
  if (reply[0] == (function | 0x80)) {
    FUZZ_CHECK(reply.size() == 2 && reply[1] >= 1 && reply[1] <= 4);
    return;
  }
  FUZZ_CHECK(reply[0] == function);
  switch (function) {
    case 0x03: {
      FUZZ_CHECK(request.size() == 5);
      const unsigned count = wordAt(request, 3);
      FUZZ_CHECK(count >= 1 && count <= 125 && wordAt(request, 1) + count <= 0x10000);
      FUZZ_CHECK(reply.size() == 2 + 2 * count && reply[1] == 2 * count);
      break;
    }
    case 0x06:
      FUZZ_CHECK(request.size() == 5);
      FUZZ_CHECK(std::equal(reply.begin(), reply.end(), request.begin(), request.end()));
      break;
    case 0x10: {
      FUZZ_CHECK(request.size() >= 6);
      const unsigned count = wordAt(request, 3);
      FUZZ_CHECK(count >= 1 && count <= 123 && request[5] == 2 * count &&
                 request.size() == 6 + 2 * count && wordAt(request, 1) + count <= 0x10000);
      FUZZ_CHECK(reply.size() == 5 && std::equal(reply.begin(), reply.end(), request.begin()));
      break;
    }
    default:
      fuzz::Broken("a function that the slave does not know was answered");
  }
}

class Client {
 public:
  explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || !connect(address)) fuzz::Broken("cannot connect to the simulator");
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // False once the server has dropped us.
  bool send(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = fuzz::RetryInterrupted(
          [&] { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads until `enough` says so, the server closes, or nothing came for `quiet`.
  std::vector<uint8_t> receive(const std::function<bool(std::span<const uint8_t>)>& enough,
                               std::chrono::milliseconds quiet, bool* closed) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> bytes;
    *closed = false;
    auto silentUntil = Clock::now() + quiet;
    while (!enough(bytes)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(silentUntil - Clock::now());
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      uint8_t buffer[4096];
      const ssize_t n = fuzz::RetryInterrupted([&] { return ::recv(fd_, buffer, sizeof buffer, 0); });
      if (n <= 0) {
        *closed = true;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
      silentUntil = Clock::now() + quiet;
    }
    return bytes;
  }

 private:
  // A connect cut short by a signal goes on by itself: wait until it is done.
  bool connect(const sockaddr_in& address) {
    const auto* to = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(fd_, to, sizeof address) == 0) return true;
    while (errno == EINTR || errno == EALREADY) {
      pollfd pfd{fd_, POLLOUT, 0};
      fuzz::RetryInterrupted([&] { return ::poll(&pfd, 1, 1000); });
      if (::connect(fd_, to, sizeof address) == 0) return true;
    }
    if (errno == EISCONN) return true;
    std::perror("connect");
    return false;
  }

  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The first bytes say how the stream is cut into writes.
  std::vector<size_t> cuts;
  for (unsigned n = input.below(4); n > 0; --n)
    cuts.push_back(input.below(1024));
  const std::span<const uint8_t> stream = input.rest();
  const Framing framing = frame(stream);
  size_t answered = 0;
  for (const auto& request : framing.frames)
    answered += served(request[6]) ? 1 : 0;

  Client client(simulator().tcpPort());
  size_t done = 0;
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(stream.size());
  for (const size_t cut : cuts) {
    const size_t end = std::min(cut, stream.size());
    if (end <= done) continue;
    if (!client.send(stream.subspan(done, end - done))) break;
    done = end;
  }

  // The replies of the well-framed requests, in order; then either nothing more or, after a
  // stream that is not Modbus TCP, the end of the connection.
  const auto complete = [&](std::span<const uint8_t> bytes) {
    size_t count = 0;
    while (bytes.size() >= 6 && bytes.size() >= 6 + wordAt(bytes, 4)) {
      bytes = bytes.subspan(6 + wordAt(bytes, 4));
      ++count;
    }
    return count == answered && !framing.invalid;
  };
  bool closed = false;
  const auto replies =
      client.receive(complete, std::chrono::milliseconds(framing.invalid ? 2000 : 1000), &closed);
  if (framing.invalid) FUZZ_CHECK(closed);

  std::span<const uint8_t> rest(replies);
  size_t next = 0;
  while (!rest.empty()) {
    FUZZ_CHECK(rest.size() >= 8);
    const size_t length = wordAt(rest, 4);
    FUZZ_CHECK(length >= 2 && length <= 254 && rest.size() >= 6 + length);
    const auto reply = rest.first(6 + length);
    rest = rest.subspan(6 + length);
    // The request it answers: the next well-framed one of a served unit.
    while (next < framing.frames.size() && !served(framing.frames[next][6]))
      ++next;
    FUZZ_CHECK(next < framing.frames.size());
    const auto request = framing.frames[next++];
    FUZZ_CHECK(reply[0] == request[0] && reply[1] == request[1]);
    FUZZ_CHECK(reply[2] == 0 && reply[3] == 0);
    FUZZ_CHECK(reply[6] == request[6]);
    checkPdu(request.subspan(7), reply.subspan(7));
  }
  // Without a stream that is not Modbus TCP, every request of a served unit was answered.
  if (!framing.invalid) {
    FUZZ_CHECK(!closed);
    size_t count = 0;
    for (size_t i = 0; i < next; ++i)
      count += served(framing.frames[i][6]) ? 1 : 0;
    FUZZ_CHECK(count == answered);
  }
  return 0;
}
