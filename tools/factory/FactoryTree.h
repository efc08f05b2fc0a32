// A small factory for the final customization, laid out for one simulated drive: the
// firmware file its customization code names (programmable into the simulated drive, which
// then reports the code's configuration and version), a setup folder with notes, the node
// settings, switch settings and a configuration file (and for a kvPLC configuration a compiled
// application, for the cam configurations 0x490 and 0x492 a cam table), and the
// certification, delivery and test-bench folders. Tests, the README and a first try use it:
//
//   make-factory DIR [--profile varello-v2] [--node 1] [--configuration 0x490]
//                    [--board-code H00433021]
//
// prints the customization code and the tessar-cli line that customizes the simulated drive
// from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/DriveProfile.h"

namespace tessar::factory {

struct FactoryTree {
  std::filesystem::path root;      // DIR/factory: PKRxx/, ZNTxx/, HVX00/
  std::filesystem::path delivery;  // DIR/delivery
  std::filesystem::path bench;     // DIR/bench
  std::filesystem::path lots;      // DIR/lots
  std::filesystem::path firmware;  // the firmware file the code names
  std::filesystem::path setup;     // the setup folder of the code's setup code
  std::filesystem::path cam;       // its cam table, for the cam configurations
  std::string code;                // the customization code of the simulated drive
};

// Lays the tree out below `dir` for a drive of `profile` at `node` (setup code 123; its node
// settings keep the node and 57600 baud, as the simulated drive has them); nothing, with
// `error`, for a profile without the product code and firmware table entry that a drive
// customization needs, or when a file cannot be written.
// `configuration` (when not 0) stands for the drive's own configuration code, for a drive
// simulated with another (its product code option); a kvPLC configuration (0x.9.) gets a
// compiled kvPLC application in its setup folder, and 0x490 and 0x492 a cam table (`cam`).
// `boardVersion` stands for the board version of a drive simulated with another (board=N).
std::optional<FactoryTree> MakeFactoryTree(const std::filesystem::path& dir,
                                           sim::DriveProfileId profile, int node,
                                           std::string* error, int configuration = 0,
                                           std::optional<uint8_t> boardVersion = std::nullopt);

// The HVX00 board firmware that a 9-character board code names, below the factory root, made
// for a board of `boardType` and stamped with the code's configuration and version; nothing,
// with `error`, for another code or when the file cannot be written.
std::optional<std::filesystem::path> MakeBoardFirmware(const std::filesystem::path& root,
                                                       const std::string& boardCode,
                                                       uint8_t boardType, std::string* error);

}  // namespace tessar::factory
