/*
 * Simulates the capping program on the drive's register map. build lays out the record block and
 * writes the factory parameters, and written starts or stops the cycle when the start/stop pair is
 * written. refresh turns elapsed uptime into 2 ms steps, then publishes the phase, the analog
 * outputs and the debug floats. read hands the buffered records to a master through the block
 * registers. step alone advances the phase machine, the speed and current lags and the positions,
 * and appends one record per step to a deque capped at four, counting each record it pushes out;
 * every step rereads its parameters from the map, so a master's writes count from the next record.
 */
#include "sim/CappingApp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sim {

namespace {

// The program's registers (two each, high word first).
constexpr int kCurrentBoost = 0, kCurrentSetPoint = 2, kCurrentLimit = 4, kFastSpeed = 6,
              kSlowSpeed = 8, kStopSpeed = 10, kG1 = 12, kG2 = 14, kMask1 = 16, kMask2 = 18,
              kMaxCapTurns = 20, kRetCapTurns = 22, kStartStop = 24, kDelayStop = 26,
              kHoldingTorque = 28, kPhase = 30, kRatedCurrent = 32, kSettings = 34, kAn0MinMv = 36,
              kAn0MaxMv = 38, kAn0MinOut = 40, kAn0MaxOut = 42, kAn0Out = 44, kAn1MinMv = 46,
              kAn1MaxMv = 48, kAn1MinOut = 50, kAn1MaxOut = 52, kAn1Out = 54;
// Debug floats, each an IEEE single spread over two registers by putFloat.
constexpr int kCapDegrees = 0x0100, kCapSpeed = 0x0102, kIrms = 0x0106, kKt = 0x011C,
              kTorque = 0x011E;

// One factory value: a program register and the 32-bit value build writes into it, high word
// first.
struct Factory {
  int reg;
  int32_t value;
};
// A capper as it leaves the factory: a cycle of about a second and a quarter.
constexpr Factory kFactory[] = {
    {kCurrentBoost, 1500},
    {kCurrentSetPoint, 800},
    {kCurrentLimit, 3000},
    {kFastSpeed, 6000},
    {kSlowSpeed, 1500},
    {kStopSpeed, 300},
    {kG1, 1},
    {kG2, 1},
    {kMask1, 7200},
    {kMask2, 10800},
    {kMaxCapTurns, 50},
    {kRetCapTurns, 5},
    {kDelayStop, 100},
    {kHoldingTorque, 120},
    {kRatedCurrent, 3000},
    {kSettings, 0},
    {kAn0MinMv, 0},
    {kAn0MaxMv, 10000},
    {kAn0MinOut, 0},
    {kAn0MaxOut, 12000},
    {kAn1MinMv, 0},
    {kAn1MaxMv, 10000},
    {kAn1MinOut, 0},
    {kAn1MaxOut, 6000},
};

// Phase 6 lasts 0.2 s, that is 100 steps of 2 ms.
constexpr double kPause = 0.2;          // s between two caps
// With dt 0.002 s each step closes a fifth of the gap to the reference speed (dt / kSpeedTau =
// 0.2).
constexpr double kSpeedTau = 0.01;      // s: the speed loop
// 20 mA per 2 ms step in phase 3; from the factory set point of 800 mA to the 3000 mA limit that
// takes 110 steps, 0.22 s.
constexpr double kCurrentRamp = 10000;  // mA/s in the torque build-up

// Joins a register pair high word first and reads it as signed, so 0xFFFF, 0xFFFF gives -1.
int32_t get32(const RegisterMap& map, int reg) {
  return static_cast<int32_t>(uint32_t{map[static_cast<size_t>(reg)].value} << 16 |
                              map[static_cast<size_t>(reg) + 1].value);
}

void put32(RegisterMap& map, int reg, uint32_t value) {
  map[static_cast<size_t>(reg)].value = static_cast<uint16_t>(value >> 16);
  map[static_cast<size_t>(reg) + 1].value = static_cast<uint16_t>(value & 0xFFFF);
}

// Stores the single-precision bit pattern, so the double loses precision here.
void putFloat(RegisterMap& map, int reg, double value) {
  put32(map, reg, std::bit_cast<uint32_t>(static_cast<float>(value)));
}

// The analog input's output: its mV scaled from one span to the other.
int32_t scale(const RegisterMap& map, int32_t mv, int minMv, int maxMv, int minOut, int maxOut) {
  // An empty or inverted mV span yields the minimum output instead of dividing by zero or by a
  // negative width.
  const double low = get32(map, minMv), high = get32(map, maxMv);
  if (high <= low) return get32(map, minOut);
  // Example with the factory spans: input 0 at 6000 mV over 0..10000 mV gives share 0.6 and 0 +
  // 0.6 × 12000 = 7200; inputs outside the span are clamped to its ends.
  const double share = std::clamp((mv - low) / (high - low), 0.0, 1.0);
  return static_cast<int32_t>(
      std::lround(get32(map, minOut) + share * (get32(map, maxOut) - get32(map, minOut))));
}

template <typename T>
void put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);  // little-endian, as the drive stores it
}

