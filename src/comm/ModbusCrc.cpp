#include "comm/ModbusCrc.h"

#include <array>

namespace tessar {

namespace {

// The two 256-byte tables of the table-driven CRC: for each index, the low and the high byte
// of the reflected CRC of that byte (polynomial 0xA001).
struct CrcTables {
  std::array<uint8_t, 256> hi{};
  std::array<uint8_t, 256> lo{};
};

constexpr CrcTables makeTables() {
  CrcTables tables;
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    tables.hi[i] = static_cast<uint8_t>(crc & 0xFFu);
    tables.lo[i] = static_cast<uint8_t>(crc >> 8);
  }
  return tables;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables.hi[1] == 0xC1 && kTables.lo[1] == 0xC0);
static_assert(kTables.hi[255] == 0x40 && kTables.lo[255] == 0x40);

}  // namespace

uint16_t ModbusCrc16(const uint8_t* data, size_t length) {
  uint8_t hi = 0xFF;
  uint8_t lo = 0xFF;
  for (size_t n = 0; n < length; ++n) {
    const uint8_t i = data[n] ^ hi;
    hi = lo ^ kTables.hi[i];
    lo = kTables.lo[i];
  }
  return static_cast<uint16_t>(hi << 8 | lo);
}

}  // namespace tessar
