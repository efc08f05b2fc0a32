// The customization code an operator types (or scans) at the end of the production line. It
// chooses the firmware, the setup folder and, for a board, the boot version the system must
// carry.
//
// Characters, numbered from 1: 1 the family letter; 4..6 the configuration code (hexadecimal);
// 7..8 the firmware's major version and 9..10 its minor version (hexadecimal); 11.. the setup
// code (decimal) of a drive code, or the boot version (hexadecimal) of a K7B board code. The
// codes are 13 characters (drives, K7B boards) or 9 characters (HVX and GJU boards), so a
// field that would run past the end of the code ends with the code: the setup code and the
// boot version are characters 11..13, and a board code's minor version is character 9 alone.
// Every field that is read must hold at least one digit of its kind, and the family letter is
// one of A..Z, so nothing else ever reaches a file or folder name built from the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessar::production {

enum class CodeKind {
  Board,  // 9 characters: an HVX or GJU board
  K7B,    // 13 characters beginning with "K7"
  Drive,  // any other 13 characters
};

struct CustomizationCode {
  std::string text;
  CodeKind kind = CodeKind::Drive;
  char family = 'C';
  int configuration = 0;
  int major = 0;
  int minor = 0;
  int setup = 0;        // drive codes
  int bootVersion = 0;  // K7B codes

  // The firmware version word the drive reports for this code: major × 256 + minor.
  int firmwareWord() const { return major * 256 + minor; }
};

// The code, or nullopt for a code of another length or with a field that does not read as its
// kind of number (`why`, optional, then names the field).
std::optional<CustomizationCode> ParseCustomizationCode(std::string_view text,
                                                        std::string* why = nullptr);

}  // namespace tessar::production
