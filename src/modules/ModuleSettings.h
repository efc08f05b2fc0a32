// What an EtherCAT module keeps in its E²PROM: the configured station alias (active from the
// module's next switch-on), and the restore of the E²PROM's default content. A separate
// module takes the restore command at register 0 with a guard value that its firmware
// expects; that value belongs to the module firmware, so it is kept in the program's settings
// file (section [DriveGuards], key ModuleEeprom, decimal or 0x hexadecimal) rather than in the
// program. A drive with integrated EtherCAT (OXP00, TZK00) takes its own command word.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tessar {

class ModbusMaster;

inline constexpr const char* kModuleEepromGuardKey = "DriveGuards/ModuleEeprom";

// The guard value in the settings file at `settingsPath`; nothing when it is not set or is
// not a 32-bit value.
std::optional<uint32_t> ModuleEepromGuard(const QString& settingsPath);
QString MissingModuleGuardText(const QString& settingsPath);

inline constexpr char kAliasQuestion[] =
    "This will change the Configured Station Alias stored in EEPROM! Do you want to continue ?";
inline constexpr char kAliasUnreadable[] =
    "Cannot read Configured Station Alias! Maybe Communication Module Firmware older than V00 "
    "r07!";
inline constexpr char kAliasNotStored[] = "Unable to store new Station Alias!";
inline constexpr char kAliasStored[] =
    "Configured Station Alias changed! It will be active at next switch on.";
inline constexpr char kEepromQuestion[] =
    "This will restore the EtherCAT EEPROM content to the default value. Current configuration "
    "will be lost! Do you want to continue ?";
inline constexpr char kEepromNotRestored[] = "Unable to restore EEPROM content!";
inline constexpr char kEepromRestored[] =
    "EEPROM content restored to default value! It will be active at next switch on.";

// The configured alias; nothing when the module does not answer it.
std::optional<uint16_t> ReadStationAlias(ModbusMaster& master);
// 0 stored, 1 failed.
int StoreStationAlias(ModbusMaster& master, uint16_t alias);

// The restore of a separate module (the guard value at register 0) or of a drive with
// integrated EtherCAT (its command word at 0x2302). 0 done, 1 failed.
int RestoreModuleEeprom(ModbusMaster& master, uint32_t guard);
int RestoreIntegratedEeprom(ModbusMaster& master);

}  // namespace tessar
