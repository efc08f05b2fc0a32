// The files of the production line: factory paths found without regard to case, the lot
// files byte for byte and their checks, the delivery lot name, and the cam table.
#include <gtest/gtest.h>

#include <QDate>
#include <bit>
#include <cstring>
#include <fstream>
#include <string>

#include "production/CamTable.h"
#include "production/FactoryFolders.h"
#include "production/LotState.h"
#include "support/TempDir.h"

namespace tessar::production {
namespace {

namespace fs = std::filesystem;

// Creates a file and any missing parent folders; the file is empty by default.
void Touch(const fs::path& file, const std::string& text = {}) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Factory paths use backslashes and may carry an s: or S: drive prefix; each component is matched
// against the real tree without regard to case.
TEST(FactoryFolders, FindsPathsWithoutRegardToCase) {
  const fs::path root = testing::MakeTestDir("factory");
  Touch(root / "PKRxx/Firmware/PKR01H/C490/PKR01H_02_Fw_C490_V01r0a.qfw");
  Touch(root / "ZNTxx/Setup/0123_Customer A/Info.txt", "notes");
  Touch(root / "ZNTxx/Setup/0123_Customer B/Info.txt");
  Touch(root / "HVX00/Firmware/Ca10/HVX00_00_Fw_Ca10_V01r03_beta.qfw");

  EXPECT_EQ(
      FindFactoryPath(root, "s:\\PKRxx\\Firmware\\PKR01H\\C490\\PKR01H_02_Fw_C490_V01r0a.qfw"),
      root / "PKRxx/Firmware/PKR01H/C490/PKR01H_02_Fw_C490_V01r0a.qfw");
  EXPECT_EQ(
      FindFactoryPath(root, "S:\\pkrxx\\FIRMWARE\\pkr01h\\c490\\pkr01h_02_fw_c490_v01r0a.QFW"),
      root / "PKRxx/Firmware/PKR01H/C490/PKR01H_02_Fw_C490_V01r0a.qfw");
  // The first setup folder by name that starts with the setup code.
  EXPECT_EQ(FindFactoryMatch(root, "ZNTxx\\Setup\\0123*", EntryKind::Folder),
            root / "ZNTxx/Setup/0123_Customer A");
  // A pattern given to FindFactoryMatch without an entry kind finds a file; here the wildcard
  // covers the _beta suffix.
  EXPECT_EQ(FindFactoryMatch(root, "s:\\HVX00\\Firmware\\Ca10\\HVX00_00_Fw_Ca10_V01r03*.qfw"),
            root / "HVX00/Firmware/Ca10/HVX00_00_Fw_Ca10_V01r03_beta.qfw");

  // Each of these must find nothing: a folder that does not exist, a folder named where a file is
  // wanted, a path that goes through "..", a wildcard inside a path, and an empty path.
  const char* missing[] = {
      "s:\\PKRxx\\Firmware\\PKR01\\C490\\PKR01_01_Fw_C490_V01r0a.qfw",  // no such folder
      "s:\\PKRxx\\Firmware",                                            // a folder, not a file
      "s:\\PKRxx\\..\\PKRxx\\Firmware\\PKR01H\\C490\\PKR01H_02_Fw_C490_V01r0a.qfw",
      "s:\\ZNTxx\\Setup\\0123*\\Info.txt",  // a pattern is not a path
      "",
  };
  for (const char* path : missing)
    EXPECT_FALSE(FindFactoryPath(root, path).has_value()) << path;
  // A setup code that no folder starts with gives no match.
  EXPECT_FALSE(FindFactoryMatch(root, "ZNTxx\\Setup\\0124*", EntryKind::Folder).has_value());
}

// A lot of two done serials at position 3, with two positions remaining.
LotState SampleLot() {
  LotState lot;
  lot.remaining = 2;
  lot.position = 3;
  lot.code = "C00490010a123";
  lot.name = "26121400";
  lot.serials[0] = "SN00000000000001";
  lot.serials[1] = "SN00000000000002";
  return lot;
}

// The state file must have exactly kLotFileBytes bytes. The test checks two little-endian int32
// values (remaining, then position), the NUL-terminated code at 8, the first serial slot at 40,
// and the name at 8232.
TEST(LotFiles, KeepTheLotByteForByte) {
  const fs::path folder = testing::MakeTestDir("lot");
  const LotFiles files{" \n \nLot Name: 26121400 ...\n", SampleLot()};
  std::string why;
  ASSERT_TRUE(SaveLotFiles(folder, files, &why)) << why;
  EXPECT_EQ(fs::file_size(folder / kLotStateFile), kLotFileBytes);

  const std::string bytes = LotStateBytes(files.state);
  ASSERT_EQ(bytes.size(), kLotFileBytes);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x02\0\0\0\x03\0\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 14), std::string("C00490010a123\0", 14));
  EXPECT_EQ(bytes.substr(40, 17), std::string("SN00000000000001\0", 17));
  EXPECT_EQ(bytes.substr(8232, 9), std::string("26121400\0", 9));

  // Loading must give back the same report text and a state that serializes to the same bytes.
  const auto loaded = LoadLotFiles(folder, &why);
  ASSERT_TRUE(loaded.has_value()) << why;
  EXPECT_EQ(loaded->report, files.report);
  EXPECT_EQ(LotStateBytes(loaded->state), bytes);
  EXPECT_TRUE(loaded->state.holds("SN00000000000002"));
  EXPECT_FALSE(loaded->state.holds("SN00000000000003"));

