// The register map under a simulated drive: what each kind of cell answers a master, what a
// start puts back, and the claims that keep two parts of a drive off one register.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/RegisterMap.h"
#include "sim/Telemetry.h"

namespace sim {
namespace {

using Kind = RegisterMap::Kind;

constexpr uint8_t kIllegalDataAddress = 2;
constexpr uint8_t kIllegalDataValue = 3;

TEST(SimRegisterMap, EachKindAnswersReadsAndWritesAsADriveDoes) {
  struct Case {
    Kind kind;
    uint8_t readCode;
    uint8_t writeCode;
    uint16_t readsAs;
  };
  const Case cases[] = {
      {Kind::Absent, kIllegalDataAddress, kIllegalDataAddress, 0},
      {Kind::Stored, 0, 0, 0x1234},
      {Kind::Plain, 0, 0, 0x1234},
      {Kind::Fixed, 0, kIllegalDataValue, 0x1234},
      {Kind::Computed, 0, kIllegalDataValue, 0x1234},
      {Kind::Command, 0, 0, 0},  // a command register reads 0 whatever was written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    RegisterMap map;
    if (c.kind != Kind::Absent) map.add(0x2000, c.kind, 0x1234);
    EXPECT_EQ(map.checkRead(0x2000, 1), c.readCode);
    EXPECT_EQ(map.checkWrite(0x2000, 1), c.writeCode);
    if (c.readCode != 0) continue;
    uint16_t word = 0xFFFF;
    map.read(0x2000, 1, &word);
    EXPECT_EQ(word, c.readsAs);
  }
}

TEST(SimRegisterMap, ARangeIsRefusedWholeAndAMissingRegisterWeighsMost) {
  RegisterMap map;
  map.add(0x10, Kind::Plain);
  map.add(0x11, Kind::Fixed);
  map.add(0xFFFF, Kind::Plain);
  EXPECT_EQ(map.checkRead(0x10, 2), 0);
  EXPECT_EQ(map.checkWrite(0x10, 2), kIllegalDataValue);
  // A write over a fixed and a missing register is a wrong address, not a wrong value.
  EXPECT_EQ(map.checkWrite(0x10, 3), kIllegalDataAddress);
  EXPECT_EQ(map.checkRead(0xFFFF, 1), 0);
  EXPECT_EQ(map.checkRead(0xFFFF, 2), kIllegalDataAddress);  // runs past the end of the map
}

TEST(SimRegisterMap, AStartLoadsTheStoredConfigurationAndForgetsPlainValues) {
  RegisterMap map;
  map.add(1, Kind::Stored, 10);
  map.add(2, Kind::Plain, 20);
  map.add(3, Kind::Fixed, 30);
  const uint16_t written[] = {11, 21};
  map.write(1, 2, written);
  map[1].stored = 12;
  map[3].value = 31;  // a computed or constant value is the drive's own business
  map.start();
  EXPECT_EQ(map[1].value, 12);
  EXPECT_EQ(map[2].value, 20);
  EXPECT_EQ(map[3].value, 31);
}

TEST(SimRegisterMap, ABehaviourClaimsItsRegistersAndASecondClaimIsRefused) {
  RegisterMap map;
  Telemetry telemetry(DriveProfileId::VarelloV2, true, kDefaultMotorTypeGuard);
  telemetry.build(map);
  EXPECT_EQ(map.owner(Telemetry::kAlarmBlock.address), "telemetry");
  EXPECT_EQ(map[Telemetry::kAlarmBlock.address].kind, Kind::Computed);
  EXPECT_EQ(map[Telemetry::kMotorTypeRegister].kind, Kind::Plain);
  EXPECT_EQ(map.owner(0x2000), "");

  // Another part of the drive that wants a register in the middle of a telemetry block.
  EXPECT_THROW(map.claim(Telemetry::kCommBlock.address + 2, 1, "sampler"), std::logic_error);
  EXPECT_EQ(map.owner(Telemetry::kCommBlock.address + 2), "telemetry");
  // Two of the same kind on one map clash as well.
  Telemetry second(DriveProfileId::VarelloV2, true, kDefaultMotorTypeGuard);
  EXPECT_THROW(second.build(map), std::logic_error);
  EXPECT_THROW(map.claim(-1, 2, "sampler"), std::logic_error);
}

}  // namespace
}  // namespace sim
