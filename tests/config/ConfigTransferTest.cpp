// The whole-table transfers through a line that loses or corrupts replies: an object is only
// ever reported as done when the drive answered for it, and a value is only ever shown when
// the drive sent it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "ConfigFixture.h"
#include "config/ConfigTransfer.h"

namespace tessar::testing {
namespace {

class ConfigTransferUnderFaults : public ConfigFixture {
 protected:
  bool transferable(int i) {
    const DriveObject& r = state->objects.row(i);
    return r.config && r.words <= 2;
  }
  uint32_t driveBits(int i) {
    const DriveObject& r = state->objects.row(i);
    return onDrive(r.reg, r.words);
  }
  static bool contains(const std::vector<int>& rows, int i) {
    return std::find(rows.begin(), rows.end(), i) != rows.end();
  }
  void faultyLine() {
    sim::Fault drop;
    drop.kind = sim::FaultKind::Drop;
    sim::Fault corrupt;
    corrupt.kind = sim::FaultKind::BadCrc;
    simulator->faults().setRate(drop, 0.025, 13);
    simulator->faults().addRate(corrupt, 0.025);
    // One attempt per request, so that lost replies end as failed objects rather than being
    // hidden by the retries.
    state->link.SingleAttempt = true;
  }
};

TEST_F(ConfigTransferUnderFaults, GetShowsOnlyWhatTheDriveSent) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  ASSERT_EQ(state->objects.CurrentTableIndex(), kTableVarelloV2);
  // Every object starts with a value the drive does not hold, so that a value not sent shows.
  for (int i = 0; i < state->objects.rowCount(); ++i)
    state->objects.setObjectValue(i, ObjectValue{false, 0x5A5A5A5, 1234.5f});
  faultyLine();
  const TransferOutcome outcome = UploadConfiguration(state->master, state->objects, kConfigNode);
  simulator->faults().clear();
  ASSERT_FALSE(outcome.noConnection);
  EXPECT_FALSE(outcome.failed.empty()) << "the line should have lost some replies";
  int done = 0;
  for (int i = 0; i < state->objects.rowCount(); ++i) {
    if (!transferable(i)) continue;
    const DriveObject& r = state->objects.row(i);
    const ObjectValue v = state->objects.objectValue(i);
    if (contains(outcome.failed, i)) {
      EXPECT_EQ(v.value, 0) << r.name;
      EXPECT_EQ(v.fvalue, 0.0f) << r.name;
      continue;
    }
    ++done;
    const uint32_t shown =
        r.isFloat ? std::bit_cast<uint32_t>(v.fvalue)
                  : static_cast<uint32_t>(v.value) & (r.words == 1 ? 0xFFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(shown, driveBits(i)) << r.name;
  }
  EXPECT_GT(done, 100);
}

TEST_F(ConfigTransferUnderFaults, SendReportsAsDoneOnlyWhatTheDriveTook) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  ASSERT_FALSE(UploadConfiguration(state->master, state->objects, kConfigNode).noConnection);
  // New values for every configuration object, each within its width.
  for (int i = 0; i < state->objects.rowCount(); ++i) {
    if (!transferable(i)) continue;
    const DriveObject& r = state->objects.row(i);
    ObjectValue v = state->objects.objectValue(i);
    v.mark = true;
    if (r.isFloat) {
      v.fvalue += 1.5f;
    } else {
      v.value = r.words == 1 ? (v.value + 1) & 0x7FFF : v.value + 1000;
    }
    state->objects.setObjectValue(i, v);
  }
  faultyLine();
  const TransferOutcome outcome =
      DownloadConfiguration(state->master, state->objects, kConfigNode, false);
  simulator->faults().clear();
  ASSERT_FALSE(outcome.noConnection);
  EXPECT_FALSE(outcome.failed.empty()) << "the line should have lost some replies";
  int done = 0;
  for (int i = 0; i < state->objects.rowCount(); ++i) {
    if (!transferable(i) || contains(outcome.failed, i)) continue;
    ++done;
    const DriveObject& r = state->objects.row(i);
    const ObjectValue v = state->objects.objectValue(i);
    ObjectValue onDriveValue;
    if (r.isFloat) {
      onDriveValue.fvalue = std::bit_cast<float>(driveBits(i));
    } else {
      onDriveValue.value = static_cast<int32_t>(driveBits(i));
    }
    EXPECT_TRUE(SameOnDrive(r, v, onDriveValue)) << r.name;
  }
  EXPECT_GT(done, 100);
}

}  // namespace
}  // namespace tessar::testing

