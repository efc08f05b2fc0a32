// The Modbus application layer of the simulated bus: runs one request PDU for a node on
// that node's RegisterDevice and builds the reply PDU. Framing (RTU, TCP) is done around it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/RegisterBank.h"

namespace sim {

namespace fc {
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
}  // namespace fc

namespace exception {
constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kIllegalDataAddress = 0x02;
constexpr uint8_t kIllegalDataValue = 0x03;
}  // namespace exception

constexpr uint8_t kBroadcastNode = 0;

class ModbusSlave {
 public:
  // Makes `node` (1..255) answer from `device`; nullptr takes the node off the bus. The
  // device must outlive the slave.
  void serve(uint8_t node, RegisterDevice* device);
  // True when a request for `node` gets a reply (a served node that is not silent, not a
  // broadcast).
  bool answers(uint8_t node) const;
  // What serves `node`, or nullptr.
  RegisterDevice* device(uint8_t node) const { return devices_[node]; }

  // Runs `pdu` (function code first) for `node`. Returns the reply PDU, or nothing when
  // the bus stays silent: a broadcast (writes are carried out on every served node that is
  // not silent) or a node that does not answer.
  std::optional<std::vector<uint8_t>> handle(uint8_t node, std::span<const uint8_t> pdu);

  static std::vector<uint8_t> exceptionPdu(uint8_t function, uint8_t code);

 private:
  static std::vector<uint8_t> execute(RegisterDevice& device, std::span<const uint8_t> pdu);

  std::array<RegisterDevice*, 256> devices_{};
};

}  // namespace sim
