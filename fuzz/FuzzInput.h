// Reading a fuzzer's input as a sequence of choices: bytes, small numbers and byte runs,
// with every read bounded by what is left.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return offset_ >= size_; }
  size_t remaining() const { return size_ - offset_; }

  uint8_t byte() { return empty() ? 0 : data_[offset_++]; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  // A number in [0, limit) (limit > 0).
  unsigned below(unsigned limit) { return static_cast<unsigned>(word() % limit); }

  // Up to `count` bytes (fewer when the input runs out).
  std::span<const uint8_t> bytes(size_t count) {
    const size_t n = std::min(count, remaining());
    std::span<const uint8_t> out(data_ + offset_, n);
    offset_ += n;
    return out;
  }
  std::span<const uint8_t> rest() { return bytes(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// A broken invariant: reported like a crash, so that the fuzzer keeps the input.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition)                 \
  do {                                        \
    if (!(condition)) ::fuzz::Broken(#condition); \
  } while (0)

}  // namespace fuzz
