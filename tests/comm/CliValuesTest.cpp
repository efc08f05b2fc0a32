/*
 * Checks the command-line number parsers: register numbers are read as hexadecimal whether bare,
 * prefixed 0x or suffixed H, while values are decimal unless marked hexadecimal and must fall
 * within the given bounds. Empty, malformed, out-of-range or overlong input yields std::nullopt.
 */
#include <gtest/gtest.h>

#include "cli/CliValues.h"

namespace tessar {
namespace {

TEST(CliValues, RegistersAreHexadecimalInEveryNotation) {
  EXPECT_EQ(ParseRegister("1000"), 0x1000);
  EXPECT_EQ(ParseRegister("0x1000"), 0x1000);
  EXPECT_EQ(ParseRegister("1000H"), 0x1000);
  EXPECT_EQ(ParseRegister("40bc"), 0x40BC);
  EXPECT_EQ(ParseRegister("FFFF"), 0xFFFF);
  // "10000" is 0x10000, one past 0xFFFF, so it is refused; the overlong string must give nullopt
  // rather than a wrapped number.
  for (const char* bad : {"", "H", "0x", "10000", "12G4", "-1", "1 0", "FFFFFFFFFFFFFFFFFFFFFF"}) {
    EXPECT_EQ(ParseRegister(bad), std::nullopt) << bad;
  }
}

TEST(CliValues, ValuesAreDecimalUnlessMarkedHexadecimal) {
  EXPECT_EQ(ParseValue("65535", 0, 65535), 65535);
  EXPECT_EQ(ParseValue("FFFFH", 0, 65535), 65535);
  EXPECT_EQ(ParseValue("0x10", 0, 65535), 16);
  // A negative value passes only because this lower bound allows it.
  EXPECT_EQ(ParseValue("-1", -32768, 65535), -1);
  EXPECT_EQ(ParseValue("65536", 0, 65535), std::nullopt);
  EXPECT_EQ(ParseValue("FFFF", 0, 65535), std::nullopt);  // hexadecimal needs its H
  EXPECT_EQ(ParseValue("-32769", -32768, 65535), std::nullopt);
  EXPECT_EQ(ParseValue("99999999999999999999999", 0, 65535), std::nullopt);
  EXPECT_EQ(ParseValue("", 0, 65535), std::nullopt);
}

}  // namespace
}  // namespace tessar
