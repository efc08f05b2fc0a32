// The keys of a command's --json document. The run function of a group takes the document as
// its last argument, `QJsonObject* result`: nullptr when the caller wants only the text (a test
// of the printed lines). JsonKeys writes into it, or nowhere.
//
//   JsonKeys keys(result);
//   keys.set({{"node", node}, {"file", QString::fromStdString(file)}});
//   keys.set("objects", count);
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace tessar {

class JsonKeys {
 public:
  explicit JsonKeys(QJsonObject* document) : document_(document) {}

  JsonKeys& set(const QString& key, const QJsonValue& value);
  JsonKeys& set(std::initializer_list<std::pair<QString, QJsonValue>> keys);

 private:
  QJsonObject* document_;
};

// A value the drive may not have given: the number, or null.
template <typename T>
QJsonValue JsonNumber(const std::optional<T>& value) {
  return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue();
}

// A value as the program prints it: a number when the text is one ("-12", "48.5", "5A17H"),
// null for a read that failed ("????") or an empty field ("----", ""), the text otherwise.
QJsonValue JsonShown(const QString& text);

// The low `count` bits of a register, bit 0 first, as numbers 0 and 1; null when not read.
QJsonValue JsonBits(const std::optional<uint16_t>& value, int count);

// A window's label as a key: "Cap_Degrees:" -> "Cap_Degrees", "Capper Cycle Phase:" ->
// "Capper_Cycle_Phase".
QString JsonKey(const std::string& label);

// Bytes as numbers, for frames.
template <typename Bytes>
QJsonArray JsonByteArray(const Bytes& bytes) {
  QJsonArray array;
  for (const auto byte : bytes)
    array.append(static_cast<int>(static_cast<uint8_t>(byte)));
  return array;
}

}  // namespace tessar
