/*
 * Reads the module E²PROM guard value from the settings file and issues the station-alias and
 * E²PROM-restore transfers to the module node through the Modbus master. Each write reports 0 when
 * the master's call returns 0 and 1 for any other code.
 */
#include "modules/ModuleSettings.h"

#include <QSettings>

#include "comm/ModbusMaster.h"
#include "shared/ModuleRegisters.h"

namespace tessar {

// The settings file is opened afresh on every call, so an edited guard value is picked up by the
// next restore.
std::optional<uint32_t> ModuleEepromGuard(const QString& settingsPath) {
  const QSettings settings(settingsPath, QSettings::IniFormat);
  const QString text = settings.value(kModuleEepromGuardKey).toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  // Base 0 follows the C convention, so a leading 0 without x is read as octal.
  const qulonglong value = text.toULongLong(&ok, 0);  // 0x.. hexadecimal, else decimal
  // A value that does not fit in 32 bits is refused rather than cut, e.g. 0x100000000 gives
  // nothing.
  if (!ok || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

QString MissingModuleGuardText(const QString& settingsPath) {
  return QStringLiteral(
             "The module's EEPROM restore guard value is not set! Set ModuleEeprom in the "
             "[DriveGuards] section of %1")
      .arg(settingsPath);
}

// Any nonzero return from the read gives nothing; otherwise the value is cut to its low 16 bits.
std::optional<uint16_t> ReadStationAlias(ModbusMaster& master) {
  ReadResult result;
  if (master.ReadNWords(module::kNode, module::kStationAliasRegister, 1, result) != 0)
    return std::nullopt;
  return static_cast<uint16_t>(result.value);
}

int StoreStationAlias(ModbusMaster& master, uint16_t alias) {
  return master.WriteNWords(module::kNode, module::kStationAliasRegister, 1, &alias) == 0 ? 0 : 1;
}

// The 32-bit guard goes out as two words taken from its memory, in the order the master sends that
// buffer.
int RestoreModuleEeprom(ModbusMaster& master, uint32_t guard) {
  return master.WriteNWords(module::kNode, module::kEepromRestoreRegister, 2, &guard) == 0 ? 0 : 1;
}

int RestoreIntegratedEeprom(ModbusMaster& master) {
  // The command is copied into a local so that its address can be handed to the write.
  const uint32_t command = module::kIntegratedEepromRestore;
  return master.WriteNWords(module::kNode, module::kIntegratedCommandRegister, 2, &command) == 0
             ? 0
             : 1;
}

}  // namespace tessar
