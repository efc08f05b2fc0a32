/*
 * Backs a node with a flat array of 65536 zeroed registers under one mutex; reads and writes copy
 * whole ranges after a bounds check, and get and set give single-register access.
 */
#include "sim/RegisterBank.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kIllegalDataAddress = 0x02;

bool inRange(uint16_t address, uint16_t count) {
  // Computed in 32 bits, so address 0xFFFF passes with count 1 and fails with count 2.
  return static_cast<uint32_t>(address) + count <= 0x10000;
}

}  // namespace

RegisterBank::RegisterBank() = default;

uint8_t RegisterBank::readRegisters(uint16_t address, uint16_t count, uint16_t* out) {
  // The check touches no state, so it runs before the lock.
  if (!inRange(address, count)) return kIllegalDataAddress;
  std::lock_guard lock(mutex_);
  std::copy_n(registers_.begin() + address, count, out);
  return 0;
}

uint8_t RegisterBank::writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) {
  if (!inRange(address, count)) return kIllegalDataAddress;
  std::lock_guard lock(mutex_);
  std::copy_n(in, count, registers_.begin() + address);
  return 0;
}

uint16_t RegisterBank::get(uint16_t address) const {
  std::lock_guard lock(mutex_);
  return registers_[address];
}

void RegisterBank::set(uint16_t address, uint16_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

}  // namespace sim
