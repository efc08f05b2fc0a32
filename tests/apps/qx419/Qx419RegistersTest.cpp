// How the QX419's values travel and how typed texts become them: the word order of two-register
// values, Q24 gains truncated toward zero, and the refusals of texts that hold no number.
#include <gtest/gtest.h>

#include <climits>

#include "apps/qx419/Qx419Registers.h"

namespace tessar {
namespace {

const Qx419Field& Field(const char* control) {
  const Qx419Field* field = FindQx419Field(control);
  EXPECT_NE(field, nullptr) << control;
  return *field;
}

struct EntryCase {
  const char* control;
  const char* text;
  std::optional<int32_t> value;  // nothing: refused
  const char* named = nullptr;   // what the refusal must name
};

TEST(Qx419Entry, TypedTextsBecomeTheValuesWritten) {
  const EntryCase cases[] = {
      // Gains: a decimal comma is a point, truncation is toward zero, the integer must fit.
      {"Edit18", "0,25", 4194304},
      {"Edit18", "0.5", 8388608},
      {"Edit17", "-0.1", -1677721},
      {"Edit17", " -0,1 ", -1677721},
      {"Edit27", "-128", INT32_MIN},
      {"Edit27", "127.9999999", 2147483646},
      {"Edit27", "128", std::nullopt, "id.Kc"},
      {"Edit27", "-128.001", std::nullopt, "id.Kc"},
      {"Edit27", "1e9", std::nullopt, "id.Kc"},
      {"Edit18", "0.5x", std::nullopt, "puspd.Kp"},
      {"Edit18", "", std::nullopt, "puspd.Kp"},
      {"Edit18", "nan", std::nullopt, "puspd.Kp"},
      // Hexadecimal fields hold their digits alone, or marked.
      {"Edit1", "00ff", 0x00FF},
      {"Edit1", "FFFF", 0xFFFF},
      {"Edit1", "12H", 0x12},
      {"Edit1", "0x1A", 0x1A},
      {"Edit1", "10000", std::nullopt, "ConfigFlags"},
      {"Edit1", "12G", std::nullopt, "ConfigFlags"},
      {"Edit35", "", std::nullopt, "CommandWord"},
      // One-register decimal fields: the register's width, no stray characters.
      {"Edit3", "2300", 2300},
      {"Edit3", "65535", 65535},
      {"Edit3", "70000", std::nullopt, "MotorParm.UrV"},
      {"Edit3", "1O00", std::nullopt, "MotorParm.UrV"},
      {"Edit13", "6 0", std::nullopt, "PickUp.PulsesRev"},
      // Two-register signed decimal fields.
      {"Edit51", "100000", 100000},
      {"Edit32", "-1500000", -1500000},
      {"Edit32", "2147483648", std::nullopt, "ref_motorRPM"},
      {"Edit33", "1.5", std::nullopt, "ref_pickupHz"},
  };
  for (const EntryCase& c : cases) {
    const Qx419Entry entry = ParseQx419Field(Field(c.control), c.text);
    SCOPED_TRACE(std::string(c.control) + " \"" + c.text + "\"");
    EXPECT_EQ(entry.value, c.value) << entry.message;
    if (!c.value) {
      EXPECT_NE(entry.message.find(c.named), std::string::npos) << entry.message;
    }
  }
}

TEST(Qx419Entry, RefusalShowsWhatWasTypedNotTheMarkedText) {
  const Qx419Entry entry = ParseQx419Field(Field("Edit2"), "ZZ");
  EXPECT_NE(entry.message.find("\"ZZ\""), std::string::npos) << entry.message;
  EXPECT_EQ(entry.message.find("ZZH"), std::string::npos) << entry.message;
}

TEST(Qx419Wire, TwoRegisterValuesTravelLowWordFirst) {
  // The master reads the lower register into the high half of its value.
  EXPECT_EQ(Qx419FromWire(Field("Edit51"), static_cast<int32_t>(0x86A00001)), 100000);
  EXPECT_EQ(Qx419FromWire(Field("Edit32"), static_cast<int32_t>(0xFFFFFFFF)), -1);
  EXPECT_EQ(Qx419FromWire(Field("Edit32"), 0x0000FFFF), -65536);
  // 0.25 = 0x00400000: 0x0000 to the lower register, 0x0040 to the next, and the master puts
  // the high half of what it is given into the lower register.
  EXPECT_EQ(Qx419ToWire(Field("Edit18"), 4194304), 0x00000040u);
  EXPECT_EQ(Qx419ToWire(Field("Edit51"), 100000), 0x86A00001u);
  // One register carries the low 16 bits.
  EXPECT_EQ(Qx419ToWire(Field("Edit3"), -1), 0xFFFFu);
  EXPECT_EQ(Qx419FromWire(Field("Edit3"), 0xFFFF), 0xFFFF);
}

TEST(Qx419Text, ValuesAreShownAsTheirFieldsShowThem) {
  EXPECT_EQ(Qx419Text(Field("Edit18"), 8388608), "0.5");
  EXPECT_EQ(Qx419GainIntegerText(8388608), "(8388608)");
  EXPECT_EQ(Qx419Text(Field("Edit17"), -1677721), "-0.09999996");
  EXPECT_EQ(Qx419Text(Field("Edit18"), 4194304, ','), "0,25");
  EXPECT_EQ(Qx419Text(Field("Edit1"), 0x2A), "002A");
  EXPECT_EQ(Qx419Text(Field("Edit41"), 0xFFFE), "-2");     // signed 16-bit status
  EXPECT_EQ(Qx419Text(Field("Edit36"), 0xFFFE), "65534");  // unsigned status
  EXPECT_EQ(Qx419Text(Field("Edit47"), -2500), "-2500");
  EXPECT_EQ(Qx419DegreesText(4194304), "(90)");
  EXPECT_EQ(Qx419DegreesText(-1398101), "(-29.99999)");
  EXPECT_EQ(NormaliseGainText("1,5,2"), "1.5,2");
}

}  // namespace
}  // namespace tessar
