// A loaded project as the window and tessar-cli hold it: what a load changes (and what a load
// that fails does not), the two grids' rows, the cells' numbers, and the application files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlcProjectText.h"
#include "app/WatchList.h"
#include "apps/plc/PlcProject.h"
#include "objects/ObjectModel.h"
#include "objects/ObjectTables.h"
#include "support/TempDir.h"

namespace tessar::plc {
namespace {

using testing::ProjectText;

// Each test gets a fresh directory and an object model on the Varello V2 table. The project,
// object model and watch list stay the same across the calls inside a test.
class PlcProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeTestDir("plc-project");
    objects.SelectObjectTable(kTableVarelloV2);
  }

  // Binary mode writes "\r\n" exactly as given. The returned path goes to Load or OpenApplication.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads the file back byte for byte, so a saved application can be compared exactly.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A project with integer variables 0..3, float variables 128..129, a global parameter for
  // Profile_Velocity (row 22) and User_Long_Var[2], and two debug objects.
  static ProjectText Sample() {
    ProjectText p;
    p.descriptions = {{"0", u"Speed"}, {"1", u"Length"},      {"2", u"Count"},
                      {"3", u"Delay"}, {"80", u"Gear ratio"}, {"81", u"Offset mm"}};
    // 0x1017 is set to 2000 and register 4 to 0x2a (42). The 0x9999 line is not checked by any
    // test here.
    p.globals = {"1017 7d0", "4 2a", "9999 1"};
    p.debugRows = {"8", "56", "6b", "400"};  // 0x56 = row 86, a register no object has
    p.notes = {u"Check the belt"};
    return p;
  }

  std::filesystem::path dir;
  ObjectModel objects;
  WatchList watch;
  PlcProject project;
};

// A load fills the file stem, name, notes and descriptions. It also puts the descriptions into the
// object model's user variable names, the globals into the dictionary and the debug rows into the
// watch list.
TEST_F(PlcProjectTest, LoadSetsDescriptionsNamesValuesAndTheWatchList) {
  const auto path = write("line3.tsplc", Sample().text());
  ASSERT_EQ(project.Load(path, objects, watch), "");
  EXPECT_EQ(project.fileName(), "line3");
  EXPECT_EQ(project.name(), "Bottle Line 3");
  EXPECT_EQ(project.notesUtf8(), std::vector<std::string>{"Check the belt"});
  EXPECT_EQ(project.variables()[1].description, u"Length");
  EXPECT_EQ(objects.userVarName(1), "Length");
  EXPECT_EQ(objects.userVarName(128), "Gear ratio");
  const AppDictionary& d = project.dictionary();
  EXPECT_EQ(d.value(22), 0x7d0);                  // Profile_Velocity
  EXPECT_EQ(d.value(kUserLongVarRow + 2), 0x2a);  // register 4
  EXPECT_EQ(watch.lines(), (std::vector<std::string>{"1203 Master_Register = ????",
                                                     "1206 Drive_Register_Extended = ????"}));
  // Integer ids 0..3 make the working grid, and float ids 0x80 and 0x81 (128 and 129) make the
  // mechanical grid.
  EXPECT_EQ(project.workingRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(project.mechanicalRows(), (std::vector<int>{128, 129}));
  // User_Long_Var[2] sits at register 4, whose global was 0x2a, so the cell shows 42 in decimal.
  EXPECT_EQ(project.workingText(2), "42");
  // The compiled file and the picture share the project's stem and directory.
  EXPECT_EQ(project.compiledPath(), dir / "line3.tsplcobj");
  EXPECT_EQ(project.picturePath(), dir / "line3.jpg");
}

// Ids 0..19 have descriptions and 20 has none, so the working grid ends at 20 rows even though 21
// (hex "15") is described.
TEST_F(PlcProjectTest, GridsStopAtTheFirstVariableWithoutADescription) {
  ProjectText p;
  for (int id = 0; id < 20; ++id) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", id);
    p.descriptions.push_back({hex, u"v"});
  }
  // Variable 20 has none; 21 and a float variable do, and an id that is no user variable.
  p.descriptions.push_back({"15", u"twenty-one"});
  p.descriptions.push_back({"81", u"float one"});
  p.descriptions.push_back({"3e8", u"no such variable"});
  ASSERT_EQ(project.Load(write("p.tsplc", p.text()), objects, watch), "");
  EXPECT_EQ(project.workingRows().size(), 20u);
  // Float variable 128 has no description: the mechanical grid is empty.
  EXPECT_TRUE(project.mechanicalRows().empty());
  // Id 1000 is no user variable, so its description reaches no variable.
  for (const UserVariable& v : project.variables())
    EXPECT_NE(v.description, u"no such variable");
}

