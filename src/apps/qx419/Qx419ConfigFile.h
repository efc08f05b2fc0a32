// The QX419 configuration file (.Cfg419): one 192-byte little-endian record with no header.
// The integer parameters lie as 32-bit numbers, the fourteen gains as IEEE doubles holding
// their real value (not Q24), and two reserved words are carried through untouched.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "apps/qx419/Qx419Registers.h"

namespace tessar {

class Qx419Record {
 public:
  std::array<uint8_t, kQx419FileSize> bytes{};

  // A parameter's value in the record (a field without a place in it reads 0).
  int32_t integer(const Qx419Field& field) const;
  double gain(const Qx419Field& field) const;
  void setInteger(const Qx419Field& field, int32_t value);
  void setGain(const Qx419Field& field, double value);

  // The text the parameter's field shows for the record: ConfigFlags and ControlMode in
  // 4 hexadecimal digits, the other integers in decimal, gains in general format.
  std::string text(const Qx419Field& field, char decimalPoint = '.') const;
};

// Reads up to 192 bytes of the file into `record`, opening it for reading only; the bytes a
// short file does not hold keep what they were. The count read, or -1 when the file cannot
// be opened (`error` says why).
int ReadQx419File(const std::string& path, Qx419Record& record, std::string* error = nullptr);
// Replaces the file with the record, safely (a failed save leaves the old file whole).
bool WriteQx419File(const std::string& path, const Qx419Record& record,
                    std::string* error = nullptr);

}  // namespace tessar
