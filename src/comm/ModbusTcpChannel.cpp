#include "comm/ModbusTcpChannel.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tessar {

namespace {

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

bool ModbusTcpChannel::selectUnit(int unit) {
  if (ctx_ == nullptr) {
    errorText_ = "not connected";
    lastFailureWasAnswer_ = false;
    return false;
  }
  // A reply that arrived after its request gave up must not be taken for the next one.
  modbus_flush(ctx_);
  return modbus_set_slave(ctx_, unit) == 0 || fail();
}

bool ModbusTcpChannel::failWith(int error) {
  errno = error;
  return fail();
}

size_t ModbusTcpChannel::exchange(int unit, const uint8_t* pdu, size_t length, uint8_t* reply) {
  // The library frames the reply and keeps the time-outs, but it takes a reply of another
  // unit, and it does not look at the whole of the header: the request goes out with a
  // transaction id of ours, and the reply's header is checked here.
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  const uint16_t transaction = ++transaction_;
  const size_t size = 7 + length;
  request[0] = static_cast<uint8_t>(transaction >> 8);
  request[1] = static_cast<uint8_t>(transaction);
  request[2] = 0;
  request[3] = 0;
  request[4] = static_cast<uint8_t>((length + 1) >> 8);
  request[5] = static_cast<uint8_t>(length + 1);
  request[6] = static_cast<uint8_t>(unit);
  std::memcpy(request + 7, pdu, length);
  const int socket = modbus_get_socket(ctx_);
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(socket, request + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail();
      return 0;
    }
    sent += static_cast<size_t>(n);
  }

  uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
  const int received = modbus_receive_confirmation(ctx_, adu);
  if (received < 0) {
    fail();
    return 0;
  }
  const auto got = static_cast<size_t>(received);
  if (got < 9 || adu[0] != request[0] || adu[1] != request[1] || adu[2] != 0 || adu[3] != 0 ||
      static_cast<size_t>(adu[4] << 8 | adu[5]) != got - 6 || adu[6] != request[6]) {
    failWith(EMBBADDATA);
    return 0;
  }
  const uint8_t function = adu[7];
  if (function == (pdu[0] | 0x80) && got == 9) {
    const int code = adu[8];
    failWith(code < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + code : EMBBADEXC);
    return 0;
  }
  if (function != pdu[0]) {
    failWith(EMBBADDATA);
    return 0;
  }
  std::memcpy(reply, adu + 7, got - 7);
  return got - 7;
}

bool ModbusTcpChannel::readHoldingRegisters(int unit, int reg, int count, uint16_t* values) {
  if (!selectUnit(unit)) return false;
  if (count < 1 || count > MODBUS_MAX_READ_REGISTERS) return failWith(EMBMDATA);
  const uint8_t pdu[] = {0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                         static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  const size_t length = exchange(unit, pdu, sizeof pdu, reply);
  if (length == 0) return false;
  if (reply[1] != 2 * count || length != 2 + 2 * static_cast<size_t>(count)) {
    return failWith(EMBBADDATA);
  }
  for (int i = 0; i < count; ++i)
    values[i] = static_cast<uint16_t>(reply[2 + 2 * i] << 8 | reply[3 + 2 * i]);
  return true;
}

bool ModbusTcpChannel::writeRegisters(int unit, int reg, int count, const uint16_t* values) {
  if (!selectUnit(unit)) return false;
  if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS) return failWith(EMBMDATA);
  uint8_t pdu[6 + 2 * MODBUS_MAX_WRITE_REGISTERS] = {
      0x10, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
      0,    static_cast<uint8_t>(count),    static_cast<uint8_t>(2 * count)};
  for (int i = 0; i < count; ++i) {
    pdu[6 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    pdu[7 + 2 * i] = static_cast<uint8_t>(values[i]);
  }
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  const size_t length = exchange(unit, pdu, 6 + 2 * static_cast<size_t>(count), reply);
  if (length == 0) return false;
  // The echo of register and count.
  return (length == 5 && std::memcmp(reply, pdu, 5) == 0) || failWith(EMBBADDATA);
}

bool ModbusTcpChannel::writeRegister(int unit, int reg, uint16_t value) {
  if (!selectUnit(unit)) return false;
  const uint8_t pdu[] = {0x06, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  const size_t length = exchange(unit, pdu, sizeof pdu, reply);
  if (length == 0) return false;
  // The echo of register and value.
  return (length == 5 && std::memcmp(reply, pdu, 5) == 0) || failWith(EMBBADDATA);
}

}  // namespace tessar
