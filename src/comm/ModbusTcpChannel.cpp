#include "comm/ModbusTcpChannel.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tessar {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kMbapSize = 7;
// The MBAP length field counts the unit id and the PDU: at most 1 + 253.
constexpr size_t kMaxMbapLength = 254;

int msUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

// 1: every byte sent; -1: the connection failed (errno says why).
int sendAll(int fd, const std::vector<uint8_t>& bytes, SteadyClock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, msUntil(deadline)) == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
  return 1;
}

// 1: `size` bytes received; 0: the deadline passed first; -1: the connection failed or was
// closed (errno says why).
int receiveAll(int fd, uint8_t* out, size_t size, SteadyClock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    pollfd ready{fd, POLLIN, 0};
    const int events = ::poll(&ready, 1, msUntil(deadline));
    if (events < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (events == 0) return 0;
    const ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
    if (n == 0) {
      errno = ECONNRESET;
      return -1;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return 1;
}

void putWord(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void setResponseTimeout(modbus_t* ctx, int ms) {
  modbus_set_response_timeout(ctx, static_cast<uint32_t>(ms / 1000),
                              static_cast<uint32_t>(ms % 1000) * 1000);
}

}  // namespace

ModbusTcpChannel::~ModbusTcpChannel() {
  disconnect();
}

bool ModbusTcpChannel::fail() {
  const int error = errno;
  errorText_ = modbus_strerror(error);
  // The library numbers its protocol errors (exception replies, bad data) from its own base;
  // below it lie the system's errors: time-outs and broken connections.
  lastFailureWasAnswer_ = error >= MODBUS_ENOBASE;
  return false;
}

bool ModbusTcpChannel::connect(const std::string& host, uint16_t port) {
  disconnect();
  // Drives speak IPv4; a host name is resolved to its first IPv4 address, so that one
  // connection attempt is made, bounded by the connect time-out.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (resolved != 0 || found == nullptr) {
    errorText_ = resolved != 0 ? gai_strerror(resolved) : "no IPv4 address";
    return false;
  }
  char address[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, address,
              sizeof address);
  ::freeaddrinfo(found);
  ctx_ = modbus_new_tcp(address, port);
  if (ctx_ == nullptr) return fail();
  modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_NONE);
  // The connection attempt is bounded by the response time-out of the context.
  setResponseTimeout(ctx_, kConnectTimeoutMs);
  if (modbus_connect(ctx_) != 0) {
    fail();
    modbus_free(ctx_);
    ctx_ = nullptr;
    return false;
  }
  setResponseTimeout(ctx_, timeOutMs_);
  errorText_.clear();
  return true;
}

void ModbusTcpChannel::disconnect() {
  if (ctx_ == nullptr) return;
  modbus_close(ctx_);
  modbus_free(ctx_);
  ctx_ = nullptr;
}

void ModbusTcpChannel::setTimeOutMs(int ms) {
  timeOutMs_ = ms;
  if (ctx_ != nullptr) setResponseTimeout(ctx_, ms);
}

bool ModbusTcpChannel::failAnswer(const std::string& text) {
  errorText_ = text;
  lastFailureWasAnswer_ = true;
  return false;
}

bool ModbusTcpChannel::failSilent(const std::string& text) {
  errorText_ = text;
  lastFailureWasAnswer_ = false;
  return false;
}

