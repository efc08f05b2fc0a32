// The built-in object tables: their shape, and spot checks of the rows that the drives keep
// at a register of their own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "objects/ObjectTables.h"

namespace tessar {
namespace {

// Returns the first row whose name matches exactly, or nullptr when there is none. SpotChecks uses
// the nullptr result to show that a table lacks an object. The rows come from objects(), which the
// next test requires to stop before the end row.
const DriveObject* FindByName(int table, const std::string& name) {
  for (const DriveObject& row : BuiltInObjectTable(table).objects())
    if (name == row.name) return &row;
  return nullptr;
}

// Each case gives a table index, its list text and the number of objects it must hold, not
// counting the end row.
TEST(ObjectTables, ListTextsAndLengths) {
  struct Case {
    int index;
    const char* text;
    int rows;
  };
  const Case cases[] = {
      {0, "N6XX Tessar Drives", 140},
      {1, "N6XX-N9XX Varello Drives V1.xx", 374},
      {2, "N6XX-N9XX Varello Drives V2.xx", 409},
      {3, "N6XX K7B GP Boards", 69},
      {4, "N715 K7B Custom Boards", 107},
      {5, "N682 K7B Custom Boards", 75},
      {6, "N6XX ZRB Boards", 36},
  };
  for (const Case& c : cases) {
    const ObjectTable& table = BuiltInObjectTable(c.index);
    EXPECT_STREQ(table.listText, c.text);
    EXPECT_EQ(table.rowCount, c.rows) << c.text;
    // Index rowCount is the end row, so each table's array holds one entry more than its row
    // count. That row carries kEndRegister with no width, group or name.
    const DriveObject& end = table.rows[table.rowCount];
    EXPECT_EQ(end.reg, kEndRegister) << c.text;
    EXPECT_EQ(end.words, 0);
    EXPECT_EQ(end.group, 0);
    EXPECT_STREQ(end.name, "");
  }
  // Any other index is the Tessar table.
  EXPECT_EQ(&BuiltInObjectTable(7), &BuiltInObjectTable(0));
  EXPECT_EQ(&BuiltInObjectTable(-1), &BuiltInObjectTable(0));
}

// Every row is well formed, names are unique in a table, groups come in list order with
// ascending registers, and no two objects of a table overlap in their registers, but for the
// known pairs that are one register under two names.
TEST(ObjectTables, RowsAreWellFormedAndOrdered) {
  using Owners = std::set<std::string>;
  // These two registers of the Varello tables each carry two objects under different names. They
  // are the only overlaps the check below allows.
  const std::map<int, Owners> varelloShared = {
      {0x1122, {"Analog_Speed_Max_Scale_mV", "B1_Digital_Inputs_Polarity"}},
      {0x1123, {"Analog_Speed_Tolerance_0V", "B1_Digital_Outputs_Polarity"}},
  };
  // Keyed by table index. A table missing from this map must have no shared register at all.
  const std::map<int, std::map<int, Owners>> sharedRegisters = {
      {1, varelloShared},
      {2, varelloShared},
  };
  for (int k = 0; k < kObjectTableCount; ++k) {
    SCOPED_TRACE(BuiltInObjectTable(k).listText);
    std::set<std::string> names;
    std::map<int, Owners> owners;
    const DriveObject* previous = nullptr;
    // Names must be unique within a table, and every register must lie in [0, kEndRegister).
    for (const DriveObject& row : BuiltInObjectTable(k).objects()) {
      EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
      EXPECT_GE(row.reg, 0);
      EXPECT_LT(row.reg, kEndRegister);
      // Hidden rows must be 33-word sample arrays. Every other row is one or two words wide, in a
      // group from kGroupMotor through kGroupMisc.
      if (row.group == kGroupHidden) {
        EXPECT_EQ(row.words, 33) << row.name;
      } else {
        EXPECT_TRUE(row.words == 1 || row.words == 2) << row.name;
        EXPECT_TRUE(row.group >= kGroupMotor && row.group <= kGroupMisc) << row.name;
      }
      // Records every register a row covers. A two-word row at 0x1017 claims 0x1017 and 0x1018,
      // and a 33-word array claims 33 registers, so a register gathered under two names is an
      // overlap.
      for (int r = row.reg; r < row.reg + row.words; ++r)
        owners[r].insert(row.name);
      if (row.isFloat) {
        EXPECT_EQ(row.words, 2) << row.name;
      }
      // Groups never go down the table. Within a group, registers never go down either, except in
      // the Variables group: table 0 lists its floats at 0x0100 before its longs at 0x0000.
      if (previous != nullptr) {
        EXPECT_LE(previous->group, row.group) << row.name;
        if (previous->group == row.group && row.group != kGroupVariables) {
          EXPECT_LE(previous->reg, row.reg) << row.name;
        }
      }
      previous = &row;
    }
    // Keeps only the registers with more than one owner and compares the whole map with the
    // expected one, so an unexpected overlap and a missing known pair both fail.
    std::map<int, Owners> shared;
    for (const auto& [reg, owning] : owners)
      if (owning.size() > 1) shared[reg] = owning;
    const auto known = sharedRegisters.find(k);
    const std::map<int, Owners> none;
    EXPECT_EQ(shared, known == sharedRegisters.end() ? none : known->second);
  }
}

// The Variables rows fix the user-name slots, so their order is part of each table.
TEST(ObjectTables, VariablesOrder) {
  // A run of count consecutive Variables rows of one family, where member n sits at base + 2 * n.
  struct Block {
    const char* family;
    int count;
    int base;
  };
  struct Case {
    int table;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {0, {{"User_Float_Var", 16, 0x0100}, {"User_Long_Var", 48, 0x0000}}},
      {1, {{"User_Long_Var", 128, 0x0000}, {"User_Float_Var", 128, 0x0100}}},
      {2, {{"User_Long_Var", 128, 0x0000}, {"User_Float_Var", 128, 0x0100}}},
      {3, {{"User_Long_Var", 48, 0x0000}}},
      {4, {{"User_Long_Var", 48, 0x0000}}},
      {5, {{"User_Long_Var", 48, 0x0000}}},
      {6, {{"User_Long_Var", 16, 0x0000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<const DriveObject*> variables;
    for (const DriveObject& row : BuiltInObjectTable(c.table).objects())
      if (row.group == kGroupVariables) variables.push_back(&row);
    // The slot keeps counting across blocks. In table 0, User_Long_Var[0] is slot 16, after the 16
    // floats; in tables 1 and 2, User_Float_Var[0] is slot 128.
    size_t slot = 0;
    for (const Block& block : c.blocks) {
      const bool isFloat = std::string(block.family) == "User_Float_Var";
      // Worked example: the User_Float_Var block with base 0x0100 at n = 15 expects register
      // 0x011E, which matches the table 0 spot check below.
      for (int n = 0; n < block.count; ++n, ++slot) {
        ASSERT_LT(slot, variables.size());
        const DriveObject& row = *variables[slot];
        EXPECT_EQ(row.name, std::string(block.family) + "[" + std::to_string(n) + "]");
        EXPECT_EQ(row.reg, block.base + 2 * n);
        EXPECT_EQ(row.words, 2);
        EXPECT_EQ(row.isFloat, isFloat);
        EXPECT_TRUE(row.config);
      }
    }
    // The blocks must account for every Variables row, so a table with extra Variables rows fails
    // here.
    EXPECT_EQ(slot, variables.size());
  }
}

// Objects that a table keeps elsewhere or with other attributes, and members of a family that
// a table lacks (reg -1).
TEST(ObjectTables, SpotChecks) {
  // The kind letters name the flags that must be true. Every flag whose letter is absent must be
  // false, so "" demands that isFloat, readOnly and config are all false.
  struct Case {
    int table;
    const char* name;
    int reg;  // -1: the table has no such object
    int words;
    const char* kind;  // F, R, C letters
  };
  const Case cases[] = {
      // The N682 boards keep their motor objects in the 0x31xx block.
      {5, "Position_Actual_Value", 0x3100, 2, ""},
      {0, "Position_Actual_Value", 0x1000, 2, ""},
      {5, "Current_Actual_Value", 0x3104, 1, "R"},
      {6, "Current_Actual_Value", 0x1008, 1, "R"},
      {5, "Velocity_Actual_Value", 0x310A, 2, "R"},
      {5, "Min_Current", 0x310C, 1, "C"},
      {5, "Max_Current", 0x310D, 1, "C"},
      {5, "Boost_Current", 0x310E, 1, "C"},
      {4, "Boost_Current", 0x1012, 1, "C"},
      {5, "Min_Profile_Velocity", 0x310F, 1, "C"},
      {5, "Max_Profile_Velocity", 0x3110, 2, "C"},
      {5, "Profile_Velocity", 0x1017, 2, "C"},
      // The ramps are one register each, in ms, in every table.
      {5, "Profile_Acceleration", 0x3112, 1, "C"},
      {3, "Profile_Acceleration", 0x1019, 1, "C"},
      {1, "Profile_Acceleration", 0x1019, 1, "C"},
      {2, "Profile_Acceleration", 0x1019, 1, "C"},
      {5, "Profile_Deceleration", 0x3113, 1, "C"},
      {1, "Profile_Deceleration", 0x101A, 1, "C"},
      {2, "Profile_Deceleration", 0x101A, 1, "C"},
      {0, "Profile_Deceleration", 0x101A, 1, "C"},
      {2, "AUTO_Min_Position", 0x101D, 2, "C"},
      {1, "AUTO_Max_Position", 0x101F, 2, "C"},
      {0, "AUTO_Min_Position", -1, 0, ""},
      {5, "Motor_Step_Angle", 0x3114, 1, "C"},
      {5, "Counter_Config[0]", 0x3116, 1, "C"},
      {5, "Counter_Config[1]", -1, 0, ""},
      {4, "Counter_Config[1]", 0x2211, 1, "C"},
      {5, "Encoder_Actual_Value[0]", 0x3102, 2, ""},
      {3, "Encoder_Actual_Value[0]", 0x1002, 2, ""},
      {3, "Encoder_Actual_Value[1]", -1, 0, ""},
      {6, "Encoder_Actual_Value[1]", -1, 0, ""},
      {5, "Encoder_Actual_Value[1]", -1, 0, ""},
      {4, "Encoder_Actual_Value[1]", 0x1004, 2, ""},
      {5, "B0_Digital_Inputs", 0x3107, 1, ""},
      {6, "B0_Digital_Inputs", 0x1100, 1, ""},
      {6, "B0_Digital_Outputs", -1, 0, ""},
      {5, "Analog_In[0]", 0x1110, 1, "R"},
      {5, "Analog_In[1]", -1, 0, ""},
      {3, "Analog_In[1]", -1, 0, ""},
      {4, "Analog_In[1]", 0x1111, 1, "R"},
      {0, "Analog_In[1]_K_Filter", 0x112A, 1, "C"},
      {2, "Analog_In[1]_Type", 0x1129, 1, "R"},
      {5, "Master_Register", 0x3115, 1, ""},
      {6, "Master_Register", 0x1203, 1, ""},
      {5, "Drive_Temperature_Actual_Value", 0x3106, 1, "R"},
      {0, "User_Long_Var[47]", 0x005E, 2, "C"},
      {0, "User_Long_Var[48]", -1, 0, ""},
      {2, "User_Long_Var[127]", 0x00FE, 2, "C"},
      {6, "User_Long_Var[15]", 0x001E, 2, "C"},
      {6, "User_Long_Var[16]", -1, 0, ""},
      {0, "User_Float_Var[15]", 0x011E, 2, "FC"},
      {0, "User_Float_Var[16]", -1, 0, ""},
      {1, "User_Float_Var[127]", 0x01FE, 2, "FC"},
      {3, "User_Float_Var[0]", -1, 0, ""},
      // Objects that differ between tables.
      {0, "Motor_Poles", 0x1027, 1, "C"},
      {1, "Motor_Poles", -1, 0, ""},
      {1, "Motor_Pole_Pairs", 0x1027, 1, "C"},
      {4, "Drive_Working_Cycle", 0x2206, 1, "RC"},
      {2, "Drive_Working_Cycle", 0x2206, 1, "R"},
      {1, "Feedback_Max_Displacement", 0x2808, 2, "C"},
      {2, "Feedback_Position_Error_Limit", 0x2808, 2, "C"},
      {2, "Feedback_Max_Displacement", -1, 0, ""},
      {2, "Feedback_Current_Filter_Time", 0x2817, 1, "C"},
      {1, "Feedback_Tau_Torque", 0x2817, 1, "C"},
      {6, "Current_Regulation_Kd", 0x103A, 2, "FC"},
      {0, "Current_Gain_Ki", 0x102E, 2, "FC"},
      {2, "Feedback_Perf_Samples", 0x2400, 33, ""},
      {2, "Capping_Perf_Samples", 0x2440, 33, ""},
      {0, "Feedback_Perf_Samples", -1, 0, ""},
      {4, "Mot_Led_PWM", 0x2212, 1, "C"},
      {2, "Direct_Command_Par2", 0x4102, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.table) + " " + c.name);
    const DriveObject* row = FindByName(c.table, c.name);
    // A negative register means the name must be absent. The case's words and kind are then
    // ignored.
    if (c.reg < 0) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->reg, c.reg);
    EXPECT_EQ(row->words, c.words);
    const std::string kind = c.kind;
    // Each flag is checked both ways, which separates cases such as Drive_Working_Cycle: "RC" in
    // table 4 but only "R" in table 2.
    EXPECT_EQ(row->isFloat, kind.find('F') != std::string::npos);
    EXPECT_EQ(row->readOnly, kind.find('R') != std::string::npos);
    EXPECT_EQ(row->config, kind.find('C') != std::string::npos);
  }
}

}  // namespace
}  // namespace tessar
