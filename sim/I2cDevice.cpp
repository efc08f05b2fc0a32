/*
 * Simulates the device's register block. build claims 0x3000 to 0x3050 and the 123-register record
 * window, with most registers plain and some fixed, computed or command. checkWrite checks that
 * each command register's record carries its own code and that the download start carries the key.
 * It also refuses records until a download has started, after which written changes the motor
 * state or collects the records. refresh turns elapsed uptime into steps while running and derives
 * the status, sensor, foil, step counter, current and debug registers from them.
 */
#include "sim/I2cDevice.h"

#include <cmath>

namespace sim {

namespace {

constexpr const char* kOwner = "I2C device";
constexpr int kFirst = 0x3000;
constexpr int kLast = 0x3050;
constexpr int kStatus = 0x3002;
constexpr int kSensor = 0x3003;
constexpr int kFoil = 0x3010;
constexpr int kCurrents = 0x3034;
constexpr int kDebug1 = 0x3036;
constexpr int kDebug2 = 0x3038;
constexpr int kClockPeriod = 0x3044;
constexpr int kStepCount = 0x304F;
constexpr int kDownloadStart = 0x3022;
constexpr uint16_t kDownloadKey = 0x0055;
constexpr int kRecordRegister = 0x3F00;
constexpr int kRecordWords = 123;
constexpr uint8_t kIllegalDataValue = 0x03;
constexpr uint8_t kDeviceFailure = 0x04;

// A command's first register, how many registers its record spans, and the code the record has to
// carry.
struct CommandRegister {
  int reg;
  int words;
  uint8_t code;
};

// Each command's register, its length and its code.
constexpr CommandRegister kCommands[] = {
    {0x3001, 1, 0x13}, {0x3004, 1, 0x10}, {0x3005, 1, 0x11}, {0x3006, 1, 0x16}, {0x3007, 1, 0x17},
    {0x3008, 1, 0x1E}, {0x3009, 1, 0x1F}, {0x300A, 2, 0x31}, {0x300C, 1, 0x2F}, {0x300D, 1, 0x18},
    {0x300E, 2, 0x37}, {0x3011, 1, 0x22}, {0x3012, 1, 0x23}, {0x3013, 1, 0x26}, {0x3014, 2, 0x1A},
    {0x3016, 2, 0x1C}, {0x3018, 2, 0x28}, {0x301B, 1, 0x2A}, {0x301C, 1, 0x32}, {0x301D, 1, 0x27},
    {0x302A, 1, 0xE9}, {0x302B, 2, 0x48}, {0x3032, 2, 0x4A}, {0x3026, 3, 0xE7}, {0x3045, 4, 0x1B},
    {0x3049, 2, 0x49}, {0x304E, 1, 0x4F}, {0x3042, 2, 0xE5}, {0x3023, 3, 0xE6}, {0x304B, 2, 0xE2},
    {0x3031, 1, 0x42},
};

// Where a record of `words` registers carries its code: the low byte of the first register
// (one), of the second (two), the high byte of the first (three or four).
uint8_t codeOf(const RegisterWrite& write, const CommandRegister& command) {
  // For example, a two-register record at 0x300A carries its code in the low byte of 0x300B, which
  // has to be 0x31.
  const uint16_t first = write.value(command.reg);
  if (command.words == 1) return static_cast<uint8_t>(first);
  if (command.words == 2) return static_cast<uint8_t>(write.value(command.reg + 1));
  return static_cast<uint8_t>(first >> 8);
}

// c1 of a one-register record.
uint8_t payloadByte(const RegisterMap& map, int reg) {
  // Takes the high byte of the register as it was last written.
  return static_cast<uint8_t>(map[static_cast<size_t>(reg)].value >> 8);
}

}  // namespace

void I2cDevice::build(RegisterMap& map) {
  map.claim(kFirst, kLast - kFirst + 1, kOwner);
  map.claim(kRecordRegister, kRecordWords, kOwner);
  for (int reg = kFirst; reg <= kLast; ++reg)
    map.add(reg, RegisterMap::Kind::Plain);
  map.add(kFirst, RegisterMap::Kind::Fixed, kIdentity);
  map.add(kLast, RegisterMap::Kind::Fixed, kRevision);
  for (int reg : {kStatus, kSensor, kFoil, kCurrents, kCurrents + 1, kDebug1, kDebug1 + 1, kDebug2,
                  kDebug2 + 1, kClockPeriod, kStepCount})
    map.add(reg, RegisterMap::Kind::Computed);
  map.add(kDownloadStart, RegisterMap::Kind::Command);
  for (int i = 0; i < kRecordWords; ++i)
    map.add(kRecordRegister + i, RegisterMap::Kind::Command);
}

void I2cDevice::runUntil(double uptime) {
  // Steps grow only while running and while time moves forward; now_ follows uptime even when
  // stopped, so a stopped stretch never adds steps later. For example, running from 1.0 s to 1.5 s
  // adds 100 steps, whatever the direction.
  if (running_ && uptime > now_) steps_ += (uptime - now_) * kStepsPerSecond;
  now_ = uptime;
}

void I2cDevice::refresh(RegisterMap& map, double uptime) {
  runUntil(uptime);
  const auto steps = static_cast<uint32_t>(steps_);
  map[kStatus].value =
      static_cast<uint16_t>((running_ ? kStatusRunning : 0) | (backward_ ? kStatusBackward : 0) |
                            (powerOff_ ? kStatusPowerOff : 0));
  // The label sensor sees a gap every few steps.
  map[kSensor].value = static_cast<uint16_t>(steps / 10 % 2);
  map[kFoil].value = static_cast<uint16_t>(steps / kStepsPerLabel);
  map[kStepCount].value = static_cast<uint16_t>(steps);
  // Bytes 0, 1 and 2: the idle current, the run current and the boost current.
  map[kCurrents].value = payloadByte(map, 0x302A);
  map[kCurrents + 1].value =
      static_cast<uint16_t>(payloadByte(map, 0x3006) << 8 | payloadByte(map, 0x3007));
  map[kDebug1].value = 0xDEB1;
  map[kDebug1 + 1].value = static_cast<uint16_t>(steps);
  map[kDebug2].value = 0xDEB2;
  map[kDebug2 + 1].value = static_cast<uint16_t>(std::lround(uptime));
  map[kClockPeriod].value = 1000;
}

uint8_t I2cDevice::checkWrite(const RegisterWrite& write) const {
  for (const CommandRegister& command : kCommands) {
    // One command with a wrong code refuses the whole write, before the download checks are made.
    if (write.touches(command.reg, command.words) && codeOf(write, command) != command.code)
      return kIllegalDataValue;
  }
  if (write.touches(kDownloadStart) && write.value(kDownloadStart) != kDownloadKey)
    return kIllegalDataValue;
  // A record written before the download start is refused with device failure rather than illegal
  // data value.
  if (write.touches(kRecordRegister, kRecordWords) && !downloading_) return kDeviceFailure;
  return 0;
}

void I2cDevice::written(RegisterMap& map, const RegisterWrite& write) {
  const auto hit = [&](int reg) { return write.touches(reg); };
  // Commands in one write all apply in this order, so a reset together with Mot_On leaves the
  // motor running.
  if (hit(0x3001)) {  // software reset
    running_ = backward_ = powerOff_ = false;
    steps_ = 0;
  }
  if (hit(0x3011)) running_ = true, powerOff_ = false;
  if (hit(0x3012)) running_ = false;
  if (hit(0x3008)) backward_ = false;
  if (hit(0x3009)) backward_ = true;
  // Either of these two commands stops the motor and sets the power off flag, which only Mot_On or
  // a reset clears.
  if (hit(0x300D) || hit(0x300C)) running_ = false, powerOff_ = true;
  if (hit(kDownloadStart)) {
    downloading_ = true;
    // A new start discards the records of any download before it.
    records_.clear();
  }
  if (write.touches(kRecordRegister, kRecordWords)) {
    std::string text;
    // The text covers every register of the write, two characters each with the high byte first;
    // zero bytes stay in the string.
    for (int i = 0; i < write.count(); ++i) {
      const uint16_t value = map[static_cast<size_t>(write.address() + i)].value;
      text += static_cast<char>(value >> 8);
      text += static_cast<char>(value & 0xFF);
    }
    records_.push_back(text);
  }
}

void I2cDevice::restart() {
  // Unlike the software reset, a restart keeps the step count, the time and the records collected.
  running_ = backward_ = powerOff_ = false;
  downloading_ = false;
}

}  // namespace sim
