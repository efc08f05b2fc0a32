// The model tags that end a firmware file (.qfw), each the drive type the firmware is made
// for, and the sizes of the older untagged files. The program checks files against them and
// the simulator writes sample files with them, so both take them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessar::firmware {

inline constexpr size_t kTagLength = 8;

struct ModelTag {
  std::string_view tag;  // exactly kTagLength characters, blanks included
  uint8_t driveType;
};

// In the order in which a file's last eight bytes are compared with them.
inline constexpr std::array<ModelTag, 28> kModelTags{{
    {"JHZ_00  ", 49}, {"FKQL00  ", 48}, {"ZNT00   ", 50}, {"VYX00_JH", 83}, {"ZNT01   ", 53},
    {"ZNT02   ", 55}, {"ZNT03   ", 62}, {"ZNT04   ", 61}, {"ZNT05   ", 63}, {"ZNT07   ", 66},
    {"ZNT08   ", 69}, {"ZNT09   ", 82}, {"GJU00   ", 68}, {"HVX00   ", 51}, {"YLB00   ", 52},
    {"YLB01   ", 72}, {"WQF00   ", 56}, {"WQF01   ", 64}, {"WQF02   ", 76}, {"BXQ02   ", 58},
    {"OXP00   ", 70}, {"UQM00   ", 71}, {"TZK00   ", 74}, {"RJV00   ", 75}, {"RJV01   ", 78},
    {"RJV02   ", 80}, {"ZNT10   ", 79}, {"NFY00   ", 81},
}};

// Untagged files of the older drives: whole 512-byte pages plus the checksum word.
inline constexpr std::array<size_t, 4> kLegacySizes{14338, 14850, 61954, 62466};

// The largest image the program handles.
inline constexpr size_t kMaxImageSize = 1048576;

// The flash data window of the boot loader takes one block of this many bytes at a time.
inline constexpr int kBlockBytes = 64;
inline constexpr int kFlashDataRegister = 0x4040;

// The tag of a drive type, or an empty view when no tag stands for it.
constexpr std::string_view TagForDriveType(uint8_t type) {
  for (const ModelTag& entry : kModelTags)
    if (entry.driveType == type) return entry.tag;
  return {};
}

}  // namespace tessar::firmware