// Rounds and saturates into the record's 16-bit fields, so a negative value reads 0.
uint16_t clampU16(double v) {
  return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

// Wraps a running position into one turn of 36000 tenths; adding 36000 after the inner fmod makes
// negative totals wrap too, e.g. -50 becomes 35950.
int32_t wrapTenths(double tenths) {
  return static_cast<int32_t>(std::lround(std::fmod(std::fmod(tenths, 36000) + 36000, 36000)));
}

}  // namespace

void CappingApp::build(RegisterMap& map) {
  // Claims the 49 block registers under this program's name and adds them as plain registers,
  // which read fills.
  map.claim(kBlockRegister, kBlockWords, "capping");
  for (int i = 0; i < kBlockWords; ++i)
    map.add(kBlockRegister + i, RegisterMap::Kind::Plain);
  for (const Factory& f : kFactory) {
    // Factory values go only into program registers the map already has; each keeps its kind and
    // gets the value split high word first, e.g. kMask2 10800 becomes 0 and 10800.
    if (!map.has(static_cast<size_t>(f.reg))) continue;
    const auto kind = map[static_cast<size_t>(f.reg)].kind;
    map.add(f.reg, kind, static_cast<uint16_t>(static_cast<uint32_t>(f.value) >> 16));
    map.add(f.reg + 1, kind, static_cast<uint16_t>(f.value & 0xFFFF));
  }
}

void CappingApp::restart() {
  run_ = false;
  phase_ = 0;
  refSpeed_ = speed_ = refCurrent_ = current_ = 0;
  buffer_.clear();
}

void CappingApp::written(RegisterMap& map, const RegisterWrite& write) {
  // The run flag is read back from the map, so a write of either half acts on the full 32-bit
  // value now stored.
  if (!write.touches(kStartStop, 2)) return;
  const bool run = get32(map, kStartStop) != 0;
  // Only a rising edge starts a fresh cycle; writing another non-zero value while running leaves
  // the current phase alone.
  if (run && !run_) {
    phase_ = 1;
    phaseTime_ = 0;
    capDegrees_ = 0;
  }
  if (!run) {
    // The motor stops at once; the cap stays where it is.
    phase_ = 0;
    refSpeed_ = 0;
    refCurrent_ = 0;
  }
  run_ = run;
}

