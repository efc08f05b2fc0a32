// tessar-cli sdo read and write: an entry of the drive's CANopen object dictionary through
// the gateway registers.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddSdoCommands(CLI::App& app);

}  // namespace tessar
