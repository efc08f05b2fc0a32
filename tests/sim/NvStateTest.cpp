/*
 * Round-trips drive sections through writeNvState and readNvState, with a fresh temporary
 * directory for each test. A full image must read back equal to what was saved, and a missing file
 * reads as no sections. Every malformed file is refused with an error that names its line, and the
 * output is left empty. A save that cannot create its `.tmp` file must fail and leave the previous
 * file readable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/NvState.h"
#include "support/TempDir.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

class NvStateFile : public ::testing::Test {
 protected:
  void SetUp() override { dir = tessar::testing::MakeTestDir("tessar-nvstate"); }
  void TearDown() override { fs::remove_all(dir); }

  // Every call writes to the same `state` path, so a later call replaces the earlier text. The
  // path is returned for readNvState.
  std::string write(const std::string& text) {
    const std::string path = (dir / "state").string();
    std::ofstream(path) << text;
    return path;
  }

  fs::path dir;
};

TEST_F(NvStateFile, KeepsEverySectionAsItWas) {
  NvSection a{1, "varello-v2", {}};
  a.image.registers = {{0x1017, 0x0000}, {0x1018, 0x09C4}, {0xFFFF, 0xFFFF}};
  // This is the largest 32-bit unsigned value, so the counter must survive the file at full width.
  a.image.workingTime = 4294967295u;
  a.image.burnInTime = 172800;
  a.image.switchOnCount = 13;
  a.image.eepromWriteCount = 58;
  a.image.temperatureMin = -12;
  a.image.temperatureMax = 61;
  a.image.temperatureAverage = 37;
  a.image.errors = {{0x16, 7265}, {0xFF, 0}};
  // Two whole lines of flash and a short one.
  a.image.boot = true;
  // A flash line holds at most 64 bytes (the 65-byte line is refused below), so 130 bytes is 64 +
  // 64 + 2. i * 7 wraps in the cast, e.g. i = 40 gives 280 - 256 = 24.
  for (int i = 0; i < 130; ++i)
    a.image.flash.push_back(static_cast<uint8_t>(i * 7));
  // Values run from -1 at i = 0 to 180 * 11650 - 1 = 2096999, so a negative entry is stored as
  // well.
  for (int i = 0; i < 181; ++i)
    a.image.camTable.push_back(i * 11650 - 1);
  // A section with a default image checks that an empty image also round-trips.
  const NvSection b{5, "tessar", {}};
  const std::string path = (dir / "state").string();
  std::string error;
  ASSERT_TRUE(writeNvState(path, {a, b}, &error)) << error;
  // A successful save leaves no `.tmp` sibling behind.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  std::vector<NvSection> sections;
  ASSERT_TRUE(readNvState(path, &sections, &error)) << error;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].node, 1);
  EXPECT_EQ(sections[0].profile, "varello-v2");
  EXPECT_EQ(sections[0].image, a.image);
  EXPECT_EQ(sections[1].node, 5);
  EXPECT_EQ(sections[1].image, b.image);
}

TEST_F(NvStateFile, AMissingFileIsAnEmptyMemory) {
  // Starts non-empty so the test shows that a missing file clears the output rather than leaving
  // it as it was.
  std::vector<NvSection> sections{NvSection{}};
  std::string error;
  EXPECT_TRUE(readNvState((dir / "none").string(), &sections, &error)) << error;
  EXPECT_TRUE(sections.empty());
}

TEST_F(NvStateFile, RefusesWhatItDidNotWriteSayingWhere) {
  struct Case {
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"working-time 5\n", ":1:"},
      {"# note\n\ndrive 1 tessar\nworking-time five\n", ":4:"},
      {"drive 0 tessar\n", ":1:"},
      {"drive 1\n", ":1:"},
      {"drive 1 tessar\nregister 10000 1\n", ":2:"},
      {"drive 1 tessar\nregister 1017 1 2\n", ":2:"},
      {"drive 1 tessar\nerror 0 5\n", ":2:"},
      {"drive 1 tessar\ntemperature 1 2\n", ":2:"},
      {"drive 1 tessar\nfavourite-colour blue\n", ":2:"},
      {"drive 1 tessar\nerror 1 1\nerror 1 1\nerror 1 1\nerror 1 1\nerror 1 1\nerror 1 1\n"
       "error 1 1\nerror 1 1\nerror 1 1\n",
       ":10:"},
      {"drive 1 tessar\nboot 2\n", ":2:"},
      {"drive 1 tessar\nflash 0040 00\n", ":2:"},                   // not from offset 0 up
      {"drive 1 tessar\nflash 0000 0102\nflash 0002 03\n", ":3:"},  // after a short line
      {"drive 1 tessar\nflash 0000 012\n", ":2:"},
      {"drive 1 tessar\nflash 0000 01ZZ\n", ":2:"},
      {"drive 1 tessar\nflash 0000\n", ":2:"},
      {"drive 1 tessar\nflash 0000 " + std::string(130, 'A') + "\n", ":2:"},  // 65 bytes
      {"drive 1 tessar\nflash 0000 0102\nflash-checksum 0004\n", ":3:"},
      {"drive 1 tessar\ncam 01 00000000\n", ":2:"},  // not from point 0 up
      {"drive 1 tessar\ncam 00 0000\n", ":2:"},
      {"drive 1 tessar\ncam 00\n", ":2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<NvSection> sections;
    std::string error;
    // Every rejection must also leave `sections` empty, so no half-read drive reaches the caller.
    EXPECT_FALSE(readNvState(write(c.text), &sections, &error));
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_TRUE(sections.empty());
  }
}

TEST_F(NvStateFile, AFailedSaveLeavesTheOldFile) {
  const std::string path = write("drive 1 tessar\nworking-time 5\n");
  fs::create_directory(path + ".tmp");  // the temporary file cannot be made
  std::string error;
  // The save must report failure, and the old file with working-time 5 must still read back.
  EXPECT_FALSE(writeNvState(path, {NvSection{1, "tessar", {}}}, &error));
  EXPECT_FALSE(error.empty());
  std::vector<NvSection> sections;
  ASSERT_TRUE(readNvState(path, &sections, &error)) << error;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].image.workingTime, 5u);
}

}  // namespace
}  // namespace sim
