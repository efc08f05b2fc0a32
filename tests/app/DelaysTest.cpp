#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

#include "app/Delays.h"

namespace tessar {
namespace {

TEST(Delays, PumpedWaitLetsTimersRunAndScaleShortensIt) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  Delays delays;
  bool fired = false;
  QTimer::singleShot(5, [&] { fired = true; });
  delays.wait(60, true);
  EXPECT_TRUE(fired);

  // A scale of zero still lets pending messages run once but does not sleep.
  delays.setScale(0);
  bool firedAgain = false;
  QTimer::singleShot(0, [&] { firedAgain = true; });
  QElapsedTimer timer;
  timer.start();
  delays.wait(5000, true);
  EXPECT_TRUE(firedAgain);
  EXPECT_LT(timer.elapsed(), 1000);
}

TEST(Delays, PlainWaitSleepsTheScaledTime) {
  Delays delays;
  delays.setScale(0.5);
  QElapsedTimer timer;
  timer.start();
  delays.wait(40);
  EXPECT_GE(timer.elapsed(), 19);
}

// The waits end on their time rather than a sleep's late wake-up, but never before it: a
// drive relies on each pause being whole. Durations on both sides of the moment where the
// sleep gives way to the spin, plain and pumping messages, scaled.
TEST(Delays, WaitsNeverEndBeforeTheirTime) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  struct Case {
    int ms;
    double scale;
    bool pump;
  };
  const Case cases[] = {{1, 1.0, false}, {2, 1.0, false}, {3, 1.0, false}, {7, 0.5, false},
                        {1, 1.0, true},  {2, 1.0, true},  {3, 1.0, true},  {7, 0.5, true}};
  for (const Case& c : cases) {
    Delays delays;
    delays.setScale(c.scale);
    const auto least = std::chrono::microseconds(static_cast<int>(c.ms * c.scale + 0.5) * 1000);
    for (int round = 0; round < 20; ++round) {
      if (c.pump) QTimer::singleShot(0, [] {});  // something to pump on the way
      const auto start = std::chrono::steady_clock::now();
      delays.wait(c.ms, c.pump);
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_GE(took, least) << c.ms << " ms, scale " << c.scale << (c.pump ? ", pumped" : "");
    }
  }
}

}  // namespace
}  // namespace tessar
