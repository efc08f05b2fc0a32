// The drive report against simulated drives over a real pseudo-terminal: the whole report of a
// Varello V2 drive and of an older drive line by line against the expected files, the objects
// file beside it and loaded back, a drive in its boot loader, objects whose read fails, and
// saves that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QString>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TelemetryFixture.h"
#include "app/ConfigFile.h"
#include "diag/DriveReport.h"
#include "diag/DriveTelemetry.h"
#include "objects/ObjectTables.h"

namespace tessar {
namespace {

namespace fs = std::filesystem;
using sim::DriveProfileId;

// Splits text at each separator and always keeps the piece after the last one, so a text that ends
// with the separator gives a trailing empty string and an empty text gives one empty line; for
// example "a\r\nb\r\n" split on "\r\n" gives "a", "b" and "".
std::vector<std::string> Lines(const std::string& text, const std::string& separator) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos;
       from = at + separator.size())
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// What the main window's "Drive Info" box showed, and when.
ReportHeader FixedHeader() {
  // Every header value is fixed, so the saved report can be compared with the expected files byte
  // for byte whenever the test runs.
  ReportHeader header;
  header.capturedOn = "12/13/26 3:20 AM";
  header.driveType = "WQF01 (02)";
  header.serialNumber = "00123456";
  header.firmware = "V02 r10";
  header.checksum = "3A7FH";
  header.bootVersion = "V01 r02";
  header.configurationCode = "0";
  header.temperature = "31";
  header.voltage = "48";
  header.status = "Ready";
  header.operatorName = "Ann Example";
  return header;
}

class DriveReportTest : public testing::TelemetryFixture {
 protected:
  // Reads only the drive type on the telemetry node before building the report; the boot flag
  // comes from the state's identity, which is how a drive in its boot loader gets the shorter
  // report.
  ReportContent build() {
    DriveTelemetry telemetry(*state);
    telemetry.readDriveType(testing::kTelemetryNode);
    return BuildDriveReport(*state, telemetry, FixedHeader(), errorReader(),
                            state->identity.BootState());
  }
  // The saved report as text lines: Latin-1 and CR LF undone.
  static std::vector<std::string> savedLines(const fs::path& path) {
    const std::string bytes = readFile(path);
    // Each byte becomes one code point, and toStdString then gives UTF-8, so any byte above 127 in
    // the file turns into two bytes in the compared lines.
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return Lines(text.toStdString(), "\r\n");
  }
};

TEST_F(DriveReportTest, ReportMatchesTheExpectedFileLineByLine) {
  const struct {
    DriveProfileId profile;
    const char* expected;
  } cases[] = {
      {DriveProfileId::VarelloV2, "report-varello-v2.txt"},
      {DriveProfileId::Tessar, "report-tessar.txt"},
  };
  // Each case starts its own simulated drive; the TearDown and SetUp at the end of the loop give
  // the next case a fresh fixture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    start(drive(c.profile));
    const fs::path path = dir / "report.txt";
    ASSERT_EQ(SaveDriveReport(path.string(), build()), ReportSave::Saved);
    const std::vector<std::string> saved = savedLines(path);
    const fs::path expectedPath = fs::path(TESSAR_DIAG_TEST_DATA) / c.expected;
    // With this variable set, the expected file is rewritten from the saved lines joined by LF
    // with no final newline; saved lines "a", "b", "" become "a\nb\n", which the split below turns
    // back into the same three lines.
    if (std::getenv("TESSAR_WRITE_EXPECTED") != nullptr) {
      std::ofstream out(expectedPath, std::ios::binary);
      for (size_t i = 0; i < saved.size(); ++i)
        out << saved[i] << (i + 1 < saved.size() ? "\n" : "");
    }
    const std::vector<std::string> expected = Lines(readFile(expectedPath), "\n");
    // Runs to the longer of the two lists and pads the shorter with "<missing>", so extra or
    // absent lines each fail with their 1-based line number.
    for (size_t i = 0; i < std::max(saved.size(), expected.size()); ++i) {
      EXPECT_EQ(i < saved.size() ? saved[i] : "<missing>",
                i < expected.size() ? expected[i] : "<missing>")
          << "line " << i + 1;
    }

    // The objects file: every writable object, loaded back marked, in table order.
    const fs::path objects = dir / "report.cfg";
    // Expected shape: two header lines, one line per writable object, then the empty piece after
    // the final CR LF, hence the size minus 3 below; ten writable rows give 13 lines.
    const std::vector<std::string> lines = Lines(readFile(objects), "\r\n");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "K7B MODBUS MON");
    EXPECT_EQ(lines[1], "DRV_OBJ");
    const ObjectModel& model = state->objects;
    int writable = 0;
    for (int i = 0; i < model.rowCount(); ++i)
      writable += !model.row(i).readOnly && model.row(i).words <= 2;
    EXPECT_EQ(static_cast<int>(lines.size()) - 3, writable);  // the last line ends the file
    EXPECT_EQ(lines.back(), "");
    // Values are cleared first, so any mark seen after loading can only have come from the file.
    state->objects.clearObjectValues();
    ASSERT_TRUE(ReadConfigurationFile(*state, objects.string()));
    for (int i = 0; i < model.rowCount(); ++i) {
      if (model.row(i).readOnly || model.row(i).words > 2) continue;
      EXPECT_TRUE(model.objectValue(i).mark) << model.row(i).name;
    }
    // Resets the fixture for the next case; after the last case the framework's own TearDown
    // balances the extra SetUp.
    TearDown();
    SetUp();
  }
}

