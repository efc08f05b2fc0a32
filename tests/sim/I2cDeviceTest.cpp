// The I2C device of a simulated Varello drive: records whose code is not their register's
// are refused, the motor and its counters follow the commands, and a download keeps its
// records in order and refuses one before its start.
#include <gtest/gtest.h>

#include "sim/DriveModel.h"

namespace sim {
namespace {

class I2cDrive : public ::testing::Test {
 protected:
  I2cDrive() : model(setup(), [this] { return now; }) {}
  static DriveSetup setup() {
    DriveSetup s;
    s.profile = DriveProfileId::VarelloV1;
    return s;
  }
  uint16_t read(int reg) {
    uint16_t value = 0;
    EXPECT_EQ(model.readRegisters(static_cast<uint16_t>(reg), 1, &value), 0) << std::hex << reg;
    return value;
  }
  uint8_t write(int reg, std::vector<uint16_t> values) {
    return model.writeRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(values.size()),
                                values.data());
  }

  DriveModel::Clock::time_point now = DriveModel::Clock::now();
  DriveModel model;
};

TEST_F(I2cDrive, ARecordMustCarryItsRegistersCode) {
  struct Case {
    int reg;
    std::vector<uint16_t> values;
    uint8_t result;
  };
  const Case cases[] = {
      {0x3011, {0x0022}, 0},  // one register: the code in the low byte
      {0x3011, {0x2200}, 3},
      {0x3012, {0x0022}, 3},          // Mot_On's code at Mot_Off's register
      {0x300E, {0x0004, 0xD237}, 0},  // two: the low byte of the second
      {0x300E, {0x3704, 0xD200}, 3},
      {0x3026, {0xE7A0, 0x8601, 0}, 0},  // three or four: the high byte of the first
      {0x3026, {0x46A0, 0x8601, 0}, 3},  // the caption's 46H is not the device's code
      {0x3022, {0x0054}, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write(c.reg, c.values), c.result) << std::hex << c.reg << " " << c.values[0];
}

TEST_F(I2cDrive, TheMotorAndItsCounters) {
  ASSERT_EQ(write(0x3011, {0x0022}), 0);
  ASSERT_EQ(write(0x3009, {0x001F}), 0);
  now += std::chrono::milliseconds(1500);
  EXPECT_EQ(read(0x3002), I2cDevice::kStatusRunning | I2cDevice::kStatusBackward);
  EXPECT_EQ(read(0x304F), 300);
  EXPECT_EQ(read(0x3010), 6);
  ASSERT_EQ(write(0x3012, {0x0023}), 0);
  now += std::chrono::seconds(1);
  EXPECT_EQ(read(0x304F), 300);
  ASSERT_EQ(write(0x3001, {0x0013}), 0);  // a software reset clears them
  EXPECT_EQ(read(0x304F), 0);
  EXPECT_EQ(read(0x3002), 0);
}

TEST_F(I2cDrive, ADownloadKeepsItsRecordsInOrder) {
  EXPECT_EQ(write(0x3F00, {0x5339}), 4);  // "S9" before the start
  ASSERT_EQ(write(0x3022, {0x0055}), 0);
  ASSERT_EQ(write(0x3F00, {0x5330, 0x3132}), 0);
  ASSERT_EQ(write(0x3F00, {0x5339}), 0);
  EXPECT_EQ(model.i2cRecords(), (std::vector<std::string>{"S012", "S9"}));
  model.powerCycle();
  EXPECT_EQ(write(0x3F00, {0x5339}), 4);
}

}  // namespace
}  // namespace sim
