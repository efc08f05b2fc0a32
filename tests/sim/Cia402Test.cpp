// The simulated drive profile of the Varello drives: the gateway registers, the dictionary
// entries' widths and access, the power state machine walked by control words (the refused
// commands too), an injected fault and its reset, and the motor moved in the profile modes.
#include <gtest/gtest.h>

#include <chrono>

#include "SteppedDrive.h"
#include "sim/Cia402Drive.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::setupOf;
using testing::SteppedDrive;
using State = Cia402Drive::State;

constexpr uint8_t kIllegalDataAddress = 2;
constexpr uint8_t kIllegalDataValue = 3;

// A master that reaches the dictionary as the program does: index, subindex, value.
struct Gateway {
  SteppedDrive& drive;

  uint8_t select(uint16_t index, uint8_t subindex) {
    uint8_t code = drive.write(Cia402Drive::kIndexRegister, {index});
    return code != 0 ? code : drive.write(Cia402Drive::kSubindexRegister, {subindex});
  }
  std::optional<uint32_t> read(uint16_t index, uint8_t subindex, uint8_t* code = nullptr) {
    if (select(index, subindex) != 0) return std::nullopt;
    const auto words = drive.read(Cia402Drive::kValueRegister, 2, code);
    if (!words) return std::nullopt;
    return uint32_t{(*words)[0]} << 16 | (*words)[1];
  }
  uint8_t write(uint16_t index, uint8_t subindex, uint32_t value) {
    const uint8_t code = select(index, subindex);
    return code != 0 ? code : drive.write32(Cia402Drive::kValueRegister, value);
  }
  uint16_t status() { return static_cast<uint16_t>(read(0x6041, 0).value_or(0xDEAD)); }
};

struct Cia402 : ::testing::Test {
  SteppedDrive drive{setupOf(DriveProfileId::VarelloV2)};
  Gateway gateway{drive};

  State state() { return drive.model->cia402State().value(); }
  void control(uint16_t word) { ASSERT_EQ(gateway.write(0x6040, 0, word), 0); }
};

TEST_F(Cia402, OnlyVarelloDrivesHaveTheGateway) {
  for (const DriveProfileId id : kAllDriveProfiles) {
    SCOPED_TRACE(driveProfile(id).name);
    SteppedDrive other(setupOf(id));
    const bool varello = id == DriveProfileId::VarelloV1 || id == DriveProfileId::VarelloV2;
    EXPECT_EQ(other.read(Cia402Drive::kIndexRegister, 2).has_value(), varello);
    EXPECT_EQ(other.model->cia402State().has_value(), varello);
  }
}

