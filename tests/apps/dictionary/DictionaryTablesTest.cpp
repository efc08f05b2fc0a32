// The two editions as constant data: the end row, the user variables, the rows used by their
// position, where edition A differs, and the named rows that agree with the drive objects of
// the same name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/dictionary/AppDictionary.h"
#include "objects/ObjectTables.h"

namespace tessar {
namespace {

// Both editions, for the tests that hold for each of them.
constexpr DictionaryEdition kEditions[] = {DictionaryEdition::A, DictionaryEdition::B};

std::string EditionName(DictionaryEdition e) {
  return e == DictionaryEdition::A ? "edition A" : "edition B";
}

// Unused rows are spelt three ways: empty, "FREE" and "Free".
bool Unused(std::string_view name) {
  return name.empty() || name == "FREE" || name == "Free";
}

// Rows 0 to 639 are data; row 640 closes the table with the end id and an empty name, and no row
// before it may carry that id.
TEST(DictionaryTables, EveryEditionHas640RowsAndTheEndRow) {
  for (DictionaryEdition e : kEditions) {
    SCOPED_TRACE(EditionName(e));
    const auto rows = DictionaryTable(e);
    ASSERT_EQ(rows.size(), 641u);
    for (int r = 0; r < kDictionaryRows; ++r)
      EXPECT_NE(rows[static_cast<size_t>(r)].id, kDictionaryEndId) << "row " << r;
    EXPECT_EQ(rows[640].id, kDictionaryEndId);
    EXPECT_STREQ(rows[640].name, "");
  }
}

// User variable n sits at fixed places: the integer at row 384 + n, id n, register 2n; the float
// at row 512 + n, id 128 + n, register 0x100 + 2n. For n = 5: row 389 at register 10, and row 517
// at 0x10A.
TEST(DictionaryTables, UserVariableRowsFollowTheirRule) {
  for (DictionaryEdition e : kEditions) {
    SCOPED_TRACE(EditionName(e));
    const auto rows = DictionaryTable(e);
    for (int n = 0; n < 128; ++n) {
      const DictionaryRow& integer = rows[static_cast<size_t>(384 + n)];
      EXPECT_EQ(integer.name, "User_Long_Var[" + std::to_string(n) + "]");
      EXPECT_EQ(integer.id, n);
      EXPECT_EQ(integer.index, 0x2100 + n);
      EXPECT_EQ(integer.subindex, 0);
      EXPECT_EQ(integer.reg, 2 * n);
      EXPECT_EQ(integer.size, 4);
      EXPECT_EQ(integer.type, kDictionaryInteger32);
      EXPECT_EQ(integer.group, 6);

      const DictionaryRow& real = rows[static_cast<size_t>(512 + n)];
      EXPECT_EQ(real.name, "User_Float_Var[" + std::to_string(n) + "]");
      EXPECT_EQ(real.id, 128 + n);
      EXPECT_EQ(real.index, 0x2180 + n);
      EXPECT_EQ(real.subindex, 0);
      EXPECT_EQ(real.reg, 0x100 + 2 * n);
      EXPECT_EQ(real.size, 4);
      EXPECT_EQ(real.type, kDictionaryFloat32);
      // Edition A groups only the first sixteen float variables.
      const bool grouped = e == DictionaryEdition::B || n < 16;
      EXPECT_EQ(real.group, grouped ? 6 : 0xFFFF) << real.name;
    }
    // Nothing else is a user variable.
    for (int r = 0; r < 384; ++r)
      EXPECT_NE(rows[static_cast<size_t>(r)].group, 6) << rows[static_cast<size_t>(r)].name;
  }
}

// These rows are reached through fixed row numbers, so both editions must put the same object at
// each of them.
TEST(DictionaryTables, RowsUsedByPositionAreTheSameInBothEditions) {
  struct Case {
    int row;
    const char* name;
    int reg;
    int size;
  };
  const Case cases[] = {
      {8, "Master_Register", 0x1203, 2},
      {10, "Store_Parameters", 0x2300, 4},
      {12, "System_Reset", 0x4201, 2},
      {76, "Firmware_Version", 0x40BB, 2},
      {85, "kvPLC_Program_Block_Ptr", 0x5800, 2},
      {86, "kvPLC_Program_Block", 0x5801, 64},
      {88, "kvPLC_Comment", 0x5900, 32},
      {90, "kvPLC_Program_Counter", 0x5980, 2},
      {91, "kvPLC_Current_Context", 0x5981, 2},
      {94, "kvPLC_Master_Register", 0x5984, 2},
      {107, "Drive_Register_Extended", 0x1206, 2},
      {168, "RealTime_Modules_Enable", 0x2207, 2},
      {200, "CAM_Max_Position", 0x3269, 4},
      {201, "CAM_Offset", 0x326B, 2},
      {204, "CAM_Options", 0x326E, 2},
      {205, "CAM_Internal_Encoder_PPR", 0x326F, 2},
      {213, "CAM_Max_Profile_Velocity", 0x327A, 4},
      {214, "CAM_Acceleration_Smoothing", 0x327C, 2},
  };
  for (DictionaryEdition e : kEditions) {
    const auto rows = DictionaryTable(e);
    for (const Case& c : cases) {
      const DictionaryRow& row = rows[static_cast<size_t>(c.row)];
      EXPECT_STREQ(row.name, c.name) << EditionName(e) << " row " << c.row;
      EXPECT_EQ(row.reg, c.reg) << c.name;
      EXPECT_EQ(row.size, c.size) << c.name;
    }
    // The two byte blocks, and registers by (size + 1) / 2.
    EXPECT_EQ(rows[86].type, kDictionaryBlock);
    // words() is (size + 1) / 2: 64 bytes give 32 registers, 32 give 16, 4 give 2, 2 give 1.
    EXPECT_EQ(rows[86].words(), 32);
    EXPECT_EQ(rows[88].type, kDictionaryBlock);
    EXPECT_EQ(rows[88].words(), 16);
    EXPECT_EQ(rows[8].words(), 1);
    EXPECT_EQ(rows[10].words(), 2);
  }
}

// Edition A renames only the listed rows and blanks 264 to 314 as "FREE"; every other row, user
// variables included, has the same name as in B.
TEST(DictionaryTables, EditionADiffersInItsOwnRowsOnly) {
  const std::map<int, std::string> differing = {
      {47, "Feedback_Actual_Displacement"},
      {48, "Feedback_Kfbw"},
      {49, "Feedback_Kffw"},
      {50, "Feedback_Kp"},
      {51, "Feedback_Kv"},
      {52, "Feedback_Max_Displacement"},
      {53, "Feedback_Source_PPR"},
      {54, "Feedback_SS_Kp"},
      {61, "Feedback_Timeout"},
      {62, "Feedback_Tolerance"},
      {70, "Driver_Status"},
      {80, "Free"},
      {99, "Free"},
      {100, "Free"},
      {192, "Smoothing_Factor"},
      {198, "Current_Gain_Kp"},
      {199, "Current_Gain_Ki"},
      {227, "Print_Options"},
      {228, "Print_Gear_Ratio_Adjust"},
      {229, "Print_Offset"},
      {230, "Print_Nick_Distance"},
      {231, "Print_Node"},
      {232, "Print_Status"},
      {233, "Print_Filter"},
      {234, "Print_Alarm_Code"},
      {235, "Print_Command"},
      {246, "Domain_New_Working_Parameters"},
      {262, "SS_Regulation_Range"},
      {263, "SS_Regulation_Increments"},
  };
  const auto a = DictionaryTable(DictionaryEdition::A);
  const auto b = DictionaryTable(DictionaryEdition::B);
  for (int r = 0; r < kDictionaryRows; ++r) {
    const std::string_view nameA = a[static_cast<size_t>(r)].name;
    const std::string_view nameB = b[static_cast<size_t>(r)].name;
    // A listed row must both have A's name and differ from B, so a row that stops differing fails
    // too.
    if (const auto it = differing.find(r); it != differing.end()) {
      EXPECT_EQ(nameA, it->second) << "row " << r;
      EXPECT_NE(nameA, nameB) << "row " << r;
    } else if (r >= 264 && r <= 314) {
      EXPECT_EQ(nameA, "FREE") << "row " << r;
    } else {
      EXPECT_EQ(nameA, nameB) << "row " << r;
    }
  }
}

// Spot checks of B's names by position, including row 215's empty name and both capitalisations of
// unused rows.
TEST(DictionaryTables, EditionBNamesItsRowsInOrder) {
  const auto b = DictionaryTable(DictionaryEdition::B);
  const std::map<int, std::string> names = {
      {0, "Error_Register"},
      {31, "Counter_Config[0]"},
      {55, "Analog_In[0]_K_Filter"},
      {101, "Free"},
      {149, "FREE"},
      {198, "FREE"},
      {199, "FREE"},
      {211, "CAM_Ref_Position(n-1)"},
      {215, ""},
      {216, "Variable_Index"},
      {229, "Feedback_Kp"},
      {314, "Velocity_Demand_Value"},
      {315, "FREE"},
      {383, "FREE"},
  };
  for (const auto& [row, name] : names)
    EXPECT_EQ(b[static_cast<size_t>(row)].name, name) << "row " << row;
}

// Unused rows carry no id, no group and zero size. Named rows have unique names; below row 384
// their id is 256 + r and their index 0x3000 + r.
TEST(DictionaryTables, NamedRowsHaveNamesOfTheirOwnAndIdsOutsideTheUserVariables) {
  for (DictionaryEdition e : kEditions) {
    SCOPED_TRACE(EditionName(e));
    const auto rows = DictionaryTable(e);
    std::set<std::string_view> seen;
    for (int r = 0; r < kDictionaryRows; ++r) {
      const DictionaryRow& row = rows[static_cast<size_t>(r)];
      if (Unused(row.name)) {
        EXPECT_EQ(row.id, kDictionaryNoId) << "row " << r;
        EXPECT_EQ(row.group, kDictionaryNoGroup) << "row " << r;
        EXPECT_EQ(row.size, 0) << "row " << r;
        continue;
      }
      EXPECT_TRUE(seen.insert(row.name).second) << row.name << " twice";
      EXPECT_GT(row.size, 0) << row.name;
      if (r < 384) {
        EXPECT_EQ(row.id, 256 + r) << row.name;
        EXPECT_EQ(row.index, 0x3000 + r) << row.name;
        // No other object sits among the user variables' registers.
        EXPECT_GE(row.reg, 0x200) << row.name;
      }
      // The block type marks exactly the rows wider than two registers.
      EXPECT_EQ(row.type == kDictionaryBlock, row.words() > 2) << row.name;
    }
  }
}

// The drive object of that name, from the tables in the order given.
const DriveObject* FindObject(std::string_view name, const std::vector<int>& tables) {
  // The first table in the list that has the name wins, so the list's order decides which object a
  // name shared between tables is compared with.
  for (int t : tables)
    for (const DriveObject& object : BuiltInObjectTable(t).objects())
      if (name == object.name) return &object;
  return nullptr;
}

// A row whose name, after respelling, is found among the drive objects must match that object's
// register, size (two bytes a word), float type, read-only and config flags, and group.
TEST(DictionaryTables, RowsNamedAfterDriveObjectsTakeTheirColumns) {
  // The dictionary spells a few objects in its own way.
  const std::map<std::string_view, std::string_view> spelling = {
      {"Drive_Inputs_Settings", "Drive_Inputs_Setting"},
      {"Direct_CMD_Par1", "Direct_Command_Par1"},
      {"Direct_CMD_Par2", "Direct_Command_Par2"},
      {"Direct_CMD_Par3", "Direct_Command_Par3"},
      {"Direct_CMD_CMD", "Direct_Command_CMD"},
      {"Feedback_Performance_Samples", "Feedback_Perf_Samples"},
      {"Feedback_Enc_PPR", "Feedback_Source_PPR"},
      {"Feedback_Kfbw", "Feedback_Kfbw_Acc"},
      {"Feedback_Kffw", "Feedback_Kffw_Acc"},
  };
  // Objects that only the N682 board has, in its relocated block, are not the Varello
  // drives' objects; the kvPLC runs on those.
  for (DictionaryEdition e : kEditions) {
    SCOPED_TRACE(EditionName(e));
    // The two editions search the same tables in a different order.
    const std::vector<int> preference = e == DictionaryEdition::B
                                            ? std::vector<int>{2, 1, 0, 4, 3, 6}
                                            : std::vector<int>{1, 0, 2, 4, 3, 6};
    int matched = 0;
    for (int r = 0; r < 384; ++r) {
      const DictionaryRow& row = DictionaryTable(e)[static_cast<size_t>(r)];
      std::string_view name = row.name;
      // Respelling comes before the search, so the row is checked against the object under the
      // objects' own name.
      if (const auto it = spelling.find(name); it != spelling.end()) name = it->second;
      const DriveObject* object = FindObject(name, preference);
      // Rows with no object of that name are not checked; the counted matches must come to 143 in
      // B and 91 in A.
      if (object == nullptr) continue;
      ++matched;
      EXPECT_EQ(row.reg, object->reg) << row.name;
      EXPECT_EQ(row.size, 2 * object->words) << row.name;
      EXPECT_EQ(row.type == kDictionaryFloat32, object->isFloat) << row.name;
      EXPECT_EQ((row.flags & kDictionaryReadOnly) != 0, object->readOnly) << row.name;
      EXPECT_EQ((row.flags & kDictionaryConfig) != 0, object->config) << row.name;
      EXPECT_EQ(row.group, object->group) << row.name;
    }
    // The rows that bear an object's name: a misspelt name would drop out of this check.
    EXPECT_EQ(matched, e == DictionaryEdition::B ? 143 : 91);
  }
}

}  // namespace
}  // namespace tessar
