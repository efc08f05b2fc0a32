// Registers, command codes and keys that the drives fix. The program and the simulator both
// take them from here, so that the two sides can never disagree.
#pragma once

#include <cstdint>

namespace tessar::drive {

// Store parameters: the "save" signature (s, a, v, e from the low byte up) written to the
// store register keeps the configuration in the drive's non-volatile memory.
inline constexpr int kStoreRegister = 0x2300;
inline constexpr uint32_t kStoreSignature = 0x65766173;
// Restore default parameters: the "load" signature (l, o, a, d from the low byte up).
inline constexpr int kRestoreRegister = 0x2302;
inline constexpr uint32_t kRestoreSignature = 0x64616F6C;

// The drive command register and its codes.
inline constexpr int kCommandRegister = 0x4201;
inline constexpr uint16_t kCommandResetDrive = 3200;
inline constexpr uint16_t kCommandResetTelemetry = 2195;

}  // namespace tessar::drive
