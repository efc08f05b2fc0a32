// The direct commands' register blocks, speed units, step tables and typed numbers, and the
// current-loop gains' slider rules: no drive needed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motion/DirectCommands.h"
#include "motion/TuneMotor.h"
#include "support/QStringPrinting.h"

namespace tessar {
namespace {

using D = DirectObject;

struct RegisterCase {
  D object;
  DirectDeviceKind kind;
  int reg;  // -1: the device has no such object
  int words;
};

class RegisterBlocks : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterBlocks, EachDeviceKindHasItsOwnBlock) {
  const RegisterCase& c = GetParam();
  const DirectRegister reg = DirectRegisterOf(c.object, c.kind);
  EXPECT_EQ(reg.reg, c.reg) << DirectObjectInfoOf(c.object).name;
  if (c.reg >= 0) {
    EXPECT_EQ(reg.words, c.words);
  }
}

constexpr auto kDrive = DirectDeviceKind::Drive;
constexpr auto kN682 = DirectDeviceKind::N682Board;
constexpr auto kBoard = DirectDeviceKind::OtherBoard;

INSTANTIATE_TEST_SUITE_P(
    DirectCommands, RegisterBlocks,
    ::testing::Values(
        // The command block: type, parameter, command.
        RegisterCase{D::CommandPar1, kDrive, 0x4101, 1},
        RegisterCase{D::CommandPar2, kDrive, 0x4102, 2},
        RegisterCase{D::CommandCmd, kDrive, 0x4105, 1},
        RegisterCase{D::CommandPar1, kBoard, 0x4101, 1},
        RegisterCase{D::CommandCmd, kBoard, 0x4105, 1},
        RegisterCase{D::CommandPar1, kN682, 0x3117, 1},
        RegisterCase{D::CommandPar2, kN682, 0x3118, 2},
        RegisterCase{D::CommandCmd, kN682, 0x311A, 1},
        // Profile_Velocity stays where it is on every device.
        RegisterCase{D::ProfileVelocity, kDrive, 0x1017, 2},
        RegisterCase{D::ProfileVelocity, kN682, 0x1017, 2},
        RegisterCase{D::MinVelocity, kDrive, 0x1014, 1},
        RegisterCase{D::MinVelocity, kN682, 0x310F, 1},
        RegisterCase{D::MaxVelocity, kN682, 0x3110, 2}, RegisterCase{D::Position, kN682, 0x3100, 2},
        RegisterCase{D::Position, kBoard, 0x1000, 2}, RegisterCase{D::StepAngle, kN682, 0x3114, 1},
        RegisterCase{D::Master, kN682, 0x3115, 1}, RegisterCase{D::Counter0, kN682, 0x3116, 1},
        // What an N682 board does not have.
        RegisterCase{D::NominalCurrent, kN682, -1, 1}, RegisterCase{D::Counter1, kN682, -1, 1},
        RegisterCase{D::MotorSpr, kN682, -1, 1}, RegisterCase{D::FdbKp, kN682, 0x2800, 2}));

struct SpeedCase {
  const char* text;
  int32_t stepsPerRevolution;
  std::optional<int32_t> hz;
};

class RpmEntry : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(RpmEntry, ConvertsAndTruncatesTowardZero) {
  const SpeedCase& c = GetParam();
  EXPECT_EQ(ParseSpeed(QString::fromLatin1(c.text), true, c.stepsPerRevolution), c.hz) << c.text;
}

INSTANTIATE_TEST_SUITE_P(DirectCommands, RpmEntry,
                         ::testing::Values(SpeedCase{"60", 1600, 1600}, SpeedCase{"0.5", 200, 1},
                                           SpeedCase{"-0.5", 200, -1}, SpeedCase{"1,5", 1600, 40},
                                           SpeedCase{"3000", 65536, 3276800},
                                           SpeedCase{"", 1600, std::nullopt},
                                           SpeedCase{"fast", 1600, std::nullopt},
                                           SpeedCase{"1e12", 65536, std::nullopt}));

TEST(DirectCommands, SpeedTextFollowsTheUnit) {
  EXPECT_EQ(SpeedText(1600, false, 1600), "1600");
  EXPECT_EQ(SpeedText(-25, false, 1600), "-25");
  EXPECT_EQ(SpeedText(1600, true, 1600), "60.00");
  EXPECT_EQ(SpeedText(1, true, 200), "0.30");
  // Offline the steps per revolution are 1: the RPM are the value × 60.
  EXPECT_EQ(SpeedText(7, true, 1), "420.00");
  EXPECT_EQ(ParseSpeed("1600", false, 200), 1600);
}

TEST(DirectCommands, TypedIntegersAreRefusedUnlessTheyAreNumbers) {
  EXPECT_EQ(ParseTypedInteger("1234"), 1234);
  EXPECT_EQ(ParseTypedInteger(" -1 "), -1);
  EXPECT_EQ(ParseTypedInteger("+7"), 7);
  EXPECT_EQ(ParseTypedInteger("1AH"), 26);
  EXPECT_EQ(ParseTypedInteger("FFFFFFFFh"), -1);
  EXPECT_EQ(ParseTypedInteger("4294967295"), -1);
  EXPECT_EQ(ParseTypedInteger("-2147483648"), std::numeric_limits<int32_t>::min());
  for (const char* bad : {"", "  ", "abc", "12abc", "1.5", "--1", "H", "4294967296", "1 2"})
    EXPECT_EQ(ParseTypedInteger(QString::fromLatin1(bad)), std::nullopt) << bad;
  EXPECT_EQ(NotANumberText("12abc"), "\"12abc\" is not a valid number!");
}

TEST(DirectCommands, StepTablesAndStepsPerRevolution) {
  EXPECT_EQ(StepTable(true).size(), 16u);
  EXPECT_EQ(StepTable(false).size(), 8u);
  EXPECT_EQ(StepTable(false).back().code, 128);
  EXPECT_EQ(StepIndexOf(65535, true), 9);
  EXPECT_EQ(StepIndexOf(250, true), 15);
  EXPECT_EQ(StepIndexOf(250, false), -1);
  EXPECT_EQ(StepIndexOf(0, true), -1);
  EXPECT_EQ(StepIndexOf(3, true), -1);
  EXPECT_EQ(StepsPerRevolutionForCode(0), 65536);
  EXPECT_EQ(StepsPerRevolutionForCode(0xFFFF), 65536);
  EXPECT_EQ(StepsPerRevolutionForCode(8), 1600);
  EXPECT_EQ(StepsPerRevolutionForCode(250), 50000);
}

TEST(DirectCommands, FeedbackTypeFromTheLowNibble) {
  EXPECT_EQ(FeedbackTypeIndex(0x0000), 0);
  EXPECT_EQ(FeedbackTypeIndex(0xFF06), 6);
  EXPECT_EQ(FeedbackTypeIndex(0x0007), -1);
  EXPECT_EQ(FeedbackTypeIndex(0x001F), -1);
}

TEST(DirectCommands, MoveAndStopCodes) {
  ASSERT_EQ(kMoveTypes.size(), 20u);
  ASSERT_EQ(kStopTypes.size(), 9u);
  EXPECT_EQ(kMoveTypes[6].code, 10);
  EXPECT_EQ(kMoveTypes[19].code, 35);
  EXPECT_STREQ(kStopTypes[1].text, "With Ramp");
  EXPECT_EQ(kStopTypes[8].code, 32);
}

struct GainCase {
  float gain;
  int position;
};

class GainSlider : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainSlider, TruncatesAndClampsToTheSliderRange) {
  EXPECT_EQ(GainSliderPosition(GetParam().gain), GetParam().position) << GetParam().gain;
}

INSTANTIATE_TEST_SUITE_P(TuneMotor, GainSlider,
                         ::testing::Values(GainCase{1.5f, 150}, GainCase{0.01f, 1},
                                           GainCase{0.015f, 1}, GainCase{99.999f, 9999},
                                           GainCase{100.0f, 10000}, GainCase{100.5f, 10000},
                                           GainCase{1e9f, 10000}, GainCase{0.005f, 1},
                                           GainCase{0.0f, 1}, GainCase{-3.0f, 1},
                                           GainCase{std::nanf(""), 1}));

TEST(TuneMotor, SliderText) {
  EXPECT_EQ(GainSliderText(150), "1.50 %");
  EXPECT_EQ(GainSliderText(1), "0.01 %");
  EXPECT_EQ(GainSliderText(10000), "100.00 %");
}

}  // namespace
}  // namespace tessar
