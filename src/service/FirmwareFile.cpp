/*
 * Checks and loads firmware images. ReadFirmwareFile reads a file once, bounded by the largest
 * image. It accepts the file whole when its size is a legacy one; otherwise the file must end in a
 * model tag, which is cut off and reported as a drive type. LoadFirmwareImage instead takes the
 * caller's word on the kind of file and retries the open. Both hand on a FirmwareImage that keeps
 * its last two bytes as the checksum word and gives out fixed-size blocks padded with zeros.
 */
#include "service/FirmwareFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "app/Delays.h"

namespace tessar {

namespace {

// The open dialog: the caption a technician reads, the files it lists.
struct FilterEntry {
  const char* caption;
  const char* pattern;
};

// Order matters: FirmwareFilterEntryFor returns 1-based positions in this list.
constexpr FilterEntry kFilterEntries[] = {
    {"Firmwares for PKR01 Drives (*.qfw)", "PKR01*.qfw"},
    {"Firmwares for PKR00 Drives (*.qfw)", "PKR00*.qfw"},
    {"Firmwares for PKR02 Drives (*.qfw)", "PKR02*.qfw"},
    {"Firmwares for PKR10 Drives (*.qfw)", "PKR10*.qfw"},
    {"Firmwares for K7B Boards (*.qfw)", "K7B*.qfw"},
    {"Firmwares for ZRB Boards (*.qfw)", "ZRB*.qfw"},
    {"Firmwares for KZW Boards (*.qfw)", "KZW*.qfw"},
    {"Firmwares for PKR00 Series 2 Drives (*.qfw)", "PKR00*.qfw"},
    {"Firmwares for PKR02 Series 2 Drives (*.qfw)", "PKR02*.qfw"},
    {"Firmwares for PKR31L Drives (*.qfw)", "PKR31L*.qfw"},
    {"Firmwares for PKR31H Drives (*.qfw)", "PKR31H*.qfw"},
    {"Firmwares for PKR30L Drives (*.qfw)", "PKR30L*.qfw"},
    {"All Firmwares", "*.qfw"},
};

// There are thirty waits of kOpenRetryMs between the 31 tries, about 3 s in all before giving up.
constexpr int kOpenAttempts = 31;  // the first and 30 more
constexpr int kOpenRetryMs = 100;

// The smallest file that holds a tag and a checksum word.
constexpr qint64 kSmallestTaggedFile = firmware::kTagLength + 2;

// Reads at most `limit` + 1 bytes, so that a file that grew past the limit shows it. The
// buffer grows with what is read: a small file does not set aside the whole limit.
bool ReadBounded(QIODevice& file, qint64 limit, std::vector<uint8_t>& bytes) {
  // With a limit L, a file of exactly L bytes ends on a zero read and is kept whole. A longer file
  // leaves L + 1 bytes for the caller to refuse. A failed read gives false.
  constexpr qint64 kChunk = 16384;
  bytes.clear();
  qint64 total = 0;
  while (total < limit + 1) {
    const qint64 want = std::min(kChunk, limit + 1 - total);
    bytes.resize(static_cast<size_t>(total + want));
    const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()) + total, want);
    if (got < 0) return false;
    total += got;
    bytes.resize(static_cast<size_t>(total));
    if (got == 0) break;
  }
  return true;
}

}  // namespace

uint16_t FirmwareImage::checksum() const {
  // Little-endian: last bytes 0x34, 0x12 give 0x1234.
  if (bytes_.size() < 2) return 0;
  const size_t at = bytes_.size() - 2;
  return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
}

std::array<uint8_t, firmware::kBlockBytes> FirmwareImage::block(size_t offset) const {
  std::array<uint8_t, firmware::kBlockBytes> out{};
  // A partial last block is padded with zeros: with 64-byte blocks, a 100-byte image at offset 64
  // copies 36 bytes.
  if (offset < bytes_.size()) {
    const size_t count = std::min<size_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, count);
  }
  return out;
}

bool IsLegacyFirmwareSize(uint64_t size) {
  return std::find(firmware::kLegacySizes.begin(), firmware::kLegacySizes.end(), size) !=
         firmware::kLegacySizes.end();
}

