/*
 * Checks OutputSchedule in its two modes. Without a character time, each block is released whole
 * once its time comes. Blocks leave in the order they were added, so a later block with an earlier
 * time waits behind the first. With a character time, the first byte is due one character time
 * after the later of the block's time and the line becoming free, and each further byte one
 * character time after that.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/OutputSchedule.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::microseconds;

class OutputScheduleTest : public ::testing::Test {
 protected:
  OutputSchedule::Clock::time_point at(int us) const { return start + microseconds(us); }
  OutputSchedule::Clock::time_point start = OutputSchedule::Clock::now();
};

TEST_F(OutputScheduleTest, UnpacedBlocksGoOutWholeWhenDueAndInOrder) {
  OutputSchedule schedule;
  schedule.add({1, 2, 3}, at(100));
  schedule.add({4}, at(50));  // queued behind the first block all the same
  EXPECT_EQ(schedule.nextDue(), at(100));
  EXPECT_TRUE(schedule.takeDue(at(99)).empty());
  EXPECT_EQ(schedule.takeDue(at(100)), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(schedule.empty());
  // nextDue is empty once nothing is queued.
  EXPECT_FALSE(schedule.nextDue());
}

TEST_F(OutputScheduleTest, PacedBytesAreOneCharacterTimeApartFromTheirStart) {
  OutputSchedule schedule(microseconds(1000));
  schedule.add({1, 2, 3}, at(500));
  EXPECT_EQ(schedule.nextDue(), at(1500));
  EXPECT_TRUE(schedule.takeDue(at(1499)).empty());
  EXPECT_EQ(schedule.takeDue(at(1500)), Bytes{1});
  EXPECT_EQ(schedule.nextDue(), at(2500));
  // At 3500 both the byte due at 2500 and the one due at 3500 come out together.
  EXPECT_EQ(schedule.takeDue(at(3500)), (Bytes{2, 3}));
}

TEST_F(OutputScheduleTest, APacedBlockWaitsUntilTheLineIsFree) {
  OutputSchedule schedule(microseconds(1000));
  schedule.add({1, 2}, at(0));     // the line is busy until 2000
  schedule.add({3, 4}, at(1000));  // so this one starts at 2000, not 1000
  schedule.add({5}, at(9000));     // and this one after a gap
  // Block one's bytes are due at 1000 and 2000. Block two starts at 2000, so its bytes are due at
  // 3000 and 4000, and the lone byte is due at 9000 + 1000.
  EXPECT_EQ(schedule.takeDue(at(2999)), (Bytes{1, 2}));
  EXPECT_EQ(schedule.nextDue(), at(3000));
  EXPECT_EQ(schedule.takeDue(at(4000)), (Bytes{3, 4}));
  EXPECT_EQ(schedule.nextDue(), at(10000));
}

TEST_F(OutputScheduleTest, NothingToSendLeavesNothingQueued) {
  OutputSchedule schedule(microseconds(1000));
  // An empty block adds nothing to the queue.
  schedule.add({}, at(0));
  EXPECT_TRUE(schedule.empty());
}

}  // namespace
}  // namespace sim
