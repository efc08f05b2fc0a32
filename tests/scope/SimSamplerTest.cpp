// The simulated drive's sampling block, read through the drive model on a clock the test
// moves, and decoded with the program's own decoder: four records at most, the counter showing
// what the buffer lost, an empty buffer after a read, the mode register.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "scope/CappingSeries.h"
#include "scope/SampleBlock.h"
#include "sim/DriveModel.h"
#include "sim/DriveProfile.h"

namespace tessar::scope {
namespace {

using namespace std::chrono_literals;

class SimSamplerTest : public ::testing::Test {
 protected:
  SimSamplerTest() : drive(makeSetup(), [this] { return now.load(); }) {}

  static sim::DriveSetup makeSetup() {
    sim::DriveSetup setup;
    setup.node = 1;
    setup.profile = sim::DriveProfileId::VarelloV2;
    setup.oscillate = true;
    return setup;
  }

  // The block as the program receives it: the registers' bytes in wire order.
  std::vector<uint8_t> readBlock() {
    uint16_t words[kBlockWords] = {};
    EXPECT_EQ(drive.readRegisters(kBlockRegister, kBlockWords, words), 0);
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    return bytes;
  }

  std::vector<uint16_t> counters(const std::vector<uint8_t>& block) {
    std::vector<uint16_t> out;
    for (int i = 0; i < RecordsInBlock(block.data()); ++i)
      out.push_back(DecodeRecord(block.data() + i * kRecordBytes).counter);
    return out;
  }

  std::atomic<sim::DriveModel::Clock::time_point> now{sim::DriveModel::Clock::now()};
  sim::DriveModel drive;
};

TEST_F(SimSamplerTest, KeepsTheLastFourSamplesAndEmptiesOnRead) {
  readBlock();  // whatever came before
  const uint16_t start = *drive.samplerCounter();
  now = now.load() + 40ms;  // ten samples: six pushed out of the buffer
  auto block = readBlock();
  EXPECT_EQ(
      counters(block),
      (std::vector<uint16_t>{static_cast<uint16_t>(start + 7), static_cast<uint16_t>(start + 8),
                             static_cast<uint16_t>(start + 9), static_cast<uint16_t>(start + 10)}));
  EXPECT_TRUE(counters(readBlock()).empty());  // read once only
  now = now.load() + 8ms;
  EXPECT_EQ(counters(readBlock()), (std::vector<uint16_t>{static_cast<uint16_t>(start + 11),
                                                          static_cast<uint16_t>(start + 12)}));
  // The oscillating loop: the following error is the positions' difference, the values move.
  now = now.load() + 16ms;
  block = readBlock();
  ASSERT_EQ(RecordsInBlock(block.data()), 4);
  const SampleValues v = DecodeRecord(block.data());
  EXPECT_DOUBLE_EQ(v.values[8], v.values[6] - v.values[7]);
  EXPECT_NE(v.values[0], 0);
  EXPECT_GT(v.values[4], 300);  // bus voltage
}

TEST_F(SimSamplerTest, ModeRegisterSetsTheBaudRate) {
  EXPECT_EQ(drive.samplerBaudRate(), 115200u);
  uint16_t block[kBlockWords] = {kModeHighSpeed};
  ASSERT_EQ(drive.writeRegisters(kBlockRegister, kBlockWords, block), 0);
  EXPECT_EQ(drive.samplerBaudRate(), 460800u);
  block[0] = kModeNormal;
  ASSERT_EQ(drive.writeRegisters(kBlockRegister, kBlockWords, block), 0);
  EXPECT_EQ(drive.samplerBaudRate(), 115200u);
}

// A drive set up to report a speed that is not a number now and then does so in that sample
// only.
TEST_F(SimSamplerTest, SpeedThatIsNotANumberEveryNthSample) {
  std::string error;
  const auto setup =
      sim::parseDriveSetup("node=1,profile=varello-v2,motion=oscillate,nan-speed=3", &error);
  ASSERT_TRUE(setup) << error;
  sim::DriveModel glitching(*setup, [this] { return now.load(); });
  uint16_t words[kBlockWords] = {};
  ASSERT_EQ(glitching.readRegisters(kBlockRegister, kBlockWords, words), 0);
  int gaps = 0;
  for (int round = 0; round < 3; ++round) {
    now = now.load() + 16ms;
    ASSERT_EQ(glitching.readRegisters(kBlockRegister, kBlockWords, words), 0);
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    ASSERT_EQ(RecordsInBlock(bytes.data()), 4);
    for (int i = 0; i < 4; ++i) {
      const SampleValues v = DecodeRecord(bytes.data() + i * kRecordBytes);
      EXPECT_EQ(std::isnan(v.values[1]), v.counter % 3 == 0) << v.counter;
      EXPECT_TRUE(std::isfinite(v.values[0])) << v.counter;
      gaps += std::isnan(v.values[1]) ? 1 : 0;
    }
  }
  EXPECT_EQ(gaps, 4);
  EXPECT_FALSE(sim::parseDriveSetup("node=1,profile=varello-v2,nan-speed=0", &error));
}

}  // namespace
}  // namespace tessar::scope