uint8_t FirmwareCodeOfTag(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < firmware::kTagLength) return 0;
  const char* tail =
      reinterpret_cast<const char*>(bytes.data()) + bytes.size() - firmware::kTagLength;
  // Only the last kTagLength bytes count, and the first tag in the list that matches them wins.
  for (const firmware::ModelTag& entry : firmware::kModelTags) {
    if (std::memcmp(tail, entry.tag.data(), firmware::kTagLength) == 0) return entry.driveType;
  }
  return 0;
}

FirmwareFile ReadFirmwareFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ReadFirmwareFile(file);
}

FirmwareFile ReadFirmwareFile(QIODevice& device) {
  FirmwareFile out;
  std::vector<uint8_t> bytes;
  if (!ReadBounded(device, static_cast<qint64>(firmware::kMaxImageSize), bytes)) return out;
  if (bytes.size() > firmware::kMaxImageSize) {
    out.error = FirmwareFileError::TooLarge;
    return out;
  }
  // A legacy size is taken whole before any tag check, so such a file reports tagged as false and
  // code 0.
  if (IsLegacyFirmwareSize(bytes.size())) {
    out.error = FirmwareFileError::None;
    out.image = FirmwareImage(std::move(bytes));
    return out;
  }
  // Any other file must end in a known tag, which is cut off; the rest keeps its checksum word.
  if (static_cast<qint64>(bytes.size()) < kSmallestTaggedFile) return out;
  const uint8_t code = FirmwareCodeOfTag(bytes);
  if (code == 0) return out;
  bytes.resize(bytes.size() - firmware::kTagLength);
  out.error = FirmwareFileError::None;
  out.tagged = true;
  out.code = code;
  out.image = FirmwareImage(std::move(bytes));
  return out;
}

int LoadFirmwareImage(const QString& path, bool legacyOnly, FirmwareImage& image,
                      const Delays& delays) {
  QFile file(path);
  bool opened = false;
  for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
    if (attempt > 0) delays.wait(kOpenRetryMs);
    opened = file.open(QIODevice::ReadOnly);
  }
  if (!opened) return 1;
  return LoadFirmwareImage(file, legacyOnly, image);
}

int LoadFirmwareImage(QIODevice& device, bool legacyOnly, FirmwareImage& image) {
  std::vector<uint8_t> bytes;
  if (!ReadBounded(device, static_cast<qint64>(firmware::kMaxImageSize), bytes)) return 1;
  if (bytes.size() > firmware::kMaxImageSize) return 1;
  // With legacyOnly, the size alone decides. Otherwise the last kTagLength bytes are dropped
  // without being compared with any tag.
  if (legacyOnly) {
    if (!IsLegacyFirmwareSize(bytes.size())) return 1;
  } else {
    if (static_cast<qint64>(bytes.size()) < kSmallestTaggedFile) return 1;
    bytes.resize(bytes.size() - firmware::kTagLength);
  }
  // `image` is assigned only on success; every failure leaves it as it was.
  image = FirmwareImage(std::move(bytes));
  return 0;
}

QStringList FirmwareFilterEntries() {
  QStringList entries;
  for (const FilterEntry& entry : kFilterEntries)
    entries << QStringLiteral("%1 (%2)").arg(QLatin1String(entry.caption),
                                             QLatin1String(entry.pattern));
  return entries;
}

int FirmwareFilterEntryFor(uint32_t driveType, uint32_t driveSubtype) {
  // Type 16 gives 2 (PKR00) and type 18 gives 3 (PKR02). Type 21 gives 11 (PKR31H) with a subtype
  // and 10 (PKR31L) without. Any other type gets 13, "All Firmwares".
  switch (driveType) {
    case 16:
      return 2;
    case 17:
      return 1;
    case 18:
      return 3;
    case 19:
      return 4;
    case 20:
      return 12;
    case 21:
      return driveSubtype != 0 ? 11 : 10;
    default:
      return 13;
  }
}

bool LooksLikeNonModbusFirmware(const QString& fileName) {
  if (!fileName.startsWith(QLatin1String("PKR"))) return false;
  // 1-based positions, as the names are written down.
  const auto at = [&fileName](int position) {
    return position <= fileName.size() ? fileName.at(position - 1) : QChar();
  };
  // A 'C' at position 14 moves the digit to position 15. A name too short to have that position
  // reads a null character, which is none of 4, 5, 6, so the name counts as non-Modbus.
  const int k = at(14) == QLatin1Char('C') ? 15 : 14;
  const QChar digit = at(k);
  return digit != QLatin1Char('4') && digit != QLatin1Char('5') && digit != QLatin1Char('6');
}

}  // namespace tessar
