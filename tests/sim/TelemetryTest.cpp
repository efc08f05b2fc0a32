// The simulated drives' telemetry: the blocks each kind of drive serves, the motor type behind
// its guard byte, and the reset of the counters while the working time runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "SteppedDrive.h"
#include "shared/DriveCommands.h"
#include "sim/Telemetry.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::setupOf;
using testing::SteppedDrive;

// The standard Modbus exception codes for an illegal data address and an illegal data value.
constexpr uint8_t kIllegalDataAddress = 2;
constexpr uint8_t kIllegalDataValue = 3;

// Swaps the two bytes of a word, for example 0x1234 becomes 0x3412.
uint16_t Swapped(uint16_t value) {
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

// The working time is bytes 8 to 11 of a 16-register block: word 4 is the low half, word 5 the
// high half, and each word is byte-swapped. value() throws if the read is refused, which fails the
// test.
uint32_t WorkingSeconds(SteppedDrive& drive) {
  const auto words = drive.read(tessar::drive::kWorkingParametersRegister, 16).value();
  return uint32_t{Swapped(words[4])} | uint32_t{Swapped(words[5])} << 16;
}

TEST(SimTelemetry, EveryDriveServesItsBlocksAndOnlyVarelloDrivesAMotorType) {
  for (const DriveProfileId id : kAllDriveProfiles) {
    SCOPED_TRACE(driveProfile(id).name);
    SteppedDrive drive(setupOf(id));
    for (const Telemetry::Block& block : Telemetry::kBlocks)
      EXPECT_TRUE(drive.read(block.address, block.words)) << std::hex << block.address;
    EXPECT_TRUE(drive.read(Telemetry::kProductIdRegister, 4));  // product code and revision
    const bool varello = id == DriveProfileId::VarelloV1 || id == DriveProfileId::VarelloV2;
    uint8_t code = 0;
    // The motor type register answers only on the two Varello profiles. The others must refuse it
    // with an illegal data address.
    EXPECT_EQ(drive.read(Telemetry::kMotorTypeRegister, 1, &code).has_value(), varello);
    if (!varello) {
      EXPECT_EQ(code, kIllegalDataAddress);
    }
  }
}

TEST(SimTelemetry, MotorTypeTakesOnlyTheGuardByteAboveAKnownType) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV1);
  // A non-default guard, so the default guard's write below must be refused.
  setup.motorGuard = 0xC3;
  SteppedDrive drive(setup);
  // Before any write the register reads 2.
  EXPECT_EQ(drive.word(Telemetry::kMotorTypeRegister), 2);
  const struct {
    uint16_t value;
    uint8_t result;
  } writes[] = {
      {0x0001, kIllegalDataValue},                                                  // no guard
      {static_cast<uint16_t>(kDefaultMotorTypeGuard << 8 | 1), kIllegalDataValue},  // another one
      {0xC304, kIllegalDataValue},                                                  // no such type
      {0xC301, 0},
  };
  for (const auto& w : writes)
    EXPECT_EQ(drive.write(Telemetry::kMotorTypeRegister, {w.value}), w.result)
        << std::hex << w.value;
  // Only the low byte is kept: 0xC301 reads back as 1.
  EXPECT_EQ(drive.word(Telemetry::kMotorTypeRegister), 1);
  // It stays through a reset.
  drive.model->powerCycle();
  EXPECT_EQ(drive.word(Telemetry::kMotorTypeRegister), 1);
}

TEST(SimTelemetry, ResetClearsTheCountersAndTheWorkingTimeRunsOn) {
  SteppedDrive drive(setupOf(DriveProfileId::VarelloV2));
  const auto alarms = drive.read(Telemetry::kAlarmBlock.address, Telemetry::kAlarmBlock.words);
  ASSERT_TRUE(alarms);
  // The second word of the alarm block reads 2 once byte-swapped.
  EXPECT_EQ(Swapped((*alarms)[1]), 2);  // P0
  const uint32_t before = WorkingSeconds(drive);
  drive.wait(90s);
  // The working time follows the stepped clock exactly: 90 s of wait adds 90.
  EXPECT_EQ(WorkingSeconds(drive), before + 90);

  // Another command code leaves the counters alone.
  ASSERT_EQ(drive.write(tessar::drive::kCommandRegister, {8888}), 0);
  EXPECT_EQ(Swapped(drive.read(Telemetry::kAlarmBlock.address, 2).value()[1]), 2);
  ASSERT_EQ(drive.write(tessar::drive::kCommandRegister, {tessar::drive::kCommandResetTelemetry}),
            0);
  for (const Telemetry::Block& block : {Telemetry::kAlarmBlock, Telemetry::kPeripheralBlock}) {
    const std::vector<uint16_t> words =
        drive.read(block.address, block.words).value_or(std::vector<uint16_t>{1});
    for (const uint16_t word : words)
      EXPECT_EQ(word, 0) << std::hex << block.address;
  }
  drive.wait(10s);
  // The reset did not touch the working time: 90 s before it plus 10 s after it makes 100.
  EXPECT_EQ(WorkingSeconds(drive), before + 100);
  EXPECT_EQ(drive.read(Telemetry::kProductIdRegister, 2).value()[0], 0x0628);  // not a counter
}

}  // namespace
}  // namespace sim
