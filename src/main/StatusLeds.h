// The LEDs of the drive status window: which bit of which drive value each one shows, and
// in which colours.
#pragma once

#include <cstdint>
#include <span>

#include "ui/Lamp.h"

namespace tessar {

struct DriveIdentity;

enum class LedSource : char {
  Status = 'S',       // DriveStatusWord: 0x4000 low, 0x4001 high
  Register = 'R',     // DriveRegisterValue, 0x1202
  RegisterExt = 'X',  // DriveRegisterExtValue, 0x1206
  Error = 'E',        // ErrorRegisterValue, 0x1201
  Feedback = 'F',     // feedback status, 0x2822
};

struct LedLayout {
  const char* id;  // "S0", "R12", "F15": the source letter and bit
  LedSource source;
  int bit;
  const char* label;
  LampColor set;
  LampColor clear;
};

std::span<const LedLayout> DriveStatusLeds();
std::span<const LedLayout> DriveRegisterLeds();
std::span<const LedLayout> FeedbackLeds();

// The values the LEDs read.
struct LedValues {
  uint32_t status = 0;
  uint32_t driveRegister = 0;
  uint32_t driveRegisterExt = 0;
  uint32_t errorRegister = 0;
  uint32_t feedback = 0;
};

// Whether an LED shows its "set" picture. On a board the thermal and current protection
// bits of the status word (0 and 2) are swapped.
bool LedIsSet(const LedLayout& led, const LedValues& values, bool board);

}  // namespace tessar
