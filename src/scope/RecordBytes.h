// The values of a drive's sample record, read from and written to its bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tessar::scope::record {

// Little-endian on the wire; so is every machine we build for, but say it anyway.
static_assert(std::endian::native == std::endian::little, "the records are little-endian");

template <typename T>
T take(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

}  // namespace tessar::scope::record
