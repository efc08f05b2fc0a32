// The texts of identification and of the data monitor.
#include <gtest/gtest.h>

#include <bit>

#include "main/DataMonitor.h"
#include "main/DriveIdentification.h"

namespace tessar {
namespace {

TEST(Identification, ModelTexts) {
  struct Case {
    uint32_t type;
    uint32_t subtype;
    const char* model;
  };
  const Case cases[] = {
      {17, 2, "PKR01H (02)"},  {17, 3, "PKR01L (03)"},    {18, 1, "PKR02 (01)"},
      {20, 0, "PKR30L (00)"},  {20, 5, "PKR30H (05)"},    {21, 0, "PKR31L (00)"},
      {21, 1, "PKR31H (01)"},  {83, 0x1A, "VYX00T (1A)"}, {9, 0, "XPJxx (00)"},
      {60, 1, "???? (01)"},  // a drive type without a model
      {2, 7, "ZRB (07)"},      {8, 0, "K7B (00)"},        {127, 0, "???? (00)"},
      {128, 0xFF, "KZW (FF)"}, {0, 0, "K7B (00)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModelText(c.type, c.subtype), c.model) << c.type;
}

TEST(Identification, OptionSymbols) {
  struct Case {
    uint32_t word;
    char symbol;
  };
  const Case cases[] = {
      {0, '0'},        {1u << 0, '1'},     {1u << 8, '9'}, {1u << 9, 'A'},
      {1u << 16, 'H'}, {1u << 17, 'J'},  // no I
      {1u << 22, 'P'},                   // no O
      {1u << 31, 'Y'}, {0xFFFFFFFFu, 'Z'}, {3, '?'},       {0x80000001u, '?'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OptionSymbol(c.word), c.symbol) << std::hex << c.word;
}

// The high byte follows "V" and the low byte follows "r", each as two hex digits.
TEST(Identification, VersionText) {
  EXPECT_EQ(VersionText(0x010A), "V01 r0A");
  EXPECT_EQ(VersionText(0xFF00), "VFF r00");
  EXPECT_EQ(VersionText(0x12345), "V23 r45");  // only the low 16 bits
}

// Integer objects show the decimal value and its hex with an "H" suffix; -1 shows as FFFFFFFFH.
// Float objects read the 32 bits as a float and show five significant digits, switching to
// exponent form for 1234567.
TEST(DataMonitor, WatchValues) {
  const DriveObject oneWord{0x1010, 1, false, false, true, 0, "Min_Current"};
  const DriveObject twoWords{0x1017, 2, false, false, true, 0, "Profile_Velocity"};
  const DriveObject floating{0x1030, 2, true, false, true, 2, "Motor_Gear_Ratio"};
  EXPECT_EQ(WatchValueText(twoWords, 1000), " = 1000 (3E8H)");
  EXPECT_EQ(WatchValueText(oneWord, 65535), " = 65535 (FFFFH)");
  EXPECT_EQ(WatchValueText(twoWords, -1), " = -1 (FFFFFFFFH)");
  EXPECT_EQ(WatchValueText(twoWords, 0), " = 0 (0H)");
  EXPECT_EQ(WatchValueText(floating, std::bit_cast<int32_t>(12.5f)), " = 12.5");
  EXPECT_EQ(WatchValueText(floating, std::bit_cast<int32_t>(3.14159265f)), " = 3.1416");
  EXPECT_EQ(WatchValueText(floating, std::bit_cast<int32_t>(1234567.0f)), " = 1.2346e+06");
}

// Each case gives the text typed, the object it is typed for, and the 32 bits expected to be sent.
TEST(DataMonitor, TypedValues) {
  const DriveObject oneWord{0x1010, 1, false, false, true, 0, "Min_Current"};
  const DriveObject twoWords{0x1017, 2, false, false, true, 0, "Profile_Velocity"};
  const DriveObject floating{0x1030, 2, true, false, true, 2, "Motor_Gear_Ratio"};
  struct Case {
    const char* text;
    const DriveObject& row;
    uint32_t bits;
  };
  // Hex, with "0x" or a trailing "H", gives raw bits, even for a float. One-word objects accept
  // -32768 to 65535 and keep the low 16 bits, so -32768 gives 0x8000.
  const Case cases[] = {
      {"10", floating, std::bit_cast<uint32_t>(10.0f)},  // an integer into a float object
      {"10.5", floating, std::bit_cast<uint32_t>(10.5f)},
      {"10,5", floating, std::bit_cast<uint32_t>(10.5f)},  // a decimal comma
      {"-1e3", floating, std::bit_cast<uint32_t>(-1000.0f)},
      {"1ah", floating, 26},  // hexadecimal: the float's bits as they are
      {"0x3F800000", floating, std::bit_cast<uint32_t>(1.0f)},
      {"10", twoWords, 10},
      {"1AH", twoWords, 26},
      {"0x1a", twoWords, 26},
      {"FFFFFFFFH", twoWords, 0xFFFFFFFFu},
      {"4294967295", twoWords, 0xFFFFFFFFu},  // a raw register reads either way
      {"-3", twoWords, static_cast<uint32_t>(-3)},
      {"-2147483648", twoWords, 0x80000000u},
      {" 42 ", twoWords, 42},  // blanks around the number
      {"+7", twoWords, 7},
      {"65535", oneWord, 0xFFFF},
      {"-32768", oneWord, 0x8000},  // the register's 16 bits
      {"FFFFH", oneWord, 0xFFFF},
  };
  for (const Case& c : cases) {
    const TypedValue typed = ParseTypedValue(c.text, c.row, c.row.name);
    ASSERT_TRUE(typed.bits.has_value()) << c.text << ": " << typed.message;
    EXPECT_EQ(*typed.bits, c.bits) << c.text << " " << c.row.name;
  }

  // Nothing that is not a number, or not one the object holds, reaches the drive; the
  // message names the object.
  struct Refused {
    const char* text;
    const DriveObject& row;
  };
  // Each is refused: a value out of range for the register's width, a fraction or exponent for an
  // integer object, 1e39 beyond a float, hex over 32 bits, or a letter O written in place of a
  // zero.
  const Refused refused[] = {
      {"99999999999", twoWords}, {"4294967296", twoWords}, {"-2147483649", twoWords},
      {"70000", oneWord},        {"-32769", oneWord},      {"10000H", oneWord},
      {"10.5", twoWords},        {"1e3", oneWord},         {"1e39", floating},
      {"100000000H", floating},  {"1O00", twoWords},       {"1O00", floating},
  };
  for (const Refused& r : refused) {
    const TypedValue typed = ParseTypedValue(r.text, r.row, "Shown name");
    EXPECT_FALSE(typed.bits.has_value()) << r.text << " " << r.row.name;
    // The message starts with the name given as the third argument, not with row.name.
    EXPECT_EQ(typed.message.rfind("Shown name: ", 0), 0u) << typed.message;
  }
  // Malformed text is refused for all three kinds of object, each time with a message. "inf" and
  // "nan" are refused even for a float.
  for (const char* text : {"", "  ", "abc", "12X", "H", "GH", "1.2.3", "E", ".", "1E", "--3", "3-",
                           "0x", "1 2", "inf", "nan"}) {
    for (const DriveObject* row : {&oneWord, &twoWords, &floating}) {
      const TypedValue typed = ParseTypedValue(text, *row, row->name);
      EXPECT_FALSE(typed.bits.has_value()) << '"' << text << "\" " << row->name;
      EXPECT_FALSE(typed.message.empty()) << '"' << text << "\" " << row->name;
    }
  }
}

TEST(DataMonitor, WatchColumns) {
  // The results agree with count / 400 + 1: 399 gives 1 column and 799 gives 2.
  EXPECT_EQ(WatchColumnCount(0), 1);
  EXPECT_EQ(WatchColumnCount(399), 1);
  EXPECT_EQ(WatchColumnCount(400), 2);
  EXPECT_EQ(WatchColumnCount(799), 2);
  EXPECT_EQ(WatchColumnCount(800), 3);
}

}  // namespace
}  // namespace tessar
