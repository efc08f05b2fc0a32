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

// One row of the register table: the object, the device kind, the expected register address and
// that register's width in 16-bit words.
struct RegisterCase {
  D object;
  DirectDeviceKind kind;
  int reg;  // -1: the device has no such object
  int words;
};

class RegisterBlocks : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterBlocks, EachDeviceKindHasItsOwnBlock) {
  const RegisterCase& c = GetParam();
  // DirectRegisterOf resolves the object's address for the given device kind. The object's name
  // from DirectObjectInfoOf labels a failing row.
  const DirectRegister reg = DirectRegisterOf(c.object, c.kind);
  EXPECT_EQ(reg.reg, c.reg) << DirectObjectInfoOf(c.object).name;
  // Rows for an object the device lacks (reg -1) compare only the address, so their words value is
  // never checked.
  if (c.reg >= 0) {
    EXPECT_EQ(reg.words, c.words);
  }
}

// Short aliases keep the table rows brief.
constexpr auto kDrive = DirectDeviceKind::Drive;
constexpr auto kN682 = DirectDeviceKind::N682Board;
constexpr auto kBoard = DirectDeviceKind::OtherBoard;

// The drive and the other board share the command block from 0x4101, while the N682 board moves it
// to 0x3117. There Par2 takes two words, 0x3118 and 0x3119, so the command follows at 0x311A.
// Feedback_Kp stays at 0x2800 on the N682 board.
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

// One typed entry: the object, the text, whether the text is in RPM, and the steps per revolution
// that turn RPM into Hz. It also holds either the accepted value, or nothing plus the refusal
// message.
struct EntryCase {
  D object;
  const char* text;
  bool rpm;
  int32_t stepsPerRevolution;
  std::optional<int32_t> value;
  const char* message;  // when refused
};

class TypedEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(TypedEntries, TheWholeTextWithinTheFieldOrAMessage) {
  const EntryCase& c = GetParam();
  // ParseDirectValue returns a TypedNumber. Its value is empty when the text is refused, and its
  // message then says why.
  const TypedNumber typed =
      ParseDirectValue(c.object, QString::fromLatin1(c.text), c.rpm, c.stepsPerRevolution);
  EXPECT_EQ(typed.value, c.value) << c.text;
  // Messages are compared only for refused rows, so kTaken is never checked against anything.
  if (!c.value) {
    EXPECT_EQ(typed.message, c.message) << c.text;
  }
}

constexpr const char* kTaken = "";
constexpr std::nullopt_t kRefused = std::nullopt;

