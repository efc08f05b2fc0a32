/*
 * Reads and writes the ProfiNET interface's registers through a ModbusMaster at a given node, and
 * converts its values to and from the text fields a window shows. ReadProfinet fills a
 * ProfinetReading one register at a time. The text helpers format those values, and ParseIpFields
 * and ParseMacFields turn edited fields back into the values that StoreProfinetIp and
 * StoreProfinetMac write. For a firmware update, StartProfinetUpdate checks the loader found by
 * ProfinetLoaderPath, puts the drive in update mode, then launches the loader with
 * ProfinetLoaderArguments.
 */
#include "modules/ProfinetModule.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include "app/Delays.h"
#include "objects/TypedNumber.h"
#include "shared/ProfinetRegisters.h"

namespace tessar {

namespace pn = profinet;

namespace {

// Time the drive gets between the prepare-update command and the start of the loader.
constexpr int kLoaderPauseMs = 500;

// One read of `words` registers; any nonzero status from ReadNWords gives nothing, so callers see
// only success or failure.
std::optional<int32_t> readValue(ModbusMaster& master, int node, int reg, int words) {
  ReadResult result;
  if (master.ReadNWords(node, reg, words, result) != 0) return std::nullopt;
  return result.value;
}

}  // namespace

ProfinetReading ReadProfinet(ModbusMaster& master, int node) {
  ProfinetReading r;
  auto word = [&](int reg) -> std::optional<uint16_t> {
    const auto value = readValue(master, node, reg, 1);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
  };
  // Each result is stored before it is checked, so a failed read leaves every value got so far in
  // the reading and complete stays false.
  if (!(r.firmware = word(pn::kFirmwareRegister))) return r;
  if (!(r.productCode = word(pn::kProductCodeRegister))) return r;
  // The address spans two registers and is read as one 32-bit value.
  const auto ip = readValue(master, node, pn::kIpRegister, 2);
  if (!ip) return r;
  r.ip = static_cast<uint32_t>(*ip);
  for (int i = 0; i < 3; ++i) {
    if (!(r.mac[static_cast<size_t>(i)] = word(pn::kMacRegister + i))) return r;
  }
  if (!(r.status = word(pn::kStatusRegister))) return r;
  if (!(r.updateTime = readValue(master, node, pn::kUpdateTimeRegister, 2))) return r;
  r.complete = true;
  return r;
}

QString ProfinetFirmwareText(uint16_t version) {
  // The high byte is the version and the low byte the revision, each as two hex digits.
  return QStringLiteral("V%1 r%2").arg(HexByteText(version >> 8), HexByteText(version & 0xFF));
}

QString HexWordText(uint16_t value) {
  // Width 4, base 16, zero padded and upper-cased: 0x2a gives "002A".
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString HexByteText(uint8_t value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QStringList IpByteTexts(uint32_t ip) {
  QStringList texts;
  // Byte 3 comes first: 0x0A000102 gives "10", "0", "1", "2".
  for (int shift = 24; shift >= 0; shift -= 8)
    texts << QString::number(ip >> shift & 0xFF);
  return texts;
}

std::optional<uint32_t> ParseIpFields(const QStringList& fields, QString* error) {
  // A list of any other size gives nothing and leaves *error as it was.
  if (fields.size() != 4) return std::nullopt;
  uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) {
    NumberField field;
    field.name = "IP Address byte " + std::to_string(3 - i);
    field.sign = FieldSign::Unsigned;
    field.maximum = 255;
    // Decimal only: the fields take digits.
    const std::string text = fields[i].trimmed().toStdString();
    // Only plain digits reach ParseTypedNumber, so signs, prefixes or inner spaces are refused
    // here with this function's own message; a digit string out of range, such as "300", gets the
    // parser's message instead.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const TypedNumber value = digits ? ParseTypedNumber(text, field) : TypedNumber{};
    if (!value) {
      if (error != nullptr) {
        *error = QString::fromStdString(
            digits ? value.message : field.name + ": \"" + text + "\" is not a number 0..255");
      }
      return std::nullopt;
    }
    // Field 0 is shifted up three times, so {"10","0","1","2"} builds 0x0A000102.
    ip = ip << 8 | static_cast<uint32_t>(*value);
  }
  return ip;
}

std::optional<std::array<uint8_t, 6>> ParseMacFields(const QStringList& fields, QString* error) {
  if (fields.size() != 6) return std::nullopt;
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "MAC Address byte " + std::to_string(5 - i);
    const std::string text = fields[i].trimmed().toStdString();
    // One or two hex digits only; this check keeps prefixes and longer text away from the parser.
    const bool hex = !text.empty() && text.size() <= 2 &&
                     text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) {
      if (error != nullptr) {
        *error =
            QString::fromStdString(name + ": \"" + text + "\" is not a hexadecimal byte (00..FF)");
      }
      return std::nullopt;
    }
    NumberField field;
    field.name = name;
    field.bits = 8;
    field.sign = FieldSign::Unsigned;
    // The text gets an H suffix and is parsed as an 8-bit unsigned field.
    const TypedNumber value = ParseTypedNumber(text + "H", field);
    if (!value) {
      if (error != nullptr) *error = QString::fromStdString(value.message);
      return std::nullopt;
    }
    // Field i holds byte 5-i, so the array ends up byte 0 first: fields
    // {"00","1B","2C","3D","4E","5F"} give mac[0] = 0x5F and mac[5] = 0x00.
    mac[static_cast<size_t>(5 - i)] = static_cast<uint8_t>(*value);
  }
  return mac;
}

