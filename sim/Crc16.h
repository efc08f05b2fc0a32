// CRC-16 of Modbus RTU frames (polynomial 0xA001 reflected, initial value 0xFFFF; sent low
// byte first). Computed bit by bit on purpose: the master uses a lookup table, and the
// simulator must not share its arithmetic with the side it checks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

uint16_t crc16Modbus(std::span<const uint8_t> bytes);

// Appends the CRC of `frame` to it, low byte first.
void appendCrc(std::vector<uint8_t>& frame);

// True when the last two bytes of `frame` are the CRC of the bytes before them.
bool hasValidCrc(std::span<const uint8_t> frame);

}  // namespace sim
