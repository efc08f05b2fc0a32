// What answers at a node of the simulated bus: a plain bank of 65536 holding registers, all
// zero unless set, or a drive model (DriveModel), behind the same interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace sim {

class RegisterDevice {
 public:
  virtual ~RegisterDevice() = default;
  // Return 0 on success or a Modbus exception code.
  virtual uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) = 0;
  virtual uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) = 0;
  // False while the device is silent (a drive that is resetting): requests for it get no
  // reply and are not carried out.
  virtual bool responsive() { return true; }
  // How much later than at once the reply to the request just carried out goes out (a drive
  // that writes its non-volatile memory); asked once per request.
  virtual std::chrono::milliseconds takeReplyDelay() { return std::chrono::milliseconds(0); }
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
