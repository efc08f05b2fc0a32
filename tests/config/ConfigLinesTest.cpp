// The configuration window's pieces without a window: the list lines, the value editor and
// the four packed objects' fields, both ways.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "config/ConfigBitFields.h"
#include "config/ConfigLines.h"
#include "config/ConfigTransfer.h"
#include "objects/ObjectModel.h"

namespace tessar {
namespace {

// Looks up the model row for a register with FindObject. A missing register is reported as a
// non-fatal failure, with the register printed in hex. The negative index is still returned, so
// the test goes on and fails at the next use.
int rowOf(const ObjectModel& objects, int reg) {
  const int index = objects.FindObject(reg);
  EXPECT_GE(index, 0) << std::hex << reg;
  return index;
}

// Copies the row's current ObjectValue, replaces only value and fvalue, and writes it back. The
// mark keeps whatever state it had. fvalue defaults to 0, so integer rows can leave it out.
void setValue(ObjectModel& objects, int index, int32_t value, float fvalue = 0) {
  ObjectValue v = objects.objectValue(index);
  v.value = value;
  v.fvalue = fvalue;
  objects.setObjectValue(index, v);
}

// The line layout is four hex digits of the register, two spaces, then the name padded to 28
// columns and " = ". Integer rows show the decimal value and then its 32-bit hex with an H suffix.
// For example, 1000 shows as 3E8H and -1 as FFFFFFFFH.
TEST(ConfigLine, ShowsRegisterPaddedNameAndValue) {
  ObjectModel tessar;
  tessar.SelectObjectTable(kTableTessar);
  const int velocity = rowOf(tessar, 0x1017);
  setValue(tessar, velocity, 1000);
  EXPECT_EQ(ConfigLineText(tessar, velocity), "1017  Profile_Velocity             = 1000 (3E8H)");
  setValue(tessar, velocity, -1);
  EXPECT_EQ(ConfigLineText(tessar, velocity),
            "1017  Profile_Velocity             = -1 (FFFFFFFFH)");
  // Float rows show only fvalue, without a hex part. The optional third argument of ConfigLineText
  // replaces the decimal point with the given character. ConfigLineRegister recovers the register
  // from the start of a line's text.
  const int kp = rowOf(tessar, 0x102C);
  ASSERT_TRUE(tessar.row(kp).isFloat);
  setValue(tessar, kp, 0, 0.5f);
  EXPECT_EQ(ConfigLineText(tessar, kp), "102C  Current_Gain_Kp              = 0.5");
  EXPECT_EQ(ConfigLineText(tessar, kp, ','), "102C  Current_Gain_Kp              = 0,5");
  EXPECT_EQ(ConfigLineRegister(ConfigLineText(tessar, kp)), 0x102C);
}

// On a Variables row, a user variable name replaces the table name and is padded to the same 28
// columns. The second row of the group is named, so that the first one can show that an unnamed
// row is left alone.
TEST(ConfigLine, VariablesRowShowsItsUserNamePaddedLikeAnyName) {
  ObjectModel objects;
  objects.SelectObjectTable(kTableVarelloV2);
  int first = -1;
  int second = -1;
  // The conditional expression on the left picks which index to assign. The first Variables row
  // goes into first and the next into second. The loop stops as soon as second is set.
  for (int i = 0; i < objects.rowCount() && second < 0; ++i) {
    if (objects.row(i).group != kGroupVariables) continue;
    (first < 0 ? first : second) = i;
  }
  ASSERT_GE(second, 0);
  ASSERT_TRUE(objects.setUserVarName(objects.userVarSlot(second), "Speed"));
  setValue(objects, second, 26);
  // Builds the expected line with the same layout as the first test: %04X for the register and
  // %-28s for the name. 26 is 0x1A, so the line ends in 26 (1AH).
  char expected[96];
  std::snprintf(expected, sizeof expected, "%04X  %-28s = 26 (1AH)",
                static_cast<unsigned>(objects.row(second).reg), "Speed");
  EXPECT_EQ(ConfigLineText(objects, second), expected);
  // The row without a name keeps its table name.
  EXPECT_NE(ConfigLineText(objects, first).find(objects.row(first).name), std::string::npos);
}

// From these cases, values stay in fixed notation from about 1E-05 up to values that round below
// 1E+05. Outside that band they switch to a mantissa and a signed two-digit exponent. Rounding to
// five digits can itself cross the band: 99999.7 rounds to 100000, which needs six digits, so it
// prints as 1E+05. Trailing zeros and a bare point are dropped, so 1.0 prints as 1. 0.00005 stays
// fixed while 0.000001 becomes 1E-06.
TEST(ConfigLine, FloatsHaveFiveSignificantDigits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},
      {1.0f, "1"},
      {-2.25f, "-2.25"},
      {3.14159265f, "3.1416"},
      {12345.6f, "12346"},
      {99999.0f, "99999"},
      {123456.0f, "1.2346E+05"},
      {99999.7f, "1E+05"},
      {0.00012345f, "0.00012345"},
      {0.00005f, "0.00005"},
      {0.000001f, "1E-06"},
      {-0.0000012345f, "-1.2345E-06"},
      {0.0f, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatConfigFloat(c.value), c.text) << c.value;
}

// ApplyConfigEdit returns an empty string on success. Hex needs an H suffix, in either case, and
// surrounding spaces are trimmed. A comma is read as a decimal point. On integer rows, a fraction
// truncates toward zero into value and also stores the exact number in fvalue. A whole number
// leaves fvalue alone. On float rows, a fraction or an exponent changes only fvalue, while a whole
// or hex number sets both fields.
TEST(ConfigEdit, ReadsTypedTextsAsTheEditorDoes) {
  // The second field of DriveObject is the register count, words, and the third is isFloat. These
  // three rows cover a two-register integer, a one-register integer and a float.
  const DriveObject integer{0x1017, 2, false, false, true, kGroupMotor, "Profile_Velocity"};
  const DriveObject word{0x101A, 1, false, false, true, kGroupMotor, "Profile_Deceleration"};
  const DriveObject real{0x102C, 2, true, false, true, kGroupMotor, "Current_Gain_Kp"};
  const struct {
    const DriveObject* row;
    const char* text;
    int32_t value;
    float fvalue;
  } cases[] = {
      {&integer, "1AH", 26, 7.0f},
      {&integer, "1ah", 26, 7.0f},
      {&integer, "2.9", 2, 2.9f},
      {&integer, "-2.9", -2, -2.9f},
      {&integer, "2,9", 2, 2.9f},
      {&integer, "-17", -17, 7.0f},
      {&integer, " 42 ", 42, 7.0f},
      {&integer, "FFFFFFFFH", -1, 7.0f},
      {&integer, "2147483647", INT32_MAX, 7.0f},
      {&integer, "-2147483648", INT32_MIN, 7.0f},
      // A one-register object holds what a read of it gives: 0..65535, whichever way typed.
      {&word, "65535", 65535, 7.0f},
      {&word, "FFFFH", 65535, 7.0f},
      {&word, "-1", 65535, 7.0f},
      {&word, "-32768", 32768, 7.0f},
      {&word, "4464", 4464, 7.0f},
      {&real, "1,5", 5, 1.5f},
      {&real, "2.5E3", 5, 2500.0f},
      {&real, "12", 12, 12.0f},
      {&real, "10H", 16, 16.0f},
  };
  for (const auto& c : cases) {
    // Each case starts from mark false, value 5 and fvalue 7. Whichever field still holds its
    // start value shows that this text did not touch it.
    ObjectValue value{false, 5, 7.0f};
    EXPECT_EQ(ApplyConfigEdit(*c.row, value, c.text, c.row->name), "") << c.text;
    EXPECT_EQ(value.value, c.value) << c.text;
    EXPECT_FLOAT_EQ(value.fvalue, c.fvalue) << c.text;
    // ApplyConfigEdit does not set the mark itself, even on a successful edit.
    EXPECT_FALSE(value.mark) << c.text;
  }
  // ConfigEditDefault produces the text the editor opens with. Float rows use the formatted fvalue
  // and integer rows the decimal value.
  EXPECT_EQ(ConfigEditDefault(real, ObjectValue{false, 0, 0.25f}), "0.25");
  EXPECT_EQ(ConfigEditDefault(integer, ObjectValue{false, -3, 0}), "-3");
}

// Parsing is all-or-nothing: a stray letter, an inner space, a dangling exponent, a second point,
// nan or empty text is refused as a whole. One-register rows accept -32768..65535, and
// two-register rows accept the int32 range. A range message quotes the text as typed, so 11170H
// appears rather than 70000. The decimal 4294967295 is refused here, while FFFFFFFFH was accepted
// above as -1.
TEST(ConfigEdit, RefusesWhatIsNotAWholeNumberOfTheRowsRange) {
  const DriveObject integer{0x1017, 2, false, false, true, kGroupMotor, "Profile_Velocity"};
  const DriveObject word{0x101A, 1, false, false, true, kGroupMotor, "Profile_Deceleration"};
  const DriveObject real{0x102C, 2, true, false, true, kGroupMotor, "Current_Gain_Kp"};
  const struct {
    const DriveObject* row;
    const char* text;
    const char* message;
  } cases[] = {
      // Typos are never read up to the stray character.
      {&integer, "1O00", "\"1O00\" is not a valid number!"},
      {&integer, "abc", "\"abc\" is not a valid number!"},
      {&integer, "", "\"\" is not a valid number!"},
      {&integer, "12 34", "\"12 34\" is not a valid number!"},
      {&integer, "1E", "\"1E\" is not a valid number!"},
      {&integer, "1.5.2", "\"1.5.2\" is not a valid number!"},
      {&real, "x.y", "\"x.y\" is not a valid number!"},
      {&real, "1O", "\"1O\" is not a valid number!"},
      {&real, "nan", "\"nan\" is not a valid number!"},
      // Nothing is cut to the row's width.
      {&word, "70000", "Profile_Deceleration: 70000 is out of range (-32768..65535)!"},
      {&word, "11170H", "Profile_Deceleration: 11170H is out of range (-32768..65535)!"},
      {&word, "-32769", "Profile_Deceleration: -32769 is out of range (-32768..65535)!"},
      {&word, "70000.5", "Profile_Deceleration: 70000.5 is out of range (-32768..65535)!"},
      {&integer, "4294967295",
       "Profile_Velocity: 4294967295 is out of range (-2147483648..2147483647)!"},
      {&integer, "1E10", "Profile_Velocity: 1E10 is out of range (-2147483648..2147483647)!"},
  };
  // After any refusal, value, fvalue and mark all remain at their start values.
  for (const auto& c : cases) {
    ObjectValue value{false, 5, 7.0f};
    EXPECT_EQ(ApplyConfigEdit(*c.row, value, c.text, c.row->name), c.message) << c.text;
    EXPECT_EQ(value.value, 5) << c.text;
    EXPECT_FLOAT_EQ(value.fvalue, 7.0f) << c.text;
    EXPECT_FALSE(value.mark) << c.text;
  }
  // A float beyond single precision is refused rather than shown as INF.
  ObjectValue value{false, 5, 7.0f};
  // 1E39 is larger than the largest float, about 3.4E38.
  EXPECT_NE(ApplyConfigEdit(real, value, "1E39", real.name), "");
  EXPECT_FLOAT_EQ(value.fvalue, 7.0f);
}

// SameOnDrive compares the window's value with a value read from the drive. Values a one-register
// row cannot hold never match. For example, 70000 and -70000 both differ from their low 16 bits,
// 4464 and 0xEE90. Within range, -1 and 65535 count as the same. Float rows compare only fvalue.
TEST(ConfigCompare, FullValuesOfEveryWidth) {
  const DriveObject integer{0x1017, 2, false, false, true, kGroupMotor, "Profile_Velocity"};
  const DriveObject word{0x101A, 1, false, false, true, kGroupMotor, "Profile_Deceleration"};
  const DriveObject real{0x102C, 2, true, false, true, kGroupMotor, "Current_Gain_Kp"};
  // The window side is built as marked and the drive side as unmarked, with fvalue 0.
  const auto same = [](const DriveObject& row, int32_t window, int32_t drive) {
    return SameOnDrive(row, ObjectValue{true, window, 0}, ObjectValue{false, drive, 0});
  };
  EXPECT_TRUE(same(word, 4464, 4464));
  // 70000 cannot be in one register: the drive's 4464 is not it.
  EXPECT_FALSE(same(word, 70000, 4464));
  EXPECT_FALSE(same(word, -70000, 0xEE90));
  // The same 16 bits read either way.
  EXPECT_TRUE(same(word, -1, 65535));
  EXPECT_TRUE(same(integer, -1, -1));
  EXPECT_FALSE(same(integer, 70000, 4464));
  EXPECT_TRUE(SameOnDrive(real, ObjectValue{true, 1, 0.5f}, ObjectValue{false, 2, 0.5f}));
  EXPECT_FALSE(SameOnDrive(real, ObjectValue{true, 1, 0.5f}, ObjectValue{false, 1, 0.25f}));
  // FitsConfigRow uses the same ranges as the editor: -32768..65535 for one register and the whole
  // int32 range for two. Float rows accept any integer value.
  EXPECT_TRUE(FitsConfigRow(word, 65535));
  EXPECT_TRUE(FitsConfigRow(word, -32768));
  EXPECT_FALSE(FitsConfigRow(word, 65536));
  EXPECT_TRUE(FitsConfigRow(integer, INT32_MIN));
  EXPECT_TRUE(FitsConfigRow(real, 123456789));
}

// The object packs five nibbles. Nibbles 0 to 2 are the limits and fast stop, with the item equal
// to the nibble value from 0 to 7. Nibbles 3 and 4 are the triggers, where items 0, 1, 2 and 3
// stand for nibbles 0, 1, 4 and 5. For example, 0x00054321 gives {1, 2, 3, 2, 3}. A field with no
// item is shown as -1.
TEST(InputsSetting, FieldsBothWays) {
  const struct {
    uint32_t value;
    InputsSetting shown;
    uint32_t composed;  // composed again from what is shown
  } cases[] = {
      {0x00000000, {0, 0, 0, 0, 0}, 0x00000000},
      {0x00054321, {1, 2, 3, 2, 3}, 0x00054321},
      {0x00014765, {5, 6, 7, 2, 1}, 0x00014765},
      // Trigger nibbles 2 and 3 show the items of 0 and 1 and are sent back as those.
      {0x00032000, {0, 0, 0, 0, 1}, 0x00010000},
      // No item for an input above 7 or a trigger above 5: the field keeps its bits.
      {0x00069008, {-1, 0, 0, -1, -1}, 0x00069008},
      // Bits 20-31 belong to no control: they are shown in the caption and cleared.
      {0xABC00000, {0, 0, 0, 0, 0}, 0x00000000},
      {0xFFF54321, {1, 2, 3, 2, 3}, 0x00054321},
  };
  for (const auto& c : cases) {
    const InputsSetting shown = ShowInputsSetting(c.value);
    EXPECT_EQ(shown.forwardLimit, c.shown.forwardLimit) << std::hex << c.value;
    EXPECT_EQ(shown.backwardLimit, c.shown.backwardLimit) << std::hex << c.value;
    EXPECT_EQ(shown.fastStop, c.shown.fastStop) << std::hex << c.value;
    EXPECT_EQ(shown.triggerStart, c.shown.triggerStart) << std::hex << c.value;
    EXPECT_EQ(shown.triggerStop, c.shown.triggerStop) << std::hex << c.value;
    // The second argument is the previous raw value. The test shows that a field shown as -1 keeps
    // its bits from it, while bits 20-31 are dropped.
    EXPECT_EQ(ComposeInputsSetting(shown, c.value), c.composed) << std::hex << c.value;
  }
  // Choosing the items: "4" for Trigger Start is the nibble 4, "5" for Trigger Stop 5.
  EXPECT_EQ(ComposeInputsSetting({7, 0, 2, 2, 3}, 0), 0x00054207u);
}

// The first three fields are bits 0, 1 and 2. For Trigger Start, item 1 is bit 3, item 2 is bit 11
// and item 3 is both. Trigger Stop uses bits 4 and 12 in the same way. So {1, 1, 1, 3, 3} gives
// bits 0-4, 11 and 12, which is 0x181F.
TEST(InputsLevel, FieldsBothWays) {
  const struct {
    InputsLevel fields;
    uint32_t value;
  } cases[] = {
      {{0, 0, 0, 0, 0}, 0x0000},
      {{1, 0, 0, 0, 0}, 0x0001},
      {{0, 1, 0, 0, 0}, 0x0002},
      {{0, 0, 1, 0, 0}, 0x0004},
      {{0, 0, 0, 1, 0}, 0x0008},
      {{0, 0, 0, 2, 0}, 0x0800},
      {{0, 0, 0, 3, 0}, 0x0808},
      {{0, 0, 0, 0, 1}, 0x0010},
      {{0, 0, 0, 0, 2}, 0x1000},
      // "rising edge" for Trigger Stop: bits 4 and 12.
      {{0, 0, 0, 0, 3}, 0x1010},
      {{1, 1, 1, 3, 3}, 0x181F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComposeInputsLevel(c.fields, 0), c.value) << std::hex << c.value;
    const InputsLevel shown = ShowInputsLevel(c.value);
    EXPECT_EQ(shown.forwardLimit, c.fields.forwardLimit);
    EXPECT_EQ(shown.backwardLimit, c.fields.backwardLimit);
    EXPECT_EQ(shown.fastStop, c.fields.fastStop);
    EXPECT_EQ(shown.triggerStart, c.fields.triggerStart) << std::hex << c.value;
    EXPECT_EQ(shown.triggerStop, c.fields.triggerStop) << std::hex << c.value;
  }
  // Bits that no control shows are cleared; shown bits follow the controls.
  EXPECT_EQ(ComposeInputsLevel({0, 0, 0, 0, 0}, 0xE7FF), 0x0000u);
  // 0xE7E0 sets only bits outside 0-4, 11 and 12. The result is therefore exactly the bits the
  // controls choose.
  EXPECT_EQ(ComposeInputsLevel({1, 1, 1, 3, 3}, 0xE7E0), 0x181Fu);
}

// With the second argument false, bits 4 and 13 are dropped: 0xFFFF without 0x2010 is 0xDFEF. With
// it true, each box maps to its own bit.
TEST(WorkingSettings, FeedbackBitsCountOnlyWhileEnabled) {
  std::array<bool, 16> all{};
  all.fill(true);
  EXPECT_EQ(ComposeWorkingSettings(all, true), 0xFFFFu);
  EXPECT_EQ(ComposeWorkingSettings(all, false), 0xDFEFu);
  std::array<bool, 16> one{};
  for (int bit = 0; bit < 16; ++bit) {
    one.fill(false);
    one[static_cast<size_t>(bit)] = true;
    EXPECT_EQ(ComposeWorkingSettings(one, true), 1u << bit) << bit;
  }
  // The caption of extended bit 13 depends on the argument.
  EXPECT_STREQ(WorkingSettingsExtendedCaptions(true)[13], "Motor_Stall_Detection");
  EXPECT_STREQ(WorkingSettingsExtendedCaptions(false)[13], "Reserved");
  // The caption is the name followed by the value in hex, zero-padded to the given digit count,
  // with an H suffix. So 0x1E210 at 8 digits becomes 0001E210H.
  EXPECT_EQ(BitFieldCaption("Drive_Inputs_Setting", 0x1E210, 8),
            "Drive_Inputs_Setting (0001E210H)");
  EXPECT_EQ(BitFieldCaption("Drive_Inputs_Level", 0x1F, 4), "Drive_Inputs_Level (001FH)");
}

TEST(TransferTexts, WarningAndFailedCount) {
  ObjectModel objects;
  objects.SelectObjectTable(kTableVarelloV2);
  const int velocity = rowOf(objects, 0x1017);
  const int level = rowOf(objects, 0x2200);
  EXPECT_EQ(TransferWarningText(kDownloadWarning, objects, {velocity, level}),
            "Not all Drive Objects configured! Probably drive firmware is older than PC Tool. "
            "Objects:\n\r1017 Profile_Velocity\r\n2200 Drive_Inputs_Level\r\n");
  // The first argument chooses the configuration or the upload wording. A count of 1 takes the
  // singular "object".
  EXPECT_EQ(FailedCountText(true, 3), "Drive Objects configuration completed: 3 objects failed.");
  EXPECT_EQ(FailedCountText(false, 1), "Drive Objects upload completed: 1 object failed.");
}

}  // namespace
}  // namespace tessar
