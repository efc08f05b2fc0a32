// Configuration files: the exact text written, the reader's defaults and bounds, files made
// for another table or on another system, damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFileFixture.h"
#include "app/ConfigFile.h"

namespace tessar::testing {
namespace {

// Splits at each CRLF, keeping a last piece that has no CRLF. A trailing CRLF adds no empty line,
// so "a\r\nb\r\n" gives two lines. A lone \n stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Formats a register the way object lines write it, with at least four lowercase hex digits: 0x100
// gives "0100".
std::string Hex4(int reg) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(reg));
  return text;
}

class ConfigFile : public ConfigFileFixture {};

TEST_F(ConfigFile, WritesTheMagicLineWatchListAndOneLinePerRow) {
  ObjectModel& objects = app->objects;
  objects.SelectObjectTable(kTableTessar);
  const int longVar = rowNamed("User_Long_Var[0]");
  const int floatVar = rowNamed("User_Float_Var[0]");
  const int plain = rowNamed("Profile_Velocity");
  objects.setObjectValue(plain, {true, 1000, 0.0f});
  objects.setObjectValue(longVar, {false, -100, 0.0f});
  objects.setObjectValue(floatVar, {true, 0, 1.5f});
  objects.setUserVarName(objects.userVarSlot(floatVar), "Gain");
  app->watchList.append(WatchList::NewLine(objects, plain));
  app->watchList.append(WatchList::NewLine(objects, longVar));

  ASSERT_TRUE(WriteConfigurationFile(*app, path("a.cfg")));
  const std::string bytes = readFile("a.cfg");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const auto lines = SplitCrLf(bytes);
  // The file holds the magic line, one line for each of the two watch entries, the DRV_OBJ
  // separator, and then one line for every row of the table.
  ASSERT_EQ(lines.size(), 4u + static_cast<size_t>(objects.rowCount()));
  EXPECT_EQ(lines[0], "K7B MODBUS MON");
  char reg[16];
  // Watch lines hold the register in hex without padding, unlike object lines.
  std::snprintf(reg, sizeof reg, "%x", static_cast<unsigned>(objects.row(plain).reg));
  EXPECT_EQ(lines[1], reg);
  EXPECT_EQ(lines[2], "0");  // User_Long_Var[0] sits at register 0
  EXPECT_EQ(lines[3], "DRV_OBJ");
  // Object line: a four-digit register, the value in hex (1000 is 03e8), the float with six
  // decimals, and the mark as 0 or 1. A row that has no user name ends right after the mark.
  EXPECT_EQ(lines[4 + plain], Hex4(objects.row(plain).reg) + " 03e8 0.000000 1");
  // -100 is written as its 32-bit two's complement ffffff9c. A variable row keeps the space before
  // its name even when the name is empty.
  EXPECT_EQ(lines[4 + longVar], "0000 ffffff9c 0.000000 0 ");
  EXPECT_EQ(lines[4 + floatVar], "0100 0000 1.500000 1 Gain");
}

TEST_F(ConfigFile, EmptyWatchListGivesDrvObjAsSecondLineAndLoadsEmpty) {
  ASSERT_TRUE(WriteConfigurationFile(*app, path("empty.cfg")));
  EXPECT_EQ(SplitCrLf(readFile("empty.cfg")).at(1), "DRV_OBJ");

  // Adding an entry before the read shows that loading replaces the watch list rather than adding
  // to it.
  app->watchList.append(WatchList::NewLine(app->objects, 3));
  ASSERT_TRUE(ReadConfigurationFile(*app, path("empty.cfg")));
  EXPECT_EQ(app->watchList.count(), 0);
  EXPECT_TRUE(prompter->records().empty());
}

// Every table: what is saved loads back into the same rows, and saving again gives the same
// bytes. In the Varello tables two registers have two rows each.
class ConfigRoundTrip : public ConfigFile, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigRoundTrip, ReproducesWatchListValuesMarksAndNames) {
  fillState(GetParam());
  ASSERT_TRUE(WriteConfigurationFile(*app, path("first.cfg")));
  const std::string first = readFile("first.cfg");