namespace sim {
namespace {

TEST(DriveSetupGuards, RefusedAndClampedRegistersFromTheCommandLine) {
  std::string error;
  const auto setup =
      parseDriveSetup("node=1,profile=varello-v2,refuse=1017+0x2203,clamp=1015:-5:5000", &error);
  ASSERT_TRUE(setup) << error;
  EXPECT_EQ(setup->refused, (std::vector<uint16_t>{0x1017, 0x2203}));
  ASSERT_EQ(setup->clamps.size(), 1u);
  EXPECT_EQ(setup->clamps[0].reg, 0x1015);
  EXPECT_EQ(setup->clamps[0].low, -5);
  EXPECT_EQ(setup->clamps[0].high, 5000);
  for (const char* bad :
       {"node=1,profile=tessar,refuse=", "node=1,profile=tessar,refuse=1x",
        "node=1,profile=tessar,refuse=10000", "node=1,profile=tessar,clamp=1015:5",
        "node=1,profile=tessar,clamp=1015:9:1"}) {
    EXPECT_FALSE(parseDriveSetup(bad, &error)) << bad;
  }

  // The drive: a refused register answers exception 02 whole requests that touch it; a clamped
  // two-register object keeps a written value within its range.
  DriveModel drive(*setup);
  uint16_t words[4] = {};
  EXPECT_EQ(drive.readRegisters(0x1016, 2, words), 2);
  const uint16_t big[2] = {0x0001, 0x0000};  // 65536
  EXPECT_EQ(drive.writeRegisters(0x1015, 2, big), 0);
  ASSERT_EQ(drive.readRegisters(0x1015, 2, words), 0);
  EXPECT_EQ(uint32_t{words[0]} << 16 | words[1], 5000u);
  const uint16_t negative[2] = {0xFFFF, 0xFF00};
  EXPECT_EQ(drive.writeRegisters(0x1015, 2, negative), 0);
  ASSERT_EQ(drive.readRegisters(0x1015, 2, words), 0);
  EXPECT_EQ(static_cast<int32_t>(uint32_t{words[0]} << 16 | words[1]), -5);
}

TEST(DriveConfiguration, EveryProfileReadsBackWhatWasWrittenWithinTheWidth) {
  for (DriveProfileId id : kAllDriveProfiles) {
    DriveSetup setup;
    setup.profile = id;
    DriveModel drive(setup, [] { return DriveModel::Clock::time_point(); });
    const tessar::ObjectTable& table = tessar::BuiltInObjectTable(driveProfile(id).objectTable);
    int checked = 0;
    for (const tessar::DriveObject& row : table.objects()) {
      if (!row.config || row.words > 2 || !drive.serves(static_cast<uint16_t>(row.reg))) continue;
      const uint16_t value[2] = {static_cast<uint16_t>(0x1200 + checked),
                                 static_cast<uint16_t>(0x0034 + checked)};
      // Registers that check what they take (a guarded motor type) may refuse the value.
      if (drive.writeRegisters(static_cast<uint16_t>(row.reg), static_cast<uint16_t>(row.words),
                               value) != 0)
        continue;
      uint16_t back[2] = {};
      ASSERT_EQ(drive.readRegisters(static_cast<uint16_t>(row.reg),
                                    static_cast<uint16_t>(row.words), back),
                0)
          << row.name;
      EXPECT_EQ(back[0], value[0]) << driveProfile(id).name << " " << row.name;
      if (row.words == 2) {
        EXPECT_EQ(back[1], value[1]) << driveProfile(id).name << " " << row.name;
      }
      ++checked;
    }
    EXPECT_GT(checked, 10) << driveProfile(id).name;
  }
}

}  // namespace
}  // namespace sim
