// The identity of the connected drive, written by its identification and by the polling,
// read by every window that depends on the kind of drive.
#pragma once

#include <cstdint>

#include "shared/DriveCommands.h"

namespace tessar {

// The product code of a drive whose product-code register does not answer.
inline constexpr uint32_t kProductCodeUnknown = 0x501;

struct DriveIdentity {
  uint32_t DriveStatusWord = 0;        // low half 0x4000, high half 0x4001
  uint32_t DriveType = 0;              // high byte of 0x40BC
  uint32_t DriveSubtype = 0;           // low byte of 0x40BC
  uint32_t ProductCode = 0;            // 0x40BA
  uint32_t FirmwareWord = 0;           // high byte version, low byte revision
  uint32_t DriveRegisterValue = 0;     // 0x1202
  uint32_t DriveRegisterExtValue = 0;  // 0x1206
  uint16_t ErrorRegisterValue = 0;     // 0x1201

  // Bit 10 of the status word: the drive runs only its boot loader.
  bool BootState() const { return (DriveStatusWord & drive::kStatusBootState) != 0; }
  bool IsTessarDrive() const { return DriveType >= 16 && DriveType <= 21; }
  bool IsVarelloDrive() const { return DriveType >= 0x30 && DriveType <= 0x7F; }
};

}  // namespace tessar
