#include "sim/Motion.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kEpsilon = 1e-9;
// A call goes through at most a few phases (accelerate, cruise, decelerate); the bound only
// guards against a phase that makes no progress.
constexpr int kMaxPhases = 16;

}  // namespace

bool Motion::start(int direction, const MotionRamps& ramps) {
  if (ramps.velocity <= 0) return false;
  const int wanted = direction < 0 ? -1 : 1;
  // A reversal starts from standstill (the drive refuses a move while running, so this only
  // matters after a halt).
  if (wanted != direction_) speed_ = 0;
  ramps_ = ramps;
  ramps_.startVelocity = std::clamp(ramps.startVelocity, 0.0, ramps.velocity);
  direction_ = wanted;
  speed_ = std::max(speed_, ramps_.startVelocity);
  targetReached_ = false;
  return true;
}

bool Motion::run(int direction, const MotionRamps& ramps) {
  if (!start(direction, ramps)) return false;
  mode_ = Mode::Run;
  return true;
}

bool Motion::moveTo(double target, const MotionRamps& ramps) {
  const double distance = target - position_;
  if (std::abs(distance) < kEpsilon) {
    if (ramps.velocity <= 0) return false;
    halt();
    targetReached_ = true;
    return true;
  }
  if (!start(distance > 0 ? 1 : -1, ramps)) return false;
  target_ = target;
  mode_ = Mode::Position;
  return true;
}

void Motion::stop(const MotionRamps& ramps) {
  if (mode_ == Mode::Idle) return;
  ramps_.deceleration = ramps.deceleration;
  mode_ = Mode::Stop;
}

void Motion::stopWithin(double steps) {
  if (mode_ == Mode::Idle) return;
  if (std::abs(steps) < kEpsilon) {
    halt();
    return;
  }
  target_ = position_ + direction_ * std::abs(steps);
  mode_ = Mode::Position;
}

void Motion::halt() {
  speed_ = 0;
  mode_ = Mode::Idle;
  ramping_ = false;
}

void Motion::advance(double seconds) {
  double left = seconds;
  for (int i = 0; i < kMaxPhases && left > 0 && mode_ != Mode::Idle; ++i)
    left -= step(left);
}

double Motion::brakingDistance(double speed) const {
  const double from = ramps_.startVelocity;
  if (ramps_.deceleration <= 0 || speed <= from) return 0;
  return (speed * speed - from * from) / (2 * ramps_.deceleration);
}

double Motion::accelerate(double seconds, double towards) {
  ramping_ = true;
  const double rate = ramps_.acceleration;
  if (rate <= 0) {
    speed_ = towards;
    return 0;
  }
  const double t = std::min(seconds, (towards - speed_) / rate);
  position_ += direction_ * (speed_ * t + rate * t * t / 2);
  speed_ = t < seconds ? towards : speed_ + rate * t;
  return t;
}

double Motion::step(double seconds) {
  switch (mode_) {
    case Mode::Idle:
      return seconds;
    case Mode::Run:
      if (speed_ < ramps_.velocity - kEpsilon) return accelerate(seconds, ramps_.velocity);
      ramping_ = false;
      position_ += direction_ * speed_ * seconds;
      return seconds;
    case Mode::Stop: {
      const double rate = ramps_.deceleration;
      const double t = rate > 0 ? (speed_ - ramps_.startVelocity) / rate : 0;
      if (t <= 0 || seconds >= t) {
        if (t > 0) position_ += direction_ * (speed_ * t - rate * t * t / 2);
        halt();
        return std::max(t, 0.0);
      }
      ramping_ = true;
      position_ += direction_ * (speed_ * seconds - rate * seconds * seconds / 2);
      speed_ -= rate * seconds;
      return seconds;
    }
    case Mode::Position:
      return stepPosition(seconds);
  }
  return seconds;
}

double Motion::stepPosition(double seconds) {
  const double remaining = (target_ - position_) * direction_;
  const auto land = [this] {
    position_ = target_;
    halt();
    targetReached_ = true;
  };
  if (remaining <= kEpsilon) {
    land();
    return 0;
  }
  const double from = ramps_.startVelocity;
  const double braking = brakingDistance(speed_);
  if (speed_ > from + kEpsilon && remaining <= braking + kEpsilon) {
    // Brake so that the start velocity is reached exactly on the target (harder than the
    // ramp when a stop within a few steps asks for it).
    const double rate = (speed_ * speed_ - from * from) / (2 * remaining);
    const double t = (speed_ - from) / rate;
    if (seconds >= t) {
      land();
      return t;
    }
    ramping_ = true;
    position_ += direction_ * (speed_ * seconds - rate * seconds * seconds / 2);
    speed_ -= rate * seconds;
    return seconds;
  }
  if (speed_ < ramps_.velocity - kEpsilon) {
    // Accelerate as far as the distance allows: up to the velocity from which the rest of
    // the way is just the braking distance.
    const double ka = ramps_.acceleration > 0 ? 1 / (2 * ramps_.acceleration) : 0;
    const double kd = ramps_.deceleration > 0 ? 1 / (2 * ramps_.deceleration) : 0;
    double peak = ramps_.velocity;
    if (ka + kd > 0) {
      peak = std::min(peak,
                      std::sqrt((remaining + speed_ * speed_ * ka + from * from * kd) / (ka + kd)));
    }
    if (peak > speed_ + kEpsilon) return accelerate(seconds, peak);
  }
  ramping_ = false;
  if (speed_ <= kEpsilon) {
    land();
    return 0;
  }
  const double cruise = std::max(0.0, remaining - braking);
  const double t = cruise / speed_;
  if (seconds >= t) {
    position_ += direction_ * cruise;
    // With nothing left to brake (at the start velocity, or an instant ramp) this is the end.
    if (braking <= kEpsilon) land();
    return t;
  }
  position_ += direction_ * speed_ * seconds;
  return seconds;
}

}  // namespace sim
