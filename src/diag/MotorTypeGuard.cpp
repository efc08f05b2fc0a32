/*
 * Reads the guard byte from the INI settings file; blank or missing text, text that does not parse
 * and values above 0xFF all give no value.
 */
#include "diag/MotorTypeGuard.h"

#include <QSettings>

namespace tessar {

std::optional<uint8_t> MotorTypeGuard(const QString& settingsPath) {
  const QSettings settings(settingsPath, QSettings::IniFormat);
  const QString text = settings.value(kMotorTypeGuardKey).toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const uint value = text.toUInt(&ok, 0);  // 0x.. hexadecimal, else decimal
  if (!ok || value > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace tessar
