// The ProfiNET interface of a simulated Varello drive: the addresses it keeps across a
// switch-off, the update time and status that move, and the update command at the flash
// command register, which leaves the boot loader alone.
#include <gtest/gtest.h>

#include "shared/DriveCommands.h"
#include "shared/ProfinetRegisters.h"
#include "sim/DriveModel.h"

namespace sim {
namespace {

namespace pn = tessar::profinet;

class ProfinetDrive : public ::testing::Test {
 protected:
  ProfinetDrive() : model(setup(), [this] { return now; }) {}
  static DriveSetup setup() {
    DriveSetup s;
    s.profile = DriveProfileId::VarelloV2;
    return s;
  }
  uint16_t read(int reg) {
    uint16_t value = 0;
    EXPECT_EQ(model.readRegisters(static_cast<uint16_t>(reg), 1, &value), 0) << std::hex << reg;
    return value;
  }
  uint8_t write(int reg, std::initializer_list<uint16_t> values) {
    const std::vector<uint16_t> v(values);
    return model.writeRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(v.size()),
                                v.data());
  }

  DriveModel::Clock::time_point now = DriveModel::Clock::now();
  DriveModel model;
};

TEST_F(ProfinetDrive, KeepsItsAddressesAcrossASwitchOff) {
  ASSERT_EQ(write(pn::kIpRegister, {0x0A01, 0x0203}), 0);
  ASSERT_EQ(write(pn::kMacRegister + 1, {0xBEEF}), 0);
  model.powerCycle();
  EXPECT_EQ(read(pn::kIpRegister), 0x0A01);
  EXPECT_EQ(read(pn::kIpRegister + 1), 0x0203);
  EXPECT_EQ(read(pn::kMacRegister + 1), 0xBEEF);
  // What only the interface sets cannot be written.
  EXPECT_EQ(write(pn::kStatusRegister, {1}), 3);
  EXPECT_EQ(write(pn::kFirmwareRegister, {1}), 3);
}

TEST_F(ProfinetDrive, UpdateTimeIsMinusOneUntilTheFirstUpdate) {
  EXPECT_EQ(read(pn::kUpdateTimeRegister), 0xFFFF);
  EXPECT_EQ(read(pn::kUpdateTimeRegister + 1), 0xFFFF);
  now += std::chrono::seconds(3);
  EXPECT_EQ(read(pn::kUpdateTimeRegister), 0);
  EXPECT_GE(read(pn::kUpdateTimeRegister + 1), 1);
  EXPECT_EQ(read(pn::kStatusRegister), 0x0301);
}

TEST_F(ProfinetDrive, TheUpdateCommandIsTheInterfacesNotTheBootLoaders) {
  EXPECT_EQ(write(tessar::drive::kBootCommandRegister, {pn::kPrepareUpdate}), 0);
  EXPECT_FALSE(model.inBootLoader());
  EXPECT_EQ(model.profinetUpdatesPrepared(), 1);
  EXPECT_EQ(read(pn::kStatusRegister) & 0x8000, 0x8000);
  // Values the drive does not know are still refused, and the boot loader's own still work.
  EXPECT_EQ(write(tessar::drive::kBootCommandRegister, {0x2002}), 3);
  EXPECT_EQ(write(tessar::drive::kBootCommandRegister, {tessar::drive::kBootErase}), 0);
  EXPECT_TRUE(model.inBootLoader());
}

TEST(ProfinetDriveKinds, OnlyVarelloDrivesHaveTheInterface) {
  DriveSetup s;
  s.profile = DriveProfileId::Tessar;
  DriveModel model(s);
  uint16_t value = 0;
  EXPECT_EQ(model.readRegisters(pn::kFirmwareRegister, 1, &value), 2);
  EXPECT_EQ(model.profinetUpdatesPrepared(), std::nullopt);
}

}  // namespace
}  // namespace sim
