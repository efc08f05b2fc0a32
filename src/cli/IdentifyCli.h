// tessar-cli identify: the drive as the main window's "Connect" identifies it.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddIdentifyCommands(CLI::App& app);

}  // namespace tessar
