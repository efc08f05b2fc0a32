/*
 * Keeps two lists, refused registers and clamp ranges, under one mutex: refuse and clamp append,
 * clear empties both, refuses tells whether a request covers any refused register, and apply
 * clamps values in a caller's buffer in place. parseRefusedRegisters and parseClampRanges build
 * the entries from '+'-separated text, failing as a whole on any bad part.
 */
#include "sim/RegisterGuards.h"

#include <algorithm>
#include <charconv>

namespace sim {

void RegisterGuards::refuse(uint16_t reg) {
  std::lock_guard lock(mutex_);
  refused_.push_back(reg);
}

void RegisterGuards::clamp(const ClampRange& range) {
  std::lock_guard lock(mutex_);
  clamps_.push_back(range);
}

void RegisterGuards::clear() {
  std::lock_guard lock(mutex_);
  refused_.clear();
  clamps_.clear();
}

bool RegisterGuards::refuses(uint16_t address, uint16_t count) const {
  std::lock_guard lock(mutex_);
  return std::any_of(refused_.begin(), refused_.end(), [&](uint16_t reg) {
    // The end is computed in 32 bits so that a request reaching 0xFFFF does not wrap; a register
    // listed twice matches like one listed once.
    return reg >= address && static_cast<uint32_t>(reg) < static_cast<uint32_t>(address) + count;
  });
}

void RegisterGuards::apply(uint16_t address, uint16_t count, uint16_t* values) const {
  std::lock_guard lock(mutex_);
  for (const ClampRange& range : clamps_) {
    // A range is applied only when all its words lie inside the request; one that overlaps it only
    // partly is skipped.
    if (range.reg < address ||
        static_cast<uint32_t>(range.reg) + range.words > static_cast<uint32_t>(address) + count) {
      continue;
    }
    uint16_t* at = values + (range.reg - address);
    if (range.words == 2) {
      // at[0] is the high word: 0x0001 then 0x0000 reads as 65536, and the result is clamped as a
      // signed value.
      const int32_t value = static_cast<int32_t>(uint32_t{at[0]} << 16 | at[1]);
      const auto kept = static_cast<uint32_t>(
          static_cast<int32_t>(std::clamp<int64_t>(value, range.low, range.high)));
      at[0] = static_cast<uint16_t>(kept >> 16);
      at[1] = static_cast<uint16_t>(kept & 0xFFFF);
    } else {
      // A single word is clamped as an unsigned 0 to 65535 value, so a negative low bound changes
      // nothing; with 10:100, a 500 becomes 100.
      at[0] = static_cast<uint16_t>(std::clamp<int64_t>(at[0], range.low, range.high));
    }
  }
}

namespace {

// Empty text gives one empty part, as does each doubled separator; the parsers below then fail on
// it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

std::optional<uint16_t> hexRegister(std::string_view text) {
  // The 0x prefix is optional; a bare "0x" keeps its prefix and fails to parse.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<int64_t> decimal(std::string_view text) {
  int64_t value = 0;
  // A minus sign is accepted, a plus sign is not.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<uint16_t>> parseRefusedRegisters(std::string_view text) {
  std::vector<uint16_t> registers;
  for (std::string_view part : split(text, '+')) {
    const auto reg = hexRegister(part);
    if (!reg) return std::nullopt;
    registers.push_back(*reg);
  }
  return registers;
}

std::optional<std::vector<ClampRange>> parseClampRanges(std::string_view text) {
  std::vector<ClampRange> ranges;
  for (std::string_view part : split(text, '+')) {
    const auto fields = split(part, ':');
    if (fields.size() != 3) return std::nullopt;
    const auto reg = hexRegister(fields[0]);
    const auto low = decimal(fields[1]);
    const auto high = decimal(fields[2]);
    if (!reg || !low || !high || *low > *high) return std::nullopt;
    // Parsed ranges are one word wide: "1A:0:100" clamps register 0x1A to 0 to 100.
    ranges.push_back({*reg, 1, *low, *high});
  }
  return ranges;
}

}  // namespace sim
