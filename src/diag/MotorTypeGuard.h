// The motor-type guard byte: the fixed value a drive expects in the high byte of a motor-type
// write before it takes the new type. It belongs to the drive firmware, so it is kept in the
// program's settings file (section [DriveGuards], key MotorType, decimal or 0x hexadecimal)
// rather than in the program.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tessar {

inline constexpr const char* kMotorTypeGuardKey = "DriveGuards/MotorType";

// The guard byte set in the settings file at `settingsPath`; nothing when it is not set or is
// not a value 0..255.
std::optional<uint8_t> MotorTypeGuard(const QString& settingsPath);

// The word written to the motor-type register: the type in the low byte, the guard above it.
inline uint16_t MotorTypeWord(int motorType, uint8_t guard) {
  return static_cast<uint16_t>(guard << 8 | (motorType & 0xFF));
}

}  // namespace tessar
