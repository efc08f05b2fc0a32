/*
 * Decodes Modbus PDUs and runs them on the register device served at each node id. handle picks
 * the device, or sends a write to every responsive device without replying. execute checks each
 * PDU's size, count and range before reading or writing, and turns any refusal into an exception
 * PDU.
 */
#include "sim/ModbusSlave.h"

namespace sim {

namespace {

constexpr uint16_t kMaxReadCount = 125;
constexpr uint16_t kMaxWriteCount = 123;

uint16_t word(std::span<const uint8_t> pdu, size_t offset) {
  return static_cast<uint16_t>(pdu[offset] << 8 | pdu[offset + 1]);
}

void putWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Address 0xFFF0 with count 17 ends at 0x10001, past the 16-bit space.
bool pastEnd(uint16_t address, uint16_t count) {
  return static_cast<uint32_t>(address) + count > 0x10000;
}

}  // namespace

void ModbusSlave::serve(uint8_t node, RegisterDevice* device) {
  // The broadcast node can never get a device of its own.
  if (node != kBroadcastNode) devices_[node] = device;
}

bool ModbusSlave::answers(uint8_t node) const {
  return node != kBroadcastNode && devices_[node] != nullptr && devices_[node]->responsive();
}

std::optional<std::vector<uint8_t>> ModbusSlave::handle(uint8_t node,
                                                        std::span<const uint8_t> pdu) {
  if (pdu.empty()) return std::nullopt;
  if (node == kBroadcastNode) {
    // Only writes make sense to everybody at once; a broadcast read has nobody to answer.
    const uint8_t function = pdu[0];
    if (function != fc::kWriteSingleRegister && function != fc::kWriteMultipleRegisters) {
      return std::nullopt;
    }
    for (RegisterDevice* device : devices_) {
      if (device == nullptr || !device->responsive()) continue;
      execute(*device, pdu);
      device->takeReplyDelay();  // there is no reply to hold back
    }
    return std::nullopt;
  }
  // An unknown or unresponsive node gets no reply at all, not an exception.
  if (!answers(node)) return std::nullopt;
  return execute(*devices_[node], pdu);
}

std::vector<uint8_t> ModbusSlave::exceptionPdu(uint8_t function, uint8_t code) {
  // Sets the high bit, so function 0x03 comes back as 0x83.
  return {static_cast<uint8_t>(function | 0x80), code};
}

std::vector<uint8_t> ModbusSlave::execute(RegisterDevice& device, std::span<const uint8_t> pdu) {
  const uint8_t function = pdu[0];
  switch (function) {
    case fc::kReadHoldingRegisters: {
      // A request is exactly the function code, a 2-byte address and a 2-byte count.
      if (pdu.size() != 5) return exceptionPdu(function, exception::kIllegalDataValue);
      const uint16_t address = word(pdu, 1);
      const uint16_t count = word(pdu, 3);
      if (count == 0 || count > kMaxReadCount) {
        return exceptionPdu(function, exception::kIllegalDataValue);
      }
      if (pastEnd(address, count)) return exceptionPdu(function, exception::kIllegalDataAddress);
      std::vector<uint16_t> values(count);
      if (const uint8_t code = device.readRegisters(address, count, values.data()); code != 0) {
        return exceptionPdu(function, code);
      }
      // The byte count fits in one byte, since 125 registers make 250 bytes.
      std::vector<uint8_t> reply{function, static_cast<uint8_t>(count * 2)};
      for (uint16_t value : values)
        putWord(reply, value);
      return reply;
    }
    case fc::kWriteSingleRegister: {
      if (pdu.size() != 5) return exceptionPdu(function, exception::kIllegalDataValue);
      const uint16_t address = word(pdu, 1);
      const uint16_t value = word(pdu, 3);
      if (const uint8_t code = device.writeRegisters(address, 1, &value); code != 0) {
        return exceptionPdu(function, code);
      }
      // A successful single write echoes the request.
      return {pdu.begin(), pdu.end()};
    }
    case fc::kWriteMultipleRegisters: {
      if (pdu.size() < 6) return exceptionPdu(function, exception::kIllegalDataValue);
      const uint16_t address = word(pdu, 1);
      const uint16_t count = word(pdu, 3);
      const uint8_t byteCount = pdu[5];
      // Count 2 needs a byte count of 4 and a PDU of 10 bytes.
      if (count == 0 || count > kMaxWriteCount || byteCount != count * 2 ||
          pdu.size() != 6u + byteCount) {
        return exceptionPdu(function, exception::kIllegalDataValue);
      }
      if (pastEnd(address, count)) return exceptionPdu(function, exception::kIllegalDataAddress);
      std::vector<uint16_t> values(count);
      for (uint16_t i = 0; i < count; ++i)
        values[i] = word(pdu, 6 + 2 * i);
      if (const uint8_t code = device.writeRegisters(address, count, values.data()); code != 0) {
        return exceptionPdu(function, code);
      }
      std::vector<uint8_t> reply{function};
      putWord(reply, address);
      putWord(reply, count);
      return reply;
    }
    default:
      // Any other function code is refused as illegal.
      return exceptionPdu(function, exception::kIllegalFunction);
  }
}

}  // namespace sim