  // The saved state stays alive for the comparison, while a fresh AppState on the same table reads
  // the file.
  std::unique_ptr<AppState> saved = std::move(app);
  app = makeApp();
  app->objects.SelectObjectTable(GetParam());
  ASSERT_TRUE(ReadConfigurationFile(*app, path("first.cfg")));
  const ObjectModel& before = saved->objects;
  const ObjectModel& after = app->objects;
  for (int i = 0; i < after.rowCount(); ++i) {
    const ObjectValue expected = before.objectValue(i);
    const ObjectValue loaded = after.objectValue(i);
    EXPECT_EQ(loaded.mark, expected.mark) << after.row(i).name;
    EXPECT_EQ(loaded.value, expected.value) << after.row(i).name;
    EXPECT_EQ(loaded.fvalue, expected.fvalue) << after.row(i).name;
  }
  for (int slot = 0; slot < after.variablesRowCount(); ++slot)
    EXPECT_EQ(after.userVarName(slot), before.userVarName(slot)) << slot;
  EXPECT_EQ(app->watchList.lines(), saved->watchList.lines());

  ASSERT_TRUE(WriteConfigurationFile(*app, path("second.cfg")));
  // Writing what was read must give the first file byte for byte, so the reader loses nothing that
  // the writer puts out.
  EXPECT_EQ(readFile("second.cfg"), first);
}

// Runs the round trip once for each table index from 0 to kObjectTableCount - 1.
INSTANTIATE_TEST_SUITE_P(AllTables, ConfigRoundTrip, ::testing::Range(0, kObjectTableCount));

TEST_F(ConfigFile, FileWithLineFeedsOnlyLoadsLikeCrLf) {
  fillState(kTableVarelloV2);
  ASSERT_TRUE(WriteConfigurationFile(*app, path("crlf.cfg")));
  std::string text = readFile("crlf.cfg");
  // Removing every \r gives a file with line feeds only. Rewriting it must give the original
  // bytes, so the reader accepts both endings and the writer emits CRLF.
  std::erase(text, '\r');
  writeFile("lf.cfg", text);

  std::unique_ptr<AppState> saved = std::move(app);
  app = makeApp();
  app->objects.SelectObjectTable(kTableVarelloV2);
  ASSERT_TRUE(ReadConfigurationFile(*app, path("lf.cfg")));
  ASSERT_TRUE(WriteConfigurationFile(*app, path("again.cfg")));
  EXPECT_EQ(readFile("again.cfg"), readFile("crlf.cfg"));
}

// One object line after an empty watch list, read into the row of Profile_Velocity.
struct LineCase {
  // Appended straight after the four-digit register, so an empty string leaves a line that holds
  // only the register.
  const char* fields;  // after the register
  int32_t value;
  float fvalue;
  bool mark;
};

class ConfigObjectLine : public ConfigFile, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfigObjectLine, FieldsAndTheirDefaults) {
  const LineCase& c = GetParam();
  const int row = rowNamed("Profile_Velocity");
  const std::string reg = Hex4(app->objects.row(row).reg);
  // DRV_OBJ as the second line leaves the watch list empty, so this is the only object line, and
  // its register picks the row.
  writeFile("line.cfg", "K7B MODBUS MON\r\nDRV_OBJ\r\n" + reg + c.fields + "\r\n");
  ASSERT_TRUE(ReadConfigurationFile(*app, path("line.cfg")));
  const ObjectValue value = app->objects.objectValue(row);
  EXPECT_EQ(value.value, c.value);
  EXPECT_FLOAT_EQ(value.fvalue, c.fvalue);
  EXPECT_EQ(value.mark, c.mark);
}

// Expected readings: a missing mark means marked, a mark of 7 counts as set, and missing numbers
// are 0. Spaces, tabs, a 0x prefix and trailing text are accepted. "1,5" reads as 1. An
// overflowing hex value reads as -1, and ±1e300 reads as ±infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigObjectLine,
    ::testing::Values(LineCase{" 03e8 0.000000 1", 1000, 0.0f, true},
                      LineCase{" 03e8 0.000000 0", 1000, 0.0f, false},
                      LineCase{" 03e8 2.500000", 1000, 2.5f, true},  // no mark: marked
                      LineCase{" 03e8", 1000, 0.0f, true}, LineCase{"", 0, 0.0f, true},
                      LineCase{" ffffff9c -1.250000 7", -100, -1.25f, true},
                      LineCase{"   0x1f\t3.5   0  extra", 31, 3.5f, false},
                      LineCase{" zz 1.0 0", 0, 0.0f, true},  // unreadable value: defaults
                      LineCase{" 03e8 1,5 0", 1000, 1.0f, true},
                      LineCase{" 123456789abcdef 1e300 99999999999999999999", -1, INFINITY, true},
                      LineCase{" 03e8 -1e300 0", 1000, -INFINITY, false}));

