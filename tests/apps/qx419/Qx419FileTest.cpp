// The 192-byte configuration file: where each parameter lies, a short file changing only the
// bytes it holds, and a save that cannot be made leaving the old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/qx419/Qx419ConfigFile.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(Qx419File, ParametersLieAtTheirOffsetsLittleEndian) {
  Qx419Record record;
  record.setInteger(*FindQx419Field("Edit1"), 0x12345678);  // ConfigFlags at 0
  record.setInteger(*FindQx419Field("Edit51"), -2);         // FollowingErrLimitRPM at 184
  record.setInteger(*FindQx419Field("Edit31"), 500);        // CanbusBaudRate at 180
  record.setGain(*FindQx419Field("Edit18"), 0.5);           // first gain at 56
  record.setGain(*FindQx419Field("Edit27"), -2.0);          // last gain at 160
  const auto& b = record.bytes;
  EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2], b[3]}),
            (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ((std::vector<uint8_t>{b[184], b[185], b[186], b[187]}),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(b[180], 0xF4);
  EXPECT_EQ(b[181], 0x01);
  // 0.5 and -2.0 as IEEE doubles, little-endian.
  EXPECT_EQ(b[63], 0x3F);
  EXPECT_EQ(b[62], 0xE0);
  EXPECT_EQ(b[167], 0xC0);
  EXPECT_EQ(b[166], 0x00);
  EXPECT_EQ(record.text(*FindQx419Field("Edit1")), "12345678");
  EXPECT_EQ(record.text(*FindQx419Field("Edit51")), "-2");
  EXPECT_EQ(record.text(*FindQx419Field("Edit27")), "-2");
  // Every parameter has its own place; the reserved words at 52 and 188 belong to none.
  std::vector<int> owner(kQx419FileSize, -1);
  for (const Qx419Field& field : Qx419Parameters()) {
    const int size = field.format == Qx419Format::Gain ? 8 : 4;
    for (int i = 0; i < size; ++i) {
      EXPECT_EQ(owner[field.fileOffset + i], -1) << field.label;
      owner[field.fileOffset + i] = field.reg;
    }
  }
  for (int reserved : {52, 188})
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(owner[reserved + i], -1);
}

TEST(Qx419File, ShortFileChangesOnlyTheBytesItHolds) {
  const auto dir = testing::MakeTestDir("qx419-file");
  std::vector<uint8_t> full(kQx419FileSize);
  for (size_t i = 0; i < full.size(); ++i)
    full[i] = static_cast<uint8_t>(i * 7 + 1);
  Put(dir / "full.Cfg419", full);
  Put(dir / "short.Cfg419", {0xAA, 0xBB, 0xCC});
  Qx419Record record;
  ASSERT_EQ(ReadQx419File((dir / "full.Cfg419").string(), record), kQx419FileSize);
  ASSERT_EQ(ReadQx419File((dir / "short.Cfg419").string(), record), 3);
  std::vector<uint8_t> expected = full;
  expected[0] = 0xAA;
  expected[1] = 0xBB;
  expected[2] = 0xCC;
  EXPECT_EQ(std::vector<uint8_t>(record.bytes.begin(), record.bytes.end()), expected);
  // A longer file gives its first 192 bytes; a missing one changes nothing.
  std::vector<uint8_t> longer(300, 0x11);
  Put(dir / "long.Cfg419", longer);
  EXPECT_EQ(ReadQx419File((dir / "long.Cfg419").string(), record), kQx419FileSize);
  std::string reason;
  EXPECT_EQ(ReadQx419File((dir / "missing.Cfg419").string(), record, &reason), -1);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(record.bytes[191], 0x11);
}

TEST(Qx419File, WriteRoundTripsAndAnUncreatableFileFails) {
  const auto dir = testing::MakeTestDir("qx419-file");
  Qx419Record record;
  for (size_t i = 0; i < record.bytes.size(); ++i)
    record.bytes[i] = static_cast<uint8_t>(255 - i);
  const auto path = dir / "set.Cfg419";
  ASSERT_TRUE(WriteQx419File(path.string(), record));
  EXPECT_EQ(Bytes(path), std::vector<uint8_t>(record.bytes.begin(), record.bytes.end()));
  std::string reason;
  EXPECT_FALSE(WriteQx419File((dir / "no" / "such.Cfg419").string(), record, &reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tessar
