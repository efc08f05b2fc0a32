/*
 * Converts drive register words to and from the item indexes of setup lists and checkboxes, and
 * builds the captions shown for them. Each Show function splits a word into one item per control,
 * where -1 means the list shows nothing. The matching Compose function rebuilds the word from the
 * items and takes a field's bits from the previous word wherever the item is -1. Bits with no
 * control are cleared by Compose.
 */
#include "config/ConfigBitFields.h"

#include <cinttypes>
#include <cstdio>

namespace tessar {

namespace {

// The two trigger lists offer the inputs 0, 1, 4 and 5.
int triggerItem(uint32_t nibble) {
  // A nibble of 2 or 3 falls on the items of 0 and 1, as the drive programs always showed it.
  const uint32_t item = nibble > 1 ? nibble - 2 : nibble;
  // Worked: nibble 4 gives item 2 and nibble 5 gives item 3; nibbles 2 and 3 give items 0 and 1;
  // nibbles 6 and above give -1.
  return item <= 3 ? static_cast<int>(item) : -1;
}

uint32_t triggerNibble(int item) {
  // Inverse of triggerItem for items 0 to 3: items 2 and 3 become nibbles 4 and 5, so a nibble
  // read as 2 or 3 is written back as 0 or 1.
  return static_cast<uint32_t>(item < 2 ? item : item + 2);
}

int inputItem(uint32_t nibble) {
  // Nibbles 8 to 15 show no item, so Compose keeps them from the previous word.
  return nibble <= 7 ? static_cast<int>(nibble) : -1;
}

// Puts a field of `width` bits at `shift` from a list's item, or keeps the previous bits of
// the field when the list shows no item.
uint32_t field(uint32_t previous, int shift, int item, uint32_t bits, uint32_t width = 0xF) {
  // Example: previous 0x1234, shift 4 and item -1 keep 0x30; item 2 with bits 2 gives 0x20.
  if (item < 0) return previous & (width << shift);
  return (bits & width) << shift;
}

}  // namespace

InputsSetting ShowInputsSetting(uint32_t value) {
  InputsSetting f;
  f.forwardLimit = inputItem(value & 0xF);
  f.backwardLimit = inputItem(value >> 4 & 0xF);
  f.fastStop = inputItem(value >> 8 & 0xF);
  f.triggerStart = triggerItem(value >> 12 & 0xF);
  f.triggerStop = triggerItem(value >> 16 & 0xF);
  return f;
}

uint32_t ComposeInputsSetting(const InputsSetting& f, uint32_t previous) {
  // Bits 20-31 belong to no control: they are cleared.
  uint32_t value = 0;
  value |= field(previous, 0, f.forwardLimit, static_cast<uint32_t>(f.forwardLimit));
  value |= field(previous, 4, f.backwardLimit, static_cast<uint32_t>(f.backwardLimit));
  value |= field(previous, 8, f.fastStop, static_cast<uint32_t>(f.fastStop));
  value |= field(previous, 12, f.triggerStart, triggerNibble(f.triggerStart));
  value |= field(previous, 16, f.triggerStop, triggerNibble(f.triggerStop));
  return value;
}

InputsLevel ShowInputsLevel(uint32_t value) {
  InputsLevel f;
  f.forwardLimit = static_cast<int>(value & 1);
  f.backwardLimit = static_cast<int>(value >> 1 & 1);
  f.fastStop = static_cast<int>(value >> 2 & 1);
  // The list item takes bit 11 as its high bit and bit 3 as its low bit, so value 0x808 gives item
  // 3.
  f.triggerStart = static_cast<int>((value >> 11 & 1) * 2 + (value >> 3 & 1));
  f.triggerStop = static_cast<int>((value >> 12 & 1) * 2 + (value >> 4 & 1));
  return f;
}

uint32_t ComposeInputsLevel(const InputsLevel& f, uint32_t previous) {
  // Only bits 0-4, 11 and 12 have a control: every other bit is cleared.
  uint32_t value = 0;
  const auto bit = [&](int item, int shift) {
    if (item < 0) return previous & (1u << shift);
    return (static_cast<uint32_t>(item) & 1) << shift;
  };
  value |= bit(f.forwardLimit, 0) | bit(f.backwardLimit, 1) | bit(f.fastStop, 2);
  value |= bit(f.triggerStart, 3) | bit(f.triggerStop, 4);
  // The high bit of each trigger item goes to bit 11 or 12; item 2 sets bit 11 and clears bit 3.
  value |= bit(f.triggerStart < 0 ? -1 : f.triggerStart >> 1, 11);
  value |= bit(f.triggerStop < 0 ? -1 : f.triggerStop >> 1, 12);
  return value;
}

uint32_t ComposeWorkingSettings(const std::array<bool, 16>& checked, bool feedbackEnabled) {
  uint32_t value = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // Bits 4 and 13, the feedback check and action, stay clear while feedback is off, whatever
    // their boxes show; bits 16-31 are always clear.
    if ((bit == 4 || bit == 13) && !feedbackEnabled) continue;
    if (checked[static_cast<size_t>(bit)]) value |= 1u << bit;
  }
  return value;
}

std::string BitFieldCaption(const char* name, uint32_t value, int digits) {
  char text[96];
  // The value is printed in upper-case hex, zero-padded to `digits`: name X, value 0x1F and digits
  // 4 give "X (001FH)". Text past 95 characters is cut.
  std::snprintf(text, sizeof text, "%s (%0*" PRIX32 "H)", name, digits, value);
  return text;
}

const std::array<const char*, 16> kWorkingSettingsCaptions = {
    "Forward_Limit_Switch_Check",
    "Backward_Limit_Switch_Check",
    "Fast_Stop_From_Input",
    "Limit_Switches_Motor_Action (on=stop with ramp,off=no ramp)",
    "Feedback_Motor_Check",
    "Impact_Motor_Check",
    "Automatic_Motor_Current_Reduction",
    "Disable_DO_FW_Handling",
    "Fast_Stop_Motor_Action (on=stop with ramp,off=no ramp)",
    "Fast_Stop_Power_Action (on=open transistors,off=no action)",
    "Motor_Rotation_Direction (on=counter clockwise,off=clockwise)",
    "Motor_Gear_Init",
    "Motor_Gear",
    "Feedback_Motor_Action (on=stop motor on feedback error,off=no action)",
    "Motor_Gear_Modality (on=syncronous,off=asynchronous)",
    "Master_Watchdog_Timeout_Action (on=stop motor,off=no action)",
};

std::array<const char*, 16> WorkingSettingsExtendedCaptions(bool varelloV2Table) {
  // Only entry 13 depends on the flag.
  return {"ClockOut_Init",
          "SS_Regulation",
          "Reserved",
          "Reserved",
          "Reserved",
          "Disable_Auto_Motor_Enable",
          "Encoder0_Rotation_Direction",
          "Encoder1_Rotation_Direction",
          "Reserved",
          "RL Motor Detection",
          "Reserved",
          "Reserved",
          "Reserved",
          varelloV2Table ? "Motor_Stall_Detection" : "Reserved",
          "Reserved",
          "Reserved"};
}

}  // namespace tessar
