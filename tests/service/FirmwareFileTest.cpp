// Firmware files as the updater checks them: tags, legacy sizes, the limits of the image, and
// the names that the start checks look at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/Delays.h"
#include "service/FirmwareFile.h"
#include "service/FirmwareUpdate.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

using testing::MakeTestDir;
namespace fs = std::filesystem;

class FirmwareFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTestDir("tessar-fwfile"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of `imageSize` bytes counting up (its last two the checksum word), then `tag`.
  QString write(size_t imageSize, const std::string& tag = {}, const char* name = "fw.qfw") {
    std::vector<char> bytes(imageSize);
    for (size_t i = 0; i < imageSize; ++i)
      bytes[i] = static_cast<char>(i * 7 + 3);
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return QString::fromStdString(path.string());
  }
  // The checksum word is little-endian from the image's last two bytes. For 1000 bytes, byte 998
  // is 6989 mod 256 = 77 and byte 999 is 84, giving 77 | 84 << 8 = 21581.
  static uint16_t expectedChecksum(size_t imageSize) {
    const auto byte = [](size_t i) { return static_cast<uint8_t>(i * 7 + 3); };
    return static_cast<uint16_t>(byte(imageSize - 2) | byte(imageSize - 1) << 8);
  }

  fs::path dir_;
};

