#pragma once

#include <cstddef>
#include <cstdint>

namespace tessar {

// CRC-16/MODBUS of `length` bytes, table-driven. The result holds the byte sent first in its
// high half: a frame carries (crc >> 8) then (crc & 0xFF), which puts the CRC's low-order
// byte first on the wire (for "123456789", CRC 0x4B37, the result is 0x374B).
uint16_t ModbusCrc16(const uint8_t* data, size_t length);

}  // namespace tessar
