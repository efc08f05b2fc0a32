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

TEST(Identification, VersionText) {
  EXPECT_EQ(VersionText(0x010A), "V01 r0A");
  EXPECT_EQ(VersionText(0xFF00), "VFF r00");
  EXPECT_EQ(VersionText(0x12345), "V23 r45");  // only the low 16 bits
}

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

TEST(DataMonitor, TypedValues) {
  struct Case {
    const char* text;
    bool isFloat;
    uint32_t bits;
  };
  const Case cases[] = {
      {"10", true, std::bit_cast<uint32_t>(10.0f)},  // integer into a float object
      {"10", false, 10},
      {"10.5", false, std::bit_cast<uint32_t>(10.5f)},  // float bits, whatever the object
      {"10,5", true, std::bit_cast<uint32_t>(10.5f)},   // a decimal comma
      {"1e3", false, std::bit_cast<uint32_t>(1000.0f)},
      {"1AH", false, 26},
      {"1ah", true, 26},  // hexadecimal bits as they are
      {"FFFFFFFFH", false, 0xFFFFFFFFu},
      {"-3", false, static_cast<uint32_t>(-3)},
      {"-3", true, std::bit_cast<uint32_t>(-3.0f)},
      {" 42 ", false, 42},  // blanks around the number
      {"+7", false, 7},
      {"99999999999", false, 0x7FFFFFFFu},  // stops at the 32-bit limit
  };
  for (const Case& c : cases) {
    const auto bits = ParseTypedValue(c.text, c.isFloat);
    ASSERT_TRUE(bits.has_value()) << c.text;
    EXPECT_EQ(*bits, c.bits) << c.text << (c.isFloat ? " float" : "");
  }
  // Nothing that is not a number reaches the drive.
  for (const char* text :
       {"", "  ", "abc", "12X", "H", "GH", "1.2.3", "E", ".", "1E", "--3", "3-", "0x1A", "1 2"}) {
    EXPECT_FALSE(ParseTypedValue(text, false).has_value()) << '"' << text << '"';
    EXPECT_FALSE(ParseTypedValue(text, true).has_value()) << '"' << text << '"';
  }
}

TEST(DataMonitor, WatchColumns) {
  EXPECT_EQ(WatchColumnCount(0), 1);
  EXPECT_EQ(WatchColumnCount(399), 1);
  EXPECT_EQ(WatchColumnCount(400), 2);
  EXPECT_EQ(WatchColumnCount(799), 2);
  EXPECT_EQ(WatchColumnCount(800), 3);
}

}  // namespace
}  // namespace tessar
