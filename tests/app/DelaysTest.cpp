#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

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

}  // namespace
}  // namespace tessar
