// A plain bank of 65536 holding registers, all zero unless set. A drive model will sit
// behind the same interface: a register it does not have answers with exception 02.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace sim {

class RegisterDevice {
 public:
  virtual ~RegisterDevice() = default;
  // Return 0 on success or a Modbus exception code.
  virtual uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) = 0;
  virtual uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) = 0;
};

class RegisterBank : public RegisterDevice {
 public:
  RegisterBank();
  uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) override;
  uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) override;

  uint16_t get(uint16_t address) const;
  void set(uint16_t address, uint16_t value);

 private:
  mutable std::mutex mutex_;
  std::array<uint16_t, 65536> registers_{};
};

}  // namespace sim