// The line sets a mark of 1, yet the sample-array row must stay unmarked.
TEST_F(ConfigFile, SampleArraysAreNeverLoadedAsMarked) {
  app->objects.SelectObjectTable(kTableVarelloV1);
  const int samples = rowNamed("Feedback_Perf_Samples");
  writeFile("samples.cfg", "K7B MODBUS MON\nDRV_OBJ\n2400 0005 0.000000 1\n");
  ASSERT_TRUE(ReadConfigurationFile(*app, path("samples.cfg")));
  EXPECT_FALSE(app->objects.objectValue(samples).mark);
}

TEST_F(ConfigFile, FileForAnotherTableKeepsWhatThisTableHas) {
  // Saved on a Varello V1 drive: 128 long variables from register 0, then 128 float
  // variables from 0x100. The Tessar table has longs 0..47 and floats 0..15, floats first.
  app->objects.SelectObjectTable(kTableVarelloV1);
  const int feedbackKp = rowNamed("Feedback_Kp");
  app->objects.setObjectValue(feedbackKp, {true, 77, 0.0f});
  app->objects.setObjectValue(rowNamed("User_Long_Var[1]"), {true, 11, 0.0f});
  app->objects.setUserVarName(0, "LongZero");
  app->objects.setUserVarName(100, "LongHundred");
  app->objects.setUserVarName(128, "FloatZero");
  app->watchList.append(WatchList::NewLine(app->objects, feedbackKp));
  app->watchList.append(WatchList::NewLine(app->objects, rowNamed("User_Long_Var[1]")));
  ASSERT_TRUE(WriteConfigurationFile(*app, path("v1.cfg")));

  // A fresh AppState, which the assertion below shows lacks the feedback objects of the Varello V1
  // table.
  app = makeApp();
  ObjectModel& objects = app->objects;
  // The Feedback_Kp watch entry then finds no row here and is dropped, so only one of the two
  // entries remains.
  ASSERT_EQ(objects.FindObject(0x2800), -1);  // the Tessar table has no feedback objects
  objects.setUserVarName(1, "Kept");
  ASSERT_TRUE(ReadConfigurationFile(*app, path("v1.cfg")));

  ASSERT_EQ(app->watchList.count(), 1);
  EXPECT_EQ(app->watchList.line(0), "0002 User_Long_Var[1] = ????");
  const ObjectValue long1 = objects.objectValue(rowNamed("User_Long_Var[1]"));
  EXPECT_TRUE(long1.mark);
  EXPECT_EQ(long1.value, 11);
  // Names go to the slots in the order of the accepted Variables lines: the 48 longs come
  // first in the file, so they fill slots 0..47 (whose rows are floats here), the floats 48..
  EXPECT_EQ(objects.userVarName(0), "LongZero");
  EXPECT_EQ(objects.ObjectDisplayName(rowNamed("User_Float_Var[0]")), "LongZero");
  EXPECT_EQ(objects.userVarName(1), "Kept");  // no name in the file: unchanged
  EXPECT_EQ(objects.userVarName(48), "FloatZero");
  for (int slot = 2; slot < objects.variablesRowCount(); ++slot) {
    if (slot != 48) {
      EXPECT_EQ(objects.userVarName(slot), "") << slot;
    }
  }
}

TEST_F(ConfigFile, NamesAndLinesAreBounded) {
  ObjectModel& objects = app->objects;  // Tessar table: 64 Variables rows
  const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
  std::string text = "K7B MODBUS MON\r\n";
  // 300 watch lines of a valid register, then one of 5000 characters.
  for (int i = 0; i < 300; ++i)
    text += "100\r\n";
  // A line this long cannot name a register, so it becomes neither an entry nor one of those left
  // out.
  text += std::string(5000, '1') + "\r\n";
  text += "DRV_OBJ\r\n";
  // The 35-character name is cut to 32. The next line's 100000-character name is cut too, not
  // split into further lines, because slot 2 then gets Extra0.
  text += "0100 0001 0.000000 1 " + name35 + "\r\n";
  text += "0102 0002 0.000000 1 " + std::string(100000, 'L') + "\r\n";
  // Far more Variables lines than the table has slots; the later names must go nowhere.
  for (int i = 0; i < 400; ++i)
    text += "0104 0000 0.000000 0 Extra" + std::to_string(i) + "\r\n";
  writeFile("long.cfg", text);

  int leftOut = -1;
  // leftOut receives the number of readable watch lines beyond kMaxWatchEntries.
  ASSERT_TRUE(ReadConfigurationFile(*app, path("long.cfg"), &leftOut));
  EXPECT_EQ(app->watchList.count(), kMaxWatchEntries);
  EXPECT_EQ(leftOut, 300 - kMaxWatchEntries);  // the overlong line is no register at all
  EXPECT_EQ(objects.userVarName(0), name35.substr(0, 32));
  EXPECT_EQ(objects.userVarName(1), std::string(32, 'L'));
  EXPECT_EQ(objects.userVarName(2), "Extra0");
  // With 64 slots, slots 2 to 63 take Extra0 to Extra61, and the remaining 338 names are dropped.
  EXPECT_EQ(objects.userVarName(63), "Extra61");
  // The value still reads from the line whose name was cut.
  EXPECT_EQ(objects.objectValue(objects.FindObject(0x102)).value, 2);
}