namespace tessar::scope {
namespace {

// The simulated capper on a clock the test moves: its recording block keeps the last four
// 2 ms records and counts every one it took; the cycle goes through its phases in order and
// starts the next cap while register 24 stays on.
class SimCapperTest : public ::testing::Test {
 protected:
  SimCapperTest() : drive(makeSetup(), [this] { return now.load(); }) {}
  static sim::DriveSetup makeSetup() {
    sim::DriveSetup setup;
    setup.node = 1;
    setup.profile = sim::DriveProfileId::VarelloV2;
    setup.capping = true;
    return setup;
  }
  int records() {
    uint16_t words[kCappingBlockWords] = {};
    EXPECT_EQ(drive.readRegisters(kBlockRegister, kCappingBlockWords, words), 0);
    return words[kCappingCountOffset / 2] >> 8 | (words[kCappingCountOffset / 2] & 0xFF) << 8;
  }
  void advance(std::chrono::milliseconds ms) { now = now.load() + ms; }

  std::atomic<sim::DriveModel::Clock::time_point> now{sim::DriveModel::Clock::now()};
  sim::DriveModel drive;
};

TEST_F(SimCapperTest, BlockOfFourRecordsAndTheCycleThroughItsPhases) {
  records();
  const uint64_t produced = *drive.cappingRecordsProduced();
  advance(20ms);
  EXPECT_EQ(records(), 4);  // ten taken, six pushed out
  EXPECT_EQ(*drive.cappingRecordsProduced(), produced + 10);
  EXPECT_EQ(*drive.cappingRecordsMissed(), 6u);  // between the first read and this one
  EXPECT_EQ(records(), 0);
  advance(4ms);
  EXPECT_EQ(records(), 2);
  // A new count starts at the next read: what the drive pushed out before it is no miss.
  ASSERT_TRUE(drive.markCappingReads());
  advance(20ms);
  EXPECT_EQ(*drive.cappingRecordsMissed(), 0u);
  EXPECT_EQ(records(), 4);
  advance(12ms);
  EXPECT_EQ(records(), 4);
  EXPECT_EQ(*drive.cappingRecordsMissed(), 2u);
  // A feedback read finds no sampler of its own here.
  uint16_t feedback[kBlockWords] = {};
  EXPECT_NE(drive.readRegisters(kBlockRegister, kBlockWords, feedback), 0);

  const uint16_t run[2] = {0, 1};
  ASSERT_EQ(drive.writeRegisters(24, 2, run), 0);
  std::vector<int> phases{*drive.cappingPhase()};
  for (int i = 0; i < 1000 && phases.size() < 8; ++i) {
    advance(5ms);
    const int phase = *drive.cappingPhase();
    if (phase != phases.back()) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 2}));
  const uint16_t stop[2] = {0, 0};
  ASSERT_EQ(drive.writeRegisters(24, 2, stop), 0);
  EXPECT_EQ(*drive.cappingPhase(), 0);
}

}  // namespace
}  // namespace tessar::scope
