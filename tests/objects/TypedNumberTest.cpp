/*
 * Checks ParseTypedNumber and ParseTypedReal, which turn typed text into either a value or an
 * error message. A parameterized suite pairs each text with a field width in bits and a sign kind,
 * and expects either that exact value or a refusal. The separate tests build fields with
 * RegisterField, narrow them through minimum and maximum, and check the exact wording of the
 * messages.
 */
#include <gtest/gtest.h>

#include "objects/TypedNumber.h"

namespace tessar {
namespace {

// An empty expected value means the text must be refused.
struct NumberCase {
  const char* text;
  int bits;
  FieldSign sign;
  std::optional<int64_t> expected;
};

class TypedNumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumberCases, TakesTheWholeTextWithinTheFieldOrRefusesIt) {
  const NumberCase& c = GetParam();
  NumberField field;
  field.name = "Field";
  field.bits = c.bits;
  field.sign = c.sign;
  const TypedNumber parsed = ParseTypedNumber(c.text, field);
  EXPECT_EQ(parsed.value, c.expected) << c.text;
  // A message must be present exactly when no value is, so a refusal never comes without an
  // explanation.
  EXPECT_EQ(parsed.message.empty(), c.expected.has_value()) << c.text << ": " << parsed.message;
}

// One-letter aliases keep several cases on a line.
constexpr auto S = FieldSign::Signed;
constexpr auto U = FieldSign::Unsigned;
constexpr auto E = FieldSign::Either;

// Hexadecimal takes an H suffix or a 0x prefix in either case, and is read as the field's bit
// pattern: FFFFH in a signed 16-bit field gives -1 and 8000H gives -32768, while decimal 32768
// there is refused. A 16-bit Either field accepts -32768 through 65535.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedNumberCases,
    ::testing::Values(
        // typos are not numbers: nothing is read up to the first stray character
        NumberCase{"1O00", 16, E, std::nullopt}, NumberCase{"abc", 16, E, std::nullopt},
        NumberCase{"2O", 32, S, std::nullopt}, NumberCase{"", 16, E, std::nullopt},
        NumberCase{"  ", 16, E, std::nullopt}, NumberCase{"-", 16, S, std::nullopt},
        NumberCase{"1 000", 16, E, std::nullopt}, NumberCase{"12.5", 16, E, std::nullopt},
        NumberCase{"GH", 16, E, std::nullopt}, NumberCase{"H", 16, E, std::nullopt},
        NumberCase{"0x", 16, E, std::nullopt},
        // blanks around, signs, hexadecimal both ways
        NumberCase{" 1000 ", 16, E, 1000}, NumberCase{"+7", 16, S, 7}, NumberCase{"-1", 16, S, -1},
        NumberCase{"1AH", 16, E, 26}, NumberCase{"0x1a", 16, E, 26},
        NumberCase{"ffffh", 16, U, 65535},
        // 16-bit fields: the range by sign
        NumberCase{"70000", 16, E, std::nullopt}, NumberCase{"65535", 16, E, 65535},
        NumberCase{"65536", 16, U, std::nullopt}, NumberCase{"-32768", 16, E, -32768},
        NumberCase{"-32769", 16, E, std::nullopt}, NumberCase{"32768", 16, S, std::nullopt},
        NumberCase{"-1", 16, U, std::nullopt}, NumberCase{"99999", 16, U, std::nullopt},
        // hexadecimal is the field's bit pattern: within the width, two's complement if signed
        NumberCase{"FFFFH", 16, S, -1}, NumberCase{"8000H", 16, S, -32768},
        NumberCase{"10000H", 16, E, std::nullopt}, NumberCase{"FFFFFFFFH", 32, S, -1},
        NumberCase{"100000000H", 32, U, std::nullopt},
        // 32-bit fields: no wrap to the opposite sign
        NumberCase{"3000000000", 32, S, std::nullopt},
        NumberCase{"4294967295", 32, S, std::nullopt}, NumberCase{"4294967295", 32, U, 4294967295},
        NumberCase{"4294967296", 32, U, std::nullopt},
        NumberCase{"5000000000", 32, E, std::nullopt}, NumberCase{"-2147483648", 32, S, INT32_MIN},
        NumberCase{"2147483647", 32, S, INT32_MAX}, NumberCase{"-2147483649", 32, E, std::nullopt},
        NumberCase{"99999999999999999999999", 32, E, std::nullopt},
        // an 8-bit field
        NumberCase{"255", 8, U, 255}, NumberCase{"256", 8, U, std::nullopt}));

TEST(TypedNumber, AMessageNamesTheTextOrTheFieldAndItsRange) {
  // One register gives a 16-bit field, so an unsigned one has the range 0..65535. The quoted text
  // in the refusal is shown without its surrounding blanks.
  NumberField acceleration = RegisterField("Acceleration", 1, FieldSign::Unsigned);
  EXPECT_EQ(ParseTypedNumber("70000", acceleration).message,
            "Acceleration: 70000 is out of range (0..65535)!");
  EXPECT_EQ(ParseTypedNumber(" 1O00 ", acceleration).message, "\"1O00\" is not a valid number!");
}

// A minimum and maximum set after RegisterField narrow the range. Hexadecimal input is checked
// against them too: 65H is 101, one above the maximum. A refused result tests false.
TEST(TypedNumber, ANarrowerRangeThanTheWidthIsKept) {
  NumberField percent = RegisterField("Percent", 1, FieldSign::Unsigned);
  percent.minimum = 1;
  percent.maximum = 100;
  EXPECT_EQ(ParseTypedNumber("100", percent).value, 100);
  EXPECT_FALSE(ParseTypedNumber("0", percent));
  EXPECT_FALSE(ParseTypedNumber("65H", percent));  // 101
  EXPECT_EQ(ParseTypedNumber("101", percent).message, "Percent: 101 is out of range (1..100)!");
}

// Either a point or a comma works as the decimal separator. NaN, infinity, 1e999, hexadecimal and
// a second comma are all refused. The optional bounds appear in the out-of-range message.
TEST(TypedReal, TakesAFiniteRealNumberWholeWithEitherDecimalSeparator) {
  EXPECT_EQ(ParseTypedReal("1.5", "Gain").value, 1.5);
  EXPECT_EQ(ParseTypedReal(" -2,25 ", "Gain").value, -2.25);
  EXPECT_EQ(ParseTypedReal("+1e3", "Gain").value, 1000.0);
  EXPECT_EQ(ParseTypedReal("7", "Gain").value, 7.0);
  for (const char* bad : {"", "1.5x", "1O", "nan", "inf", "1e999", ".", "0x10", "1,5,0"})
    EXPECT_FALSE(ParseTypedReal(bad, "Gain")) << bad;
  EXPECT_EQ(ParseTypedReal("1.5x", "Gain").message, "\"1.5x\" is not a valid number!");
  EXPECT_EQ(ParseTypedReal("250", "Speed", 0.0, 100.0).message,
            "Speed: 250 is out of range (0..100)!");
}

}  // namespace
}  // namespace tessar
