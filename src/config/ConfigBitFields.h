// The four packed configuration objects that the bit-field pages of the configuration window
// edit, as plain values: which control shows which bits, and how a value is split into the
// controls' states and put together again.
//
// A drop-down list is an item index, -1 when the value has no item (an input number above 7,
// a trigger nibble above 5). Composing builds the value from the controls alone: bits that
// belong to no control become 0 (the drive reads them as reserved), and a field whose list
// shows no item keeps the bits it held, inside the field only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessar {

inline constexpr int kInputsLevelRegister = 0x2200;
inline constexpr int kWorkingSettingsRegister = 0x2202;
inline constexpr int kWorkingSettingsExtendedRegister = 0x2203;
inline constexpr int kInputsSettingRegister = 0x2204;

// Drive_Inputs_Setting: five input numbers, four bits each.
struct InputsSetting {
  int forwardLimit = 0;   // DIFLS, items "0".."7"
  int backwardLimit = 0;  // DIBLS
  int fastStop = 0;       // DIFS
  int triggerStart = 0;   // DITS, items "0", "1", "4", "5"
  int triggerStop = 0;    // DITSTP
};
InputsSetting ShowInputsSetting(uint32_t value);
uint32_t ComposeInputsSetting(const InputsSetting& fields, uint32_t previous);

// Drive_Inputs_Level: "low"/"high" for three inputs, and for the two triggers one of
// "low level", "high level", "falling edge", "rising edge" in bits 3/11 and 4/12.
struct InputsLevel {
  int forwardLimit = 0;
  int backwardLimit = 0;
  int fastStop = 0;
  int triggerStart = 0;
  int triggerStop = 0;
};
InputsLevel ShowInputsLevel(uint32_t value);
uint32_t ComposeInputsLevel(const InputsLevel& fields, uint32_t previous);

// Drive_Working_Settings: a check box per bit. The feedback boxes (bits 4 and 13) count only
// while enabled, that is while the table has Feedback objects: otherwise both bits go as 0.
uint32_t ComposeWorkingSettings(const std::array<bool, 16>& checked, bool feedbackEnabled);

// A frame caption: "Drive_Inputs_Setting (0001E210H)", at least `digits` hex digits.
std::string BitFieldCaption(const char* name, uint32_t value, int digits);

// The captions of the check boxes. Bit 13 of the extended settings depends on the table.
extern const std::array<const char*, 16> kWorkingSettingsCaptions;
std::array<const char*, 16> WorkingSettingsExtendedCaptions(bool varelloV2Table);

}  // namespace tessar