int StoreProfinetIp(ModbusMaster& master, int node, uint32_t ip) {
  // Any nonzero status from WriteNWords becomes 1.
  return master.WriteNWords(node, pn::kIpRegister, 2, &ip) == 0 ? 0 : 1;
}

int StoreProfinetMac(ModbusMaster& master, int node, const std::array<uint8_t, 6>& mac) {
  for (int i = 0; i < 3; ++i) {
    // Word i has byte 2i+1 high and byte 2i low: with mac[1] = 0x4E and mac[0] = 0x5F, the first
    // word is 0x4E5F.
    const auto word = static_cast<uint16_t>(mac[static_cast<size_t>(2 * i + 1)] << 8 |
                                            mac[static_cast<size_t>(2 * i)]);
    // Stops at the first refused write and returns its 1-based number.
    if (master.WriteNWords(node, pn::kMacRegister + i, 1, &word) != 0) return i + 1;
  }
  return 0;
}

QString ProfinetLoaderPath(const QString& settingsPath) {
  const QSettings settings(settingsPath, QSettings::IniFormat);
  // An absent key gives an empty string, which StartProfinetUpdate treats as no loader.
  return settings.value(QString::fromLatin1(kProfinetLoaderKey)).toString().trimmed();
}

QStringList ProfinetLoaderArguments(const QString& firmwarePath, const QStringList& ipFields) {
  return {firmwarePath, ipFields.join(QLatin1Char('.')), QStringLiteral("999")};
}

ProfinetUpdateOutcome StartProfinetUpdate(
    ModbusMaster& master, const Delays& delays, int node, const QString& loader,
    const QStringList& arguments,
    const std::function<bool(const QString&, const QStringList&)>& start) {
  // Nothing is asked of the drive unless there is a loader to carry the update out.
  const QFileInfo program(loader);
  if (loader.isEmpty() || !program.isFile() || !program.isExecutable())
    return ProfinetUpdateOutcome::NoLoader;
  // Reading the firmware register only checks that the interface answers; the value is dropped.
  if (!readValue(master, node, pn::kFirmwareRegister, 1)) return ProfinetUpdateOutcome::NotPresent;
  const uint16_t command = pn::kPrepareUpdate;
  if (master.WriteNWords(node, kFlashCommandRegister, 1, &command) != 0)
    return ProfinetUpdateOutcome::CommandFailed;
  delays.wait(kLoaderPauseMs, true);
  // An empty `start` falls back to QProcess::startDetached, so callers without a hook start the
  // real program.
  const bool started =
      start ? start(loader, arguments) : QProcess::startDetached(loader, arguments);
  return started ? ProfinetUpdateOutcome::Started : ProfinetUpdateOutcome::LoaderFailed;
}

}  // namespace tessar
