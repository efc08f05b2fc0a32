/*
 * Computes the Modbus RTU CRC bit by bit, and uses it to append a checksum to an outgoing frame
 * and to check the last two bytes of a received one.
 */
#include "sim/Crc16.h"

namespace sim {

uint16_t crc16Modbus(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      const bool lsb = (crc & 1) != 0;
      crc >>= 1;
      if (lsb) crc ^= 0xA001;
    }
  }
  return crc;
}

void appendCrc(std::vector<uint8_t>& frame) {
  const uint16_t crc = crc16Modbus(frame);
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool hasValidCrc(std::span<const uint8_t> frame) {
  // With fewer than three bytes there is no byte before the two CRC bytes, so such a frame never
  // passes.
  if (frame.size() < 3) return false;
  const uint16_t crc = crc16Modbus(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

}  // namespace sim
