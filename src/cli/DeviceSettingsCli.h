// tessar-cli set-node, set-baud and set-ip: the communication settings of a found drive, on a
// link that the command line has opened.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace tessar {

// Each returns the exit status (0 done, 1 the drive failed, 2 bad arguments), with the reason
// for anything but 0 in *error.
int RunSetNodeCommand(AppState& app, int node, int newNode, const std::string& settingsPath,
                      std::ostream& out, std::string* error);
int RunSetBaudCommand(AppState& app, int node, const std::string& baudText,
                      const std::string& settingsPath, std::ostream& out, std::string* error);
struct SetIpOptions {
  std::string address;
  std::string netmask;
  std::string gateway;
  std::optional<std::string> timeout;  // seconds; not given: left alone
};
int RunSetIpCommand(AppState& app, int node, const SetIpOptions& options, std::ostream& out,
                    std::string* error);

std::unique_ptr<CliCommand> AddDeviceSettingsCommands(CLI::App& app);

}  // namespace tessar