void CappingApp::step(const RegisterMap& map) {
  // One step is one record, so every rate below is applied per 2 ms.
  constexpr double dt = kRecordSeconds;
  const uint32_t settings = static_cast<uint32_t>(get32(map, kSettings));
  an0Out_ = scale(map, kAnalogIn0Mv, kAn0MinMv, kAn0MaxMv, kAn0MinOut, kAn0MaxOut);
  an1Out_ = scale(map, kAnalogIn1Mv, kAn1MinMv, kAn1MaxMv, kAn1MinOut, kAn1MaxOut);
  // Settings bits 3..5 choose the fast-speed source: item 1 takes the scaled analog input 0 (7200
  // with the factory spans), otherwise Fast_Speed; both are in 0.1 RPM, so the factory 6000 gives
  // 600 RPM.
  const double fast = ((settings >> 3 & 7) == 1 ? an0Out_ : get32(map, kFastSpeed)) / 10.0;
  // Bits 6..8 likewise choose the current limit: item 1 takes analog input 1, where 3000 mV over
  // 0..10000 mV onto 0..6000 gives 1800 mA.
  const double limit = (settings >> 6 & 7) == 1 ? an1Out_ : get32(map, kCurrentLimit);
  const double setPoint = get32(map, kCurrentSetPoint);
  phaseTime_ += dt;
  // Every phase change goes through next, so each phase's timer starts at zero.
  const auto next = [this](int phase) {
    phase_ = phase;
    phaseTime_ = 0;
  };
  switch (phase_) {
    case 1:
      refSpeed_ = fast;
      // The motor gets going on the boost current.
      refCurrent_ = phaseTime_ < 0.03 ? get32(map, kCurrentBoost) : setPoint;
      // Mask1 is compared with cap degrees in 0.1 degree, so the factory 7200 ends phase 1 after
      // 720 degrees.
      if (capDegrees_ >= get32(map, kMask1)) next(2);
      break;
    case 2:
      refSpeed_ = get32(map, kSlowSpeed) / 10.0;
      refCurrent_ = setPoint;
      if (capDegrees_ >= get32(map, kMask2)) next(3);
      break;
    case 3:
      refSpeed_ = get32(map, kStopSpeed) / 10.0;
      // The reference climbs by the ramp each step from at least the set point and is capped at
      // the limit; reaching the limit ends the build-up.
      refCurrent_ = std::min(limit, std::max(refCurrent_, setPoint) + kCurrentRamp * dt);
      if (refCurrent_ >= limit || capDegrees_ >= get32(map, kMaxCapTurns) * 360.0) next(4);
      break;
    case 4:
      refSpeed_ = 0;
      refCurrent_ = limit;
      // Delay_xStop_Motor is in ms, so the factory 100 holds the torque for 0.1 s, 50 steps.
      if (phaseTime_ * 1000 >= get32(map, kDelayStop)) {
        next(5);
        // returned_ is zeroed only on entering phase 5, where it then grows as the motor turns
        // back.
        returned_ = 0;
      }
      break;
    case 5:
      refSpeed_ = -fast;
      refCurrent_ = setPoint;
      if (returned_ >= get32(map, kRetCapTurns) * 360.0) next(6);
      break;
    case 6:
      refSpeed_ = 0;
      refCurrent_ = 0;
      // The end of the pause counts the cycle; if start/stop is still non-zero the next cap begins
      // from zero cap degrees, otherwise the program goes idle.
      if (phaseTime_ >= kPause) {
        ++cycles_;
        if (run_) {
          next(1);
          capDegrees_ = 0;
        } else {
          next(0);
        }
      }
      break;
    default:
      refSpeed_ = 0;
      refCurrent_ = 0;
      break;
  }
  // First-order lags: speed follows its reference with 10 ms and current with 4 ms, which closes
  // half the gap per step.
  speed_ += (refSpeed_ - speed_) * dt / kSpeedTau;
  // Snapping ends the exponential tail, so a stopped motor reads exactly zero; current is snapped
  // the same way once its reference is 0.
  if (std::abs(speed_) < 0.01 && refSpeed_ == 0) speed_ = 0;
  current_ += (refCurrent_ - current_) * dt / 0.004;
  if (refCurrent_ == 0 && std::abs(current_) < 0.5) current_ = 0;
  ripple_ += dt;
  // Example: at 600 RPM a step turns 600 / 60 × 3600 × 0.002 = 72 tenths, 7.2 degrees.
  const double tenths = speed_ / 60 * 3600 * dt;  // 0.1 degree turned in this step
  const double refTenths = refSpeed_ / 60 * 3600 * dt;
  position_ += tenths;
  refPosition_ += refTenths;
  // Phase 5 runs at negative speed, so subtracting makes returned_ grow; cap degrees add up only
  // in the other non-idle phases.
  if (phase_ == 5) {
    returned_ -= tenths;
  } else if (phase_ != 0) {
    capDegrees_ += tenths;
  }
  Record r{};
  r.refSpeed = static_cast<float>(refSpeed_);
  r.realSpeed = static_cast<float>(speed_);
  r.refCurrent = clampU16(refCurrent_);
  // The actual current carries a 25 mA, 50 Hz ripple while it is positive.
  r.realCurrent =
      clampU16(current_ + (current_ > 0 ? 25 * std::sin(2 * std::numbers::pi * 50 * ripple_) : 0));
  r.phase = static_cast<uint16_t>(phase_);
  // The free field carries cap degrees saturated to 16 bits.
  r.free = clampU16(capDegrees_);
  r.refPosition = wrapTenths(refPosition_);
  r.realPosition = wrapTenths(position_);
  buffer_.push_back(r);
  ++produced_;
  // The buffer holds four: the oldest record makes room.
  while (buffer_.size() > kBufferRecords) {
    buffer_.pop_front();
    ++dropped_;
  }
}