// Hexadecimal takes an h or H suffix and is read as a bit pattern: FFFFFFFFh on two words is -1,
// while the same bits typed in decimal are out of range. On one word, 10000H is 65536, one past
// the field. In RPM, Hz is text × steps / 60, truncated: 0.5 × 200 / 60 = 1.67 gives 1, and 1,5 ×
// 1600 / 60 = 40 with a comma point. The RPM bounds are the field's bounds turned back: 65535 × 60
// / 1600 = 2457.5625 shows as 2457.56, and 2147483647 × 60 / 65536 = 1966079.999 as 1966079.99.
INSTANTIATE_TEST_SUITE_P(
    DirectCommands, TypedEntries,
    ::testing::Values(
        // Two words: signed 32 bits, hexadecimal as the bit pattern.
        EntryCase{D::Position, "-2147483648", false, 1600, std::numeric_limits<int32_t>::min(),
                  kTaken},
        EntryCase{D::Position, "FFFFFFFFh", false, 1600, -1, kTaken},
        EntryCase{D::Position, "4294967295", false, 1600, kRefused,
                  "Position_Actual_Value: 4294967295 is out of range (-2147483648..2147483647)!"},
        EntryCase{D::FdbKp, "2147483648", false, 1600, kRefused,
                  "Feedback_Kp: 2147483648 is out of range (-2147483648..2147483647)!"},
        // One word: 0..65535, as the field shows it.
        EntryCase{D::Acceleration, "65535", false, 1600, 65535, kTaken},
        EntryCase{D::Acceleration, "FFFFH", false, 1600, 65535, kTaken},
        EntryCase{D::Acceleration, " +7 ", false, 1600, 7, kTaken},
        EntryCase{D::Acceleration, "70000", false, 1600, kRefused,
                  "Profile_Acceleration: 70000 is out of range (0..65535)!"},
        EntryCase{D::Acceleration, "10000H", false, 1600, kRefused,
                  "Profile_Acceleration: 10000H is out of range (0..65535)!"},
        EntryCase{D::MinCurrent, "-1", false, 1600, kRefused,
                  "Min_Current: -1 is out of range (0..65535)!"},
        // Typos are no numbers.
        EntryCase{D::MinCurrent, "1O00", false, 1600, kRefused, "\"1O00\" is not a valid number!"},
        EntryCase{D::MinCurrent, "12abc", false, 1600, kRefused,
                  "\"12abc\" is not a valid number!"},
        EntryCase{D::MinCurrent, "1.5", false, 1600, kRefused, "\"1.5\" is not a valid number!"},
        EntryCase{D::MinCurrent, "", false, 1600, kRefused, "\"\" is not a valid number!"},
        // Speeds in Hz are integers of their field.
        EntryCase{D::MinVelocity, "70000", false, 1600, kRefused,
                  "Min_Profile_Velocity: 70000 is out of range (0..65535)!"},
        EntryCase{D::ProfileVelocity, "-25", false, 1600, -25, kTaken},
        // In RPM: single precision, truncated toward zero, then within the field in Hz.
        EntryCase{D::ProfileVelocity, "60", true, 1600, 1600, kTaken},
        EntryCase{D::ProfileVelocity, "0.5", true, 200, 1, kTaken},
        EntryCase{D::ProfileVelocity, "-0.5", true, 200, -1, kTaken},
        EntryCase{D::ProfileVelocity, "1,5", true, 1600, 40, kTaken},
        EntryCase{D::ProfileVelocity, "3000", true, 65536, 3276800, kTaken},
        EntryCase{D::MinVelocity, "2457.56", true, 1600, 65534, kTaken},
        EntryCase{D::MinVelocity, "3000", true, 1600, kRefused,
                  "Min_Profile_Velocity: 3000 RPM is out of range (0.00..2457.56 RPM)!"},
        EntryCase{D::ProfileVelocity, "1e12", true, 65536, kRefused,
                  "Profile_Velocity: 1e12 RPM is out of range (-1966080.00..1966079.99 RPM)!"},
        EntryCase{D::ProfileVelocity, "-1e300", true, 1600, kRefused,
                  "Profile_Velocity: -1e300 RPM is out of range (-80530636.80..80530636.76 RPM)!"},
        EntryCase{D::ProfileVelocity, "fast", true, 1600, kRefused,
                  "\"fast\" is not a valid number!"}));

// SpeedText shows Hz as a plain integer and RPM as value × 60 / steps per revolution with two
// decimals: 1 × 60 / 200 = 0.30.
TEST(DirectCommands, SpeedTextFollowsTheUnit) {
  EXPECT_EQ(SpeedText(1600, false, 1600), "1600");
  EXPECT_EQ(SpeedText(-25, false, 1600), "-25");
  EXPECT_EQ(SpeedText(1600, true, 1600), "60.00");
  EXPECT_EQ(SpeedText(1, true, 200), "0.30");
  // Offline the steps per revolution are 1: the RPM are the value × 60.
  EXPECT_EQ(SpeedText(7, true, 1), "420.00");
}

TEST(DirectCommands, OnlyTheStopsWithStepsTakeTheirParameter) {
  // The expectation comes from each stop type's own text, so every entry of kStopTypes is covered
  // without a line of its own.
  for (const CommandType& type : kStopTypes) {
    const bool steps = QString::fromLatin1(type.text).endsWith("With Steps");
    EXPECT_EQ(StopTakesSteps(type.code), steps) << type.text;
  }
}

