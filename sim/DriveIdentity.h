// Who a simulated drive says it is: its type and subtype (0x40BC), product code (0x40BA),
// firmware version (0x40BB, 0x3109 on the N682 boards, the high byte of 0x3000 on the drives
// without a product code), serial number (0x40A2), hardware variant (0x40BD), option word
// (0xAAAA), application checksum (0x4098) and boot loader version (0x4099). All of them are
// constants that a master cannot write; the setup may give the type, subtype, product code
// and firmware of a drive other than its profile's.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/DriveBehaviour.h"
#include "sim/DriveProfile.h"

namespace sim {

class DriveIdentity : public DriveBehaviour {
 public:
  static constexpr int kTypeRegister = 0x40BC;
  static constexpr int kProductCodeRegister = 0x40BA;
  static constexpr int kChecksumRegister = 0x4098;

  DriveIdentity(const DriveSetup& setup, const DriveProfile& profile);

  uint16_t typeWord() const { return typeWord_; }
  uint8_t type() const { return static_cast<uint8_t>(typeWord_ >> 8); }
  // 0 for a drive that tells no product code.
  uint16_t productCode() const { return productCode_.value_or(0); }
  int firmwareRegister() const { return firmwareRegister_; }
  uint16_t firmware() const { return firmware_; }

  void build(RegisterMap& map) override;

 private:
  const DriveProfile& profile_;
  uint16_t typeWord_;
  std::optional<uint16_t> productCode_;
  int firmwareRegister_;
  uint16_t firmware_;
};

}  // namespace sim
