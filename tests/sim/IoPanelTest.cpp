// The simulated drive's inputs, analog inputs and switches, and a fault on one register.
#include <gtest/gtest.h>

#include <chrono>

#include "SteppedDrive.h"
#include "sim/FaultInjector.h"
#include "sim/IoPanel.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::setupOf;
using testing::SteppedDrive;

// A write to the B0 inputs register is accepted with result 0 but has no effect while the
// simulated-inputs register is 0. Once it is 1, the written value is read back. Setting it to 0
// again brings back the wired value.
TEST(IoPanel, InputsFollowTheWiringUnlessSimulated) {
  SteppedDrive drive(setupOf(DriveProfileId::VarelloV2));
  const uint16_t wired = drive.word(IoPanel::kB0InputsRegister);
  EXPECT_EQ(drive.write(IoPanel::kB0InputsRegister, {0x00F0}), 0);
  EXPECT_EQ(drive.word(IoPanel::kB0InputsRegister), wired);
  ASSERT_EQ(drive.write(IoPanel::kSimulatedInputsRegister, {1}), 0);
  ASSERT_EQ(drive.write(IoPanel::kB0InputsRegister, {0x00F0}), 0);
  EXPECT_EQ(drive.word(IoPanel::kB0InputsRegister), 0x00F0);
  ASSERT_EQ(drive.write(IoPanel::kSimulatedInputsRegister, {0}), 0);
  EXPECT_EQ(drive.word(IoPanel::kB0InputsRegister), wired);
}

// Reads analog input 1 forty times, 100 ms apart. Each reading must stay within kNoiseMillivolts
// of the nominal value, and at least one must differ from the first.
TEST(IoPanel, AnalogInputsCarryALittleNoise) {
  SteppedDrive drive(setupOf(DriveProfileId::VarelloV2));
  // A separate IoPanel built from the same profile supplies the nominal value to compare against.
  const IoPanel panel(driveProfile(DriveProfileId::VarelloV2));
  bool changed = false;
  int16_t first = 0;
  for (int i = 0; i < 40; ++i) {
    const auto value = static_cast<int16_t>(drive.word(IoPanel::kAnalogInRegister + 1));
    EXPECT_NEAR(value, panel.analogInMillivolts(1), IoPanel::kNoiseMillivolts);
    if (i == 0) first = value;
    changed = changed || value != first;
    drive.wait(100ms);
  }
  EXPECT_TRUE(changed);
}

// One row per profile and register. present says whether a read of that register is expected to
// succeed.
struct SwitchCase {
  DriveProfileId profile;
  int reg;
  bool present;
};

class IoSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(IoSwitches, EachProfileHasItsRegisters) {
  SteppedDrive drive(setupOf(GetParam().profile));
  uint8_t code = 0;
  // Only whether the read returns a value is checked here; the contents of code are not compared.
  EXPECT_EQ(drive.read(GetParam().reg, 1, &code).has_value(), GetParam().present)
      << std::hex << GetParam().reg;
  // Switches come as the drive leaves the factory, whatever the table's default.
  const IoPanel panel(driveProfile(GetParam().profile));
  // Only the two switch registers have a factory setting to compare. The drive must report what a
  // fresh IoPanel for its profile reports.
  if (GetParam().present && GetParam().reg == IoPanel::kDipsRegister) {
    EXPECT_EQ(drive.word(IoPanel::kDipsRegister), panel.dips());
  }
  if (GetParam().present && GetParam().reg == IoPanel::kRotoSwitchesRegister) {
    EXPECT_EQ(drive.word(IoPanel::kRotoSwitchesRegister), panel.rotoSwitches());
  }
}

// K7b has DIP switches but no rotary switches, so a read of its rotary register is expected to
// fail.
INSTANTIATE_TEST_SUITE_P(
    IoPanel, IoSwitches,
    ::testing::Values(SwitchCase{DriveProfileId::Tessar, IoPanel::kRotoSwitchesRegister, true},
                      SwitchCase{DriveProfileId::VarelloV2, IoPanel::kDipsRegister, true},
                      SwitchCase{DriveProfileId::K7b, IoPanel::kRotoSwitchesRegister, false},
                      SwitchCase{DriveProfileId::K7b, IoPanel::kDipsRegister, true},
                      SwitchCase{DriveProfileId::N682, IoPanel::kDipsRegister, true},
                      SwitchCase{DriveProfileId::N682, IoPanel::kSimulatedInputsRegister, true},
                      SwitchCase{DriveProfileId::VarelloV2, IoPanel::kAnalogTypeRegister, true}));

// The fault hits any request whose range covers 0x1011. The request (0x1010, 2) spans
// 0x1010–0x1011 and is hit, while (0x1010, 1) ends before it and (0x1012, 5) starts after it.
TEST(FaultInjector, ARegisterFaultHitsOnlyRequestsThatTouchIt) {
  FaultInjector faults;
  Fault drop;
  drop.kind = FaultKind::Drop;
  faults.setRegisterFault(0x1011, drop);
  EXPECT_EQ(faults.next(0x1010, 1).kind, FaultKind::None);
  EXPECT_EQ(faults.next(0x1011, 1).kind, FaultKind::Drop);
  EXPECT_EQ(faults.next(0x1010, 2).kind, FaultKind::Drop);
  EXPECT_EQ(faults.next(0x1012, 5).kind, FaultKind::None);
  EXPECT_EQ(faults.next(0x1011, 1).kind, FaultKind::Drop);  // for every request, until cleared
  // clear() removes register faults too.
  faults.clear();
  EXPECT_EQ(faults.next(0x1011, 1).kind, FaultKind::None);
}

}  // namespace
}  // namespace sim