// After one good load, each failing load must leave all of that load's state in place, including a
// value changed afterwards.
TEST_F(PlcProjectTest, AFileThatDoesNotLoadChangesNothing) {
  ASSERT_EQ(project.Load(write("good.tsplc", Sample().text()), objects, watch), "");
  // Changed after the load, so a failing reload that reset the dictionary would show up here.
  project.dictionary().setValue(kUserLongVarRow, 99);
  const auto linesBefore = watch.lines();
  const auto variablesBefore = project.variables();

  ProjectText bad;
  bad.descriptions = {{"0", u"Other"}, {"5", u"New"}};
  bad.globals = {"1017 1"};
  bad.debugRows = {"6b"};
  bad.notes = {u"other notes"};
  for (const std::string& text :
       {ProjectText{bad}.text().replace(0, 3, "XX "),  // the first line
        [&] {
          ProjectText b = bad;
          b.extraTaskEnds = 1;
          return b.text();
        }(),
        [&] {  // the end of the file inside the debug section, after everything else
          const std::string t = bad.text();
          return t.substr(0, t.find("DEBUG_PARAMS_SECTION_END"));
        }()}) {
    const std::string why = project.Load(write("bad.tsplc", text), objects, watch);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(project.fileName(), "good");
    EXPECT_EQ(project.name(), "Bottle Line 3");
    EXPECT_EQ(project.notesUtf8(), std::vector<std::string>{"Check the belt"});
    EXPECT_EQ(project.dictionary().value(kUserLongVarRow), 99);
    EXPECT_EQ(project.dictionary().value(22), 0x7d0);
    EXPECT_EQ(watch.lines(), linesBefore);
    EXPECT_EQ(objects.userVarName(0), "Speed");
    // Variable 5 was described only in the refused file, so its name stays empty.
    EXPECT_EQ(objects.userVarName(5), "");
    ASSERT_EQ(project.variables().size(), variablesBefore.size());
    for (size_t k = 0; k < variablesBefore.size(); ++k)
      EXPECT_EQ(project.variables()[k].description, variablesBefore[k].description);
  }
  // A missing file is refused too, and the file name stays that of the good load.
  EXPECT_NE(project.Load(dir / "missing.tsplc", objects, watch), "");
  EXPECT_EQ(project.fileName(), "good");
}

