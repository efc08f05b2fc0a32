// The motion of a simulated motor shaft: a stepper-like trapezoidal profile. A move starts
// at the start velocity, accelerates to the profile velocity, cruises and decelerates back
// to the start velocity, where it stops. A positioning move lands exactly on its target,
// braking harder than the ramp when it has to (a stop within a few steps).
//
// Pure arithmetic on a time step: the drive model advances it by the time that passed.
#pragma once

#include <cstdint>

namespace sim {

struct MotionRamps {
  double startVelocity = 0;  // steps/s, reached at once from standstill
  double velocity = 0;       // steps/s, the cruise velocity
  double acceleration = 0;   // steps/s²; 0 means at once
  double deceleration = 0;   // steps/s²; 0 means at once
};

class Motion {
 public:
  enum class Mode { Idle, Run, Position, Stop };

  // Runs for ever in `direction` (+1 forward, -1 backward). False (and nothing happens)
  // when the ramps have no velocity.
  bool run(int direction, const MotionRamps& ramps);
  // Moves to `target` and stops there; false as run().
  bool moveTo(double target, const MotionRamps& ramps);
  // Decelerates with the ramp's deceleration and stops wherever that ends.
  void stop(const MotionRamps& ramps);
  // Stops after `steps` more steps in the present direction.
  void stopWithin(double steps);
  // Stands still at once.
  void halt();

  void advance(double seconds);

  Mode mode() const { return mode_; }
  bool moving() const { return mode_ != Mode::Idle; }
  double position() const { return position_; }
  // Signed: negative while moving backward.
  double velocity() const { return direction_ * speed_; }
  int direction() const { return direction_; }
  // The last positioning move ended on its target (cleared when a move starts).
  bool targetReached() const { return targetReached_; }
  // Accelerating or decelerating, as opposed to cruising or standing.
  bool ramping() const { return ramping_; }
  void setPosition(double position) { position_ = position; }

 private:
  bool start(int direction, const MotionRamps& ramps);
  // One phase of the profile, at most `seconds` long; returns the time it took.
  double step(double seconds);
  double stepPosition(double seconds);
  double accelerate(double seconds, double towards);
  double brakingDistance(double speed) const;

  Mode mode_ = Mode::Idle;
  MotionRamps ramps_;
  double position_ = 0;
  double speed_ = 0;  // magnitude
  int direction_ = 1;
  double target_ = 0;
  bool targetReached_ = false;
  bool ramping_ = false;
};

}  // namespace sim