TEST_F(ConfigFile, WatchListShowsTheNamesThatTheFileGives) {
  // 7777 is readable hex but names no row, so only 100 becomes an entry. Its name, Speed, comes
  // from the object line for register 0100, even though that line follows the watch list.
  writeFile("names.cfg", "K7B MODBUS MON\r\n100\r\n7777\r\nDRV_OBJ\r\n0100 0000 0.0 0 Speed\r\n");
  ASSERT_TRUE(ReadConfigurationFile(*app, path("names.cfg")));
  ASSERT_EQ(app->watchList.count(), 1);
  EXPECT_EQ(app->watchList.line(0), "0100 Speed = ????");
  EXPECT_EQ(app->watchList.objectIndex(0), rowNamed("User_Float_Var[0]"));
}

// Files whose first line is not the magic line change nothing.
struct RejectedCase {
  const char* name;
  std::string bytes;
};

class ConfigRejected : public ConfigFile, public ::testing::WithParamInterface<RejectedCase> {};

// fillState gives known contents that are not defaults. After the rejected read, the watch list,
// row 9's value and mark, and slot 0's name must be exactly as before.
TEST_P(ConfigRejected, NotRecognizedAndNothingChanges) {
  fillState(kTableVarelloV1);
  const std::vector<std::string> watchBefore = app->watchList.lines();
  const ObjectValue valueBefore = app->objects.objectValue(9);
  writeFile("bad.cfg", GetParam().bytes);

  // Each rejected read must show exactly one error message, which checkMessage then verifies and
  // clears.
  prompter->expectMessage();
  EXPECT_FALSE(ReadConfigurationFile(*app, path("bad.cfg")));
  checkMessage("Not Recognized Configuration File!");
  EXPECT_EQ(app->watchList.lines(), watchBefore);
  EXPECT_EQ(app->objects.objectValue(9).value, valueBefore.value);
  EXPECT_EQ(app->objects.objectValue(9).mark, valueBefore.mark);
  EXPECT_EQ(app->objects.userVarName(0), "Position offset");
}

