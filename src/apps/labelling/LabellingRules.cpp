/*
 * Converts between the drive's raw values and what the labelling dialogs and grid show, without
 * touching the drive. Each With* function clears only the bits its own editor owns and keeps the
 * rest of the flag word, so the Special Functions dialog, the polarity dialog and the window can
 * edit the same word one after another.
 */
#include "apps/labelling/LabellingRules.h"

#include <cmath>

namespace tessar::labelling {

namespace {

constexpr uint32_t bit(int n) {
  return uint32_t{1} << n;
}

}  // namespace

bool FirmwareSuits(int code) {
  return (code >= 96 && code <= 111) || code == 66;
}

const char* LabellingCaption(bool z805) {
  return z805 ? "Labelling Z805 Modbus" : "Labelling Z771 Modbus";
}

int LayoutItemOfValue(int32_t value) {
  if (value >= 0 && value <= 3) return value;
  if (value == 5) return 3;
  return -1;
}

int32_t LayoutValueOfItem(int item) {
  // For items 0..3 this inverts LayoutItemOfValue: item 3 becomes 5, while items 0..2 and -1 (no
  // selection) pass through unchanged.
  return item > 2 ? item + 2 : item;
}

SpecialFunctions SpecialFunctionsOf(uint32_t flags) {
  SpecialFunctions f;
  f.getLabelLength = (flags & bit(0)) != 0 ? 1 : 0;
  f.skipStartDelay = (flags & bit(4)) != 0;
  f.labelAlarm = static_cast<int>((flags >> 5) & 3);
  f.closedLoop = (flags & bit(7)) != 0;
  f.product = (flags & bit(8)) != 0 ? 1 : 0;
  for (int i = 0; i < 5; ++i)
    f.options[static_cast<size_t>(i)] = (flags & bit(10 + i)) != 0;
  return f;
}

uint32_t WithSpecialFunctions(uint32_t flags, const SpecialFunctions& f) {
  const auto put = [&flags](int n, bool on) { flags = on ? flags | bit(n) : flags & ~bit(n); };
  // Bits 5 and 6 are cleared together and refilled from the two low bits of labelAlarm, so item 2
  // (">9 mm") stores 2 << 5 = 0x40.
  flags = (flags & ~(bit(5) | bit(6))) | (static_cast<uint32_t>(f.labelAlarm & 3) << 5);
  put(0, f.getLabelLength != 0);
  put(4, f.skipStartDelay);
  put(7, f.closedLoop);
  put(8, f.product != 0);
  for (int i = 0; i < 5; ++i)
    put(10 + i, f.options[static_cast<size_t>(i)]);
  return flags;
}

std::array<bool, 8> OutputPolarityOf(uint32_t flags) {
  std::array<bool, 8> negative{};
  for (int n = 0; n < 8; ++n)
    negative[static_cast<size_t>(n)] = (flags & bit(16 + n)) != 0;
  return negative;
}

uint32_t WithOutputPolarity(uint32_t flags, const std::array<bool, 8>& negative) {
  flags &= 0xFFFFu;
  for (int n = 0; n < 8; ++n)
    if (negative[static_cast<size_t>(n)]) flags |= bit(16 + n);
  return flags;
}

uint32_t WithWindowFlags(uint32_t flags, const WindowFlags& w) {
  flags &= ~(bit(1) | bit(2) | bit(3) | bit(9) | bit(15));
  // A mislabel item of -1 leaves bits 1..2 clear; items 0..2 are shifted into them, so "ON after
  // print" (2) sets bit 2 only.
  if (w.mislabel >= 0) flags |= static_cast<uint32_t>(w.mislabel & 3) << 1;
  if (w.enabled) flags |= bit(15);
  if (w.labelCompensation) flags |= bit(9);
  if (w.bladeCompensation) flags |= bit(3);
  return flags;
}

std::array<std::optional<int32_t>, kRingEntries> LabelLengths(
    const std::array<int16_t, kRingEntries>& entries, int pointerIn, const LengthScale& s) {
  std::array<std::optional<int32_t>, kRingEntries> lengths{};
  const double perStep =
      static_cast<double>(s.steps) * s.turn * 4;  // motor steps of one turn of the roll
  for (int k = 0; k < kRingEntries; ++k) {
    if (k == pointerIn) continue;
    const auto next = static_cast<uint16_t>(entries[static_cast<size_t>((k + 1) % kRingEntries)]);
    const auto here = static_cast<uint16_t>(entries[static_cast<size_t>(k)]);
    // The unsigned 16-bit subtraction wraps, so a position that rolled over still gives a short
    // positive count: here -6 (65530) and next 10 give d = 16.
    const uint16_t d = static_cast<uint16_t>(next - here);
    // A zero step product or zero g2 gives 0 instead of a division by zero. With the default scale
    // (8 * 50 * 4 = 1600 steps per turn), d = 1600, g1 = g2 = 1 and roll = 100 give one turn times
    // 314.159, which truncates to 314.
    const double length =
        perStep == 0 || s.g2 == 0
            ? 0.0
            : d / perStep * (static_cast<double>(s.g1) / s.g2) * (s.roll * 3.14159);
    lengths[static_cast<size_t>(k)] = static_cast<int32_t>(std::trunc(length));
  }
  return lengths;
}

}  // namespace tessar::labelling
