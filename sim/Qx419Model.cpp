/*
 * Simulates the controller with two 65536-entry arrays, one of values and one of register kinds,
 * which the constructor fills from the parameter table, the Hall tables, and the command and
 * status registers. Each read or write takes the mutex, checks the whole range, then advances the
 * motor from the last clock time to now and recomputes the status registers, so status reflects
 * the time elapsed since the previous request. A write to an apply register also lands 1000 lower.
 * parseQx419Setup turns a setup string into a node number.
 */
#include "sim/Qx419Model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim {

namespace {

// Modbus exception codes returned by readRegisters and writeRegisters.
constexpr uint8_t kIllegalDataAddress = 0x02;
constexpr uint8_t kIllegalDataValue = 0x03;
// An apply register is its parameter register plus this: Accel at 50 is applied through 1050.
constexpr int kApplyOffset = 1000;

// 2^24, so a Q24 value of 1.0 is 16777216 and q24(0.5) is 8388608.
constexpr double kQ24 = 16777216.0;

int32_t q24(double gain) {
  return static_cast<int32_t>(gain * kQ24);
}

// A full turn maps to 2^24, so 90 degrees is 4194304; the cast truncates toward zero for negative
// angles too.
int32_t degrees(double angle) {
  return static_cast<int32_t>(angle / 360.0 * kQ24);
}

// Parameters: register, words, factory value (a gain as its Q24 integer).
struct Parameter {
  int reg;
  int words;
  int32_t factory;
};

// clang-format off
const Parameter kParameters[] = {
    {2, 1, 0x0001},   // ConfigFlags
    {3, 1, 0x0002},   // ControlMode
    {11, 1, 2300},    // MotorParm.UrV, 0.1 Vac
    {12, 1, 45},      // MotorParm.IrA, 0.1 A
    {13, 1, 90},      // MotorParm.IpA
    {15, 1, 1400},    // MotorParm.SrRPM
    {16, 1, 3000},    // MotorParm.SmaxRPM
    {17, 1, 4},       // MotorParm.PolesNum
    {20, 1, 1024},    // Encoder.PulsesRev
    {23, 1, 60},      // PickUp.PulsesRev
    {35, 1, 0},       // PhaseGenMux
    {50, 1, 200},     // Accel, 0.01 s
    {51, 1, 150},     // Decel
    {52, 2, 100000},  // FollowingErrLimitRPM, 0.001 RPM
    {70, 2, q24(0.5)}, {72, 2, q24(0.01)}, {74, 2, 0}, {76, 2, q24(0.2)},       // puspd
    {81, 2, q24(1.25)}, {83, 2, q24(0.05)}, {85, 2, 0}, {87, 2, q24(0.1)},      // spd
    {90, 2, q24(0.8)}, {92, 2, q24(0.02)}, {96, 2, q24(0.15)},                  // iq
    {98, 2, q24(0.8)}, {100, 2, q24(0.02)}, {104, 2, q24(-0.15)},               // id
    {110, 1, 1},      // ModbusAddr (the node, set at start)
    {111, 1, 3},      // ModbusBaudRate
    {112, 1, 1},      // CanbusAddr
    {113, 1, 500},    // CanbusBaudRate
};
// clang-format on

constexpr int kHallStart = 130;
constexpr int kHallEnd = 169;
// Hall state per commutation step; the last two entries are zero.
constexpr uint16_t kPosSeq[8] = {5, 1, 3, 2, 6, 4, 0, 0};
constexpr uint16_t kNegSeq[8] = {4, 6, 2, 3, 1, 5, 0, 0};

constexpr int kRefRpm = 500;
constexpr int kRefPickup = 502;
constexpr int kCommandWord = 506;
constexpr int kCalibrationBit = 550;
constexpr uint16_t kRunBit = 0x0001;

constexpr int kStatusFirst = 2000;
constexpr int kStatusLast = 2017;
constexpr int kAlarms = 2052;
constexpr int kWarnings = 2053;

}  // namespace

