/*
 * Builds a command's --json document. JsonKeys inserts into an optional QJsonObject. The free
 * functions turn the program's displayed text, register bits and window labels into JSON values
 * and keys.
 */
#include "cli/CliJson.h"

#include "main/DriveIdentification.h"

namespace tessar {

JsonKeys& JsonKeys::set(const QString& key, const QJsonValue& value) {
  // With a null document, set does nothing, so text-only callers need no separate code path.
  if (document_ != nullptr) document_->insert(key, value);
  return *this;
}

JsonKeys& JsonKeys::set(std::initializer_list<std::pair<QString, QJsonValue>> keys) {
  for (const auto& [key, value] : keys)
    set(key, value);
  return *this;
}

QJsonValue JsonShown(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String(kFailedField) ||
      trimmed == QLatin1String(kEmptyField))
    return QJsonValue();
  bool ok = false;
  const double number = trimmed.toDouble(&ok);
  if (ok) return number;
  // Hexadecimal as the program shows it: "5A17H".
  if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('H'))) {
    const qulonglong hex = trimmed.chopped(1).toULongLong(&ok, 16);
    if (ok) return static_cast<double>(hex);
  }
  return trimmed;
}

QJsonValue JsonBits(const std::optional<uint16_t>& value, int count) {
  if (!value) return QJsonValue();
  QJsonArray bits;
  for (int i = 0; i < count; ++i)
    bits.append((*value >> i) & 1);
  return bits;
}

QString JsonKey(const std::string& label) {
  QString key = QString::fromUtf8(label).trimmed();
  if (key.endsWith(QLatin1Char(':'))) key.chop(1);
  key.replace(QLatin1Char(' '), QLatin1Char('_'));
  return key;
}

}  // namespace tessar
