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
