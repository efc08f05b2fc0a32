#include "comm/ModbusTcpChannel.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>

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

bool ModbusTcpChannel::readHoldingRegisters(int unit, int reg, int count, uint16_t* values) {
  if (!selectUnit(unit)) return false;
  return modbus_read_registers(ctx_, reg, count, values) == count || fail();
}

bool ModbusTcpChannel::writeRegisters(int unit, int reg, int count, const uint16_t* values) {
  if (!selectUnit(unit)) return false;
  return modbus_write_registers(ctx_, reg, count, values) == count || fail();
}

bool ModbusTcpChannel::writeRegister(int unit, int reg, uint16_t value) {
  if (!selectUnit(unit)) return false;
  return modbus_write_register(ctx_, reg, value) == 1 || fail();
}

}  // namespace tessar
