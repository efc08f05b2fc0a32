/*
 * Checks ModbusCrc16 against published check values and against a bit-by-bit CRC-16/MODBUS, and
 * checks ByteSwapWords on part of an array. ModbusCrc16 returns the standard CRC with its two
 * bytes swapped, so its high byte is the one sent first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comm/ModbusCrc.h"
#include "comm/ModbusMaster.h"

namespace tessar {
namespace {

// Bit-by-bit CRC-16/MODBUS, as an independent reference for the table-driven one.
uint16_t referenceCrc(const std::vector<uint8_t>& bytes) {
  // Initial value 0xFFFF, with the reflected polynomial 0xA001 applied to the least significant
  // bit first.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

struct CrcCase {
  std::vector<uint8_t> data;
  // The low byte of the standard CRC, which Modbus sends first.
  uint8_t firstOnWire;
  uint8_t secondOnWire;
};

TEST(ModbusCrc16, PutsTheLowOrderByteFirstOnTheWire) {
  const std::vector<CrcCase> cases = {
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x37, 0x4B},  // check value 0x4B37
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
      {{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 0x76, 0x87},
      {{0x01, 0x06, 0x00, 0x01, 0x00, 0x03}, 0x98, 0x0B},
      {{0x00}, 0xBF, 0x40},
  };
  for (const CrcCase& c : cases) {
    const uint16_t crc = ModbusCrc16(c.data.data(), c.data.size());
    // For 01 03 00 00 00 01 the standard CRC is 0x0A84, so ModbusCrc16 returns 0x840A and its high
    // byte is the 0x84 sent first.
    EXPECT_EQ(crc >> 8, c.firstOnWire);
    EXPECT_EQ(crc & 0xFF, c.secondOnWire);
  }
}

TEST(ModbusCrc16, AgreesWithTheBitwiseFormOnEveryByteAndLongFrames) {
  std::vector<uint8_t> frame;
  for (int i = 0; i < 255; ++i) {
    // i * 37 + 11, truncated to a byte, varies the contents while the frame grows from 1 to 255
    // bytes.
    frame.push_back(static_cast<uint8_t>(i * 37 + 11));
    const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
    const uint16_t reference = referenceCrc(frame);
    ASSERT_EQ(crc, static_cast<uint16_t>((reference & 0xFF) << 8 | reference >> 8)) << i;
    const std::vector<uint8_t> single{static_cast<uint8_t>(i)};
    const uint16_t one = ModbusCrc16(single.data(), 1);
    const uint16_t ref = referenceCrc(single);
    ASSERT_EQ(one, static_cast<uint16_t>((ref & 0xFF) << 8 | ref >> 8)) << i;
  }
}

TEST(ByteSwapWords, SwapsEachPairInPlace) {
  uint16_t words[] = {0x1234, 0xFF00, 0x00AB};
  // A count of 2 swaps only the first two words; the third must stay as it was.
  ModbusMaster::ByteSwapWords(words, 2);
  EXPECT_EQ(words[0], 0x3412);
  EXPECT_EQ(words[1], 0x00FF);
  EXPECT_EQ(words[2], 0x00AB);
}

}  // namespace
}  // namespace tessar
