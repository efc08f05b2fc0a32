/*
 * Small helpers shared by the command groups: SingleCommand's parsed test, and thin wrappers that
 * add a subcommand or the common --node text option to a CLI11 app.
 */
#include "cli/CliCommand.h"

#include <CLI/CLI.hpp>

namespace tessar {

bool SingleCommand::parsed() const {
  return command != nullptr && command->parsed();
}

CLI::App* AddSubcommand(CLI::App& app, const std::string& name, const std::string& help) {
  return app.add_subcommand(name, help);
}

CLI::Option* AddNodeOption(CLI::App& command, std::string& nodeText) {
  return command.add_option("--node", nodeText, "Modbus address of the drive (decimal)")
      ->capture_default_str();
}

}  // namespace tessar
