// Which firmware file a drive takes at its final customization: chosen by the drive's model
// code (the high 16 bits of its product code) and its board version (the low byte), and
// formatted with the customization code's configuration code and version.
#pragma once

#include <string>
#include <variant>

#include "production/CustomizationCode.h"

namespace tessar::production {

struct FirmwareChoice {
  std::string model;       // "PKR01"
  std::string path;        // the factory path, as the factory writes it: "s:\PKRxx\Firmware\..."
  std::string root;        // "PKRxx" or "ZNTxx"
  bool shortForm = false;  // the PKR family: a legacy image and the short kvPLC form
};

// The refusal for a model or board version the table does not hold: the operator's message.
struct FirmwareRefusal {
  std::string message;
};

std::variant<FirmwareChoice, FirmwareRefusal> ChooseDriveFirmware(int modelCode, int boardVersion,
                                                                  const CustomizationCode& code);

// A path template of the factory formatted with the code: each "%3x" takes the configuration
// code, "%c" the family letter, then the two "%02x" the major and the minor version (printf's
// own rules, so a configuration code below 0x100 is padded with a blank).
std::string FormatFirmwarePath(const char* pattern, const CustomizationCode& code);

// The HVX00 board firmware, a pattern with a trailing "*" before ".qfw".
std::string BoardFirmwarePattern(const CustomizationCode& code);

// The name a K7B board's firmware goes by in the certificate and the lot report.
std::string K7bFirmwareName(const CustomizationCode& code);

}  // namespace tessar::production
