// The acquisition engine against a simulated drive over a real pseudo-terminal: what
// arrives, its time stamps and losses, a read failure, and the high-speed switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "AcquisitionFixture.h"
#include "scope/FeedbackAcquisition.h"
#include "support/Eventually.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using scope::FeedbackAcquisition;
using scope::SampleValues;

struct Taken {
  int32_t time;
  SampleValues values;
};

class AcquisitionEngineTest : public AcquisitionFixture {
 protected:
  void stopProgram() override {
    engine.reset();
    AcquisitionFixture::stopProgram();
  }
  void makeEngine() {
    scope::AcquisitionTiming timing;
    timing.startDelayTicks = 2;
    engine =
        std::make_unique<FeedbackAcquisition>(state->master, state->settings, state->link, timing);
  }
  // Takes what arrives until the condition holds.
  bool drainUntil(const std::function<bool()>& done) {
    return Eventually([&] {
      drainRest();
      return done();
    });
  }
  void drainRest() {
    engine->drain([&](int32_t t, const SampleValues& v) { taken.push_back({t, v}); });
  }

  std::unique_ptr<FeedbackAcquisition> engine;
  std::vector<Taken> taken;
};

// Every sample's time follows from its counter, and what did not arrive is counted as lost.
void expectConsistent(const std::vector<Taken>& taken, int64_t lost) {
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.front().time, 0);
  const uint16_t first = taken.front().values.counter;
  for (size_t i = 1; i < taken.size(); ++i) {
    const uint16_t since = static_cast<uint16_t>(taken[i].values.counter - first);
    ASSERT_EQ(taken[i].time, 4 * since) << "sample " << i;
    ASSERT_GT(taken[i].time, taken[i - 1].time) << "sample " << i;
  }
  const int64_t span = static_cast<uint16_t>(taken.back().values.counter - first) + 1;
  EXPECT_EQ(static_cast<int64_t>(taken.size()) + lost, span);
}

TEST_F(AcquisitionEngineTest, StoppedByTheUserKeepsPaceWithTheDrive) {
  // At high speed, on a drive whose UART follows the mode.
  ASSERT_NO_FATAL_FAILURE(start(0x0300, true, 115200));
  makeEngine();
  engine->start(kScopeNode, true);
  // The oscillating drive's speed swings both ways within a second or so of samples.
  const auto swung = [&] {
    double low = 0, high = 0;
    for (const Taken& t : taken) {
      low = std::min(low, t.values.values[1]);
      high = std::max(high, t.values.values[1]);
    }
    return taken.size() > 150 && low < -100 && high > 100;
  };
  ASSERT_TRUE(drainUntil(swung));
  ASSERT_TRUE(engine->switchedToHighSpeed());
  ASSERT_EQ(drive().lineBaud(), 460800u);
  engine->stop(kScopeNode);
  drainRest();
  EXPECT_FALSE(engine->readError());
  ASSERT_NO_FATAL_FAILURE(expectConsistent(taken, engine->lost()));
  // The following error is the positions' difference.
  for (const Taken& t : taken)
    ASSERT_DOUBLE_EQ(t.values.values[8], t.values.values[6] - t.values.values[7]);
  // Nothing arrives once stopped, the drive was told to leave the high-speed mode, and drive
  // and link are back on 115200 baud.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine->pending(), 0u);
  EXPECT_EQ(drive().samplerBaudRate(), 115200u);
  EXPECT_EQ(drive().lineBaud(), 115200u);
  EXPECT_EQ(state->settings.baudIndex, 7);
  EXPECT_EQ(state->master.ReadNWords(kScopeNode, 0x4000, 1), 0);
}

TEST_F(AcquisitionEngineTest, ReadFailureStopsTheWorkerAndKeepsWhatCame) {
  ASSERT_NO_FATAL_FAILURE(start());
  makeEngine();
  engine->start(kScopeNode, false);
  ASSERT_TRUE(drainUntil([&] { return !taken.empty(); }));
  const int32_t errors = state->link.ErrCount;
  silenceDrive();
  ASSERT_TRUE(drainUntil([&] { return engine->readError(); }));
  EXPECT_FALSE(engine->running());
  const uint64_t blocks = engine->blocksRead();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine->blocksRead(), blocks);  // no read after the failure
  engine->stop(kScopeNode);
  drainRest();
  EXPECT_FALSE(engine->readError());
  ASSERT_NO_FATAL_FAILURE(expectConsistent(taken, engine->lost()));
  // The first read that got no answer ended it: one attempt, not the master's three, and the
  // mode write after it, each counted.
  EXPECT_EQ(engine->linkErrors(), 1);
  EXPECT_EQ(state->link.ErrCount - errors, 2);
}

TEST_F(AcquisitionEngineTest, HighSpeedSwitchFollowsTheFirmware) {
  struct Case {
    uint16_t firmware;
    bool switched;
    uint32_t driveBaud;  // 0: the drive answers at any line rate
  };
  for (const Case c : {Case{657, false, 0}, Case{658, true, 0}, Case{657, false, 115200},
                       Case{658, true, 115200}}) {
    SCOPED_TRACE(::testing::Message() << c.firmware << " at " << c.driveBaud);
    ASSERT_NO_FATAL_FAILURE(start(c.firmware, true, c.driveBaud));
    makeEngine();
    taken.clear();
    engine->start(kScopeNode, true);
    // The first block with samples in it comes after the firmware was read and the switch
    // made or left out, and after the drive took the broadcast.
    ASSERT_TRUE(drainUntil([&] { return engine->blocksRead() > 0 && !taken.empty(); }));
    EXPECT_EQ(engine->firmwareRead(), c.firmware);
    EXPECT_EQ(engine->switchedToHighSpeed(), c.switched);
    // The drive was asked for its fast mode by broadcast, and the link followed it.
    EXPECT_EQ(drive().samplerBaudRate(), c.switched ? 460800u : 115200u);
    EXPECT_EQ(state->settings.baudIndex, c.switched ? 9 : 7);
    if (c.driveBaud != 0) {
      EXPECT_EQ(drive().lineBaud(), c.switched ? 460800u : 115200u);
    }
    engine->stop(kScopeNode);
    drainRest();
    // Blocks came at whichever rate drive and link agreed on.
    EXPECT_FALSE(engine->readError());
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(state->settings.baudIndex, 7);
    EXPECT_EQ(drive().samplerBaudRate(), 115200u);
    if (c.driveBaud != 0) {
      // The stop reached the drive at the fast rate, and both are back on 115200 baud.
      EXPECT_EQ(drive().lineBaud(), 115200u);
      EXPECT_EQ(state->master.ReadNWords(kScopeNode, 0x4000, 1), 0);
    }
    engine.reset();
    stopProgram();
    simulator->stop();
  }
}

}  // namespace
}  // namespace tessar::testing