TEST_F(FirmwareFileTest, AcceptsTaggedAndLegacyFilesAndRefusesTheRest) {
  struct Case {
    const char* what;
    size_t imageSize;
    std::string tag;
    FirmwareFileError error;
    bool tagged;
    uint8_t code;
  };
  // A file whose total size is a legacy size is read as legacy even with a tag at its end. Tags
  // are eight upper-case characters, blanks included, and the size limit counts the tag, so
  // kMaxImageSize - 8 + 8 fits and one byte more is TooLarge.
  const Case cases[] = {
      {"legacy size, any content", 14338, "", FirmwareFileError::None, false, 0},
      {"the largest legacy size", 62466, "", FirmwareFileError::None, false, 0},
      {"legacy size wins over a tag at its end", 14330, "WQF01   ", FirmwareFileError::None, false,
       0},
      {"tagged, first tag", 1000, "JHZ_00  ", FirmwareFileError::None, true, 49},
      {"tagged, eight characters without blanks", 1000, "VYX00_JH", FirmwareFileError::None, true,
       83},
      {"tagged, last tag", 1000, "NFY00   ", FirmwareFileError::None, true, 81},
      {"tagged, image of the checksum word alone", 2, "ZNT00   ", FirmwareFileError::None, true,
       50},
      {"tag with one blank too few", 1001, "ZNT00  ", FirmwareFileError::NotValid, false, 0},
      {"tag in lower case", 1000, "wqf01   ", FirmwareFileError::NotValid, false, 0},
      {"no tag, not a legacy size", 14337, "", FirmwareFileError::NotValid, false, 0},
      {"a tag and one byte: no room for a checksum word", 1, "ZNT00   ",
       FirmwareFileError::NotValid, false, 0},
      {"the tag alone", 0, "ZNT00   ", FirmwareFileError::NotValid, false, 0},
      {"empty file", 0, "", FirmwareFileError::NotValid, false, 0},
      {"1 MiB exactly, tagged", firmware::kMaxImageSize - 8, "WQF01   ", FirmwareFileError::None,
       true, 64},
      {"one byte over 1 MiB", firmware::kMaxImageSize - 7, "WQF01   ", FirmwareFileError::TooLarge,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FirmwareFile file = ReadFirmwareFile(write(c.imageSize, c.tag));
    EXPECT_EQ(file.error, c.error);
    if (c.error != FirmwareFileError::None) continue;
    EXPECT_EQ(file.tagged, c.tagged);
    EXPECT_EQ(file.code, c.code);
    // An untagged file keeps every byte as its image, tag-looking bytes included, so its checksum
    // comes from the tag's last two characters.
    const size_t imageSize = c.tagged ? c.imageSize : c.imageSize + c.tag.size();
    ASSERT_EQ(file.image.length(), imageSize);
    EXPECT_EQ(file.image.checksum(),
              c.tagged || c.tag.empty()
                  ? expectedChecksum(imageSize)
                  : static_cast<uint16_t>(uint8_t(c.tag[6]) | uint8_t(c.tag[7]) << 8));
  }
  // A file that does not exist reads as NotValid, not as an error of its own.
  EXPECT_EQ(ReadFirmwareFile(QString::fromStdString((dir_ / "missing.qfw").string())).error,
            FirmwareFileError::NotValid);
}

TEST_F(FirmwareFileTest, BlocksPastTheImageCarryTheChecksumWordThenZeros) {
  // 1000 image bytes: 998 to program, the last block 38 of them, then the checksum word.
  const FirmwareFile file = ReadFirmwareFile(write(1000, "WQF01   "));
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(file.image.programLength(), 998u);
  // 998 / 64 leaves the last partial block at 15 * 64 = 960, holding 998 - 960 = 38 bytes.
  const auto last = file.image.block(15 * 64);
  for (int i = 0; i < 38; ++i)
    EXPECT_EQ(last[i], static_cast<uint8_t>((960 + i) * 7 + 3)) << i;
  EXPECT_EQ(last[38] | last[39] << 8, expectedChecksum(1000));
  for (int i = 40; i < 64; ++i)
    EXPECT_EQ(last[i], 0) << i;
  // A block wholly past the image comes back as 64 zeros.
  EXPECT_EQ(file.image.block(4096), (std::array<uint8_t, 64>{}));
}

TEST_F(FirmwareFileTest, LoadFirmwareImageTakesTheLegacyFormOrCutsTheLastEightBytes) {
  Delays delays;
  delays.setScale(0);
  FirmwareImage image;
  struct Case {
    const char* what;
    size_t fileSize;
    bool legacyOnly;
    int result;
    size_t imageSize;
  };
  // With legacyOnly set, only a legacy size loads, whole. Otherwise the last eight bytes are
  // always cut, whatever they hold, and at least two bytes must remain for the checksum word: 10
  // loads 2 and 9 fails.
  const Case cases[] = {
      {"legacy size, legacy form", 14850, true, 0, 14850},
      {"other size, legacy form", 1008, true, 1, 0},
      {"legacy size, tagged form: the tag is cut whatever it is", 14850, false, 0, 14842},
      {"any eight last bytes", 1008, false, 0, 1000},
      {"room for the checksum word", 10, false, 0, 2},
      {"no room for the checksum word", 9, false, 1, 0},
      {"over 1 MiB", firmware::kMaxImageSize + 1, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before each case so that a failed load must leave an empty image, not the last one
    // that loaded.
    image = FirmwareImage();
    EXPECT_EQ(LoadFirmwareImage(write(c.fileSize), c.legacyOnly, image, delays), c.result);
    EXPECT_EQ(image.length(), c.imageSize);
    if (c.result == 0) {
      EXPECT_EQ(image.checksum(), expectedChecksum(c.imageSize));
    }
  }
  // A missing file returns 1 as well.
  EXPECT_EQ(
      LoadFirmwareImage(QString::fromStdString((dir_ / "none.qfw").string()), false, image, delays),
      1);
}

TEST(FirmwareNames, ModbusDigitOfPkrFileNames) {
  struct Case {
    const char* name;
    bool asks;
  };
  // The digit is the 14th character, or the 15th when the 14th is "C". Of the digits shown, 3 and
  // 7 ask and 4 and 6 do not, as does a name too short to carry one; only upper-case "PKR" names
  // are looked at.
  const Case cases[] = {
      {"PKR00_01_Fw_C456_V01r02.qfw", false},   // 14th character, "4"
      {"PKR01H_02_Fw_C456_V01r02.qfw", false},  // "C" at 14: the 15th, "4"
      {"PKR01H_02_Fw_C356_V01r00.qfw", true},   // the 15th is "3"
      {"PKR00_01_Fw_C656_V01r02.qfw", false},
      {"PKR00_01_Fw_C756_V01r02.qfw", true},
      {"PKR02.qfw", true},  // too short to carry the digit
      {"ZRB_00_Fw_C356_V01r02.qfw", false},
      {"pkr00_01_Fw_C356_V01r02.qfw", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LooksLikeNonModbusFirmware(QString::fromLatin1(c.name)), c.asks) << c.name;
}

TEST(FirmwareNames, OpenDialogEntriesAndTheirChoice) {
  const QStringList entries = FirmwareFilterEntries();
  ASSERT_EQ(entries.size(), 13);
  EXPECT_EQ(entries[0], "Firmwares for PKR01 Drives (*.qfw) (PKR01*.qfw)");
  EXPECT_EQ(entries[9], "Firmwares for PKR31L Drives (*.qfw) (PKR31L*.qfw)");
  EXPECT_EQ(entries[12], "All Firmwares (*.qfw)");
  for (const QString& entry : entries)
    EXPECT_TRUE(entry.startsWith("Firmwares for ") || entry.startsWith("All Firmwares"))
        << entry.toStdString();

  struct Case {
    uint32_t type, subtype;
    int entry;
  };
  // Entries are numbered from 1, so 13 is the last, "All Firmwares", which every type not matched
  // here gets.
  const Case cases[] = {{16, 0, 2},  {17, 2, 1},  {18, 0, 3},  {19, 0, 4},   {20, 1, 12},
                        {21, 0, 10}, {21, 1, 11}, {64, 0, 13}, {128, 0, 13}, {0, 0, 13}};
  for (const Case& c : cases)
    EXPECT_EQ(FirmwareFilterEntryFor(c.type, c.subtype), c.entry) << c.type << "/" << c.subtype;
}

TEST(FirmwareNames, TargetCheckByNameOrByTag) {
  struct Case {
    uint32_t type;
    const char* name;
    uint8_t code;
    TargetCheck check;
  };
  // Untagged models compare the name's prefix with the type: a match is silent and another prefix
  // asks. Tagged models decide by the tag code instead: code 0 (untagged) or another model's code
  // is refused, and their own code is silent.
  const Case cases[] = {
      {2, "ZRB_00_Fw.qfw", 0, TargetCheck::Silent},
      {2, "KZW_00_Fw.qfw", 0, TargetCheck::Ask},
      {17, "PKR01H_02_Fw.qfw", 0, TargetCheck::Silent},
      {17, "PKR00_02_Fw.qfw", 0, TargetCheck::Ask},
      {21, "PKR31H_00.qfw", 0, TargetCheck::Silent},
      {128, "KZW_01.qfw", 0, TargetCheck::Silent},
      {128, "ZRB_01.qfw", 72, TargetCheck::Ask},
      {50, "ZNT00_01.qfw", 0, TargetCheck::Refuse},  // an untagged file on a tagged model
      {50, "anything.qfw", 50, TargetCheck::Silent},
      {64, "WQF01.qfw", 56, TargetCheck::Refuse},
      {68, "GJU00.qfw", 68, TargetCheck::Silent},
      {5, "whatever.qfw", 0, TargetCheck::Silent},  // no check for other types
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckFirmwareTarget(c.type, QString::fromLatin1(c.name), c.code), c.check)
        << c.type << " " << c.name;
}

}  // namespace
}  // namespace tessar
