// The labelling rules that need no drive: the firmware codes, the layout configuration's
// coding, the flag-word bits of the window and of its two dialogs, and the label lengths of
// the ring.
#include <gtest/gtest.h>

#include "apps/labelling/LabellingRules.h"

namespace tessar::labelling {
namespace {

TEST(LabellingFirmware, CodesAndCaptions) {
  struct Case {
    int code;
    bool suits;
    const char* caption;
  };
  for (const Case& c :
       {Case{95, false, "Labelling Z771 Modbus"}, Case{96, true, "Labelling Z771 Modbus"},
        Case{111, true, "Labelling Z771 Modbus"}, Case{112, false, "Labelling Z771 Modbus"},
        Case{66, true, "Labelling Z805 Modbus"}, Case{0x160, false, "Labelling Z771 Modbus"}}) {
    EXPECT_EQ(FirmwareSuits(c.code), c.suits) << c.code;
    EXPECT_STREQ(LabellingCaption(IsZ805(c.code)), c.caption) << c.code;
  }
}

TEST(LabellingLayout, ItemThreeIsStoredAsFive) {
  EXPECT_EQ(LayoutValueOfItem(0), 0);
  EXPECT_EQ(LayoutValueOfItem(2), 2);
  EXPECT_EQ(LayoutValueOfItem(3), 5);
  EXPECT_EQ(LayoutItemOfValue(5), 3);
  EXPECT_EQ(LayoutItemOfValue(2), 2);
  EXPECT_EQ(LayoutItemOfValue(4), -1);
  EXPECT_EQ(LayoutItemOfValue(6), -1);
  EXPECT_EQ(LayoutItemOfValue(-1), -1);
}

TEST(LabellingFlags, WindowBitsLeaveTheOthers) {
  struct Case {
    uint32_t flags;
    WindowFlags window;
    uint32_t expected;
  };
  const Case cases[] = {
      // "ON after print" (2) to "ON" (1): only bit 1 of the field stays.
      {0x0004, {1, false, false, false}, 0x0002},
      {0xFFFFFFFF, {-1, false, false, false}, 0xFFFF7DF1},
      {0x00010000, {2, true, true, true}, 0x0001820C},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithWindowFlags(c.flags, c.window), c.expected) << std::hex << c.flags;
}

TEST(LabellingFlags, SpecialFunctionsShowAndConfirm) {
  // 0x60: "OFF" in the label alarm; ">6 mm" and OK gives 0x20.
  SpecialFunctions f = SpecialFunctionsOf(0x60);
  EXPECT_EQ(f.labelAlarm, 3);
  f.labelAlarm = 1;
  EXPECT_EQ(WithSpecialFunctions(0x60, f), 0x20u);

  struct Case {
    uint32_t flags;  // shown, then confirmed with every control cleared
    uint32_t cleared;
  };
  // Bits 1..3, 9, 15 and 16..31 belong to others and stay.
  for (const Case& c :
       {Case{0xFFFFFFFF, 0xFFFF820E}, Case{0x00007DF1, 0}, Case{0x8000820E, 0x8000820E}}) {
    EXPECT_EQ(WithSpecialFunctions(c.flags, SpecialFunctions{}), c.cleared) << std::hex << c.flags;
    // Shown and confirmed unchanged, the word is the same.
    EXPECT_EQ(WithSpecialFunctions(c.flags, SpecialFunctionsOf(c.flags)), c.flags);
  }
  const SpecialFunctions all = SpecialFunctionsOf(0x7DF1);
  EXPECT_EQ(all.getLabelLength, 1);
  EXPECT_TRUE(all.skipStartDelay);
  EXPECT_TRUE(all.closedLoop);
  EXPECT_EQ(all.product, 1);
  for (bool option : all.options)
    EXPECT_TRUE(option);
}

TEST(LabellingFlags, PolarityKeepsTheLowHalfAndDropsTheTopByte) {
  EXPECT_TRUE(OutputPolarityOf(0x00010000)[0]);
  EXPECT_FALSE(OutputPolarityOf(0x00010000)[1]);
  // Bit 25 is lost even with no box changed.
  const uint32_t flags = 0x0201ABCD;
  EXPECT_EQ(WithOutputPolarity(flags, OutputPolarityOf(flags)), 0x0001ABCDu);
  std::array<bool, 8> negative{};
  negative[7] = true;
  EXPECT_EQ(WithOutputPolarity(0xFFFF1234, negative), 0x00801234u);
}

TEST(LabelLengths, WrapsAroundTheRingAndSkipsTheInPointer) {
  std::array<int16_t, kRingEntries> entries{};
  for (int k = 0; k < kRingEntries; ++k)
    entries[static_cast<size_t>(k)] = static_cast<int16_t>(k * 1000);
  // Entry 63 against entry 0: the positions wrapped past 16 bits in between.
  entries[63] = static_cast<int16_t>(-536);  // 0xFDE8: 1036 steps before 500
  entries[0] = 500;
  const LengthScale scale{1, 1, 500, 8, 50};
  const auto lengths = LabelLengths(entries, 5, scale);
  // 1036 / 1600 × 1 × 500 × 3.14159 = 1017.09
  EXPECT_EQ(lengths[63], 1017);
  // 500 -> 1000: 500 steps, 490.87 truncated
  EXPECT_EQ(lengths[0], 490);
  EXPECT_FALSE(lengths[5].has_value());
  EXPECT_EQ(lengths[6], 981);  // 1000 steps: 981.75
  // The pulleys scale it: G1/G2 = 2/1.
  EXPECT_EQ(LabelLengths(entries, 5, LengthScale{2, 1, 500, 8, 50})[6], 1963);
}

}  // namespace
}  // namespace tessar::labelling