Qx419Model::Qx419Model(int node, ClockFunction clock) : clock_(std::move(clock)) {
  for (const Parameter& p : kParameters) {
    for (int w = 0; w < p.words; ++w) {
      // Every word of a two-word parameter is marked, and each word gets its apply twin.
      kinds_[p.reg + w] = Kind::Parameter;
      kinds_[p.reg + w + kApplyOffset] = Kind::Apply;
    }
    if (p.words == 2) {
      setValue32(p.reg, p.factory);
      setValue32(p.reg + kApplyOffset, p.factory);
    } else {
      // A single-word parameter keeps only the low 16 bits of its factory value.
      cells_[p.reg] = cells_[p.reg + kApplyOffset] = static_cast<uint16_t>(p.factory);
    }
  }
  // The node given here replaces the table's ModbusAddr value in both the read and the apply
  // register.
  cells_[110] = cells_[110 + kApplyOffset] = static_cast<uint16_t>(node);
  for (int reg = kHallStart; reg <= kHallEnd; ++reg)
    kinds_[reg] = Kind::Fixed;
  for (int i = 0; i < 6; ++i) {
    // Six angles from 130 (30, 90 … 330 degrees) and six from 142 (-90, -30 … 210 degrees), two
    // words each, fill 130 to 153; the sequences that follow fill 154 to 169.
    setValue32(130 + 2 * i, degrees(30.0 + 60.0 * i));
    setValue32(142 + 2 * i, degrees(-90.0 + 60.0 * i));
  }
  for (int i = 0; i < 8; ++i) {
    cells_[154 + i] = kPosSeq[i];
    cells_[162 + i] = kNegSeq[i];
  }
  for (int reg : {kRefRpm, kRefRpm + 1, kRefPickup, kRefPickup + 1, kCommandWord, kCalibrationBit})
    kinds_[reg] = Kind::Command;
  for (int reg = kStatusFirst; reg <= kStatusLast; ++reg) {
    // 2012 lies between pickupHz and the temperatures: the controller has nothing there.
    if (reg != 2012) kinds_[reg] = Kind::Status;
  }
  kinds_[kAlarms] = kinds_[kWarnings] = Kind::Status;
  cells_[2000] = 4000;    // HWLimitVoltage, 0.1 Vdc
  cells_[2001] = 60;      // HWNomCurrent, 0.1 A
  cells_[2002] = 120;     // HWMaxCurrent
  cells_[2003] = 0x0003;  // HWInput: enable and direction inputs on
  // The first advance integrates from the moment of construction.
  last_ = clock_();
  refreshStatus();
}

int32_t Qx419Model::value32(int address) const {
  return static_cast<int32_t>(uint32_t{cells_[address + 1]} << 16 | cells_[address]);
}

void Qx419Model::setValue32(int address, int32_t value) {
  const auto raw = static_cast<uint32_t>(value);
  cells_[address] = static_cast<uint16_t>(raw & 0xFFFF);
  cells_[address + 1] = static_cast<uint16_t>(raw >> 16);
}

void Qx419Model::advance(Clock::time_point now) {
  // A clock that stood still or went backwards leaves the motor as it was, and last_ is not moved.
  const double dt = std::chrono::duration<double>(now - last_).count();
  if (dt <= 0) return;
  last_ = now;
  // SmaxRPM is in RPM while speeds are in 0.001 RPM, hence the factor 1000.
  const double maxSpeed = cells_[16] * 1000.0;
  // With the run bit clear the target is 0, so the motor ramps down to standstill.
  const double target = (cells_[kCommandWord] & kRunBit) != 0
                            ? std::clamp<double>(value32(kRefRpm), -maxSpeed, maxSpeed)
                            : 0.0;
  // SrRPM per Accel (Decel) hundredths of a second; a ramp of 0 jumps at once.
  const bool speedingUp = std::abs(target) > std::abs(speed_);
  // Chosen from magnitudes alone: a reversal from 1000 RPM toward -2000 RPM uses Accel for the
  // whole ramp, through zero.
  const double ramp = (speedingUp ? cells_[50] : cells_[51]) / 100.0;
  // SrRPM 1400 with Accel 200 (2 s) gives 1400000 / 2 = 700000 milli-RPM per second, so a 0.1 s
  // step moves 70000, that is 70 RPM.
  const double step = ramp > 0 ? cells_[15] * 1000.0 / ramp * dt : std::abs(target - speed_);
  const double before = speed_;
  // Within one step the speed snaps to the target, so it never overshoots.
  if (std::abs(target - speed_) <= step)
    speed_ = target;
  else
    speed_ += target > speed_ ? step : -step;
  // Revolutions per second from 0.001 RPM.
  position_ += (before + speed_) / 2.0 / 60000.0 * dt * cells_[20];
  const double load = std::abs(speed_) / std::max(1.0, cells_[15] * 1000.0);
  // First-order lag toward a level set by the load, which is capped at 1.5 of rated: powerHeat_
  // heads toward at most 225 on a 60 s scale, motorHeat_ toward at most 375 on 120 s. A step of a
  // full scale or more jumps straight there.
  powerHeat_ += (std::min(load, 1.5) * 150.0 - powerHeat_) * std::min(1.0, dt / 60.0);
  motorHeat_ += (std::min(load, 1.5) * 250.0 - motorHeat_) * std::min(1.0, dt / 120.0);
}

