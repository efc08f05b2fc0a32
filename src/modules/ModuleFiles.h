// The files the option modules take: a firmware file (.qfw: the image, its checksum word and
// an 8-byte tag that says which modules it is for) and a boot file (.bin: the whole file is
// the image, with the boot version word inside it). Both are read whole and checked before
// anything reaches a module.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessar {

inline constexpr size_t kModuleFirmwareLimit = 1048576;
inline constexpr size_t kModuleBootLimit = 65536;
// The checksum word and the tag after the image.
inline constexpr size_t kModuleFirmwareTrailer = 10;

enum class ModuleFirmwareTag {
  Invalid,
  FirstGeneration,  // "VAZ00   ": the first-generation (DAV) EtherCAT modules
  Later,            // "WQF00CM ": the later EtherCAT and Modbus TCP modules
  Profibus,         // "ZAD00   "
  Qwv00,            // "QWV00   "
};

struct ModuleFirmwareFile {
  bool valid = false;  // readable, within the limit, holds at least one image byte
  ModuleFirmwareTag tag = ModuleFirmwareTag::Invalid;
  std::vector<uint8_t> image;  // the bytes written to the module's flash
  uint16_t checksum = 0;       // the file's checksum word (little-endian)
};

// Refuses a file that cannot be opened, one over the 1 MiB limit, and one too short to hold an
// image byte before its checksum and tag; otherwise the tag is whatever the last 8 bytes say.
ModuleFirmwareFile ReadModuleFirmwareFile(const QString& path);
// The same on bytes already read (what the file held).
ModuleFirmwareFile ParseModuleFirmware(const std::vector<uint8_t>& bytes);

struct ModuleBootFile {
  bool valid = false;          // readable, not empty, within the 64 KiB limit
  std::vector<uint8_t> image;  // the whole file
  uint16_t version = 0;        // the word at 0x3FFC; 0 when the file is shorter
};

ModuleBootFile ReadModuleBootFile(const QString& path);
ModuleBootFile ParseModuleBoot(const std::vector<uint8_t>& bytes);

// "V01r05" for 0x0105, as the boot file's version is shown.
QString BootFileVersionText(uint16_t version);

}  // namespace tessar