bool ModbusTcpChannel::exchange(int unit, std::span<const uint8_t> pdu,
                                std::vector<uint8_t>& reply) {
  lastRequest_.clear();
  lastReply_.clear();
  lastException_ = 0;
  if (ctx_ == nullptr) return failSilent("not connected");
  const int fd = modbus_get_socket(ctx_);
  // A reply that arrived after its request gave up must not be taken for this one.
  modbus_flush(ctx_);

  const uint16_t transaction = ++transaction_;
  std::vector<uint8_t> request;
  putWord(request, transaction);
  putWord(request, 0);  // protocol: Modbus
  putWord(request, static_cast<unsigned>(pdu.size() + 1));
  request.push_back(static_cast<uint8_t>(unit));
  request.insert(request.end(), pdu.begin(), pdu.end());

  lastRequest_ = request;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeOutMs_);
  if (sendAll(fd, request, deadline) < 0) return failSilent(std::strerror(errno));
  for (;;) {
    uint8_t header[kMbapSize];
    int got = receiveAll(fd, header, sizeof header, deadline);
    if (got <= 0) return failSilent(got == 0 ? "Connection timed out" : std::strerror(errno));
    lastReply_.assign(header, header + sizeof header);
    const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
    if (length < 2 || length > kMaxMbapLength) {
      // Not a frame: what follows cannot be trusted either; the next request flushes it.
      return failAnswer("Invalid data");
    }
    reply.assign(length - 1, 0);
    got = receiveAll(fd, reply.data(), reply.size(), deadline);
    if (got <= 0) return failSilent(got == 0 ? "Connection timed out" : std::strerror(errno));
    lastReply_.insert(lastReply_.end(), reply.begin(), reply.end());

    const uint16_t replied = static_cast<uint16_t>(header[0] << 8 | header[1]);
    // The reply to an earlier request that gave up: not this one's, which may still come.
    const uint16_t behind = static_cast<uint16_t>(transaction - replied);
    if (behind != 0 && behind < 0x8000) continue;
    if (behind != 0) return failAnswer("Invalid transaction id");
    if (header[2] != 0 || header[3] != 0) return failAnswer("Invalid protocol id");
    if (header[6] != static_cast<uint8_t>(unit)) return failAnswer("Reply from another unit");
    return true;
  }
}

bool ModbusTcpChannel::checkFunction(const std::vector<uint8_t>& reply, uint8_t function) {
  if (reply.size() == 2 && reply[0] == (function | 0x80)) {
    lastException_ = reply[1];
    return failAnswer(modbus_strerror(MODBUS_ENOBASE + reply[1]));
  }
  if (reply.empty() || reply[0] != function) return failAnswer("Invalid function in the reply");
  return true;
}

bool ModbusTcpChannel::readHoldingRegisters(int unit, int reg, int count, uint16_t* values) {
  std::vector<uint8_t> pdu{0x03};
  putWord(pdu, static_cast<unsigned>(reg));
  putWord(pdu, static_cast<unsigned>(count));
  std::vector<uint8_t> reply;
  if (!exchange(unit, pdu, reply) || !checkFunction(reply, 0x03)) return false;
  const size_t bytes = 2 * static_cast<size_t>(count);
  if (reply.size() != 2 + bytes || reply[1] != bytes) return failAnswer("Invalid reply length");
  for (int i = 0; i < count; ++i)
    values[i] = static_cast<uint16_t>(reply[2 + 2 * i] << 8 | reply[3 + 2 * i]);
  return true;
}

bool ModbusTcpChannel::writeRegisters(int unit, int reg, int count, const uint16_t* values) {
  std::vector<uint8_t> pdu{0x10};
  putWord(pdu, static_cast<unsigned>(reg));
  putWord(pdu, static_cast<unsigned>(count));
  pdu.push_back(static_cast<uint8_t>(2 * count));
  for (int i = 0; i < count; ++i)
    putWord(pdu, values[i]);
  std::vector<uint8_t> reply;
  if (!exchange(unit, pdu, reply) || !checkFunction(reply, 0x10)) return false;
  // The reply repeats the register and the count.
  if (reply.size() != 5 || !std::equal(reply.begin(), reply.end(), pdu.begin())) {
    return failAnswer("Invalid reply to a write");
  }
  return true;
}

bool ModbusTcpChannel::writeRegister(int unit, int reg, uint16_t value) {
  std::vector<uint8_t> pdu{0x06};
  putWord(pdu, static_cast<unsigned>(reg));
  putWord(pdu, value);
  std::vector<uint8_t> reply;
  if (!exchange(unit, pdu, reply) || !checkFunction(reply, 0x06)) return false;
  // The reply repeats the request.
  if (reply != pdu) return failAnswer("Invalid reply to a write");
  return true;
}

}  // namespace tessar