void Qx419Model::refreshStatus() {
  // At least 2 poles so the frequency stays defined; 4 poles at 1400 RPM give 1400 / 60 × 2 = 46.7
  // Hz, which is also ratedHz.
  const double poles = std::max<uint16_t>(cells_[17], 2);
  const double rps = speed_ / 60000.0;
  const double hz = rps * poles / 2.0;
  const double ratedHz = std::max(1.0, cells_[15] / 60.0 * poles / 2.0);
  // The motor still counts as running while it coasts down after the run bit is cleared.
  const bool running = (cells_[kCommandWord] & kRunBit) != 0 || speed_ != 0.0;
  const double target = (cells_[kCommandWord] & kRunBit) != 0 ? value32(kRefRpm) : 0.0;
  const double pickup = std::round(std::abs(rps) * cells_[23] * 1000.0);
  // Starts at 3250 at standstill and falls by 1 for every 100 RPM.
  cells_[2004] = static_cast<uint16_t>(3250 - std::lround(std::abs(speed_) / 100000.0));
  // Voltage rises in proportion to frequency up to UrV at rated frequency and stays there above
  // it.
  cells_[2005] = static_cast<uint16_t>(
      static_cast<int16_t>(std::lround(cells_[11] * std::min(1.0, std::abs(hz) / ratedHz))));
  // Current goes from 30% of IrA at standstill to 80% at rated frequency and above, and is 0 when
  // not running.
  cells_[2006] = static_cast<uint16_t>(static_cast<int16_t>(
      running ? std::lround(cells_[12] * (0.3 + 0.5 * std::min(1.0, std::abs(hz) / ratedHz))) : 0));
  // Frequency in tenths of a hertz, signed with the direction.
  cells_[2007] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(hz * 10.0)));
  setValue32(2008, static_cast<int32_t>(std::lround(speed_)));
  // The sign follows the direction: 600 RPM is 10 rev/s, which with 60 pulses per revolution gives
  // 600000.
  setValue32(2010, static_cast<int32_t>(speed_ < 0 ? -pickup : pickup));
  cells_[2013] = static_cast<uint16_t>(350 + std::lround(powerHeat_));
  cells_[2014] = static_cast<uint16_t>(300 + std::lround(motorHeat_));
  uint16_t status = 0;
  if (running) status |= 0x0001;
  // Compares against the reference as written, without the SmaxRPM clamp, and within 1 milli-RPM.
  if (running && std::abs(target - speed_) < 1.0) status |= 0x0002;
  if (pickup != 0.0) status |= 0x0400;
  cells_[2015] = status;
  setValue32(2016, static_cast<int32_t>(std::lround(position_)));
  // Set from the reference alone, whether or not the run bit is set.
  cells_[kWarnings] = std::abs(static_cast<double>(value32(kRefRpm))) > cells_[16] * 1000.0 ? 1 : 0;
}

uint8_t Qx419Model::readRegisters(uint16_t address, uint16_t count, uint16_t* out) {
  std::lock_guard lock(mutex_);
  // The sum is computed in int, so a range running past 65535 is refused instead of wrapping.
  if (count == 0 || address + count > 65536) return kIllegalDataAddress;
  // Every register is checked before any time passes or any value changes, so a refused request
  // has no effect.
  for (int reg = address; reg < address + count; ++reg)
    if (kinds_[reg] == Kind::Absent) return kIllegalDataAddress;
  advance(clock_());
  refreshStatus();
  std::copy_n(&cells_[address], count, out);
  return 0;
}

uint8_t Qx419Model::writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) {
  std::lock_guard lock(mutex_);
  if (count == 0 || address + count > 65536) return kIllegalDataAddress;
  // A register that is not there outweighs one that is read-only.
  for (int reg = address; reg < address + count; ++reg)
    if (kinds_[reg] == Kind::Absent) return kIllegalDataAddress;
  // Only Parameter, Apply and Command registers pass this check.
  for (int reg = address; reg < address + count; ++reg)
    if (kinds_[reg] == Kind::Fixed || kinds_[reg] == Kind::Status) return kIllegalDataValue;
  // The motor runs on what it had until now.
  advance(clock_());
  for (int i = 0; i < count; ++i) {
    const int reg = address + i;
    cells_[reg] = in[i];
    // The copy happens at once: a write of 300 to 1050 makes Accel at 50 read 300.
    if (kinds_[reg] == Kind::Apply) cells_[reg - kApplyOffset] = in[i];
  }
  refreshStatus();
  return 0;
}

uint16_t Qx419Model::reg(int address) {
  uint16_t value = 0;
  // The exception code is dropped, so an absent register reads as 0; like any read, it also
  // advances the motor.
  readRegisters(static_cast<uint16_t>(address), 1, &value);
  return value;
}

int32_t Qx419Model::reg32(int address) {
  uint16_t words[2] = {};
  readRegisters(static_cast<uint16_t>(address), 2, words);
  // Reassembled low word first, the same order as value32.
  return static_cast<int32_t>(uint32_t{words[1]} << 16 | words[0]);
}

// An empty item fails, except after a trailing comma, where nothing is left to parse. A second
// profile or node item falls through to the failing branch.
std::optional<int> parseQx419Setup(std::string_view text) {
  std::optional<int> node;
  bool profile = false;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item == "profile=qx419" && !profile) {
      profile = true;
    } else if (item.substr(0, 5) == "node=" && !node) {
      const std::string_view digits = item.substr(5);
      int value = 0;
      // Leading zeros are accepted (node=007 gives 7) but a plus sign is not; the whole text must
      // be digits and the value 1 to 247.
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          value < 1 || value > 247)
        return std::nullopt;
      node = value;
    } else {
      return std::nullopt;
    }
  }
  if (!profile || !node) return std::nullopt;
  return node;
}

}  // namespace sim