TEST_F(Cia402, EntriesKeepTheirWidthAndAccess) {
  EXPECT_EQ(gateway.read(0x1000, 0), 0x00020192u);
  // A narrow entry keeps its own bytes and reads back padded with zeros.
  EXPECT_EQ(gateway.write(0x606A, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(gateway.read(0x606A, 0), 0x0000FFFFu);
  EXPECT_EQ(gateway.write(0x6060, 0, static_cast<uint32_t>(-127)), 0);
  EXPECT_EQ(gateway.read(0x6061, 0), 0x81u);
  EXPECT_EQ(gateway.write(0x607A, 0, 0x80000001), 0);
  EXPECT_EQ(gateway.read(0x607A, 0), 0x80000001u);

  uint8_t code = 0;
  EXPECT_FALSE(gateway.read(0x6041, 7, &code));  // no such subindex
  EXPECT_EQ(code, kIllegalDataAddress);
  EXPECT_EQ(gateway.write(0x5FFF, 0, 1), kIllegalDataAddress);
  EXPECT_EQ(gateway.write(0x6041, 0, 0x0027), kIllegalDataValue);  // the status word is the drive's
  EXPECT_EQ(gateway.status() & 0x006F, 0x0040);
  // The high half alone writes nothing yet.
  ASSERT_EQ(gateway.select(0x607A, 0), 0);
  EXPECT_EQ(drive.write(Cia402Drive::kValueRegister, {0x0000}), 0);
  EXPECT_EQ(gateway.read(0x607A, 0), 0x80000001u);
}

TEST_F(Cia402, ControlWordsWalkTheStateMachine) {
  ASSERT_EQ(gateway.write(0x605A, 0, 6), 0);  // quick stop: slow down and stay
  const struct {
    uint16_t control;
    State expected;
    uint16_t status;  // state bits of 6041h (mask 0x006F)
  } steps[] = {
      {0x0007, State::SwitchOnDisabled, 0x0040},  // switch on without shutdown first: refused
      {0x000F, State::SwitchOnDisabled, 0x0040},  // enable operation: refused
      {0x0006, State::ReadyToSwitchOn, 0x0021},   // shutdown
      {0x0007, State::SwitchedOn, 0x0023},        // switch on
      {0x000F, State::OperationEnabled, 0x0027},  // enable operation
      {0x0007, State::SwitchedOn, 0x0023},        // disable operation
      {0x000F, State::OperationEnabled, 0x0027},
      {0x000B, State::QuickStopActive, 0x0007},   // quick stop
      {0x0006, State::QuickStopActive, 0x0007},   // shutdown is no way out of a quick stop
      {0x000F, State::OperationEnabled, 0x0027},  // back to operation
      {0x0086, State::OperationEnabled, 0x0027},  // fault reset without a fault: nothing
      {0x0006, State::ReadyToSwitchOn, 0x0021},
      {0x0002, State::SwitchOnDisabled, 0x0040},  // quick stop from ready
      {0x0006, State::ReadyToSwitchOn, 0x0021},
      {0x0007, State::SwitchedOn, 0x0023},
      {0x0000, State::SwitchOnDisabled, 0x0040},  // disable voltage
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.control);
    control(step.control);
    EXPECT_EQ(state(), step.expected) << cia402StateName(state());
    EXPECT_EQ(gateway.status() & 0x006F, step.status);
  }
}

TEST_F(Cia402, QuickStopThatDisablesEndsInSwitchOnDisabled) {
  ASSERT_EQ(gateway.write(0x605A, 0, 2), 0);
  for (uint16_t word : {0x0006, 0x0007, 0x000F, 0x000B})
    control(word);
  EXPECT_EQ(state(), State::SwitchOnDisabled);
}

TEST_F(Cia402, InjectedFaultNeedsARisingFaultReset) {
  ASSERT_EQ(gateway.write(0x6060, 0, 3), 0);
  ASSERT_EQ(gateway.write(0x60FF, 0, 2000), 0);
  for (uint16_t word : {0x0006, 0x0007, 0x000F})
    control(word);
  drive.wait(2s);
  ASSERT_EQ(gateway.read(0x606C, 0), 2000u);

  ASSERT_TRUE(drive.model->injectCia402Fault(0x2310));
  EXPECT_EQ(state(), State::FaultReactionActive);  // still braking on the quick-stop ramp
  EXPECT_EQ(gateway.status() & 0x006F, 0x000F);
  drive.wait(1s);
  EXPECT_EQ(state(), State::Fault);
  EXPECT_EQ(gateway.status() & 0x006F, 0x0008);
  EXPECT_EQ(gateway.read(0x603F, 0), 0x2310u);
  EXPECT_EQ(gateway.read(0x606C, 0), 0u);

  control(0x000F);  // no command leaves a fault
  EXPECT_EQ(state(), State::Fault);
  control(0x008F);  // the rising edge of bit 7
  EXPECT_EQ(state(), State::SwitchOnDisabled);
  EXPECT_EQ(gateway.read(0x603F, 0), 0u);

  // A fault reset bit already set when the fault comes is no reset.
  ASSERT_TRUE(drive.model->injectCia402Fault(0x5114));
  EXPECT_EQ(state(), State::Fault);  // the motor stood: the reaction is over at once
  control(0x0080);
  EXPECT_EQ(state(), State::Fault);
  control(0x0000);
  control(0x0080);
  EXPECT_EQ(state(), State::SwitchOnDisabled);
}

TEST_F(Cia402, FaultFromTheDriveDescriptionStaysUntilReset) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV1);
  setup.cia402Fault = 0x7500;
  SteppedDrive faulty(setup);
  Gateway g{faulty};
  EXPECT_EQ(g.status() & 0x006F, 0x0008);
  EXPECT_EQ(g.read(0x603F, 0), 0x7500u);
  EXPECT_EQ(g.write(0x6040, 0, 0x0080), 0);
  EXPECT_EQ(g.status() & 0x006F, 0x0040);

  std::string error;
  const auto parsed = parseDriveSetup("node=2,profile=varello-v1,cia402-fault=0x2310", &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->cia402Fault, 0x2310);
  EXPECT_FALSE(parseDriveSetup("node=2,cia402-fault=0", &error));
  EXPECT_FALSE(parseDriveSetup("node=2,cia402-fault=65536", &error));
}

TEST_F(Cia402, ProfileModesMoveTheMotorOnlyWhenOperationIsEnabled) {
  // Profile velocity: the target velocity runs the motor.
  ASSERT_EQ(gateway.write(0x6060, 0, 3), 0);
  ASSERT_EQ(gateway.write(0x60FF, 0, static_cast<uint32_t>(-1000)), 0);
  drive.wait(1s);
  EXPECT_EQ(gateway.read(0x606C, 0), 0u);  // not enabled: no motion
  for (uint16_t word : {0x0006, 0x0007, 0x000F})
    control(word);
  drive.wait(2s);
  EXPECT_EQ(static_cast<int32_t>(gateway.read(0x606C, 0).value()), -1000);
  EXPECT_LT(static_cast<int32_t>(gateway.read(0x6064, 0).value()), -1000);
  EXPECT_EQ(gateway.status() & 0x1000, 0);  // not at speed zero
  ASSERT_EQ(gateway.write(0x60FF, 0, 0), 0);
  drive.wait(1s);
  EXPECT_EQ(gateway.read(0x606C, 0), 0u);
  EXPECT_NE(gateway.status() & 0x1000, 0);

  // Profile position: a new set point moves to the target, absolute or relative.
  ASSERT_EQ(gateway.write(0x6060, 0, 1), 0);
  ASSERT_EQ(gateway.write(0x607A, 0, 5000), 0);
  control(0x000F);
  control(0x001F);  // new set point, absolute
  drive.wait(50ms);
  EXPECT_EQ(gateway.status() & 0x0400, 0);  // moving: target not reached
  drive.wait(10s);
  EXPECT_EQ(static_cast<int32_t>(gateway.read(0x6064, 0).value()), 5000);
  EXPECT_NE(gateway.status() & 0x0400, 0);
  control(0x000F);
  control(0x005F);  // relative
  drive.wait(10s);
  EXPECT_EQ(static_cast<int32_t>(gateway.read(0x6064, 0).value()), 10000);

  // Switched off, the position holds and no set point moves the motor.
  control(0x0000);
  control(0x001F);
  drive.wait(5s);
  EXPECT_EQ(static_cast<int32_t>(gateway.read(0x6064, 0).value()), 10000);
}

}  // namespace
}  // namespace sim
