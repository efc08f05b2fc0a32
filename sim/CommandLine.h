// The command line of tessar-sim, parsed into simulator options, register presets and
// fault plans. Kept apart from main() so that every option can be checked without
// starting a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/FaultInjector.h"
#include "sim/Simulator.h"

namespace sim {

struct RegisterPreset {
  uint16_t address = 0;
  std::vector<uint16_t> values;  // at address, address + 1, ...
};

struct FaultPlan {
  Fault fault;
  int count = 0;      // the next `count` requests ...
  double rate = 0.0;  // ... or this share of them
};

// --make-firmware: a firmware file to write, instead of serving.
struct FirmwareRequest {
  std::string path;
  uint8_t driveType = 0;
  size_t imageSize = 0;  // bytes of image, checksum word included
  std::string_view tag;  // the drive type's model tag; empty: an untagged file
};

struct SimCommandLine {
  SimulatorOptions options;
  std::optional<FirmwareRequest> firmware;
  std::vector<RegisterPreset> presets;
  // Counted faults in the order given on the command line, then the rated ones.
  std::vector<FaultPlan> faults;
  uint32_t seed = 1;  // of the fault rates, and of a firmware file's image
};

struct ParsedCommandLine {
  std::optional<SimCommandLine> commandLine;  // empty: exit with exitCode, showing message
  int exitCode = 0;
  std::string message;  // the help text (exit code 0) or a one-line error
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

// A register address in hexadecimal: 1000, 0x1000 or 1000H.
std::optional<uint16_t> parseRegisterAddress(std::string_view text);
// A register value: decimal (-32768..65535, negatives as two's complement) or hexadecimal
// with a 0x prefix or an H suffix.
std::optional<uint16_t> parseRegisterValue(std::string_view text);
// REG=VALUE[,VALUE...]; the values must fit below 0x10000.
std::optional<RegisterPreset> parseRegisterPreset(std::string_view text);
// Bits on the line per character for a frame format such as 8N1 or 8E2.
std::optional<int> bitsPerCharacter(std::string_view format);

void applyFaultPlans(const SimCommandLine& commandLine, FaultInjector& faults);
// Loads the presets into the bank of every bank node and into every drive. False with a
// reason when a drive does not take one.
bool applyPresets(const SimCommandLine& commandLine, Simulator& simulator,
                  std::string* error = nullptr);

}  // namespace sim
