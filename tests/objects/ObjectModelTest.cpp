// The object model: lookups in the current table, display names, the automatic table
// choice, and the bounds of ObjectValues and UserVarNames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/ObjectAccess.h"
#include "objects/ObjectModel.h"
#include "ui/ScaleForDpi.h"

namespace tessar {
namespace {

TEST(ObjectModel, StartsOnTheTessarTable) {
  ObjectModel model;
  EXPECT_EQ(model.CurrentTableIndex(), 0);
  EXPECT_EQ(model.rowCount(), 140);
}

TEST(ObjectModel, SelectObjectTable) {
  ObjectModel model;
  for (int k = 0; k < kObjectTableCount; ++k) {
    model.SelectObjectTable(k);
    EXPECT_EQ(model.CurrentTableIndex(), k);
    EXPECT_EQ(&model.table(), &BuiltInObjectTable(k));
    EXPECT_EQ(model.IsVarelloTable(), k == 1 || k == 2);
    EXPECT_EQ(model.IsVarelloV2Table(), k == 2);
  }
  for (int k : {9, 7, -1}) {
    model.SelectObjectTable(3);
    model.SelectObjectTable(k);
    EXPECT_EQ(model.CurrentTableIndex(), 0) << k;
  }
}

TEST(ObjectModel, FindObjectTakesTheFirstRowOfARegister) {
  ObjectModel model;
  for (int k : {1, 2}) {
    model.SelectObjectTable(k);
    const int maxScale = model.FindObject(0x1122);
    const int tolerance = model.FindObject(0x1123);
    ASSERT_GE(maxScale, 0);
    ASSERT_GE(tolerance, 0);
    EXPECT_STREQ(model.row(maxScale).name, "Analog_Speed_Max_Scale_mV");
    EXPECT_STREQ(model.row(tolerance).name, "Analog_Speed_Tolerance_0V");
    EXPECT_EQ(model.FindObjectOrEnd(0x1122), maxScale);
  }
}

TEST(ObjectModel, MissingRegisters) {
  ObjectModel model;
  model.SelectObjectTable(6);
  // Table 6 has no B0 outputs; 0xFFFF is the end row's register, never an object.
  for (int reg : {0x1101, 0x3100, 0xFFFF, -5, 0x10000}) {
    EXPECT_EQ(model.FindObject(reg), -1) << reg;
    EXPECT_EQ(model.FindObjectOrEnd(reg), 36) << reg;
  }
  EXPECT_EQ(model.row(36).reg, kEndRegister);
  EXPECT_EQ(model.row(5000).reg, kEndRegister);
  EXPECT_EQ(model.row(-1).reg, kEndRegister);
  EXPECT_EQ(model.ObjectDisplayName(36), "");
}

TEST(ObjectModel, DisplayNamesUseTheVariablesSlots) {
  ObjectModel model;
  // Table 0: slot 0 is User_Float_Var[0], slot 16 User_Long_Var[0].
  const int float0 = model.FindObject(0x0100);
  const int long0 = model.FindObject(0x0000);
  EXPECT_EQ(model.userVarSlot(float0), 0);
  EXPECT_EQ(model.userVarSlot(long0), 16);
  EXPECT_EQ(model.variablesRowCount(), 64);
  EXPECT_EQ(model.ObjectDisplayName(float0), "User_Float_Var[0]");
  ASSERT_TRUE(model.setUserVarName(0, "Gain"));
  EXPECT_EQ(model.ObjectDisplayName(float0), "Gain");
  EXPECT_EQ(model.ObjectDisplayName(long0), "User_Long_Var[0]");
  // A name never replaces the name of an object outside the Variables group.
  const int velocity = model.FindObject(0x1017);
  EXPECT_EQ(model.userVarSlot(velocity), -1);
  EXPECT_EQ(model.ObjectDisplayName(velocity), "Profile_Velocity");

  // Tables 1 and 2: slot 0 is User_Long_Var[0], slot 128 User_Float_Var[0].
  model.SelectObjectTable(1);
  EXPECT_EQ(model.userVarSlot(model.FindObject(0x0000)), 0);
  EXPECT_EQ(model.userVarSlot(model.FindObject(0x0100)), 128);
  EXPECT_EQ(model.variablesRowCount(), 256);
  ASSERT_TRUE(model.setUserVarName(0, "Counter"));
  EXPECT_EQ(model.ObjectDisplayName(model.FindObject(0x0000)), "Counter");
  EXPECT_EQ(model.ObjectDisplayName(model.FindObject(0x0100)), "User_Float_Var[0]");
}

TEST(ObjectModel, UserNamesStayInTheirSlots) {
  ObjectModel model;
  model.SelectObjectTable(6);  // 16 Variables rows
  EXPECT_TRUE(model.setUserVarName(15, "Last"));
  for (int slot : {16, 255, 256, 100000, -1}) {
    EXPECT_FALSE(model.setUserVarName(slot, "x")) << slot;
    EXPECT_EQ(model.userVarName(slot), "") << slot;
  }
  const std::string longName(1000, 'n');
  ASSERT_TRUE(model.setUserVarName(3, longName));
  EXPECT_EQ(model.userVarName(3), std::string(32, 'n'));
  EXPECT_EQ(model.userVarName(15), "Last");
  EXPECT_EQ(model.userVarName(4), "");
  ASSERT_TRUE(model.setUserVarName(3, ""));
  EXPECT_EQ(model.userVarName(3), "");
}

TEST(ObjectModel, ValuesStayInsideTheTable) {
  ObjectModel model;
  model.SelectObjectTable(2);
  const ObjectValue marked{true, -7, 1.5f};
  EXPECT_TRUE(model.setObjectValue(0, marked));
  EXPECT_TRUE(model.setObjectValue(408, marked));
  for (int index : {409, 1023, 1024, 5000, -1}) {
    EXPECT_FALSE(model.setObjectValue(index, marked)) << index;
    EXPECT_FALSE(model.objectValue(index).mark) << index;
  }
  EXPECT_EQ(model.objectValue(408).value, -7);
  EXPECT_EQ(model.objectValue(408).fvalue, 1.5f);

  // Values and names belong to the rows of their table: reselecting keeps them, a change of
  // table clears them.
  model.setUserVarName(0, "Kept");
  model.SelectObjectTable(2);
  EXPECT_TRUE(model.objectValue(0).mark);
  EXPECT_EQ(model.userVarName(0), "Kept");
  model.SelectObjectTable(1);
  EXPECT_FALSE(model.objectValue(0).mark);
  EXPECT_EQ(model.userVarName(0), "");
}

TEST(ObjectModel, TableHasFeedbackGroup) {
  ObjectModel model;
  for (int k = 0; k < kObjectTableCount; ++k) {
    model.SelectObjectTable(k);
    EXPECT_EQ(model.TableHasFeedbackGroup(), k == 1 || k == 2) << k;
  }
}

TEST(AutomaticTableChoice, FirstRuleThatApplies) {
  struct Case {
    bool k7b;
    bool n682;
    int type;
    int firmware;
    int table;
  };
  const Case cases[] = {
      {true, false, 2, 0x300, 6},      // a ZRB board
      {true, false, 3, 0x100, 3},      // another K7B board
      {true, true, 0x40, 0x300, 3},    // the K7B rule comes first
      {false, true, 0x40, 0x300, 5},   // the N682 rule before the type rules
      {false, false, 16, 0x300, 0},    // a Tessar drive
      {false, false, 0x2F, 0x300, 0},  // just below the Varello types
      {false, false, 0x80, 0x300, 0},  // just above
      {false, false, 0x30, 0x1FF, 1},  // Varello, V1 firmware
      {false, false, 0x7F, 0x200, 2},  // Varello, V2 firmware
      {false, false, 0x45, 0x0000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutomaticTableChoice(c.k7b, c.n682, c.type, c.firmware), c.table)
        << c.k7b << c.n682 << " type " << c.type << " firmware " << c.firmware;
  }
}

TEST(InputHelpers, ScaleForDpi) {
  EXPECT_EQ(ScaleForDpi(100, 96), 100);
  EXPECT_EQ(ScaleForDpi(100, 120), 144);
  EXPECT_EQ(ScaleForDpi(110, 144), 190);  // 110 × 1.725 = 189.75
  EXPECT_EQ(ScaleForDpi(18, 120), 26);    // 25.875
}

TEST(InputHelpers, FixDecimalComma) {
  EXPECT_EQ(FixDecimalComma("1,5"), "1.5");
  EXPECT_EQ(FixDecimalComma("1,5,6"), "1.5,6");
  EXPECT_EQ(FixDecimalComma("2.25"), "2.25");
  EXPECT_EQ(FixDecimalComma(""), "");
}

TEST(InputHelpers, ParseDecimalLong) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"123", 123},
      {"  -42", -42},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"1.9", 1},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseDecimalLong(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tessar
