#include "modules/ModuleFiles.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <optional>

#include "shared/ModuleRegisters.h"

namespace tessar {

namespace {

// The whole file when it can be read and holds at most `limit` bytes; a larger file is not
// read beyond the limit.
std::optional<std::vector<uint8_t>> ReadWhole(const QString& path, size_t limit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = file.read(static_cast<qint64>(limit) + 1);
  if (static_cast<size_t>(data.size()) > limit) return std::nullopt;
  return std::vector<uint8_t>(data.begin(), data.end());
}

struct TagEntry {
  const char* text;
  ModuleFirmwareTag tag;
};
constexpr TagEntry kTags[] = {
    {"VAZ00   ", ModuleFirmwareTag::FirstGeneration},
    {"WQF00CM ", ModuleFirmwareTag::Later},
    {"ZAD00   ", ModuleFirmwareTag::Profibus},
    {"QWV00   ", ModuleFirmwareTag::Qwv00},
};

}  // namespace

ModuleFirmwareFile ParseModuleFirmware(const std::vector<uint8_t>& bytes) {
  ModuleFirmwareFile file;
  // Without one image byte there is nothing to program, and a shorter file has no room for
  // its checksum and tag.
  if (bytes.size() <= kModuleFirmwareTrailer || bytes.size() > kModuleFirmwareLimit) return file;
  const size_t imageLength = bytes.size() - kModuleFirmwareTrailer;
  const uint8_t* tag = bytes.data() + bytes.size() - 8;
  for (const TagEntry& entry : kTags) {
    if (std::memcmp(tag, entry.text, 8) == 0) file.tag = entry.tag;
  }
  file.valid = true;
  file.checksum = static_cast<uint16_t>(bytes[imageLength] | bytes[imageLength + 1] << 8);
  file.image.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(imageLength));
  return file;
}

ModuleFirmwareFile ReadModuleFirmwareFile(const QString& path) {
  const auto bytes = ReadWhole(path, kModuleFirmwareLimit);
  if (!bytes) return {};
  return ParseModuleFirmware(*bytes);
}

ModuleBootFile ParseModuleBoot(const std::vector<uint8_t>& bytes) {
  ModuleBootFile file;
  if (bytes.empty() || bytes.size() > kModuleBootLimit) return file;
  file.valid = true;
  file.image = bytes;
  constexpr size_t at = module::kBootFileVersionOffset;
  // The file sits in a zero-filled 64 KiB buffer: a shorter one reads zeros there.
  const auto byteAt = [&bytes](size_t i) -> uint8_t { return i < bytes.size() ? bytes[i] : 0; };
  file.version = static_cast<uint16_t>(byteAt(at) | byteAt(at + 1) << 8);
  return file;
}

ModuleBootFile ReadModuleBootFile(const QString& path) {
  const auto bytes = ReadWhole(path, kModuleBootLimit);
  if (!bytes) return {};
  return ParseModuleBoot(*bytes);
}

QString BootFileVersionText(uint16_t version) {
  const auto hex = [](int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
  };
  return QStringLiteral("V") + hex(version >> 8) + QStringLiteral("r") + hex(version & 0xFF);
}

}  // namespace tessar