// An integer cell gives its value, and a float cell gives the bit pattern of the float. A float
// accepts either a comma or a point. A trailing H marks hex, and every refusal names the variable.
TEST_F(PlcProjectTest, CellsAreNumbersOfTheirVariable) {
  ASSERT_EQ(project.Load(write("p.tsplc", Sample().text()), objects, watch), "");
  struct Case {
    int variable;
    const char* text;
    std::optional<int32_t> bits;
  };
  // "7FFFFFFFH" is hex for the largest int32.
  const Case cases[] = {
      {0, "-12", -12},
      {0, "7FFFFFFFH", 0x7FFFFFFF},
      {0, "1,5", std::nullopt},  // an integer variable takes no fraction
      {0, "12abc", std::nullopt},
      {0, "", std::nullopt},
      {128, "1,5", std::bit_cast<int32_t>(1.5f)},
      {128, "2.25", std::bit_cast<int32_t>(2.25f)},
      {128, "1e39", std::nullopt},  // beyond a float
      {128, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    const CellValue cell = project.ParseCell(c.variable, c.text);
    EXPECT_EQ(cell.bits, c.bits) << c.text;
    if (!c.bits) {
      EXPECT_NE(cell.message.find(project.variableName(c.variable)), std::string::npos)
          << cell.message;
    }
  }
}

// The file starts with the project's stem, followed by one "name value" line per grid row, with
// floats written to six decimals. After ResetValues, OpenApplication restores the values, and the
// grids show floats to four decimals.
TEST_F(PlcProjectTest, SavedApplicationHoldsBothGridsAndOpensAgain) {
  ASSERT_EQ(project.Load(write("line3.tsplc", Sample().text()), objects, watch), "");
  ASSERT_EQ(project.TakeCells({"1", "-2", "3", "4"}, {"1,5", "-0,25"}), "");
  const auto app = dir / "set.app";
  ASSERT_EQ(project.SaveApplication(app), "");
  EXPECT_EQ(read(app),
            "line3\n"
            "User_Long_Var[0] 1\nUser_Long_Var[1] -2\nUser_Long_Var[2] 3\nUser_Long_Var[3] 4\n"
            "User_Float_Var[0] 1.500000\nUser_Float_Var[1] -0.250000\n");

  // Clears the values, so whatever the grids show next comes from the file.
  project.dictionary().ResetValues();
  ASSERT_EQ(project.OpenApplication(app), "");
  EXPECT_EQ(project.workingText(1), "-2");
  EXPECT_EQ(project.mechanicalText(128), "1.5000");
  EXPECT_EQ(project.mechanicalText(129), "-0.2500");
}

// Every cell is checked before any is taken. "three" fails at variable 2, and variable 0 keeps its
// 0.
TEST_F(PlcProjectTest, ACellWithoutANumberRefusesTheSaveBeforeAnythingChanges) {
  ASSERT_EQ(project.Load(write("line3.tsplc", Sample().text()), objects, watch), "");
  const std::string why = project.TakeCells({"1", "2", "three", "4"}, {"1", "2"});
  EXPECT_NE(why.find("User_Long_Var[2]"), std::string::npos) << why;
  EXPECT_EQ(project.workingText(0), "0");  // the first cell was not taken either
}

TEST_F(PlcProjectTest, ApplicationFilesOfAnotherProjectOrUnreadable) {
  ASSERT_EQ(project.Load(write("line3.tsplc", Sample().text()), objects, watch), "");
  // The first line names "line4", which is not the loaded stem "line3", so nothing is taken.
  EXPECT_EQ(project.OpenApplication(write("other.app", "line4\nUser_Long_Var[0] 5\n")),
            kAppIncompatible);
  EXPECT_EQ(project.workingText(0), "0");
  // A file that cannot be opened gives kAppLoadFailed rather than kAppIncompatible.
  EXPECT_EQ(project.OpenApplication(dir / "none.app"), kAppLoadFailed);
  // Names that are no user variable are passed over; a carriage return ends the first line.
  ASSERT_EQ(project.OpenApplication(write(
                "crlf.app", "line3\r\nProfile_Velocity 9\r\nNo_Such 1\r\nUser_Long_Var[3] 8\r\n")),
            "");
  EXPECT_EQ(project.workingText(3), "8");
  // Profile_Velocity is no user variable, so row 22 keeps the project's 0x7d0.
  EXPECT_EQ(project.dictionary().value(22), 0x7d0);
  // A value that is no number refuses the whole file.
  EXPECT_NE(
      project.OpenApplication(write("bad.app", "line3\nUser_Long_Var[0] 7\nUser_Long_Var[1] x\n")),
      "");
  // The 7 on the line before the bad value is not kept either.
  EXPECT_EQ(project.workingText(0), "0");
}

// Until ReadStoredName runs, the stored name is empty, so the message reports a mismatch with an
// empty stored name.
TEST_F(PlcProjectTest, StoredNameIsEmptyBeforeItIsRead) {
  ASSERT_EQ(project.Load(write("line3.tsplc", Sample().text()), objects, watch), "");
  EXPECT_EQ(project.StoredNameMismatch(),
            "The Project stored in the drive is not same currently loaded!\nProject Stored: ");
}

}  // namespace
}  // namespace tessar::plc