void CappingApp::refresh(RegisterMap& map, double uptime) {
  // The first refresh only sets the time base; later ones add the elapsed uptime and ignore time
  // going backwards.
  if (lastUptime_ < 0) lastUptime_ = uptime;
  pending_ += std::max(0.0, uptime - lastUptime_);
  lastUptime_ = uptime;
  // Only whole 2 ms steps are taken and the remainder is kept, e.g. 0.0101 s pending gives 5 steps
  // and leaves 0.0001 s.
  auto due = static_cast<int64_t>(pending_ / kRecordSeconds);
  pending_ -= static_cast<double>(due) * kRecordSeconds;
  // An idle drive left alone for long only counts its records.
  if (phase_ == 0 && !run_ && due > 2 * kBufferRecords) {
    // Only the last eight steps are simulated; the rest are counted as produced and dropped, since
    // a full buffer of four would have pushed them out unread.
    produced_ += static_cast<uint64_t>(due - 2 * kBufferRecords);
    dropped_ += static_cast<uint64_t>(due - 2 * kBufferRecords);
    due = 2 * kBufferRecords;
  }
  for (int64_t i = 0; i < due; ++i)
    step(map);
  // Publishing runs even when no step was due and shows the state after the latest record.
  publish(map);
}

void CappingApp::publish(RegisterMap& map) const {
  put32(map, kPhase, static_cast<uint32_t>(phase_));
  // The analog outputs follow the inputs and spans as they are now, also before the first
  // record was taken.
  put32(map, kAn0Out,
        static_cast<uint32_t>(
            scale(map, kAnalogIn0Mv, kAn0MinMv, kAn0MaxMv, kAn0MinOut, kAn0MaxOut)));
  put32(map, kAn1Out,
        static_cast<uint32_t>(
            scale(map, kAnalogIn1Mv, kAn1MinMv, kAn1MaxMv, kAn1MinOut, kAn1MaxOut)));
  // current_ is taken as an amplitude, so Irms is it over √2: 3000 mA gives about 2121 mA.
  const double irms = std::abs(current_) / std::numbers::sqrt2;
  const double rated = get32(map, kRatedCurrent);
  // Kt is holding torque / 100 over rated current / 1000: the factory 120 and 3000 give 1.2 / 3 =
  // 0.4; a rated current of 0 makes Kt and torque 0.
  const double kt = rated > 0 ? get32(map, kHoldingTorque) / 100.0 / (rated / 1000.0) : 0;
  putFloat(map, kCapDegrees, capDegrees_);
  putFloat(map, kCapSpeed, std::abs(speed_) * 10);
  putFloat(map, kIrms, irms);
  putFloat(map, kKt, kt);
  // Torque is Kt times Irms in A, about 0.85 with the factory values at 3000 mA.
  putFloat(map, kTorque, kt * irms / 1000);
}

uint8_t CappingApp::read(RegisterMap& map, uint16_t address, uint16_t count) {
  // A read that takes the block's count hands its records over.
  if (!RegisterWrite(map, address, count, nullptr).touches(kBlockRegister + kBlockWords - 1))
    return 0;
  // Four 24-byte records take 96 bytes and the 16-bit count sits at byte 96, filling the 49
  // registers; slots without a record stay zero.
  uint8_t bytes[kBlockWords * 2] = {};
  int n = 0;
  for (const Record& r : buffer_) {
    uint8_t* p = bytes + n * kRecordBytes;
    put(p + 0, r.refSpeed);
    put(p + 4, r.realSpeed);
    put(p + 8, r.refCurrent);
    put(p + 10, r.realCurrent);
    put(p + 12, r.phase);
    put(p + 14, r.free);
    put(p + 16, r.refPosition);
    put(p + 20, r.realPosition);
    ++n;
  }
  put(bytes + kBufferRecords * kRecordBytes, static_cast<uint16_t>(n));
  // Reading empties the buffer, so no record is handed over twice.
  buffer_.clear();
  // The first read after markReads fixes the baseline for missedBetweenReads, and every read moves
  // its end.
  if (!readSince_) {
    readSince_ = true;
    droppedAtFirst_ = dropped_;
  }
  droppedAtLast_ = dropped_;
  // The registers carry the bytes in wire order.
  for (int i = 0; i < kBlockWords; ++i)
    map[static_cast<size_t>(kBlockRegister + i)].value =
        static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // 0 lets the read go ahead over the registers just filled.
  return 0;
}

}  // namespace sim
