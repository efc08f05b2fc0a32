// Registers that a simulated drive refuses or keeps within a range, so that a test or a user
// can make objects fail or read back other than written on demand: a refused register answers
// exception 02 to every request that touches it, as a drive whose firmware is older than its
// object table does; a clamped object keeps any written value within its range, as a drive
// that limits a parameter does. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ClampRange {
  uint16_t reg = 0;
  int words = 1;  // 2: a signed 32-bit value, high word at reg
  int64_t low = 0;
  int64_t high = 0;
};

class RegisterGuards {
 public:
  void refuse(uint16_t reg);
  void clamp(const ClampRange& range);
  void clear();

  // Whether a request for registers address..address+count-1 is refused.
  bool refuses(uint16_t address, uint16_t count) const;
  // Keeps the values of a write within the ranges of the objects it carries whole.
  void apply(uint16_t address, uint16_t count, uint16_t* values) const;

 private:
  mutable std::mutex mutex_;
  std::vector<uint16_t> refused_;
  std::vector<ClampRange> clamps_;
};

// "1017+2203" (registers in hexadecimal, 0x optional), or nothing when malformed.
std::optional<std::vector<uint16_t>> parseRefusedRegisters(std::string_view text);
// "1017:0:5000+2204:-10:10" (register in hexadecimal, bounds in decimal), or nothing.
std::optional<std::vector<ClampRange>> parseClampRanges(std::string_view text);

}  // namespace sim
