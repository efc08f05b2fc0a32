// The non-volatile memory of the simulated drives, and the file that keeps it from one run
// of the simulator to the next (--state FILE).
//
// The file is text, one section per drive:
//
//   # tessar-sim non-volatile memory
//   drive 1 varello-v2
//   working-time 43321          seconds
//   burn-in-time 172800         seconds
//   switch-on-count 13
//   eeprom-write-count 58
//   temperature 18 61 37        minimum, maximum, average (°C)
//   error 16 7265               code, working time (s); oldest first, at most 8
//   register 1017 09C4          hexadecimal address and value; only those that differ
//                               from the factory value
//   object 2111.00 00007530     a dictionary entry of the drive's application (index.subindex
//                               and value, hexadecimal); only those that differ from the
//                               factory value
//   boot 1                      the application is erased and was not programmed to the
//                               end: the drive starts in its boot loader (no line: 0)
//   flash 0000 5AC3...          the flash programmed since its last erase, 64 bytes a line
//                               from offset 0 up: hexadecimal offset and bytes
//   flash-checksum 9D21         the 16-bit sum of the flash lines above, which it must match
//   plc 0040 00A1...            a kvPLC runtime's program, one 64-byte block a line from
//                               offset 0 up: hexadecimal offset and bytes
//   cam 00 00000000 ...         the stored cam table of a drive that runs a kvPLC
//                               application: the index of the line's first point and up to
//                               16 points (32-bit, hexadecimal), from point 0 up to all 181
//                               (a drive takes only a whole table)
//
// Lines starting with '#' and blank lines are ignored. The file is replaced as a whole
// through a temporary file, so a failed save never spoils the old one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct ErrorRecord {
  uint8_t code = 0;
  uint32_t time = 0;  // working time in seconds when the error occurred

  bool operator==(const ErrorRecord&) const = default;
};

inline constexpr size_t kErrorHistoryRecords = 8;

struct NvImage {
  // The stored configuration: registers whose stored value differs from the factory value.
  std::map<uint16_t, uint16_t> registers;
  // The stored parameters of the application in the drive's firmware that differ from the
  // factory values, by index << 8 | subindex.
  std::map<uint32_t, uint32_t> objects;
  uint32_t workingTime = 0;
  uint32_t burnInTime = 0;
  uint32_t switchOnCount = 0;
  uint32_t eepromWriteCount = 0;
  int16_t temperatureMin = 0;
  int16_t temperatureMax = 0;
  int16_t temperatureAverage = 0;
  std::vector<ErrorRecord> errors;  // oldest first
  // The boot loader's: the application is erased, and the flash programmed since (at most
  // 1 MiB). An empty flash: the drive runs the application it came with.
  bool boot = false;
  std::vector<uint8_t> flash;
  // A kvPLC runtime's program, as far as its blocks arrived (at most 128 blocks of 64 bytes).
  std::vector<uint8_t> plcProgram;
  // The stored cam table: its 181 points, or none.
  std::vector<int32_t> camTable;

  bool operator==(const NvImage&) const = default;
};

struct NvSection {
  int node = 0;
  std::string profile;
  NvImage image;
};

// A missing file reads as no sections. False with a reason (and the line) in *error when the
// file cannot be read or is not such a file.
bool readNvState(const std::string& path, std::vector<NvSection>* sections, std::string* error);
bool writeNvState(const std::string& path, const std::vector<NvSection>& sections,
                  std::string* error);

}  // namespace sim
