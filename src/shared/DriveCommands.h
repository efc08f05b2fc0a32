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

// The status word; bit 10 set means that the drive runs only its boot loader.
inline constexpr int kStatusRegister = 0x4000;
inline constexpr int kStatusWord2Register = 0x4001;
inline constexpr uint16_t kStatusBootState = 0x0400;

// The master register (0x3115 on the N682 boards): bit 0 enables the motor; setting bit 2
// clears the latched alarms.
inline constexpr int kMasterRegister = 0x1203;
inline constexpr int kN682MasterRegister = 0x3115;
inline constexpr uint16_t kMasterMotorEnable = 0x0001;
inline constexpr uint16_t kMasterAlarmReset = 0x0004;

// The error history: 8 records of 8 bytes from this register on, and the register that
// clears it when the clear key is written there (any other value is refused).
inline constexpr int kErrorHistoryRegister = 0x4020;
inline constexpr int kErrorHistoryWords = 32;
inline constexpr int kErrorHistoryClearRegister = 0x401F;
inline constexpr uint16_t kErrorHistoryClearKey = 0xC1EA;

// The working-parameters block (temperatures, working time, switch-on count ...).
inline constexpr int kWorkingParametersRegister = 0x4290;
// The extended counters (working time and E2PROM write counter, 4 words) of the older
// drives, from this firmware word on.
inline constexpr int kExtendedCountersRegister = 0x42F0;
inline constexpr uint16_t kExtendedCountersFirmware = 0x0159;

// Direct commands: the movement or stop code, its parameter (steps or target position,
// 32 bits) and the command register (1 executes the move, 0 the stop). The N682 boards
// keep the block in their 0x31xx range.
inline constexpr int kDirectCommandPar1Register = 0x4101;
inline constexpr int kDirectCommandPar2Register = 0x4102;
inline constexpr int kDirectCommandRegister = 0x4105;
inline constexpr int kN682DirectCommandPar1Register = 0x3117;
inline constexpr int kN682DirectCommandPar2Register = 0x3118;
inline constexpr int kN682DirectCommandRegister = 0x311A;
inline constexpr uint16_t kDirectCommandStop = 0;
inline constexpr uint16_t kDirectCommandMove = 1;

// The boot loader's flash command register and its status register.
inline constexpr int kBootCommandRegister = 0x4063;
inline constexpr int kBootStatusRegister = 0x4064;
inline constexpr uint16_t kBootErase = 0x0101;
inline constexpr uint16_t kBootProgramBlock = 0x0102;
inline constexpr uint16_t kBootEnd = 0x0100;
inline constexpr uint16_t kBootPrepare = 0x01FF;
inline constexpr uint16_t kBootStatusErased = 0x0100;

// Erasing the boot loader itself: the erase command, then at the boot data register the
// announcement and the confirmation text, four characters a 32-bit value from the low byte
// up, which the boot loader checks before it erases anything.
inline constexpr int kBootDataRegister = 0x0002;
inline constexpr uint32_t kBootEraseAnnounce = 2;
inline constexpr char kBootEraseConfirmation[] = "ERASE-BOOTLOADER";
static_assert(sizeof kBootEraseConfirmation == 17, "sixteen characters");

}  // namespace tessar::drive
