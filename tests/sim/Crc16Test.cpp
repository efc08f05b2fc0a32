/*
 * Checks crc16Modbus against known check values, and checks that appendCrc and hasValidCrc agree.
 * A frame with its appended CRC must validate, any single flipped bit must make it fail, and
 * too-short frames never validate.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/Crc16.h"

namespace sim {
namespace {

struct CrcCase {
  std::string name;
  std::vector<uint8_t> bytes;
  uint16_t crc;
};

// Lets gtest print a failing case by its name instead of dumping the byte vector.
void PrintTo(const CrcCase& c, std::ostream* os) {
  *os << c.name;
}

class Crc16KnownValues : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16KnownValues, MatchesPublishedCheckValues) {
  EXPECT_EQ(crc16Modbus(GetParam().bytes), GetParam().crc);
}

// The naming lambda makes each case name the test name, so names must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Crc16KnownValues,
    ::testing::Values(
        CrcCase{"Empty", {}, 0xFFFF},
        CrcCase{"CheckString", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        CrcCase{"ReadOneRegisterOfNode1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x0A84},
        CrcCase{"ReadThreeRegistersOfNode17", {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 0x8776}),
    [](const auto& info) { return info.param.name; });

TEST(Crc16, GoesOnTheWireLowByteFirst) {
  std::vector<uint8_t> frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  appendCrc(frame);
  // The CRC 0x0A84 of these six bytes goes on as 0x84, then 0x0A.
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
  EXPECT_TRUE(hasValidCrc(frame));
}

TEST(Crc16, EverySingleBitErrorIsCaught) {
  std::vector<uint8_t> frame{0x05, 0x10, 0x12, 0x34, 0x00, 0x02, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};
  appendCrc(frame);
  for (size_t byte = 0; byte < frame.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> damaged = frame;
      // Flipping one bit in a copy, including the two CRC bytes, leaves each damaged frame exactly
      // one bit from the valid one.
      damaged[byte] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_FALSE(hasValidCrc(damaged)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(Crc16, FramesTooShortToCarryACrcAreNeverValid) {
  EXPECT_FALSE(hasValidCrc(std::vector<uint8_t>{}));
  // Empty data has CRC 0xFFFF, so these two bytes would match a CRC over nothing, yet must be
  // rejected.
  EXPECT_FALSE(hasValidCrc(std::vector<uint8_t>{0xFF, 0xFF}));
}

}  // namespace
}  // namespace sim
