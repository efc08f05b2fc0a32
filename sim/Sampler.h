// The sampling block of a Varello drive's feedback loop: every 4 ms the drive takes one
// sample of ten loop quantities (reference and actual speed, both currents, bus voltage,
// stall error, both positions, speed error, a sample counter) into a buffer of four. A
// master reads the buffer as 57 registers at 0x2440 (four 28-byte records, little-endian,
// then the number of valid records) and empties it; samples that find the buffer full push
// the oldest one out, which the counter then shows as a gap.
//
// Writing the block's first register sets the drive's mode: 0x0200 asks for the 460800-baud
// link, 0 for the usual 115200 (the line that serves the drive follows baudRate()).
//
// The quantities come from the drive's motion model, or, with the oscillating profile, from
// a speed loop of its own that follows a sine reference with a lively overshoot, so that the
// lines give a tuner something to look at. A drive set up so reports, every Nth sample, an
// actual speed that is not a number.
//
// A drive that is busy elsewhere answers late: pauseReplies() holds the reply to a chosen
// block read for a while after the block was taken, once or every so many reads, while the
// drive goes on sampling into its buffer of four.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/DriveBehaviour.h"

namespace sim {

class Sampler : public DriveBehaviour {
 public:
  static constexpr uint16_t kBlockRegister = 0x2440;
  static constexpr uint16_t kBlockWords = 57;
  static constexpr int kRecordBytes = 28;
  static constexpr int kBufferRecords = 4;
  static constexpr double kPeriodSeconds = 0.004;
  static constexpr uint16_t kModeHighSpeed = 0x0200;

  // What the motion model says at one sample.
  struct MotionState {
    double velocity = 0;  // steps/s
    double position = 0;  // steps
    double current = 0;   // mA
  };
  // Advances the motion model by a time step and returns its state after it.
  using MotionStep = std::function<MotionState(double seconds)>;

  explicit Sampler(bool oscillate, int nanSpeedEvery = 0)
      : oscillate_(oscillate), nanSpeedEvery_(nanSpeedEvery) {}

  // Takes every sample due in the next `seconds`, stepping the motion with `step` (the whole
  // time is always stepped, in sample periods and one remainder).
  void advance(double seconds, const MotionStep& step);
  // The block's 57 registers as a read returns them; the buffer is empty afterwards.
  void readBlock(uint16_t* words);
  // A write that reached the block's first register.
  void writeMode(uint16_t value) { mode_ = value; }
  uint16_t mode() const { return mode_; }
  uint32_t baudRate() const { return mode_ == kModeHighSpeed ? 460800 : 115200; }
  uint16_t counter() const { return counter_; }
  bool oscillating() const { return oscillate_; }
  // The reply to the `block`th block read from now (1 = the next one) waits `pause` after the
  // block was taken; with `every` > 0 so does every `every`th read after it. A zero pause ends
  // the pauses.
  void pauseReplies(std::chrono::milliseconds pause, int block, int every = 0);
  uint64_t blocksRead() const { return blocksRead_; }
  struct HeldReplies {
    uint64_t count = 0;
    // Samples the buffer dropped between a held read and the next one (none when the master
    // read again before the buffer overflowed).
    uint64_t droppedAfter = 0;
    // The time from each held reply going out to the next block read coming in.
    std::vector<std::chrono::microseconds> waitsAfter;
  };
  const HeldReplies& heldReplies() const { return heldStats_; }

  // The block on the drive's register map.
  void build(RegisterMap& map) override;
  uint8_t read(RegisterMap& map, uint16_t address, uint16_t count) override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

 private:
  struct Sample {
    float refSpeed, realSpeed;
    uint16_t refCurrent, realCurrent, busVoltage;
    int16_t stallError;
    int32_t refPosition, realPosition;
    int16_t speedError;
    uint16_t counter;
  };
  void take(const MotionState& state);
  Sample oscillate();

  bool oscillate_;
  int nanSpeedEvery_;
  uint16_t mode_ = 0;
  uint16_t counter_ = 0;
  double pending_ = 0;  // seconds since the last sample
  std::deque<Sample> buffer_;
  uint64_t blocksRead_ = 0;
  std::chrono::milliseconds pause_{0};
  uint64_t pauseAt_ = 0;  // the block read whose reply waits next (0: none)
  int pauseEvery_ = 0;
  uint64_t dropped_ = 0;  // samples pushed out of the buffer unread
  HeldReplies heldStats_;
  bool afterHeld_ = false;
  uint64_t droppedAtHeld_ = 0;
  std::chrono::steady_clock::time_point heldUntil_;
  // The oscillating profile's own loop.
  double t_ = 0;
  double speed_ = 0, acceleration_ = 0;        // RPM, RPM/s
  double refPosition_ = 0, realPosition_ = 0;  // I.U.
};

}  // namespace sim
