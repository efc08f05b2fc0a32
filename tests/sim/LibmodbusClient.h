// libmodbus as the master in the simulator's tests: an implementation of Modbus that
// shares nothing with ours, so the two sides check each other.
#pragma once

#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::testing {

struct ModbusCloser {
  void operator()(modbus_t* ctx) const {
    modbus_close(ctx);
    modbus_free(ctx);
  }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusCloser>;

using std::chrono::milliseconds;

inline void setTimeouts(modbus_t* ctx, milliseconds response,
                        milliseconds byte = milliseconds(100)) {
  modbus_set_response_timeout(ctx, static_cast<uint32_t>(response.count() / 1000),
                              static_cast<uint32_t>(response.count() % 1000 * 1000));
  modbus_set_byte_timeout(ctx, static_cast<uint32_t>(byte.count() / 1000),
                          static_cast<uint32_t>(byte.count() % 1000 * 1000));
}

inline ModbusContext connected(modbus_t* raw, int node) {
  ModbusContext ctx(raw);
  if (!ctx || modbus_connect(ctx.get()) != 0) return nullptr;
  modbus_set_slave(ctx.get(), node);
  setTimeouts(ctx.get(), milliseconds(1000));
  return ctx;
}

inline ModbusContext openRtu(const std::string& device, int node = 1) {
  return connected(modbus_new_rtu(device.c_str(), 115200, 'N', 8, 1), node);
}

inline ModbusContext openTcp(uint16_t port, int node = 1) {
  return connected(modbus_new_tcp("127.0.0.1", port), node);
}

// True when nothing arrives for `ctx` within `wait`.
inline bool quietFor(modbus_t* ctx, milliseconds wait) {
  pollfd fd{modbus_get_socket(ctx), POLLIN, 0};
  return poll(&fd, 1, static_cast<int>(wait.count())) == 0;
}

// Reads straight from a descriptor until `count` bytes came or `wait` passed.
inline std::vector<uint8_t> readBytes(int fd, size_t count, milliseconds wait) {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (bytes.size() < count) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buffer[512];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

// Sends node + PDU as it is (libmodbus adds the CRC or the MBAP header) and waits for the
// reply. An exception reply comes back as -1 with errno set the way libmodbus sets it for
// its own requests (MODBUS_ENOBASE + code); otherwise libmodbus's own result.
inline int rawExchange(modbus_t* ctx, std::vector<uint8_t> request) {
  if (modbus_send_raw_request(ctx, request.data(), static_cast<int>(request.size())) < 0) {
    return -1;
  }
  std::vector<uint8_t> reply(MODBUS_MAX_ADU_LENGTH);
  const int length = modbus_receive_confirmation(ctx, reply.data());
  const int header = modbus_get_header_length(ctx);
  if (length > header + 1 && (reply[static_cast<size_t>(header)] & 0x80) != 0) {
    errno = MODBUS_ENOBASE + reply[static_cast<size_t>(header) + 1];
    return -1;
  }
  return length;
}

}  // namespace sim::testing
