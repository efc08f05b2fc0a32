// The simulated labeller's set-up and memory: app= on the drive's description, and the
// stored parameters through the state file from one run to the next.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/DriveModel.h"
#include "sim/NvState.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

// Each description either parses, and then its labelling code must match, or is refused, with the
// error text printed on a mismatch. app=labelling alone gives 96 and labelling-z805 gives 66.
// app-code replaces that code whichever order the two keys come in. app-code without app, or an
// app other than labelling, is refused.
TEST(LabellingSim, DriveDescription) {
  struct Case {
    const char* text;
    std::optional<uint8_t> code;
    bool valid;
  };
  const Case cases[] = {
      {"node=1,profile=varello-v2", std::nullopt, true},
      {"node=1,profile=varello-v2,app=labelling", 96, true},
      {"node=1,profile=varello-v1,app=labelling-z805", 66, true},
      {"node=1,profile=varello-v2,app=labelling,app-code=112", 112, true},
      {"node=1,profile=varello-v2,app-code=112,app=labelling", 112, true},
      {"node=1,profile=varello-v2,app-code=96", std::nullopt, false},
      {"node=1,profile=varello-v2,app=sorting", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto setup = sim::parseDriveSetup(c.text, &error);
    ASSERT_EQ(setup.has_value(), c.valid) << c.text << ": " << error;
    if (!setup) continue;
    EXPECT_EQ(setup->labelling, c.code) << c.text;
  }
}

TEST(LabellingSim, StoredParametersLastThroughTheStateFile) {
  const auto dir = MakeTestDir("tessar-labelling-sim");
  sim::DriveSetup setup;
  setup.profile = sim::DriveProfileId::VarelloV2;
  setup.labelling = 96;
  // Writes one dictionary entry through the four registers at 0xFE00: index, subindex, then the
  // value's high and low halves, so 0xFFFFFF00 goes as 0xFFFF, 0xFF00. It returns the drive's
  // status, 0 when accepted.
  const auto write = [](sim::DriveModel& drive, uint16_t index, uint8_t sub, uint32_t value) {
    const uint16_t words[] = {index, sub, static_cast<uint16_t>(value >> 16),
                              static_cast<uint16_t>(value & 0xFFFF)};
    return drive.writeRegisters(0xFE00, 4, words);
  };
  sim::DriveModel first(setup);
  ASSERT_EQ(write(first, 0x3013, 2, 0xFFFFFF00), 0);
  ASSERT_EQ(write(first, 0x2300, 2, 0x65766173), 0);
  ASSERT_EQ(write(first, 0x2119, 0, 77), 0);  // not stored
  const std::string path = (dir / "state").string();
  std::string error;
  // The state file gets one section for node 1 holding the first drive's stored image, so only
  // what that image carries can reach the second drive.
  ASSERT_TRUE(sim::writeNvState(path, {{1, "varello-v2", first.nvImage()}}, &error)) << error;

  std::vector<sim::NvSection> sections;
  ASSERT_TRUE(sim::readNvState(path, &sections, &error)) << error;
  ASSERT_EQ(sections.size(), 1u);
  sim::DriveModel second(setup);
  second.loadNvImage(sections[0].image);
  EXPECT_EQ(second.dictionaryEntry(0x3013, 2), 0xFFFFFF00u);
  // The 77 is absent from the image, so the new drive reads 0 there, while 0x3013 subindex 2 came
  // back whole.
  EXPECT_EQ(second.dictionaryEntry(0x2119, 0), 0u);
  // Entry 0x4004 subindex 7 holds the set-up's application code, 96 here.
  EXPECT_EQ(second.dictionaryEntry(0x4004, 7), 96u);

  // A drive without the application has none of it.
  setup.labelling.reset();
  sim::DriveModel plain(setup);
  // Without a labelling code these entries do not exist at all, which reads as an empty optional
  // rather than 0.
  EXPECT_FALSE(plain.dictionaryEntry(0x4004, 7).has_value());
  EXPECT_FALSE(plain.dictionaryEntry(0x2100, 0).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessar::testing
