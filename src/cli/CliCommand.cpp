#include "cli/CliCommand.h"

#include <CLI/CLI.hpp>

namespace tessar {

bool SingleCommand::parsed() const {
  return command != nullptr && command->parsed();
}

CLI::Option* AddNodeOption(CLI::App& command, std::string& nodeText) {
  return command.add_option("--node", nodeText, "Modbus address of the drive (decimal)")
      ->capture_default_str();
}

}  // namespace tessar
