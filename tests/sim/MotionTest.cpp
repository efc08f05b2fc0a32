// The motor's motion profile: it must land exactly where it was sent, never run faster than
// its profile velocity, keep to its ramps, and stop where a stop says.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/Motion.h"

namespace sim {
namespace {

constexpr double kTick = 0.001;

struct Trace {
  double topSpeed = 0;
  double largestSpeedStep = 0;  // per tick
  bool monotonic = true;        // never moved against the direction of the move
  double seconds = 0;
};

// Advances in small ticks until the motion ends (or `limit` seconds passed).
Trace follow(Motion& motion, double limit = 60) {
  Trace trace;
  double lastSpeed = std::abs(motion.velocity());
  double lastPosition = motion.position();
  const int direction = motion.direction();
  while (motion.moving() && trace.seconds < limit) {
    motion.advance(kTick);
    trace.seconds += kTick;
    const double speed = std::abs(motion.velocity());
    trace.topSpeed = std::max(trace.topSpeed, speed);
    // A stepper jumps from its start velocity to standstill; count the ramps only.
    if (motion.moving()) {
      trace.largestSpeedStep = std::max(trace.largestSpeedStep, std::abs(speed - lastSpeed));
    }
    if ((motion.position() - lastPosition) * direction < -1e-9) trace.monotonic = false;
    lastSpeed = speed;
    lastPosition = motion.position();
  }
  return trace;
}

struct MoveCase {
  const char* name;
  double from;
  double to;
  MotionRamps ramps;
  double expectedTop;  // the speed the move peaks at
};

class PositioningMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PositioningMoves, LandOnTheTargetWithinTheRamps) {
  const MoveCase& c = GetParam();
  Motion motion;
  motion.setPosition(c.from);
  ASSERT_TRUE(motion.moveTo(c.to, c.ramps));
  EXPECT_EQ(motion.direction(), c.to > c.from ? 1 : -1);
  const Trace trace = follow(motion);

  EXPECT_FALSE(motion.moving());
  EXPECT_DOUBLE_EQ(motion.position(), c.to);
  EXPECT_EQ(motion.velocity(), 0);
  EXPECT_TRUE(motion.targetReached());
  EXPECT_TRUE(trace.monotonic);
  EXPECT_LE(trace.topSpeed, c.ramps.velocity + 1e-6);
  EXPECT_NEAR(trace.topSpeed, c.expectedTop, c.expectedTop * 0.01 + 1);
  // Speed changes no faster than the steeper ramp allows (instant ramps aside).
  const double rate = std::max(c.ramps.acceleration, c.ramps.deceleration);
  if (c.ramps.acceleration > 0 && c.ramps.deceleration > 0) {
    EXPECT_LE(trace.largestSpeedStep, rate * kTick * 1.01 + 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositioningMoves,
    ::testing::Values(
        // 1000 steps/s, 5000 steps/s²: 0.2 s and 100 steps to full speed and back.
        MoveCase{"trapezoid", 0, 2000, {0, 1000, 5000, 5000}, 1000},
        MoveCase{"backward", 500, -1500, {0, 1000, 5000, 5000}, 1000},
        // Too short to reach full speed: a triangle peaking at sqrt(a × d).
        MoveCase{"triangle", 0, 100, {0, 1000, 5000, 5000}, std::sqrt(5000.0 * 100)},
        MoveCase{"steep braking", 0, 3000, {0, 2000, 4000, 16000}, 2000},
        // A stepper starts and stops at its start velocity.
        MoveCase{"start velocity", 0, 1500, {200, 1000, 4000, 4000}, 1000},
        MoveCase{"instant ramps", 0, 700, {0, 1000, 0, 0}, 1000},
        // Short, with a start velocity: the peak is sqrt(start² + a × distance).
        MoveCase{"short from the start velocity", 0, 30, {100, 1000, 5000, 5000}, 400}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(Motion, AFreeRunReachesTheProfileVelocityAndKeepsIt) {
  Motion motion;
  ASSERT_TRUE(motion.run(-1, {100, 2000, 10000, 10000}));
  motion.advance(0.05);
  EXPECT_TRUE(motion.ramping());
  EXPECT_NEAR(motion.velocity(), -(100 + 10000 * 0.05), 1e-6);
  motion.advance(10);
  EXPECT_FALSE(motion.ramping());
  EXPECT_DOUBLE_EQ(motion.velocity(), -2000);
  // 0.19 s of ramp, then cruising: the time is integrated, not sampled.
  const double ramp = (2000.0 * 2000 - 100.0 * 100) / (2 * 10000);
  EXPECT_NEAR(motion.position(), -(ramp + 2000 * (10.05 - 0.19)), 1e-6);
}

TEST(Motion, AStopWithRampBrakesOverTheRampsDistance) {
  Motion motion;
  const MotionRamps ramps{0, 1000, 5000, 2500};
  ASSERT_TRUE(motion.run(1, ramps));
  motion.advance(1);
  const double braking = 1000.0 * 1000 / (2 * 2500);
  const double at = motion.position();
  motion.stop(ramps);
  const Trace trace = follow(motion);
  EXPECT_NEAR(trace.seconds, 0.4, 0.002);
  EXPECT_NEAR(motion.position(), at + braking, 1.5);
  EXPECT_FALSE(motion.targetReached());
}

TEST(Motion, AStopWithinStepsEndsThereEvenWhenThatMeansBrakingHarder) {
  for (const double steps : {500.0, 20.0}) {
    SCOPED_TRACE(steps);
    Motion motion;
    ASSERT_TRUE(motion.run(1, {0, 1000, 5000, 2500}));
    motion.advance(1);
    const double at = motion.position();
    motion.stopWithin(steps);
    follow(motion);
    EXPECT_FALSE(motion.moving());
    EXPECT_DOUBLE_EQ(motion.position(), at + steps);
  }
}

TEST(Motion, AHaltStandsStillAtOnceAndNothingMovesWithoutVelocity) {
  Motion motion;
  ASSERT_TRUE(motion.run(1, {0, 1000, 5000, 5000}));
  motion.advance(1);
  const double at = motion.position();
  motion.halt();
  motion.advance(1);
  EXPECT_EQ(motion.position(), at);
  EXPECT_FALSE(motion.moving());

  EXPECT_FALSE(motion.run(1, {0, 0, 5000, 5000}));
  EXPECT_FALSE(motion.moveTo(5000, {0, 0, 5000, 5000}));
  EXPECT_FALSE(motion.moving());
}

TEST(Motion, OneLongStepGivesTheSamePlaceAsManySmallOnes) {
  Motion coarse;
  Motion fine;
  const MotionRamps ramps{50, 1500, 3000, 6000};
  ASSERT_TRUE(coarse.moveTo(4000, ramps));
  ASSERT_TRUE(fine.moveTo(4000, ramps));
  for (int i = 0; i < 7; ++i) {
    coarse.advance(0.3);
    for (int j = 0; j < 300; ++j)
      fine.advance(kTick);
    ASSERT_NEAR(coarse.position(), fine.position(), 1e-6) << i;
    ASSERT_NEAR(coarse.velocity(), fine.velocity(), 1e-6) << i;
  }
}

}  // namespace
}  // namespace sim
