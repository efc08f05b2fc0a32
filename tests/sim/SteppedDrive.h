// A drive model whose clock moves only when the test says so, and what a master does with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shared/DriveCommands.h"
#include "sim/DriveModel.h"

namespace sim::testing {

class SteppedDrive {
 public:
  using Clock = DriveModel::Clock;

  // The model reads its clock through `now` on this object. `now` is declared before `model`, so
  // it is set before the model is constructed.
  explicit SteppedDrive(DriveSetup setup)
      : model(std::make_unique<DriveModel>(setup, [this] { return now; })) {}

  // The only place time moves; without a call here, the model sees the same instant forever.
  void wait(Clock::duration duration) { now += duration; }

  // The registers, or nothing (with the exception code in *code) when refused.
  std::optional<std::vector<uint16_t>> read(int address, int count, uint8_t* code = nullptr) {
    std::vector<uint16_t> values(static_cast<size_t>(count));
    const uint8_t result = model->readRegisters(static_cast<uint16_t>(address),
                                                static_cast<uint16_t>(count), values.data());
    if (code != nullptr) *code = result;
    if (result != 0) return std::nullopt;
    return values;
  }
  // A refused read yields 0xDEAD, so a refusal shows up as a wrong value rather than an exception.
  uint16_t word(int address) { return read(address, 1).value_or(std::vector<uint16_t>{0xDEAD})[0]; }
  int32_t long32(int address) {
    const auto v = read(address, 2).value_or(std::vector<uint16_t>{0xDEAD, 0xDEAD});
    // High word first, for example {0x0001, 0x0002} gives 0x00010002 (65538). A refused read gives
    // the bits 0xDEADDEAD as a negative int32.
    return static_cast<int32_t>(uint32_t{v[0]} << 16 | v[1]);
  }
  // Returns the model's exception code, or 0 when the whole write is accepted.
  uint8_t write(int address, std::vector<uint16_t> values) {
    return model->writeRegisters(static_cast<uint16_t>(address),
                                 static_cast<uint16_t>(values.size()), values.data());
  }
  uint8_t write32(int address, uint32_t value) {
    // High word first, for example 4321 becomes {0, 4321}.
    return write(address, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)});
  }
  // Writes the code, then the 32-bit parameter, then the execute value, stopping at the first
  // refusal and returning its exception code. A negative parameter goes out in two's complement,
  // so -1 writes 0xFFFF, 0xFFFF.
  uint8_t command(uint16_t code, int32_t parameter, uint16_t execute) {
    namespace drive = tessar::drive;
    uint8_t result = write(drive::kDirectCommandPar1Register, {code});
    if (result == 0)
      result = write32(drive::kDirectCommandPar2Register, static_cast<uint32_t>(parameter));
    if (result == 0) result = write(drive::kDirectCommandRegister, {execute});
    return result;
  }

  // Starts a day past the clock's zero; only wait() moves it on.
  Clock::time_point now = Clock::time_point() + std::chrono::hours(24);
  std::unique_ptr<DriveModel> model;
};

// A setup with the default values except for the drive profile.
inline DriveSetup setupOf(DriveProfileId profile) {
  DriveSetup setup;
  setup.profile = profile;
  return setup;
}

}  // namespace sim::testing
