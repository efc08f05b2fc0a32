// Lookups by register, by name and by user-variable id in each edition, and the working
// values: one set per edition, reset to the defaults.
#include <gtest/gtest.h>

#include <string>

#include "apps/dictionary/AppDictionary.h"

namespace tessar {
namespace {

using E = DictionaryEdition;

TEST(DictionaryLookup, ByRegisterFindsTheFirstRow) {
  struct Case {
    E edition;
    int reg;
    int row;
  };
  const Case cases[] = {
      {E::B, 0x5900, 88},
      {E::B, 0x0000, 384},  // User_Long_Var[0], not an unused row
      {E::B, 0x00FE, 511},
      {E::B, 0x0100, 512},
      {E::B, 0x01FE, 639},
      {E::A, 0x01FE, 639},  // a float variable without a group is still found by register
      // Analog_Speed_Max_Scale_mV stands before B1_Digital_Inputs_Polarity on 0x1122.
      {E::B, 0x1122, 111},
      {E::B, 0x2808, 233},  // Feedback_Position_Error_Limit
      {E::A, 0x2808, 52},   // Feedback_Max_Displacement
      {E::B, 0x0001, -1},   // the second register of a variable
      {E::B, 0x7777, -1},
      {E::B, 0xFFFF, 101},  // unused rows have no register; the end row is never found
  };
  for (const Case& c : cases) {
    AppDictionary dictionary(c.edition);
    EXPECT_EQ(dictionary.FindRegister(c.reg), c.row) << std::hex << c.reg;
  }
}

TEST(DictionaryLookup, ByNameIsExactAndGivesTheId) {
  struct Case {
    E edition;
    const char* name;
    int32_t id;
  };
  const Case cases[] = {
      {E::B, "kvPLC_Comment", 256 + 88},
      {E::B, "User_Long_Var[0]", 0},
      {E::B, "User_Long_Var[127]", 127},
      {E::B, "User_Float_Var[3]", 131},
      {E::A, "User_Float_Var[100]", 228},  // the row is there, group or not
      {E::B, "Feedback_Kp", 256 + 229},
      {E::A, "Feedback_Kp", 256 + 50},
      {E::A, "Feedback_Settings", kDictionaryNotFound},  // only edition B has it
      {E::B, "KVPLC_COMMENT", kDictionaryNotFound},
      {E::B, "kvplc_comment", kDictionaryNotFound},
      {E::B, "kvPLC_Comment ", kDictionaryNotFound},
      {E::B, "kvPLC_Commen", kDictionaryNotFound},
      {E::B, "user_long_var[0]", kDictionaryNotFound},
      {E::B, "FREE", kDictionaryNoId},
      {E::B, "", kDictionaryNoId},  // the reserved row, never the end row
  };
  for (const Case& c : cases) {
    AppDictionary dictionary(c.edition);
    EXPECT_EQ(dictionary.FindName(c.name), c.id) << '"' << c.name << '"';
  }
}

TEST(DictionaryLookup, UserVariableByIdTakesOnlyGroupedRows) {
  struct Case {
    E edition;
    int32_t id;
    int32_t row;
  };
  const Case cases[] = {
      {E::B, 0, 384},
      {E::B, 127, 511},
      {E::B, 128, 512},
      {E::B, 200, 584},
      {E::B, 255, 639},
      {E::A, 143, 527},  // User_Float_Var[15]
      {E::A, 144, kDictionaryNotFound},
      {E::A, 255, kDictionaryNotFound},
      {E::B, 256, kDictionaryNotFound},       // Error_Register's id: not a user variable
      {E::B, 256 + 88, kDictionaryNotFound},  // kvPLC_Comment's
      {E::B, kDictionaryNoId, kDictionaryNotFound},
      {E::B, kDictionaryEndId, kDictionaryNotFound},
      {E::B, -1, kDictionaryNotFound},
  };
  for (const Case& c : cases) {
    AppDictionary dictionary(c.edition);
    EXPECT_EQ(dictionary.FindUserVariable(c.id), c.row) << c.id;
  }
}

TEST(DictionaryLookup, ANameInAFileReachesOnlyAUserVariable) {
  // As an application file's line is applied: name → id → user variable.
  AppDictionary dictionary;
  EXPECT_EQ(dictionary.FindUserVariable(dictionary.FindName("User_Float_Var[2]")), 514);
  EXPECT_EQ(dictionary.FindUserVariable(dictionary.FindName("Error_Register")),
            kDictionaryNotFound);
  EXPECT_EQ(dictionary.FindUserVariable(dictionary.FindName("No_Such_Object")),
            kDictionaryNotFound);
}

TEST(DictionaryValues, EachEditionKeepsItsOwnValuesAndResetsToTheDefaults) {
  AppDictionary dictionary(E::B);
  dictionary.setValue(384, 42);
  dictionary.setValue(10, 7);
  dictionary.setValue(640, 9);  // the end row keeps no value
  dictionary.setValue(-1, 9);
  EXPECT_EQ(dictionary.value(384), 42);
  EXPECT_EQ(dictionary.row(384).value, 42);
  EXPECT_EQ(dictionary.value(640), 0);
  EXPECT_EQ(dictionary.rows()[640].value, 0);

  dictionary.setEdition(E::A);
  EXPECT_EQ(dictionary.value(384), 0);
  dictionary.setValue(384, 5);
  dictionary.setEdition(E::B);
  EXPECT_EQ(dictionary.value(384), 42);

  dictionary.ResetValues();
  EXPECT_EQ(dictionary.value(384), 0);
  EXPECT_EQ(dictionary.value(10), 0x65766173);  // the "save" signature
  EXPECT_EQ(dictionary.value(11), 0x64616F6C);  // the "load" signature
  EXPECT_EQ(dictionary.value(12), 3200);
  dictionary.setEdition(E::A);
  EXPECT_EQ(dictionary.value(384), 5);  // the other edition is left alone
  // The constant tables never change.
  EXPECT_EQ(DictionaryTable(E::B)[384].value, 0);
}

}  // namespace
}  // namespace tessar
