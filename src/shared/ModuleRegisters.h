// The option modules and boards that sit on a drive's serial line at node 128 (EtherCAT and
// Modbus TCP communication modules, the Profibus module, the QWV00 expansion board): the
// registers they serve and the codes their boot loaders take. Fixed by the modules' firmware;
// the program and the simulator both use them.
#pragma once

#include <cstdint>

namespace tessar::module {

inline constexpr int kNode = 0x80;

inline constexpr int kStatusRegister = 0x4000;  // 2 words
// The module runs only its boot loader: it has no firmware.
inline constexpr uint32_t kStatusBootOnly = 0x00000400;
// The module's fieldbus side (EtherCAT, Profibus) communicates.
inline constexpr uint32_t kStatusFieldbusUp = 0x00200000;

inline constexpr int kTypeRegister = 0x40BC;              // module type code in the high byte
inline constexpr int kConfigurationRegister = 0x40BA;     // below 2048: EtherCAT
inline constexpr int kFirmwareVersionRegister = 0x40BB;   // high byte major, low byte minor
inline constexpr int kFirmwareChecksumRegister = 0x40A0;  // EtherCAT/Modbus TCP modules
inline constexpr int kBoardChecksumRegister = 0x4098;     // Profibus module, QWV00 board
inline constexpr int kBootVersionRegister = 0x4099;       // 1 word, or 8 words of boot name
inline constexpr int kBootChecksumRegister = 0x40A1;
inline constexpr int kFirmwareNameRegister = 0x4088;     // 16 words of text
inline constexpr int kApplicationNameRegister = 0x40A4;  // 16 words of text (Profibus)
inline constexpr int kNameWords = 16;
inline constexpr int kBootNameWords = 8;
inline constexpr uint32_t kModbusTcpConfiguration = 2048;  // from here on a Modbus TCP module

inline constexpr int kAlStatusRegister = 0x30A4;  // 2 words: AL status code, AL status
inline constexpr int kStationAddressRegister = 0x30A6;
inline constexpr int kStationAliasRegister = 0x30A8;
inline constexpr int kTcpCounterRegisters[] = {0x0000, 0x0002, 0x0004, 0x0006};  // 2 words each
inline constexpr int kEepromRestoreRegister = 0x0000;      // 2 words, the restore guard value
inline constexpr int kIntegratedCommandRegister = 0x2302;  // 2 words
inline constexpr uint32_t kIntegratedEepromRestore = 0x45434154;

inline constexpr int kProfibusStateRegister = 0x30A1;  // low 2 bits
inline constexpr int kProfibusCycleRegister = 0x30A2;  // units of 50 µs

// Flash programming through the module's boot loader.
inline constexpr int kFlashDataRegister = 0x4040;  // 32 words
inline constexpr int kFlashBlockWords = 32;
inline constexpr int kFlashAddressRegister = 0x4060;  // 2 words: image length, then start
inline constexpr int kFlashCountRegister = 0x4062;    // words in the next block
inline constexpr int kFlashCommandRegister = 0x4063;
inline constexpr int kFlashStatusRegister = 0x4064;
inline constexpr uint16_t kFirmwareErase = 257;
inline constexpr uint16_t kFirmwareErased = 256;
inline constexpr uint16_t kFirmwareProgramBlock = 258;
inline constexpr uint16_t kFirmwareEnd = 256;
inline constexpr uint16_t kBootErase = 0x8001;
inline constexpr uint16_t kBootErased = 0x8000;
inline constexpr uint16_t kBootProgramBlock = 0x8002;
inline constexpr uint16_t kBootEnd = 0x8000;

// Where a boot file keeps its version word (little-endian, high byte major).
inline constexpr int kBootFileVersionOffset = 0x3FFC;

// Type codes (high byte of 0x40BC).
inline constexpr uint8_t kTypeWqf00cm = 57;
inline constexpr uint8_t kTypeZiv02 = 59;
inline constexpr uint8_t kTypeZar01 = 60;
inline constexpr uint8_t kTypeWqf01cm = 65;
inline constexpr uint8_t kTypeVir03 = 67;
inline constexpr uint8_t kTypeOxp00 = 70;  // a drive with integrated EtherCAT
inline constexpr uint8_t kTypeUqm00cm = 73;
inline constexpr uint8_t kTypeTzk00 = 74;  // a drive with integrated EtherCAT
inline constexpr uint8_t kTypeWqf02cm = 77;
inline constexpr uint8_t kTypeQwv00 = 54;  // the QWV00 expansion board ("6")

}  // namespace tessar::module