  // After RemoveLotFiles, LotFilesExist reports nothing left in the folder.
  RemoveLotFiles(folder);
  EXPECT_FALSE(LotFilesExist(folder));
}

TEST(LotFiles, RefuseABadStateFile) {
  const std::string good = LotStateBytes(SampleLot());
  // Builds corrupted copies of a good state file, either with one int32 overwritten or with a
  // field filled with 'X' so that it has no terminating NUL.
  const auto withInt = [&good](size_t at, int32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  const auto filled = [&good](size_t at, size_t length) {
    std::string bytes = good;
    bytes.replace(at, length, std::string(length, 'X'));
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case must be refused with a reason. Remaining 255 at position 3 adds up to 257 positions,
  // and the serial case fills the last of the serial slots, index 255.
  const Case cases[] = {
      {"short", good.substr(0, kLotFileBytes - 1)},
      {"long", good + '\0'},
      {"position 0", withInt(4, 0)},
      {"negative remaining", withInt(0, -1)},
      {"257 systems", withInt(0, 255)},  // position 3: 2 done + 255 to do
      {"code without end", filled(8, kLotCodeBytes)},
      {"serial without end", filled(40 + 255 * kLotSerialBytes, kLotSerialBytes)},
      {"name without end", filled(8232, kLotNameBytes)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseLotState(c.bytes, &why).has_value()) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // The largest lot: 256 positions.
  EXPECT_TRUE(ParseLotState(withInt(0, 254)).has_value());
}

TEST(LotFiles, ReportLinesAndDeliveryFile) {
  // A report line is the position, serial, the word Customized, code and firmware file, separated
  // by " : ".
  EXPECT_EQ(LotReportLine(3, "SN00000000000003", "C00490010a123", "PKR01H_02_Fw_C490_V01r0a.qfw"),
            "3 : SN00000000000003 : Customized : C00490010a123 : PKR01H_02_Fw_C490_V01r0a.qfw\n");
  EXPECT_EQ(DeliveryLotText(SampleLot()), "SN00000000000001\nSN00000000000002\n");

  const fs::path folder = testing::MakeTestDir("delivery");
  const QDate day(2026, 12, 4);
  // The name is the day as yymmdd followed by a two-digit counter: 4 December 2026 gives 26120400,
  // and with 00 and 01 already in the folder the next is 02.
  EXPECT_EQ(NextDeliveryLotName(folder, day), "26120400");
  Touch(folder / "26120400.txt");
  Touch(folder / "26120401.txt");
  EXPECT_EQ(NextDeliveryLotName(folder, day), "26120402");
  // A delivery folder that does not exist gives no name.
  EXPECT_FALSE(NextDeliveryLotName(folder / "missing", day).has_value());
}

// A cam editor file: the header, then the record with the fields at their offsets.
std::string CamFile(float maxPosition, const std::vector<double>& points) {
  // The 20-character header is followed by a NUL, so the record starts at byte 21.
  std::string bytes("RQX CAM EDITOR V1.0\n", 20);
  bytes += '\0';
  std::string record(kCamRecordBytes, '\0');
  const auto put = [&record](size_t at, auto value) {
    std::memcpy(record.data() + at, &value, sizeof value);  // little-endian host
  };
  put(0, uint16_t{3});
  put(6, uint32_t{1000});
  put(10, uint16_t{4096});
  put(14, maxPosition);
  put(30, uint32_t{500000});
  put(34, uint16_t{7});
  // The points are doubles, 8 bytes apart, starting at record offset 5958.
  for (size_t i = 0; i < points.size(); ++i)
    put(5958 + 8 * i, points[i]);
  return bytes + record;
}

// With a maximum position of 360, point 180 becomes 1048576 and point 360 becomes 2097152, so the
// scale factor is 2097152 / 360. Point 8.58306884765625e-05 scales to exactly 0.5.
TEST(CamTableFile, ReadsTheFieldsAndScalesThePoints) {
  const auto table = ParseCamTable(
      CamFile(360.0f, {0.0, 180.0, 360.0, -90.0, 8.58306884765625e-05, -8.58306884765625e-05}));
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->options, 3);
  EXPECT_EQ(table->offset, 1000u);
  EXPECT_EQ(table->encoderPpr, 4096);
  EXPECT_EQ(table->maxPosition, 360.0f);
  EXPECT_EQ(table->maxProfileVelocity, 500000u);
  EXPECT_EQ(table->accelerationSmoothing, 7);
  const auto values = table->values();
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 1048576);
  EXPECT_EQ(values[2], 2097152);
  EXPECT_EQ(values[3], -524288);
  EXPECT_EQ(values[4], 1);  // exactly half: away from zero
  EXPECT_EQ(values[5], -1);
  // Points the file leaves unset are zero in the record, so they read as 0.
  EXPECT_EQ(values[180], 0);

  // A maximum position of 0 turns every point into 0.
  const auto flat = ParseCamTable(CamFile(0.0f, {1.0, 2.0, 3.0}));
  ASSERT_TRUE(flat.has_value());
  for (const int32_t value : flat->values())
    EXPECT_EQ(value, 0);

  std::string badHeader = CamFile(1.0f, {});
  // Byte 20 is the NUL after the header; replacing it makes the header invalid.
  badHeader[20] = 'x';
  EXPECT_FALSE(ParseCamTable(badHeader).has_value());
  // A record one byte short of kLotFileBytes' counterpart, kCamRecordBytes, is refused.
  EXPECT_FALSE(ParseCamTable(CamFile(1.0f, {}).substr(0, 21 + kCamRecordBytes - 1)).has_value());
}

}  // namespace
}  // namespace tessar::production