// mt19937 is fully specified, so a seed gives the same bytes on every run. Each byte keeps the low
// 8 bits of one draw.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The magic line must match exactly and end in a line feed with at most one \r before it. The
// lambda names each case in the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRejected,
    ::testing::Values(RejectedCase{"Empty", ""},
                      RejectedCase{"TrailingBlank", "K7B MODBUS MON \r\nDRV_OBJ\r\n0000 1 0 1\r\n"},
                      RejectedCase{"NoLineFeed", "K7B MODBUS MON"},
                      RejectedCase{"LowerCase", "k7b modbus mon\n"},
                      RejectedCase{"TwoCarriageReturns", "K7B MODBUS MON\r\r\n"},
                      RejectedCase{"NulInside", std::string("K7B MODBUS\0MON\n", 15)},
                      RejectedCase{"RandomBytes", RandomBytes(65536, 7)},
                      RejectedCase{"ThreeRandomBytes", RandomBytes(3, 8)}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

TEST_F(ConfigFile, RandomBytesAfterTheMagicLineDoNoHarm) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::string bytes = "K7B MODBUS MON\r\n" + RandomBytes(20000, seed);
    // The magic line with its CRLF takes 16 bytes. Even seeds insert DRV_OBJ at 16 + 100 × seed
    // (byte 216 for seed 2), so the object reader also meets noise.
    if (seed % 2 == 0) bytes.insert(16 + seed * 100, "DRV_OBJ\r\n");
    writeFile("noise.cfg", bytes);
    EXPECT_TRUE(ReadConfigurationFile(*app, path("noise.cfg"))) << seed;
    EXPECT_LE(app->watchList.count(), kMaxWatchEntries);
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ConfigFile, TruncatedFileLoadsWhatItHolds) {
  fillState(kTableK7bGp);
  ASSERT_TRUE(WriteConfigurationFile(*app, path("whole.cfg")));
  const std::string whole = readFile("whole.cfg");
  const auto lines = SplitCrLf(whole);
  // The lines run magic, one per watch entry, then DRV_OBJ, so row 0's line has index 2 + count.
  const size_t first = 2 + static_cast<size_t>(app->watchList.count());  // line of row 0
  // Adding 9 skips "DRV_OBJ\r\n" and lands on the first byte of row 0's line.
  const size_t objectsStart = whole.find("DRV_OBJ\r\n") + 9;

  // Tries every cut below 200 bytes, covering the header byte by byte, then every 97th cut to keep
  // the run short.
  for (size_t cut = 0; cut < whole.size(); cut += cut < 200 ? 1 : 97) {
    app->objects.SelectObjectTable(kTableK7bGp);
    writeFile("cut.cfg", whole.substr(0, cut));
    // A cut of 15 keeps the \r but not the \n, and the file is rejected.
    const bool recognized = cut >= 16;  // the magic line and its line feed
    if (!recognized) prompter->expectMessage();
    EXPECT_EQ(ReadConfigurationFile(*app, path("cut.cfg")), recognized) << cut;
    if (!recognized) {
      checkMessage("Not Recognized Configuration File!");
      continue;
    }
    if (cut < objectsStart) continue;
    // Rows of the complete lines are as saved, the rows after them cleared; the cut line,
    // read with its defaults, may land on any one row.
    const size_t complete =
        static_cast<size_t>(std::count(whole.begin() + static_cast<long>(objectsStart),
                                       whole.begin() + static_cast<long>(cut), '\n'));
    // Renders the loaded state in file form, so that loaded rows can be compared line by line with
    // the whole file.
    const auto loaded = SplitCrLf(ConfigurationFileText(app->watchList, app->objects));
    int differing = 0;
    for (int i = 0; i < app->objects.rowCount(); ++i) {
      const ObjectValue value = app->objects.objectValue(i);
      // complete counts the object lines whose line feed falls before the cut. Rows past them must
      // be unmarked and zero.
      const bool asExpected = static_cast<size_t>(i) < complete
                                  ? loaded[first + i] == lines[first + i]
                                  : !value.mark && value.value == 0 && value.fvalue == 0.0f;
      if (!asExpected) ++differing;
    }
    EXPECT_LE(differing, 1) << "cut at " << cut;
  }
}

TEST_F(ConfigFile, MissingFileIsRetriedForAboutThreeSeconds) {
  app->delays.setScale(0.1);  // 30 waits of 10 ms
  const auto start = std::chrono::steady_clock::now();
  prompter->expectMessage();
  EXPECT_FALSE(ReadConfigurationFile(*app, path("missing.cfg")));
  // A bound of 280 ms rather than 300 leaves slack for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
  checkMessage("Error Loading Configuration File!");
}

TEST_F(ConfigFile, FileThatAppearsDuringTheRetriesLoads) {
  app->delays.setScale(1);
  // At full scale the file appears after 350 ms, within the retries.
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    std::ofstream(path("late.cfg.part"), std::ios::binary)
        << "K7B MODBUS MON\r\n100\r\nDRV_OBJ\r\n";
    // Writing under a .part name and then renaming makes the file appear complete, so the reader
    // never sees half of it.
    std::filesystem::rename(path("late.cfg.part"), path("late.cfg"));
  });
  const bool loaded = ReadConfigurationFile(*app, path("late.cfg"));
  late.join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(app->watchList.count(), 1);
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ConfigFile, FailedSaveLeavesTheOldFile) {
  writeFile("old.cfg", "old contents\r\n");
  fillState(kTableVarelloV2);  // some 15 kB of text

  // A file size limit makes the write fail half-way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. Ignoring it makes
  // the write fail with an error instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 4096 bytes is well below the roughly 15 kB that fillState's state produces.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  prompter->expectMessage();
  const bool written = WriteConfigurationFile(*app, path("old.cfg"));
  // The limit and the handler are restored before any check, so a failed expectation cannot leave
  // them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  checkMessage("Error Saving Configuration File!");
  EXPECT_EQ(readFile("old.cfg"), "old contents\r\n");
  // The folder holds only old.cfg, so the failed save left no partial file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  prompter->expectMessage();
  // A folder that does not exist makes the save fail with the same message.
  EXPECT_FALSE(WriteConfigurationFile(*app, path("no-such-folder/new.cfg")));
  checkMessage("Error Saving Configuration File!");
}

}  // namespace
}  // namespace tessar::testing
