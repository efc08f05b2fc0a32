#include "sim/Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>

namespace sim {

namespace {

// 65536 internal units (steps) per revolution.
constexpr double kUnitsPerRev = 65536;

template <typename T>
void put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);  // little-endian, as the drive stores it
}

uint16_t clampU16(double v) {
  return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}
int16_t clampS16(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

void Sampler::advance(double seconds, const MotionStep& step) {
  if (seconds <= 0) return;
  pending_ += seconds;
  const auto due = static_cast<int64_t>(pending_ / kPeriodSeconds);
  if (due == 0) {
    step(seconds);
    return;
  }
  double stepped = 0;
  // Only the last few samples can still be in the buffer: the ones before them just move the
  // counter (and the motion, in one go).
  const int64_t skipped = std::max<int64_t>(0, due - 2 * kBufferRecords);
  const double firstDue = kPeriodSeconds - (pending_ - seconds);  // time to the first sample
  if (skipped > 0) {
    const double jump = firstDue + (skipped - 1) * kPeriodSeconds;
    step(jump);
    stepped += jump;
    counter_ = static_cast<uint16_t>(counter_ + skipped);
    for (int64_t i = 0; i < skipped && oscillate_; ++i)
      oscillate();
    dropped_ += static_cast<uint64_t>(skipped);
  }
  for (int64_t i = skipped; i < due; ++i) {
    const double to = firstDue + static_cast<double>(i) * kPeriodSeconds;
    take(step(to - stepped));
    stepped = to;
  }
  step(seconds - stepped);
  pending_ -= static_cast<double>(due) * kPeriodSeconds;
}

Sampler::Sample Sampler::oscillate() {
  // A speed loop tuned a little too hot: 8 Hz natural frequency, damping 0.25, following a
  // 0.5 Hz sine of ±1000 RPM with a step on top every 2 s.
  constexpr double dt = kPeriodSeconds;
  constexpr double wn = 2 * std::numbers::pi * 8;
  constexpr double zeta = 0.25;
  t_ += dt;
  const double wave = 1000 * std::sin(2 * std::numbers::pi * 0.5 * t_);
  const double ref = wave + (std::fmod(t_, 2.0) < 1.0 ? 200 : -200);
  acceleration_ += (wn * wn * (ref - speed_) - 2 * zeta * wn * acceleration_) * dt;
  speed_ += acceleration_ * dt;
  refPosition_ += ref / 60 * kUnitsPerRev * dt;
  realPosition_ += speed_ / 60 * kUnitsPerRev * dt;
  const double torque = std::abs(acceleration_) * 0.01 + 600;
  Sample s{};
  s.refSpeed = static_cast<float>(ref);
  s.realSpeed = static_cast<float>(speed_);
  s.refCurrent = clampU16(std::abs(wn * wn * (ref - speed_)) * 0.01 + 600);
  s.realCurrent = clampU16(torque + 40 * std::sin(2 * std::numbers::pi * 50 * t_));
  s.busVoltage = clampU16(310 + 4 * std::sin(2 * std::numbers::pi * 100 * t_));
  const double error = refPosition_ - realPosition_;
  s.stallError = clampS16(error / kUnitsPerRev * 2 * std::numbers::pi * 100);
  // Positions wrap inside 0..655360 (ten turns), as the chart's axes expect.
  s.refPosition = static_cast<int32_t>(std::fmod(std::fmod(refPosition_, 655360) + 655360, 655360));
  s.realPosition = s.refPosition - static_cast<int32_t>(std::lround(error));
  s.speedError = clampS16((ref - speed_) * 10);
  return s;
}

void Sampler::take(const MotionState& state) {
  counter_ = static_cast<uint16_t>(counter_ + 1);
  Sample s{};
  if (oscillate_) {
    s = oscillate();
  } else {
    const float rpm = static_cast<float>(state.velocity / kUnitsPerRev * 60);
    s.refSpeed = rpm;
    s.realSpeed = rpm;
    s.refCurrent = clampU16(state.current);
    s.realCurrent = clampU16(state.current);
    s.busVoltage = 310;
    s.refPosition = static_cast<int32_t>(std::lround(state.position));
    s.realPosition = s.refPosition;
  }
  if (nanSpeedEvery_ > 0 && counter_ % nanSpeedEvery_ == 0)
    s.realSpeed = std::numeric_limits<float>::quiet_NaN();
  s.counter = counter_;
  buffer_.push_back(s);
  // The drive's buffer holds four: the oldest sample makes room.
  while (buffer_.size() > kBufferRecords) {
    buffer_.pop_front();
    ++dropped_;
  }
}

void Sampler::readBlock(uint16_t* words) {
  uint8_t bytes[kBlockWords * 2] = {};
  int n = 0;
  for (const Sample& s : buffer_) {
    uint8_t* r = bytes + n * kRecordBytes;
    put(r + 0, s.refSpeed);
    put(r + 4, s.realSpeed);
    put(r + 8, s.refCurrent);
    put(r + 10, s.realCurrent);
    put(r + 12, s.busVoltage);
    put(r + 14, s.stallError);
    put(r + 16, s.refPosition);
    put(r + 20, s.realPosition);
    put(r + 24, s.speedError);
    put(r + 26, s.counter);
    ++n;
  }
  put(bytes + kBufferRecords * kRecordBytes, static_cast<uint16_t>(n));
  buffer_.clear();
  // The registers carry the bytes in wire order: the first byte of each pair goes first.
  for (int i = 0; i < kBlockWords; ++i)
    words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

}  // namespace sim

namespace sim {

void Sampler::build(RegisterMap& map) {
  map.claim(kBlockRegister, kBlockWords, "sampler");
  for (int i = 0; i < kBlockWords; ++i)
    map.add(kBlockRegister + i, RegisterMap::Kind::Plain);
}

uint8_t Sampler::read(RegisterMap& map, uint16_t address, uint16_t count) {
  // A read that takes the block's count hands its samples over: the drive's buffer is empty
  // afterwards. (The capping program's shorter block at the same address is not it.)
  if (!RegisterWrite(map, address, count, nullptr).touches(kBlockRegister + kBlockWords - 1))
    return 0;
  if (afterHeld_) {
    afterHeld_ = false;
    heldStats_.droppedAfter += dropped_ - droppedAtHeld_;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - heldUntil_);
    heldStats_.waitsAfter.push_back(wait);
  }
  uint16_t block[kBlockWords];
  readBlock(block);
  for (int i = 0; i < kBlockWords; ++i)
    map[static_cast<size_t>(kBlockRegister + i)].value = block[i];
  ++blocksRead_;
  if (pauseAt_ != 0 && blocksRead_ == pauseAt_) {
    pauseAt_ = pauseEvery_ > 0 ? pauseAt_ + static_cast<uint64_t>(pauseEvery_) : 0;
    // The samples the drive takes meanwhile are taken up by the next request's advance.
    std::this_thread::sleep_for(pause_);
    ++heldStats_.count;
    afterHeld_ = true;
    droppedAtHeld_ = dropped_;
    heldUntil_ = std::chrono::steady_clock::now();
  }
  return 0;
}

void Sampler::pauseReplies(std::chrono::milliseconds pause, int block, int every) {
  pause_ = pause;
  pauseEvery_ = every;
  pauseAt_ = pause.count() > 0 && block > 0 ? blocksRead_ + static_cast<uint64_t>(block) : 0;
}

void Sampler::written(RegisterMap& /*map*/, const RegisterWrite& write) {
  if (write.touches(kBlockRegister)) writeMode(write.value(kBlockRegister));
}

}  // namespace sim