TEST_F(DriveReportTest, DriveInItsBootLoaderGetsHeaderAndErrorsOnly) {
  sim::DriveSetup setup = drive(DriveProfileId::VarelloV2);
  setup.boot = true;
  start(setup);
  ASSERT_TRUE(state->identity.BootState());
  const fs::path path = dir / "boot.txt";
  ASSERT_EQ(SaveDriveReport(path.string(), build()), ReportSave::Saved);
  const std::vector<std::string> lines = savedLines(path);
  // Because the split keeps a trailing empty piece, having the dashes at index 17 as the last line
  // shows that the boot report does not end with a CR LF.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "Drive Info captured on : 12/13/26 3:20 AM");
  EXPECT_EQ(lines[12], "Operator       : Ann Example");
  EXPECT_EQ(lines[14], "BUFFER ERRORS:");
  // The trailing space is part of the expected text.
  EXPECT_EQ(lines[16], "<< Unable to read Buffer_Errors >> ");  // no history in the boot loader
  EXPECT_EQ(lines[17], std::string(51, '-'));
  // No objects file is written for a drive in its boot loader.
  EXPECT_FALSE(fs::exists(dir / "boot.cfg"));
}

TEST_F(DriveReportTest, ObjectsThatCannotBeReadAreMarkedAndLeftOut) {
  // An older drive with the Varello V2 table chosen: many objects are not there.
  start(drive(DriveProfileId::Tessar));
  state->objects.SelectObjectTable(kTableVarelloV2);
  const ReportContent content = build();
  ASSERT_TRUE(content.hasObjects);
  const std::vector<std::string> reportLines = Lines(content.objectLines, "\n");
  std::set<std::string> inFile;
  // Keys are the text up to the first space, compared below with the register written by "%x":
  // lowercase, unpadded, so 0x1A2 becomes "1a2".
  for (const std::string& line : Lines(content.objectsFile, "\n"))
    inFile.insert(line.substr(0, line.find(' ')));
  const ObjectModel& model = state->objects;
  // The first line of the object listing comes before the rows, so row i sits at line i + 1.
  ASSERT_EQ(static_cast<int>(reportLines.size()), model.rowCount() + 1);
  int failed = 0;
  int written = 0;
  for (int i = 0; i < model.rowCount(); ++i) {
    const DriveObject& row = model.row(i);
    const std::string& line = reportLines[static_cast<size_t>(i) + 1];
    char reg[8];
    std::snprintf(reg, sizeof reg, "%x", static_cast<unsigned>(row.reg));
    const bool served =
        row.words <= 2 &&
        simulator->drive(testing::kTelemetryNode)->serves(static_cast<uint16_t>(row.reg));
    if (!served) {
      EXPECT_EQ(line.substr(line.size() - 6), "= ????") << row.name;
      EXPECT_EQ(inFile.count(reg), 0u) << row.name;
      ++failed;
    } else if (!row.readOnly) {
      EXPECT_EQ(inFile.count(reg), 1u) << row.name;
      ++written;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(written, 0);  // the pass went on after each failure
}

// Every table has names longer than the usual column: the values still stand in one column,
// each name in full.
TEST_F(DriveReportTest, ObjectValuesStandInOneColumnWhateverTheNameLength) {
  for (const auto profile : {DriveProfileId::VarelloV2, DriveProfileId::Tessar}) {
    SCOPED_TRACE(static_cast<int>(profile));
    start(drive(profile));
    const ReportContent content = build();
    const ObjectModel& model = state->objects;
    const std::vector<std::string> lines = Lines(content.objectLines, "\n");
    ASSERT_EQ(static_cast<int>(lines.size()), model.rowCount() + 1);
    size_t longest = 0;
    for (int i = 0; i < model.rowCount(); ++i)
      longest = std::max(longest, std::strlen(model.row(i).name));
    // At least one name is longer than 28 characters, so the long-name case is really exercised.
    ASSERT_GT(longest, 28u);
    // The column is taken from the first row, and every row must put " = " at that same offset.
    const size_t column = lines[1].find(" = ");
    for (int i = 0; i < model.rowCount(); ++i) {
      const std::string& line = lines[static_cast<size_t>(i) + 1];
      char start[48];
      // Expected prefix: a space, the register as four uppercase hex digits, and the full name
      // between spaces; register 0x2A named P0C gives " 002A P0C ".
      std::snprintf(start, sizeof start, " %04X %s ", static_cast<unsigned>(model.row(i).reg),
                    model.row(i).name);
      EXPECT_EQ(line.rfind(start, 0), 0u) << line;
      EXPECT_EQ(line.find(" = "), column) << line;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(DriveReportTest, ObjectsFileGoesBesideTheReportInADottedFolder) {
  start(drive(DriveProfileId::VarelloV2));
  const fs::path folder = dir / "old.v2";
  fs::create_directory(folder);
  ASSERT_EQ(SaveDriveReport((folder / "report.txt").string(), build()), ReportSave::Saved);
  EXPECT_TRUE(fs::exists(folder / "report.txt"));
  EXPECT_TRUE(fs::exists(folder / "report.cfg"));
  // The .cfg name comes from the report's own file name; cutting the path at the folder's dot
  // would have made dir/old.cfg.
  EXPECT_FALSE(fs::exists(dir / "old.cfg"));
}

TEST_F(DriveReportTest, FailedSavesLeaveThePreviousFilesWhole) {
  start(drive(DriveProfileId::VarelloV2));
  const ReportContent content = build();
  const fs::path report = dir / "report.txt";
  const fs::path objects = dir / "report.cfg";
  std::ofstream(report) << "previous report";
  std::ofstream(objects) << "previous objects";

  // The disk fills up midway through the writes.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
  // process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 200-byte limit, so the save fails partway through its writes.
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ReportSave result = SaveDriveReport(report.string(), content);
  // The limit and the signal handler are restored before any check, so later steps run without
  // them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, ReportSave::ReportFailed);
  EXPECT_EQ(readFile(report), "previous report");
  EXPECT_EQ(readFile(objects), "previous objects");
  // Only the two original files remain: the failed save left no extra file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // The objects file cannot be made: the report stops after "Drive Objects:".
  fs::remove(objects);
  // A directory at the objects path makes creating the objects file fail.
  fs::create_directory(objects);
  EXPECT_EQ(SaveDriveReport(report.string(), content), ReportSave::ObjectsFailed);
  const std::vector<std::string> lines = savedLines(report);
  ASSERT_GE(lines.size(), 2u);
  // The report stops at "Drive Objects:" followed by its CR LF, which gives the empty last piece.
  EXPECT_EQ(lines[lines.size() - 2], "Drive Objects:");
  EXPECT_EQ(lines.back(), "");
}

}  // namespace
}  // namespace tessar
