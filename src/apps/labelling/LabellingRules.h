// The rules of the labelling application that need no drive: which firmware suits, the
// window's caption, the layout configuration's odd coding, the bits of the flag word that the
// "Special Functions" and polarity dialogs edit, and the label lengths of the ring buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessar::labelling {

// The application code (the low byte of 0x4004.7) of a firmware that the window suits:
// 96..111 (Z771), or 66 (Z805).
bool FirmwareSuits(int code);
inline bool IsZ805(int code) {
  return code == 66;
}
const char* LabellingCaption(bool z805);

// LAYOUT_CONFIG: items 0..2 are stored as themselves, item 3 as 5. A drive value 0..3 shows
// that item, 5 shows item 3, any other no item (-1).
int LayoutItemOfValue(int32_t value);
int32_t LayoutValueOfItem(int item);

// The controls of "Special Functions", as the flag word holds them.
struct SpecialFunctions {
  int getLabelLength = 0;         // SF_Bit0 item
  bool skipStartDelay = false;    // SF_Bit4
  int labelAlarm = 0;             // SF_Bit5_6 item
  bool closedLoop = false;        // SF_Bit7
  int product = 0;                // SF_Bit8 item
  std::array<bool, 5> options{};  // SF_Bit10..SF_Bit14

  bool operator==(const SpecialFunctions&) const = default;
};
SpecialFunctions SpecialFunctionsOf(uint32_t flags);
// The flag word with the dialog's bits (0, 4..8, 10..14) taken from `functions`; the others
// kept.
uint32_t WithSpecialFunctions(uint32_t flags, const SpecialFunctions& functions);

// Negative polarity of the outputs B0_OUT0..7: bits 16..23.
std::array<bool, 8> OutputPolarityOf(uint32_t flags);
// Bits 16..31 cleared, then bit 16 + n set for each negative output n.
uint32_t WithOutputPolarity(uint32_t flags, const std::array<bool, 8>& negative);

// The window's own bits: ML_FUNCT (bits 1..2, no item: left clear), SW_ENABLE (15), the two
// compensation enables (9 and 3).
struct WindowFlags {
  int mislabel = -1;
  bool enabled = false;
  bool labelCompensation = false;
  bool bladeCompensation = false;
};
uint32_t WithWindowFlags(uint32_t flags, const WindowFlags& window);

inline constexpr int kRingEntries = 64;

// The length of every label of the ring, in dmm: the motor-position difference to the next
// entry (entry 63 to entry 0), as an unsigned 16-bit difference, scaled by the pulleys and
// the roll; the entry at the In pointer has none.
struct LengthScale {
  int32_t g1 = 1;
  int32_t g2 = 1;
  int32_t roll = 1;
  int32_t steps = 8;  // record offset 128
  int32_t turn = 50;  // record offset 132
};
std::array<std::optional<int32_t>, kRingEntries> LabelLengths(
    const std::array<int16_t, kRingEntries>& entries, int pointerIn, const LengthScale& scale);

}  // namespace tessar::labelling