TEST(DirectCommands, StepTablesAndStepsPerRevolution) {
  // The long step list has 16 rows; the short one has 8 and ends with code 128. StepIndexOf gives
  // a code's row or -1, so 250 is found only in the long list, and 0 and 3 in neither.
  EXPECT_EQ(StepTable(true).size(), 16u);
  EXPECT_EQ(StepTable(false).size(), 8u);
  EXPECT_EQ(StepTable(false).back().code, 128);
  EXPECT_EQ(StepIndexOf(65535, true), 9);
  EXPECT_EQ(StepIndexOf(250, true), 15);
  EXPECT_EQ(StepIndexOf(250, false), -1);
  EXPECT_EQ(StepIndexOf(0, true), -1);
  EXPECT_EQ(StepIndexOf(3, true), -1);
  // Codes 0 and 0xFFFF both give 65536 steps per revolution. The other cases fit code × 200: 8
  // gives 1600 and 250 gives 50000.
  EXPECT_EQ(StepsPerRevolutionForCode(0), 65536);
  EXPECT_EQ(StepsPerRevolutionForCode(0xFFFF), 65536);
  EXPECT_EQ(StepsPerRevolutionForCode(8), 1600);
  EXPECT_EQ(StepsPerRevolutionForCode(250), 50000);
}

TEST(DirectCommands, FeedbackTypeFromTheLowNibble) {
  // Only the low four bits count, so 0xFF06 gives 6. Nibbles 7 and F have no row and give -1.
  EXPECT_EQ(FeedbackTypeIndex(0x0000), 0);
  EXPECT_EQ(FeedbackTypeIndex(0xFF06), 6);
  EXPECT_EQ(FeedbackTypeIndex(0x0007), -1);
  EXPECT_EQ(FeedbackTypeIndex(0x001F), -1);
}

TEST(DirectCommands, MoveAndStopCodes) {
  // The sizes are asserted first, so the indexed checks below never read past the arrays.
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

// The position is gain × 100, truncated, then held within 1..10000. So 1.5 gives 150, 0.015 gives
// 1, 99.999 gives 9999, and 0.005 gives 0 and is raised to 1. 100.5 and 1e9 stop at 10000, while
// zero, negatives and NaN land on 1.
INSTANTIATE_TEST_SUITE_P(TuneMotor, GainSlider,
                         ::testing::Values(GainCase{1.5f, 150}, GainCase{0.01f, 1},
                                           GainCase{0.015f, 1}, GainCase{99.999f, 9999},
                                           GainCase{100.0f, 10000}, GainCase{100.5f, 10000},
                                           GainCase{1e9f, 10000}, GainCase{0.005f, 1},
                                           GainCase{0.0f, 1}, GainCase{-3.0f, 1},
                                           GainCase{std::nanf(""), 1}));

// A gain stands for a decimal with two places that a float cannot hold exactly (0.29 is stored
// as 0.28999999...): truncating its float × 100 would drop a step, and a move of the other slider
// would write the gain back 0.01 lower. Every position comes back from the gain it writes, and
// what lies truly between two steps is still truncated.
TEST(TuneMotor, EveryPositionComesBackFromTheGainItWrites) {
  // Both float forms of each position, position × 0.01f and position / 100.0 rounded to float,
  // must map back to that same position over the whole slider range.
  for (int position = kGainSliderMin; position <= kGainSliderMax; ++position) {
    ASSERT_EQ(GainSliderPosition(static_cast<float>(position) * 0.01f), position) << position;
    ASSERT_EQ(GainSliderPosition(static_cast<float>(position / 100.0)), position) << position;
  }
  // Values truly between two steps still truncate: 0.2899 is 28.99 and gives 28, and 99.9899 gives
  // 9998.
  EXPECT_EQ(GainSliderPosition(0.2899f), 28);
  EXPECT_EQ(GainSliderPosition(99.9899f), 9998);
  // A float just under the one stored for 0.29, less another millionth, lies below the step and
  // gives 28.
  EXPECT_EQ(GainSliderPosition(std::nextafter(0.29f, 0.0f) - 1e-6f), 28);
}

TEST(TuneMotor, SliderText) {
  // The text is the position / 100 with two decimals and a percent sign, so 150 shows 1.50 %.
  EXPECT_EQ(GainSliderText(150), "1.50 %");
  EXPECT_EQ(GainSliderText(1), "0.01 %");
  EXPECT_EQ(GainSliderText(10000), "100.00 %");
}

}  // namespace
}  // namespace tessar
