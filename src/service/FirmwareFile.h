// Firmware files (.qfw) as the boot loader takes them: the check of a file against the model
// tags and the legacy sizes, the image with its checksum word, and the names the open dialog
// and the start checks look at.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/FirmwareTags.h"

namespace tessar {

class Delays;

// One image, with its checksum word (the last 16-bit word, little-endian) still at its end.
class FirmwareImage {
 public:
  FirmwareImage() = default;
  explicit FirmwareImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // The checksum word; 0 for an image too short to hold one.
  uint16_t checksum() const;
  // The bytes that the boot loader programs (the checksum word is not one of them).
  size_t programLength() const { return bytes_.size() < 2 ? 0 : bytes_.size() - 2; }
  // The 64 bytes at `offset`; past the end of the image they are zeros.
  std::array<uint8_t, firmware::kBlockBytes> block(size_t offset) const;

 private:
  std::vector<uint8_t> bytes_;
};

enum class FirmwareFileError {
  None,
  NotValid,  // neither tagged nor of a legacy size, too short, or unreadable
  TooLarge,  // more than the 1 MiB that the program handles
};

// A checked and read firmware file.
struct FirmwareFile {
  FirmwareFileError error = FirmwareFileError::NotValid;
  bool tagged = false;
  uint8_t code = 0;  // the drive type its tag stands for; 0 for a legacy file
  FirmwareImage image;

  bool valid() const { return error == FirmwareFileError::None; }
};

bool IsLegacyFirmwareSize(uint64_t size);
// The drive type of the tag that ends `bytes` (the tags in their order), or 0 when none does.
uint8_t FirmwareCodeOfTag(const std::vector<uint8_t>& bytes);
// Checks the file and reads its image in one read of the whole file, so that the image is
// the file that was checked.
FirmwareFile ReadFirmwareFile(const QString& path);
// The same on the bytes of a device open for reading (a file, a buffer).
FirmwareFile ReadFirmwareFile(QIODevice& device);

// The loader of the callers that choose the file themselves: with `legacyOnly` only the four
// legacy sizes and the whole file is the image, otherwise the file without its last 8 bytes,
// whatever they hold. A file that cannot be opened is tried again every 100 ms, 30 times.
// 0 = loaded into `image`, 1 = failure.
int LoadFirmwareImage(const QString& path, bool legacyOnly, FirmwareImage& image,
                      const Delays& delays);
// The same on the bytes of a device open for reading.
int LoadFirmwareImage(QIODevice& device, bool legacyOnly, FirmwareImage& image);

// The open dialog's entries ("caption (pattern)"), and the entry (1-based) that fits a drive.
QStringList FirmwareFilterEntries();
int FirmwareFilterEntryFor(uint32_t driveType, uint32_t driveSubtype);

// The file name (without folder) looks like a firmware without Modbus: the name of a PKR
// firmware whose communication digit (the 14th character, or the 15th after a "C") is none
// of 4, 5, 6.
bool LooksLikeNonModbusFirmware(const QString& fileName);

}  // namespace tessar
