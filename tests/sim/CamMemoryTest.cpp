// The cam table of a simulated drive that runs a kvPLC application: its points, the cam store
// command with its busy bit, and the stored table across a reset and the state file.
#include <gtest/gtest.h>

#include "SteppedDrive.h"
#include "shared/CamCommands.h"
#include "shared/DriveCommands.h"
#include "sim/CamMemory.h"
#include "sim/NvState.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::SteppedDrive;
namespace drive = tessar::drive;

constexpr uint8_t kIllegalValue = 0x03;
constexpr int kExtended = 0x1206;

DriveSetup CamDrive(std::chrono::milliseconds busy = 400ms) {
  DriveSetup setup;
  setup.profile = DriveProfileId::VarelloV2;
  setup.kvplc = true;
  setup.kvplcStoreBusy = 0ms;
  setup.camStoreBusy = busy;
  setup.resetTime = 0ms;
  return setup;
}

// Writes point i as the customization does: two registers at 0x3100 + 2i.
void WritePoints(SteppedDrive& d, int32_t base) {
  for (int i = 0; i < CamMemory::kPoints; ++i)
    ASSERT_EQ(d.write32(CamMemory::kPointsRegister + 2 * i, static_cast<uint32_t>(base + i)), 0);
}

TEST(CamMemory, TheCamStoreKeepsThePointsAndIsBusyForItsTime) {
  SteppedDrive d(CamDrive(400ms));
  EXPECT_FALSE(d.model->storedCamTable().has_value());
  ASSERT_NO_FATAL_FAILURE(WritePoints(d, -90));
  // The maximum position shares its high word with the last point's low word.
  ASSERT_EQ(d.write32(CamMemory::kMaxPositionRegister, 460800), 0);
  EXPECT_EQ(d.long32(CamMemory::kPointsRegister + 2 * 179), -90 + 179);
  EXPECT_EQ(d.long32(CamMemory::kMaxPositionRegister), 460800);

  // The "save" signature stores the configuration, not the points.
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
  EXPECT_FALSE(d.model->storedCamTable().has_value());
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreCamTable), 0);
  EXPECT_NE(d.word(kExtended) & CamMemory::kBusyBit, 0);
  d.wait(399ms);
  EXPECT_NE(d.word(kExtended) & CamMemory::kBusyBit, 0);
  d.wait(1ms);
  EXPECT_EQ(d.word(kExtended) & CamMemory::kBusyBit, 0);
  const auto stored = d.model->storedCamTable();
  ASSERT_TRUE(stored.has_value());
  for (int i = 0; i < CamMemory::kPoints; ++i)
    EXPECT_EQ((*stored)[static_cast<size_t>(i)], -90 + i) << i;

  // Points written since are lost at a reset; the stored ones come back, and so does the
  // maximum position that the "save" kept.
  ASSERT_EQ(d.write32(CamMemory::kPointsRegister, 77), 0);
  ASSERT_EQ(d.write(drive::kCommandRegister, {drive::kCommandResetDrive}), 0);
  d.wait(10ms);
  EXPECT_EQ(d.long32(CamMemory::kPointsRegister), -90);
  EXPECT_EQ(d.long32(CamMemory::kMaxPositionRegister), 460800);
}

TEST(CamMemory, ADriveThatNeverEndsItsCamStoreStaysBusy) {
  SteppedDrive d(CamDrive(CamMemory::kBusyForEver));
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreCamTable), 0);
  d.wait(24h);
  EXPECT_NE(d.word(kExtended) & CamMemory::kBusyBit, 0);
}

TEST(CamMemory, OnlyAKvPlcDriveTakesTheCamStoreCommand) {
  DriveSetup plain = CamDrive();
  plain.kvplc = false;
  SteppedDrive d(plain);
  EXPECT_EQ(d.write32(drive::kStoreRegister, drive::kStoreCamTable), kIllegalValue);
  uint8_t code = 0;
  EXPECT_FALSE(d.read(CamMemory::kPointsRegister, 2, &code).has_value());
  EXPECT_EQ(code, 0x02);
}

TEST(CamMemory, TheStoredTableGoesThroughTheStateFile) {
  SteppedDrive first(CamDrive(0ms));
  ASSERT_NO_FATAL_FAILURE(WritePoints(first, 1000));
  ASSERT_EQ(first.write32(drive::kStoreRegister, drive::kStoreCamTable), 0);
  const NvImage image = first.model->nvImage();
  ASSERT_EQ(image.camTable.size(), 181u);

  const std::string path = ::testing::TempDir() + "/cam.state";
  std::string error;
  ASSERT_TRUE(writeNvState(path, {NvSection{1, "varello-v2", image}}, &error)) << error;
  std::vector<NvSection> sections;
  ASSERT_TRUE(readNvState(path, &sections, &error)) << error;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].image.camTable, image.camTable);

  SteppedDrive second(CamDrive(0ms));
  second.model->loadNvImage(sections[0].image);
  EXPECT_EQ(second.long32(CamMemory::kPointsRegister + 2 * 100), 1100);
  EXPECT_EQ(second.model->storedCamTable(), first.model->storedCamTable());
}

}  // namespace
}  // namespace sim
