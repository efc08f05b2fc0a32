// A drive that answers its sample block late now and then (the simulated drive holds the
// reply to every so many block reads while it goes on sampling), over a real pseudo-terminal:
// the worker that is late for its period reads the waiting records at once and loses none
// while the wait stays within what the drive's buffer of four holds; a longer wait loses what
// the drive's counter shows, and the window's data file and its warning say just that.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "AcquisitionFixture.h"
#include "scope/FeedbackAcquisition.h"
#include "scope/ScopeChart.h"
#include "scope/TFormMotorFdbStd.h"
#include "support/Eventually.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using scope::SampleValues;

// The middle one of the waits from a held reply to the next read: a loaded machine may hold
// up the odd request on its way to the drive, not the most of them.
std::chrono::microseconds medianWait(std::vector<std::chrono::microseconds> waits) {
  if (waits.empty()) return std::chrono::hours(1);
  std::nth_element(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(waits.size() / 2),
                   waits.end());
  return waits[waits.size() / 2];
}

struct Taken {
  int32_t time;
  uint16_t counter;
};

class LateReplyTest : public AcquisitionFixture {
 protected:
  void stopProgram() override {
    window.reset();
    engine.reset();
    AcquisitionFixture::stopProgram();
  }
  scope::AcquisitionTiming quickStart() const {
    scope::AcquisitionTiming timing;
    timing.startDelayTicks = 2;
    return timing;
  }
  bool drainUntil(size_t samples) {
    return Eventually([&] {
      engine->drain([&](int32_t t, const SampleValues& v) { taken.push_back({t, v.counter}); });
      return taken.size() >= samples;
    });
  }

  std::unique_ptr<scope::FeedbackAcquisition> engine;
  std::unique_ptr<scope::TFormMotorFdbStd> window;
  std::vector<Taken> taken;
};

// Every sample once, in the order the drive took them, its time from its counter; what is
// missing is what the engine counts as lost.
void expectEachOnceInOrder(const std::vector<Taken>& taken, int64_t lost) {
  int64_t missing = 0;
  for (size_t i = 1; i < taken.size(); ++i) {
    const int step = static_cast<uint16_t>(taken[i].counter - taken[i - 1].counter);
    ASSERT_GE(step, 1) << i;
    ASSERT_EQ(taken[i].time - taken[i - 1].time, 4 * step) << i;
    missing += step - 1;
  }
  EXPECT_EQ(lost, missing);
}

TEST_F(LateReplyTest, ALateWorkerReadsTheWaitingRecordsAtOnce) {
  // A reply held 15 ms comes in after the worker's next read was due: the worker reads again
  // at once (waiting for its next period would let the drive's buffer overflow). One held
  // 8 ms leaves the worker on its rhythm.
  for (const auto pause : {15ms, 8ms}) {
    SCOPED_TRACE(std::to_string(pause.count()) + " ms");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(drive().pauseSampleReplies(pause, 10, 10));
    engine = std::make_unique<scope::FeedbackAcquisition>(state->master, state->settings,
                                                          state->link, quickStart());
    taken.clear();
    engine->start(kScopeNode, false);
    // About 2.4 s of samples: a dozen held replies.
    ASSERT_TRUE(drainUntil(600));
    engine->stop(kScopeNode);
    EXPECT_FALSE(engine->readError());
    const sim::Sampler::HeldReplies held = *drive().heldSampleReplies();
    EXPECT_GE(held.count, 8u);
    // The read after a held one came as soon as it could: at once when the hold outlasted the
    // worker's rhythm, at its time otherwise, never a whole period later. (Whether the drive's
    // buffer then lost a sample depends on how busy the machine keeps the simulated drive; the
    // schedule's own test shows it does not while the buffer lasts.)
    EXPECT_LT(medianWait(held.waitsAfter), pause > 12ms ? 5ms : 8ms);
    ASSERT_NO_FATAL_FAILURE(expectEachOnceInOrder(taken, engine->lost()));
    engine.reset();
    stopProgram();
    simulator->stop();
  }
}

TEST_F(LateReplyTest, AWaitBeyondTheBufferLosesWhatTheCounterShows) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(drive().pauseSampleReplies(40ms, 10, 25));
  engine = std::make_unique<scope::FeedbackAcquisition>(state->master, state->settings, state->link,
                                                        quickStart());
  engine->start(kScopeNode, false);
  ASSERT_TRUE(drainUntil(600));
  engine->stop(kScopeNode);
  engine->drain([&](int32_t t, const SampleValues& v) { taken.push_back({t, v.counter}); });
  // The drive dropped what came in the 40 ms beyond its four records each time, and the
  // counter shows every one of them.
  const sim::Sampler::HeldReplies held = *drive().heldSampleReplies();
  EXPECT_GE(held.count, 3u);
  EXPECT_GE(held.droppedAfter, 3 * held.count);
  EXPECT_LT(medianWait(held.waitsAfter), 5ms);
  EXPECT_GE(engine->lost(), static_cast<int64_t>(held.droppedAfter));
  ASSERT_NO_FATAL_FAILURE(expectEachOnceInOrder(taken, engine->lost()));
}

TEST_F(LateReplyTest, TheDataFileHoldsEverySampleOnceInOrderAndTheWarningCountsTheLoss) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(drive().pauseSampleReplies(40ms, 10, 25));
  window = std::make_unique<scope::TFormMotorFdbStd>(
      *state, scope::ScopeHooks{[] { return kScopeNode; }, {}, {}});
  window->setEngineTiming(quickStart());
  window->show();
  const auto path = dir / "late.fdbsm";
  prompter->answerYesNo(true).answerSaveFile(QString::fromStdString(path.string()));
  window->startAcquisition();
  ASSERT_TRUE(window->acquiring());
  ASSERT_TRUE(
      Eventually([&] { return window->chart().pointCount(0) >= 600; }, [] { QTest::qWait(10); }));
  prompter->expectMessage();
  window->stopAcquisition();

  // Ten records a sample, series 0 to 9, the samples in the order taken, each once.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.substr(0, 14), "FDB_TUNE V1.0\n");
  ASSERT_EQ((bytes.size() - 14) % 240, 0u);
  const size_t samples = (bytes.size() - 14) / 240;
  ASSERT_EQ(samples, static_cast<size_t>(window->chart().pointCount(0)));
  double last = -1;
  int64_t missing = 0;
  for (size_t k = 0; k < samples; ++k) {
    double time = 0;
    for (uint32_t s = 0; s < 10; ++s) {
      const char* r = bytes.data() + 14 + 24 * (10 * k + s);
      uint32_t series = 0;
      double t = 0;
      std::memcpy(&series, r, 4);
      std::memcpy(&t, r + 8, 8);
      ASSERT_EQ(series, s) << "sample " << k;
      if (s == 0) time = t;
      ASSERT_EQ(t, time) << "sample " << k;
    }
    if (k == 0) {
      ASSERT_EQ(time, 0);
    } else {
      ASSERT_GT(time, last) << "sample " << k;
      missing += static_cast<int64_t>(time - last) / 4 - 1;
    }
    last = time;
  }
  ASSERT_GT(missing, 0);
  EXPECT_EQ(window->engine().lost(), missing);
  ASSERT_FALSE(prompter->records().empty());
  EXPECT_EQ(prompter->records().back().text,
            QString("Warning! A total of %1ms of samples have been lost! Try to reduce CPU load "
                    "closing unused application or don't perform other tasks during acquisition.")
                .arg(4 * missing));
}

}  // namespace
}  // namespace tessar::testing
