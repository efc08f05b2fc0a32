// The object model: lookups in the current table, display names, the automatic table
// choice, and the bounds of ObjectValues and UserVarNames.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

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

  // Selecting the current table again changes nothing.
  model.setUserVarName(0, "Kept");
  model.SelectObjectTable(2);
  EXPECT_TRUE(model.objectValue(0).mark);
  EXPECT_EQ(model.objectValue(408).value, -7);
  EXPECT_EQ(model.userVarName(0), "Kept");
}

// A change of table, by hand or at Connect, keeps what the technician set up wherever the new
// table has a place for it.
class TableChange : public ::testing::Test {
 protected:
  int rowNamed(const char* name) const {
    for (int i = 0; i < model.rowCount(); ++i)
      if (std::string_view(model.row(i).name) == name) return i;
    ADD_FAILURE() << "no row " << name << " in table " << model.CurrentTableIndex();
    return -1;
  }
  void set(const char* name, ObjectValue value) {
    ASSERT_TRUE(model.setObjectValue(rowNamed(name), value)) << name;
  }
  ObjectValue value(const char* name) const { return model.objectValue(rowNamed(name)); }
  int markedRows() const {
    int marked = 0;
    for (int i = 0; i < model.rowCount(); ++i)
      marked += model.objectValue(i).mark ? 1 : 0;
    return marked;
  }

  ObjectModel model;
};

TEST_F(TableChange, ValuesAndMarksFollowTheirRegister) {
  model.SelectObjectTable(kTableVarelloV2);
  set("Profile_Velocity", {true, 2500, 0.0f});
  set("Motor_Gear_Ratio", {true, 0, 3.75f});
  set("User_Float_Var[3]", {false, 0, -0.125f});
  set("User_Long_Var[47]", {true, -123456, 0.0f});
  set("User_Long_Var[48]", {true, 48, 0.0f});  // the Tessar table stops at 47
  set("Feedback_Kp", {true, 2000, 0.0f});      // no feedback on a Tessar drive
  // 0x1122 is shared: the analog-speed object stands first, the B1 polarity second.
  set("Analog_Speed_Max_Scale_mV", {true, 9000, 0.0f});
  set("B1_Digital_Inputs_Polarity", {true, 0x0F, 0.0f});

  model.SelectObjectTable(kTableTessar);
  EXPECT_TRUE(value("Profile_Velocity").mark);
  EXPECT_EQ(value("Profile_Velocity").value, 2500);
  EXPECT_EQ(value("Motor_Gear_Ratio").fvalue, 3.75f);
  EXPECT_FALSE(value("User_Float_Var[3]").mark);
  EXPECT_EQ(value("User_Float_Var[3]").fvalue, -0.125f);
  EXPECT_EQ(value("User_Long_Var[47]").value, -123456);
  EXPECT_EQ(value("Analog_Speed_Max_Scale_mV").value, 9000);
  // What this table cannot hold is gone, not parked on some other row.
  EXPECT_EQ(markedRows(), 4);

  // Back on the Varello V2 table: the rows the Tessar table lacked come back empty.
  model.SelectObjectTable(kTableVarelloV2);
  EXPECT_EQ(value("Profile_Velocity").value, 2500);
  EXPECT_EQ(value("Analog_Speed_Max_Scale_mV").value, 9000);
  EXPECT_EQ(value("User_Float_Var[3]").fvalue, -0.125f);
  for (const char* dropped : {"Feedback_Kp", "User_Long_Var[48]", "B1_Digital_Inputs_Polarity"}) {
    EXPECT_FALSE(value(dropped).mark) << dropped;
    EXPECT_EQ(value(dropped).value, 0) << dropped;
  }
  EXPECT_EQ(markedRows(), 4);
}

TEST_F(TableChange, SharedRegistersPairUpInTableOrder) {
  // Both Varello tables hold 0x1122 and 0x1123 twice: each row finds its own partner.
  model.SelectObjectTable(kTableVarelloV1);
  set("Analog_Speed_Max_Scale_mV", {true, 1, 0.0f});
  set("B1_Digital_Inputs_Polarity", {false, 2, 0.0f});
  set("Analog_Speed_Tolerance_0V", {true, 3, 0.0f});
  set("B1_Digital_Outputs_Polarity", {true, 4, 0.0f});
  model.SelectObjectTable(kTableVarelloV2);
  EXPECT_EQ(value("Analog_Speed_Max_Scale_mV").value, 1);
  EXPECT_EQ(value("B1_Digital_Inputs_Polarity").value, 2);
  EXPECT_FALSE(value("B1_Digital_Inputs_Polarity").mark);
  EXPECT_EQ(value("Analog_Speed_Tolerance_0V").value, 3);
  EXPECT_EQ(value("B1_Digital_Outputs_Polarity").value, 4);
  EXPECT_TRUE(value("B1_Digital_Outputs_Polarity").mark);
}

TEST_F(TableChange, FloatAndIntegerRowsKeepAllThirtyTwoBits) {
  // 0x1036 is Current_Regulation_Kp (float) on a ZRB board and Master_Encoder_Filter_Time
  // (integer) on a Varello drive.
  struct Case {
    float gain;
    int32_t filter;
  };
  const Case cases[] = {
      {0.8f, std::bit_cast<int32_t>(0.8f)},
      {-3.0e-9f, std::bit_cast<int32_t>(-3.0e-9f)},
      {std::bit_cast<float>(0xFFFFFFFEu), -2},          // an integer that reads as a NaN
      {std::bit_cast<float>(0x7FA00001u), 0x7FA00001},  // a signalling NaN
      {0.0f, 0},
  };
  for (const Case& c : cases) {
    model.SelectObjectTable(kTableZrb);
    set("Current_Regulation_Kp", {true, 0, c.gain});
    model.SelectObjectTable(kTableVarelloV2);
    EXPECT_EQ(value("Master_Encoder_Filter_Time").value, c.filter) << c.filter;
    EXPECT_TRUE(value("Master_Encoder_Filter_Time").mark);
    model.SelectObjectTable(kTableZrb);
    EXPECT_EQ(std::bit_cast<uint32_t>(value("Current_Regulation_Kp").fvalue),
              std::bit_cast<uint32_t>(c.gain))
        << c.filter;

    model.SelectObjectTable(kTableVarelloV1);
    set("Master_Encoder_Filter_Time", {false, c.filter, 0.0f});
    model.SelectObjectTable(kTableZrb);
    EXPECT_EQ(std::bit_cast<int32_t>(value("Current_Regulation_Kp").fvalue), c.filter);
    EXPECT_FALSE(value("Current_Regulation_Kp").mark);
    model.SelectObjectTable(kTableVarelloV1);
    EXPECT_EQ(value("Master_Encoder_Filter_Time").value, c.filter);
  }
}

TEST_F(TableChange, EveryPairOfTablesRoundTrips) {
  // A value that has a place in the other table comes back from it unchanged; one that has
  // none comes back empty. Float rows get bit patterns that no arithmetic would keep.
  for (int a = 0; a < kObjectTableCount; ++a) {
    for (int b = 0; b < kObjectTableCount; ++b) {
      if (a == b) continue;
      model.SelectObjectTable(a);
      const int rows = model.rowCount();
      for (int i = 0; i < rows; ++i) {
        const uint32_t bits = 0x7F800001u + static_cast<uint32_t>(i) * 0x10001u;
        model.setObjectValue(i, {model.row(i).words <= 2, std::bit_cast<int32_t>(bits) ^ 0x5A,
                                 std::bit_cast<float>(bits)});
      }
      model.SelectObjectTable(b);
      model.SelectObjectTable(a);
      const ObjectTable& other = BuiltInObjectTable(b);
      std::map<int, int> seen;
      for (int i = 0; i < rows; ++i) {
        const DriveObject& row = model.row(i);
        const int nth = seen[row.reg]++;
        const auto& others = other.objects();
        const bool kept = std::count_if(others.begin(), others.end(), [&](const DriveObject& o) {
                            return o.reg == row.reg;
                          }) > nth;
        const uint32_t bits = 0x7F800001u + static_cast<uint32_t>(i) * 0x10001u;
        const ObjectValue now = model.objectValue(i);
        const uint32_t expected = !kept ? 0u : row.isFloat ? bits : bits ^ 0x5Au;
        const uint32_t got =
            row.isFloat ? std::bit_cast<uint32_t>(now.fvalue) : static_cast<uint32_t>(now.value);
        ASSERT_EQ(got, expected) << a << " -> " << b << " row " << row.name;
        ASSERT_EQ(now.mark, kept && row.words <= 2) << a << " -> " << b << " row " << row.name;
      }
    }
  }
}

TEST_F(TableChange, UserNamesKeepTheirSlot) {
  model.SelectObjectTable(kTableVarelloV2);  // 256 slots: longs first, then floats
  for (int slot : {0, 15, 16, 63, 128, 255})
    ASSERT_TRUE(model.setUserVarName(slot, "Name " + std::to_string(slot)));

  model.SelectObjectTable(kTableTessar);  // 64 slots, User_Float_Var[0] in slot 0
  EXPECT_EQ(model.userVarName(0), "Name 0");
  EXPECT_EQ(model.ObjectDisplayName(rowNamed("User_Float_Var[0]")), "Name 0");
  EXPECT_EQ(model.userVarName(63), "Name 63");

  model.SelectObjectTable(kTableZrb);  // 16 slots
  EXPECT_EQ(model.userVarName(15), "Name 15");
  EXPECT_EQ(model.ObjectDisplayName(rowNamed("User_Long_Var[15]")), "Name 15");

  // Slots that a smaller table had no room for are gone, not kept out of sight.
  model.SelectObjectTable(kTableVarelloV2);
  EXPECT_EQ(model.userVarName(0), "Name 0");
  EXPECT_EQ(model.userVarName(15), "Name 15");
  for (int slot : {16, 63, 128, 255})
    EXPECT_EQ(model.userVarName(slot), "") << slot;
  EXPECT_EQ(model.ObjectDisplayName(rowNamed("User_Float_Var[0]")), "User_Float_Var[0]");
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

}  // namespace
}  // namespace tessar
